"""The exact odds of a whole live session (orvane_odds.session_odds): against an exact
spin-by-spin enumeration of the live loop with fractions, Wald's identity, its agreement with
goal_probability, how it reads its arguments, its limits and its errors, and SessionOdds as
plain values."""

import dataclasses
import json
import math
from fractions import Fraction

import orvane_odds
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from orvane_odds import ProblemTooLarge, SessionOdds, session_odds
from orvane_odds.money import percent

from reference_live import extend_fib
from reference_session import FloatLiveRules, LiveRules, enumerate_session

FLAT = [1] * 300
DOUBLING = [2**i for i in range(300)]

# ---- against the enumeration of every spin, with exact fractions ----

BRUTE = {
    # name: base unit, balance, goal, loss limit, numbers, progression, straight-up limit
    "13 Fibonacci": (1, 100, 30, 60, 13, None, None),
    "5 numbers, 1 2 4": (1, 100, 30, 60, 5, [1, 2, 4], None),
    "30 numbers (cycles)": (1, 100, 30, 60, 30, None, None),
    "flat (cycles)": (1, 60, 20, 40, 13, FLAT, None),
    "one number, flat (long cycles)": (1, 50, 20, 30, 1, FLAT, None),
    "30 doubling (cycles)": (0.5, 100, 30, 60, 30, DOUBLING, None),
    "18 numbers, 1 2 4, binding limit (cycles)": (1, 400, 100, 350, 18, [1, 2, 4], 8),
    "18 numbers in cents (cycles)": (0.5, 40, 10, 30, 18, [1, 1], None),
    "binding limit": (1, 200, 50, 150, 13, None, 3),
    "limit in cents": (0.1, 30, 5, 20, 5, [1, 2, 3], 0.4),
    "limit at the first stake": (1, 100, 20, 60, 13, [2, 3], 1.5),
    "zero stakes first (cycles in place)": (1, 30, 10, 20, 13, [0, 1], None),
    "all 37 numbers": (1, 100, 20, 60, 37, None, None),
    "goal 0": (1, 100, 0, 50, 13, None, None),
    "loss limit below the first stake": (1, 100, 20, 12, 13, None, None),
    "loss limit below 0": (1, 100, 20, -10, 13, None, None),
}


def figures_of(case):
    b, i, g, l, k, p, lim = case
    return session_odds(b, i, g, l, numbers=k, progression=p, straight_up_limit=lim), \
        LiveRules(b, i, g, l, k, p, lim)


@pytest.fixture(scope="module", params=BRUTE)
def brute(request):
    odds, rules = figures_of(BRUTE[request.param])
    return request.param, odds, rules, enumerate_session(rules)


def test_stop_tests_and_outcomes_match_the_enumeration(brute):
    name, odds, rules, ref = brute
    slack = float(ref["unresolved"]) + 1e-12
    for stop, chance in ref["stops"].items():
        assert getattr(odds, stop) == pytest.approx(float(chance), abs=slack), (name, stop)
    outcomes = {"Won": 0, "Lost": 0, "Tied": 0, "Table Limit": 0}
    for balance, chance in ref["finals"].items():
        outcomes[rules.outcome(balance)] += chance
    assert odds.outcomes.keys() == outcomes.keys()
    for outcome, chance in outcomes.items():
        assert odds.outcomes[outcome] == pytest.approx(float(chance), abs=slack), (name, outcome)
    assert odds.goal + odds.loss_stop + odds.limit_stop == pytest.approx(1, abs=1e-12)


def test_the_distribution_and_quantiles_match_the_enumeration(brute):
    name, odds, rules, ref = brute
    slack = float(ref["unresolved"]) + 1e-12
    finals = {float(b): float(c) for b, c in ref["finals"].items()}
    shown = dict(odds.distribution)
    assert [b for b, _ in odds.distribution] == sorted(shown)
    for balance, chance in finals.items():
        if chance > 1e-14:
            assert shown.get(balance, 0.0) == pytest.approx(chance, abs=slack), (name, balance)
    assert all(b in finals for b in shown)
    assert all(c > 1e-15 for c in shown.values())
    cumulative, expected = Fraction(0), {}
    for balance in sorted(ref["finals"]):
        cumulative += ref["finals"][balance]
        for q in (0.05, 0.5, 0.95):
            if q not in expected and cumulative >= Fraction(q):
                expected[q] = float(balance)
    assert odds.quantiles == expected


def test_spins_stakes_and_the_mean_match_the_enumeration(brute):
    name, odds, rules, ref = brute
    assert ref["unresolved"] < Fraction(1, 10**14)
    spins = float(ref["spins"])
    assert odds.expected_spins == pytest.approx(spins, rel=1e-9, abs=1e-12)
    assert odds.spins_sd == pytest.approx(math.sqrt(float(ref["spins_square"] - ref["spins"] ** 2)),
                                          rel=1e-7, abs=1e-9)
    assert odds.expected_staked == pytest.approx(float(ref["staked"]), rel=1e-9, abs=1e-12)
    mean = sum(b * c for b, c in ref["finals"].items())
    assert odds.expected_final_balance == pytest.approx(float(mean), rel=1e-12)
    assert odds.expected_result == pytest.approx(float(mean - rules.start), abs=1e-9)


# Where no hit climbs more than one grid step (many numbers, a progression that grows fast
# enough): the ladder solves them.
LADDER = {
    "30 numbers (cycles)", "30 doubling (cycles)", "18 numbers, 1 2 4, binding limit (cycles)",
    "18 numbers in cents (cycles)", "all 37 numbers",
    # no spin, no chain to solve
    "limit at the first stake", "goal 0", "loss limit below the first stake", "loss limit below 0",
}


@pytest.mark.parametrize("method", ["elimination", "iterative", "ladder"])
@pytest.mark.parametrize("name", BRUTE)
def test_every_solver_matches_the_enumeration(name, method):
    """Each way of solving the chain, taken for every case it can solve (elimination and the
    iterative solver solve a chain without cycles too), against the enumeration."""
    if method == "ladder" and name not in LADDER:
        with pytest.raises(ValueError, match="climbs more than one step"):
            orvane_odds.session._solve(*BRUTE[name], method=method)
        return
    rules = LiveRules(*BRUTE[name])
    ref = enumerate_session(rules)
    start, raw = orvane_odds.session._solve(*BRUTE[name], method=method)
    slack = float(ref["unresolved"]) + 1e-12
    for stop, chance in ref["stops"].items():
        assert raw[stop] == pytest.approx(float(chance), abs=slack), (name, method, stop)
    assert raw["spins"] == pytest.approx(float(ref["spins"]), rel=1e-9, abs=1e-12)
    assert raw["staked"] == pytest.approx(float(ref["staked"]), rel=1e-9, abs=1e-12)
    finals = {int(b * 100): float(c) for b, c in ref["finals"].items() if c > Fraction(1, 10**14)}
    shown = dict(zip(raw["balances"], raw["chances"]))
    for cents, chance in finals.items():
        assert shown.get(cents, 0.0) == pytest.approx(chance, abs=slack), (name, method, cents)


def test_one_pass_refuses_a_chain_with_cycles():
    with pytest.raises(ValueError, match="cycles"):
        orvane_odds.session._solve(*BRUTE["30 numbers (cycles)"], method="one pass")


def test_the_enumerated_cases_are_of_every_kind():
    """Cycles, a binding limit, every outcome name and an immediate stop are all covered."""
    methods = {orvane_odds.session._solve(*case)[1]["method"] for case in BRUTE.values()}
    assert methods == {"one pass", "elimination", "ladder"}  # the iterative one is taken above
    assert orvane_odds.session._solve(*BRUTE["18 numbers, 1 2 4, binding limit (cycles)"])[1]["method"] \
        == "ladder"
    assert orvane_odds.session._solve(*BRUTE["flat (cycles)"])[1]["method"] == "elimination"
    odds = {name: figures_of(case)[0] for name, case in BRUTE.items()}
    assert odds["binding limit"].limit_stop > 0.05 and odds["limit in cents"].limit_stop > 0.05
    assert odds["18 numbers, 1 2 4, binding limit (cycles)"].limit_stop > 0.05
    assert odds["limit at the first stake"].outcomes["Tied"] == 1.0
    assert odds["loss limit below 0"].outcomes["Lost"] == 1.0
    assert odds["goal 0"].goal == 1.0 and odds["goal 0"].expected_spins == 0
    assert odds["all 37 numbers"].distribution == ((76.0, 1.0),)  # a unit lost on every spin
    assert odds["flat (cycles)"].outcomes["Table Limit"] > 0.1


@pytest.mark.parametrize("case", [
    (0.01, 1000, 400, 599.99, 13, None, None),     # 99,999 balances, one pass
    (0.05, 1000, 500, 1000, 30, None, None),       # 23,517 expected spins, cycles
    (0.02, 1000, 500, 1000, 18, None, None),       # 42,509 expected spins, cycles
    (0.05, 1000, 500, 1000, 14, None, None),       # long climbs and falls
], ids=str)
def test_long_sessions_still_add_up(case):
    """Rounding over thousands of cycles must not show in the sum of the chances."""
    odds, _ = figures_of(case)
    assert odds.goal + odds.loss_stop + odds.limit_stop == pytest.approx(1, abs=1e-12)
    assert sum(odds.outcomes.values()) == pytest.approx(1, abs=1e-12)
    assert odds.expected_result == pytest.approx(-odds.expected_staked / 37, abs=1e-9)


@pytest.mark.parametrize("case", [
    (0.1, 20_000, 2_000, 20_000, 33, None, None),  # 73,333 balances, 221,267 expected spins
    (0.01, 10_000, 1_000, 10_000, 18, None, None),  # 61,111 balances, 903,646 expected spins
], ids=str)
def test_very_long_sessions_by_the_ladder_still_add_up(case):
    """The ladder over tens of thousands of balances and about a million spins: the chances
    still add up to 1 within 1e-12; the house's share holds to 1e-12 of all that is staked
    (hundreds of thousands in the currency)."""
    odds, _ = figures_of(case)
    assert orvane_odds.session._solve(*case)[1]["method"] == "ladder"
    assert odds.goal + odds.loss_stop + odds.limit_stop == pytest.approx(1, abs=1e-12)
    assert sum(odds.outcomes.values()) == pytest.approx(1, abs=1e-12)
    assert odds.expected_result == pytest.approx(-odds.expected_staked / 37,
                                                 abs=1e-12 * odds.expected_staked)


@pytest.mark.parametrize("case", [
    (0.05, 1000, 500, 1000, 30, None, None),
    (0.02, 1000, 500, 1000, 18, None, None),
    (0.1, 2000, 700, 1500, 24, [1, 2, 3], 20),
], ids=str)
def test_the_ladder_and_elimination_agree_on_long_sessions(case):
    """Two different factorisations of the same chain, thousands of balances deep."""
    (_, ladder), (_, elimination) = (orvane_odds.session._solve(*case, method=m)
                                     for m in ("ladder", "elimination"))
    for figure in ("goal", "loss_stop", "limit_stop", "spins", "spins_sd", "staked", "result"):
        assert ladder[figure] == pytest.approx(elimination[figure], rel=1e-10, abs=1e-13), figure
    assert ladder["balances"] == elimination["balances"]


@pytest.mark.parametrize("case", [
    (0.05, 1000, 500, 1000, 30, None, None),     # 5,000 balances, 23,517 expected spins
    (0.2, 1500.1, 1000.5, 1500, 17, FLAT, None),  # 12,503 balances, flat stakes
], ids=str)
def test_elimination_takes_its_first_solves_rounding_off_the_chances(case):
    """Elimination's first solve of the visits leaves their chances off by about 1e-12 on
    these; its correction, made with factors frozen once they settle, brings them back to
    1e-13 of the other solvers' and of 1, and leaves the spins where they were."""
    _, elimination = orvane_odds.session._solve(*case, method="elimination")
    other = "ladder" if case[5] is None else "iterative"
    _, reference = orvane_odds.session._solve(*case, method=other)
    for figure in ("goal", "loss_stop", "limit_stop", "won", "lost", "tied", "table_limit"):
        assert elimination[figure] == pytest.approx(reference[figure], rel=1e-9, abs=1e-13), figure
    total = elimination["goal"] + elimination["loss_stop"] + elimination["limit_stop"]
    assert total == pytest.approx(reference["goal"] + reference["loss_stop"] + reference["limit_stop"],
                                  abs=1e-13)
    assert elimination["spins"] == pytest.approx(reference["spins"], rel=1e-11)


# Long sessions with cycles, whole and decimal amounts: the iterative solver (with its coarse
# copy of the chain) against elimination, an exact factorisation of the same chain. The first
# two climb 30 and 149 grid steps and fall by up to thousands; in the first nearly all the
# weight jumps by multiples of 3 (+30, -42, -15, ...), so the three residues mix only through
# rare long falls.
ITERATIVE_LONG = [
    (0.2, 800, 400, 640, 24, [1.49, 0.88, 4.06], None),      # 8,667 balances
    (1, 500, 100, 400, 33, [1.49, 0.88, 4.06], None),        # 16,667
    (0.3, 300.1, 100, 250.5, 21, [3.14, 4.36, 1.11, 3.88], None),  # 11,683, climbs of 470
    (0.1, 112.2, 43, 108, 30, [1, 2, 3], None),
    (0.5, 60.1, 47.8, 21, 30, [1, 2, 4], None),
    (0.1, 2000, 700, 1500, 24, [1, 2, 3], 20),
    # Two jumps (+1,043 and -3,705 grid steps): the visits' BiCGSTAB meets a step that
    # divides by 0 after two iterations, and goes on from the true residual.
    (2, 200, 20, 200, 29, [1.49, 0.88, 4.06], None),
    # Flat stakes on 17 numbers, 12,503 balances: elimination's first solve leaves the visits
    # a residual sum of 8e-13, which its correction (factors frozen once they settle to 1e-12)
    # takes off.
    (0.2, 1500.1, 1000.5, 1500, 17, FLAT, None),
]


@pytest.mark.parametrize("case", ITERATIVE_LONG, ids=str)
def test_the_iterative_solver_and_elimination_agree_on_long_sessions(case):
    (_, iterative), (_, elimination) = (orvane_odds.session._solve(*case, method=m)
                                        for m in ("iterative", "elimination"))
    for figure in ("goal", "loss_stop", "limit_stop", "won", "lost", "tied", "table_limit"):
        assert iterative[figure] == pytest.approx(elimination[figure], rel=1e-9, abs=1e-12), figure
    for figure in ("spins", "spins_sd", "staked", "result"):
        assert iterative[figure] == pytest.approx(elimination[figure], rel=1e-9, abs=1e-9), figure
    assert iterative["quantiles"] == elimination["quantiles"]
    shown = dict(zip(elimination["balances"], elimination["chances"]))
    for balance, chance in zip(iterative["balances"], iterative["chances"]):
        assert chance == pytest.approx(shown.get(balance, 0.0), abs=1e-12), balance


def test_a_flat_session_past_the_moves_taken_one_by_one_is_answered_by_its_run():
    # One number, flat stakes of 0.1: 75,000 balances whose cycles play up to thousands of
    # steps, 246 million moves, past the 200 million a pass takes one by one. The steps after
    # the first few stake the same (a run: chances falling by 36/37, jumps by one grid step),
    # which the iterative solver and the figures take as recurrences; elimination, forced,
    # goes over every move, and agrees.
    case = (0.1, 5000, 2500, 5000, 1, FLAT, None)
    _, plan = orvane_odds.session._solve(*case, method="plan")
    assert plan["moves"] > 200_000_000 and math.isfinite(orvane_odds.session.session_cost(
        *case[:4], numbers=1, progression=FLAT))
    _, raw = orvane_odds.session._solve(*case)
    assert raw["method"] == "iterative"
    _, elimination = orvane_odds.session._solve(*case, method="elimination")
    for figure in ("goal", "loss_stop", "limit_stop", "won", "lost", "tied"):
        assert raw[figure] == pytest.approx(elimination[figure], rel=1e-9, abs=1e-12), figure
    for figure in ("spins", "spins_sd", "staked", "result"):
        assert raw[figure] == pytest.approx(elimination[figure], rel=1e-9), figure
    assert raw["quantiles"] == elimination["quantiles"]
    # Stakes of 1 for 150 steps, then of 2: the longer run is taken as a recurrence, but the
    # 150 steps of the other, one by one at 400,000 balances, are past the iterative solver's
    # time: refused at once, saying so.
    with pytest.raises(ProblemTooLarge, match=r"make 1,333,986,719 different moves, more than the "
                                              r"200,000,000 it can follow\. Try a larger base unit"):
        session_odds(0.1, 20_000, 20_000, 20_000, numbers=1, progression=[1] * 150 + [2] * 150)


def test_residues_that_mix_rarely_settle_in_few_iterations():
    """Aggregates that mixed the residues modulo 3 would leave their slow modes to the
    iterations (545 here, 1,800 at 0.2 / 5000 / 2500 / 4000); aggregates of one residue each
    settle them in about 70."""
    _, raw = orvane_odds.session._solve(*ITERATIVE_LONG[0], method="iterative")
    assert 0 < raw["iterations"] < 200
    assert raw["goal"] + raw["loss_stop"] + raw["limit_stop"] == pytest.approx(1, abs=1e-12)


# ---- the house's share of every stake ----

@pytest.mark.parametrize("case", [
    (1, 500, 100, 400, 13, None, None),
    (0.1, 100, 20, 100, 13, None, None),
    (1, 500, 100, 400, 13, None, 10),
    (0.5, 200, 50, 150, 18, None, None),
    (1, 100, 30, 60, 30, FLAT, None),
    (0.01, 1000, 500, 1000, 18, None, None),
    (0.2, 100, 20, 80, 5, [1, 2, 4], 2),
], ids=str)
def test_walds_identity(case):
    """Stakes are whole cents, so a hit's 36 times the stake needs no rounding: the expected
    result is minus one 37th of all that is expected to be staked."""
    odds, _ = figures_of(case)
    assert odds.expected_result == pytest.approx(-odds.expected_staked / 37, abs=1e-9)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(base=st.sampled_from([0.1, 0.25, 0.5, 1, 2]), balance=st.integers(10, 300),
       goal=st.integers(-5, 80), loss=st.integers(-5, 250), count=st.integers(1, 37),
       progression=st.one_of(st.none(), st.lists(st.integers(0, 6), max_size=5).filter(any)),
       limit=st.one_of(st.none(), st.sampled_from([0.5, 1, 3, 10])))
def test_any_small_session_adds_up(base, balance, goal, loss, count, progression, limit):
    try:
        odds = session_odds(base, balance, goal, loss, numbers=count, progression=progression,
                            straight_up_limit=limit)
    except ValueError as e:  # the refusals of live play these can meet
        fib = extend_fib(progression or [], upto_len=300)
        if "never rises above 0" in str(e):
            assert round(base * fib[-1], 2) <= 0  # e.g. 1, 0, 0 ends in zeros
        else:
            assert count == 37 and "never end" in str(e) and round(base * fib[0], 2) == 0
        return
    assert odds.goal + odds.loss_stop + odds.limit_stop == pytest.approx(1, abs=1e-12)
    assert sum(odds.outcomes.values()) == pytest.approx(1, abs=1e-12)
    assert sum(c for _, c in odds.distribution) == pytest.approx(1, abs=1e-9)
    assert odds.expected_result == pytest.approx(-odds.expected_staked / 37, abs=1e-9)
    balances = [b for b, _ in odds.distribution]
    assert balances == sorted(set(balances))
    assert odds.quantiles[0.05] <= odds.quantiles[0.5] <= odds.quantiles[0.95]
    assert odds.spins_sd >= 0 and odds.expected_spins >= 0


# ---- beside goal_probability ----

@pytest.mark.parametrize("amounts", [(1, 500, 100, 400), (0.1, 100, 20, 100), (0.5, 500, 100, 400),
                                     (0.2, 500, 100, 400), (5, 500, 100, 400), (0.01, 30, 5, 20)])
def test_the_default_session_is_the_simulators_run(amounts):
    """13 numbers, the Fibonacci progression, no limit, a base unit of whole cents: live
    play's rounding changes nothing, so the goal is the simulated run's."""
    assert session_odds(*amounts).goal == pytest.approx(orvane_odds.goal_probability(*amounts),
                                                        abs=1e-12)
    assert session_odds(*amounts).expected_spins == pytest.approx(
        orvane_odds.expected_spins(*amounts), rel=1e-9)


def test_a_base_unit_below_a_cent_is_where_the_two_part():
    """Live play rounds the stake per number to cents (0.125 stakes 0.12 a number); the
    simulated run stakes 13 * 0.125 unrounded, so its chance differs."""
    live, simulated = session_odds(0.125, 100, 20, 50).goal, orvane_odds.goal_probability(0.125, 100, 20, 50)
    rules = LiveRules(0.125, 100, 20, 50, 13)
    assert rules.steps[0][0] == Fraction(156, 100)  # 13 * 0.12
    assert abs(live - simulated) > 1e-6  # far above the 1e-12 the two agree to elsewhere


def test_the_figures_of_the_issue():
    """5 numbers and 1, 2, 4 at 1 / 100 / +30 / 60 is about 35%, not the 51% of 13 numbers;
    at 1 / 500 / +100 / 400 the chance is 71.12% and the mean result about -9.74."""
    assert session_odds(1, 100, 30, 60, numbers=5, progression=[1, 2, 4]).goal == pytest.approx(0.353, abs=1e-3)
    odds = session_odds(1, 500, 100, 400)
    assert round(100 * odds.goal, 2) == 71.12
    assert odds.expected_result == pytest.approx(-9.74, abs=0.005)


# ---- how the arguments are read ----

@pytest.mark.parametrize("numbers, count", [
    (13, 13), (1, 1), (37, 37),
    ([5, 17, 5, 40, "8"], 3),          # repeats and 40 dropped, the text converted
    ([5, "x"], 13),                    # one bad element: the default numbers
    ([], 13), ([37, -1], 13),          # none valid: the default
    (range(0, 37), 37), ((0, 36), 2),
])
def test_numbers_as_live_play_reads_them(numbers, count):
    assert session_odds(1, 100, 30, 60, numbers=numbers) == session_odds(1, 100, 30, 60, numbers=count)


@pytest.mark.parametrize("progression, same_as", [
    ([], None), ([1, 1, 2, 3, 5, 8, 13, 21], None), ([1.0, 1], None),
    ([2], [2, 2]), ([1, -3, 2.5], [1, 2.5]), ([-1, -2], None), ([float("nan"), 2], [2]),
])
def test_the_progression_as_live_play_extends_it(progression, same_as):
    assert session_odds(1, 100, 30, 60, progression=progression) == \
        session_odds(1, 100, 30, 60, progression=same_as)


def test_amounts_rounded_to_cents_as_live_play_rounds_them():
    assert session_odds(1, 100.004, 30.001, 59.999) == session_odds(1, 100, 30, 60)
    assert session_odds(1, 100, 30, 60, straight_up_limit=5.004) == \
        session_odds(1, 100, 30, 60, straight_up_limit=5)


@pytest.mark.parametrize("kwargs, error, words", [
    (dict(base_unit=0), ValueError, "base_unit must be above 0"),
    (dict(base_unit=-1), ValueError, "base_unit must be above 0"),
    (dict(base_unit=float("nan")), ValueError, "base_unit must be a finite amount"),
    (dict(base_unit="1"), TypeError, "'base_unit' must be a real number"),
    (dict(initial_balance=float("inf")), ValueError, "initial_balance must be a finite"),
    (dict(goal=None), TypeError, "'goal' must be a real number"),
    (dict(max_loss=float("-inf")), ValueError, "max_loss must be a finite"),
    (dict(progression=[0]), ValueError, "never rises above 0"),
    (dict(base_unit=0.001, progression=[1] * 300), ValueError, "never rises above 0"),
    (dict(progression="1,2,3"), TypeError, "'progression' must be a list"),
    (dict(progression=[1, "2"]), TypeError, "progression entries"),
    (dict(progression=[1, float("inf")]), ValueError, "finite"),
    (dict(straight_up_limit=0), ValueError, "straight_up_limit must be above 0"),
    (dict(straight_up_limit=-5), ValueError, "straight_up_limit must be above 0"),
    (dict(straight_up_limit="5"), TypeError, "'straight_up_limit' must be a real number"),
    (dict(numbers=0), ValueError, "numbers must be a count from 1 to 37"),
    (dict(numbers=38), ValueError, "numbers must be a count from 1 to 37"),
    (dict(numbers=True), TypeError, "'numbers' must be a count or a list"),
    (dict(numbers="1,2,3"), TypeError, "'numbers' must be a count or a list"),
    (dict(numbers=37, progression=[0, 1]), ValueError, "never end"),
    (dict(numbers=37, base_unit=0.001), ValueError,
     "37 numbers chosen .* first stake per number rounds to 0 with base_unit 0.001: the session "
     "would never end"),
])
def test_bad_arguments_name_themselves(kwargs, error, words):
    args = dict(base_unit=1, initial_balance=100, goal=30, max_loss=60) | kwargs
    with pytest.raises(error, match=words):
        session_odds(**args)


def test_limits_of_the_exact_method():
    with pytest.raises(ProblemTooLarge, match="1,500,000 different values.* Try a larger base "
                                              "unit, or a goal and loss limit that add up to "
                                              "at most 10,000 \\(now 15,000\\)"):
        session_odds(0.01, 10_000, 5_000, 10_000)          # 1.5 million balances in cents
    with pytest.raises(ProblemTooLarge, match="too large"):
        session_odds(1, 1e14, 100, 400)                     # past 10**15 cents
    assert issubclass(ProblemTooLarge, ValueError)



# ---- an end that can happen, however unlikely ----

def straight_end(rules, hit):
    """How the live loop ends when every spin hits (or every spin misses)."""
    balance, index = rules.start, 0
    while True:
        reason = rules.stop_before(balance, index)
        if reason:
            return reason
        balance, index = rules.spin(balance, index, hit)
        reason = rules.stop_after(balance)
        if reason:
            return reason


@pytest.mark.parametrize("amounts, count, limit", [
    ((0.01, 1000, 1000, 1000), 35, None),   # the goal's chance is below the least double
    ((0.1, 1000, 1000, 1000), 35, None),    # 3.8e-191, its stops' 1 - 3.8e-191
], ids=str)
def test_an_end_that_can_happen_never_reads_0_or_100_percent(amounts, count, limit):
    rules = FloatLiveRules(*amounts, count, straight_up_limit=limit)
    odds = session_odds(*amounts, numbers=count, straight_up_limit=limit)
    for hit in (True, False):
        end = straight_end(rules, hit)
        chance = getattr(odds, end)
        assert 0 < chance < 1, (end, chance)
        assert percent(chance) not in ("0.00%", "100.00%")


@pytest.mark.parametrize("amounts, count, limit", [
    ((0.1, 1000, 1000, 1000), 36, None),    # a hit gives back just what the spin staked
    ((0.1, 1000, 1000, 1000), 37, None),    # every spin loses one stake
], ids=str)
def test_an_end_that_cannot_happen_is_exactly_0(amounts, count, limit):
    rules = FloatLiveRules(*amounts, count, straight_up_limit=limit)
    total, payout, _ = rules.step(0)
    assert payout <= total   # so no spin raises the balance
    odds = session_odds(*amounts, numbers=count, straight_up_limit=limit)
    assert (odds.goal, odds.loss_stop, odds.limit_stop) == (0.0, 1.0, 0.0)


# ---- SessionOdds ----

def test_session_odds_is_frozen_and_shows_its_figures():
    odds = session_odds(1, 500, 100, 400)
    with pytest.raises(dataclasses.FrozenInstanceError):
        odds.goal = 1.0
    shown = repr(odds)
    assert shown.startswith("SessionOdds(goal 71.12%") and "result -9.74" in shown
    assert [f.name for f in dataclasses.fields(SessionOdds)] == [
        "goal", "loss_stop", "limit_stop", "outcomes", "expected_final_balance",
        "expected_result", "expected_spins", "spins_sd", "expected_staked", "distribution",
        "quantiles"]


def test_to_dict_is_plain_json():
    odds = session_odds(1, 100, 30, 60, numbers=5, progression=[1, 2, 4], straight_up_limit=3)
    plain = json.loads(json.dumps(odds.to_dict()))
    assert plain["goal"] == odds.goal and plain["limit_stop"] == odds.limit_stop
    assert plain["outcomes"] == odds.outcomes
    assert plain["quantiles"] == {"0.05": odds.quantiles[0.05], "0.5": odds.quantiles[0.5],
                                  "0.95": odds.quantiles[0.95]}
    assert [tuple(pair) for pair in plain["distribution"]] == list(odds.distribution)
    assert set(plain) == {f.name for f in dataclasses.fields(SessionOdds)}
