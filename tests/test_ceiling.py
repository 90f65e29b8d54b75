"""orvane_odds.ceiling: the greatest chance of the goal over every equal-stake straight-up
system, checked against exact fractions, a proven bound and a seeded simulation."""

import decimal
import math
import random
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import orvane_odds
from orvane_odds import Ceiling, ProblemTooLarge, ceiling
from orvane_odds.ceiling import _ceiling, _solve_chips

import reference_ceiling as ref

EXPONENT = 36 / 37
# The least exponent for equal stakes on K numbers: its worst bet is one number, the least
# stake that reaches the goal.
STRAIGHT_UP = math.log(37 / 36) / math.log(36 / 35)


def bound_at(n, x):
    """1 - ((n - x) / n) ** (36/37): the chance no system can beat from distance x."""
    return 1 - ((n - x) / n) ** EXPONENT


# ---- figures of an independent model ----

@pytest.mark.parametrize("args, best, bold, bound", [
    ((500, 100, 400, 1), 0.789945, 0.773309, 0.791108),
    ((500, 100, 400, 1, 10), 0.789412, None, 0.791108),
    ((100, 30, 60, 1), 0.652577, None, None),
], ids=["500/100/400", "500/100/400 limit 10", "100/30/60"])
def test_figures_of_an_independent_model(args, best, bold, bound):
    c = ceiling(*args)
    assert c.exact and c.lower == c.best == c.upper
    assert c.best == pytest.approx(best, abs=5e-7)
    if bold is not None:
        assert c.bold_play == pytest.approx(bold, abs=5e-7)
    if bound is not None:
        assert c.bound == pytest.approx(bound, abs=5e-7)
    assert c.residual <= 1e-12
    assert c.bold_play <= c.best <= c.bound


def test_best_straight_up_system_in_tenths_at_virtual_table_1():
    """Balance 500, goal 100, loss limit 400 in chips of 0.1 under the straight-up limit of 200:
    no such system beats 79.07%, bold play in those chips 78.02%; no system of any kind 79.11%."""
    c = ceiling(500, 100, 400, 0.1, 200)
    assert (round(100 * c.best, 2), round(100 * c.bound, 2)) == (79.07, 79.11)
    assert c.bold_play < c.best and c.chips == 5000


@pytest.mark.parametrize("fine, coarse", [
    ((50, 10, 40, 0.1), (500, 100, 400, 1)),
    ((60.1, 10, 40, 0.1, 1.05), (601, 100, 400, 1, 10)),
    ((1.1, 0.3, 0.9, 0.1), (11, 3, 9, 1)),
], ids=["tenths", "tenths limit 1.05", "1.1 in tenths"])
def test_decimal_amounts_count_whole_chips(fine, coarse):
    """The same game in chips of 0.1 as in chips of 1; amounts scale with the chip."""
    a, b = ceiling(*fine), ceiling(*coarse)
    assert (a.best, a.bold_play, a.bound, a.chips) == (b.best, b.bold_play, b.bound, b.chips)
    assert a.expected_staked == pytest.approx(b.expected_staked / 10, rel=1e-12)
    assert a.expected_result == pytest.approx(b.expected_result / 10, rel=1e-12)


# ---- the solve against exact fractions ----

TINY = [(1, 1, None), (3, 9, None), (5, 7, None), (6, 6, 2), (2, 10, 1), (11, 1, None),
        (4, 8, 3), (7, 5, None), (1, 11, None), (9, 3, 1), (2, 3, None), (8, 4, 2)]
# One-chip stakes over 75 chips: plays long enough for the direct solve of a policy's band.
LONG = [(25, 50, 1)]


@pytest.mark.parametrize("goal, loss, limit", TINY + LONG, ids=lambda v: repr(v))
def test_optimum_matches_exact_policy_iteration(goal, loss, limit):
    n = goal + loss
    exact_values, _ = ref.optimum(n, limit)
    raw = _solve_chips(goal, loss, limit)
    assert raw["exact"] and raw["residual"] <= 1e-12
    for x in range(n):
        assert raw["values"][x] == pytest.approx(float(exact_values[x]), abs=1e-12), x
    # The system it returns is optimal itself, and its figures are its own.
    policy = {x: (raw["numbers"][x], raw["stakes"][x]) for x in range(1, n) if raw["numbers"][x]}
    assert ref.evaluate(n, policy)[loss] == exact_values[loss]
    staked = ref.evaluate(n, policy, reward=lambda k, s: Fraction(k * s),
                          terminal=lambda y: Fraction(0))[loss]
    final = ref.evaluate(n, policy, terminal=lambda y: Fraction(y))[loss]
    assert raw["staked"] == pytest.approx(float(staked), rel=1e-12, abs=1e-12)
    assert raw["final_gain"] == pytest.approx(float(final - loss), rel=1e-12, abs=1e-12)
    assert raw["spins"] == pytest.approx(
        float(ref.evaluate(n, policy, reward=lambda k, s: Fraction(1),
                           terminal=lambda y: Fraction(0))[loss]), rel=1e-12)


@pytest.mark.parametrize("goal, loss, limit", TINY + [(3, 17, None), (12, 30, 2)],
                         ids=lambda v: repr(v))
def test_bold_play_matches_its_exact_chance(goal, loss, limit):
    exact = ref.evaluate(goal + loss, ref.bold_policy(goal + loss, limit))[loss]
    assert ceiling(500, goal, loss, 1, limit).bold_play == pytest.approx(float(exact), abs=1e-12)


@settings(max_examples=40, deadline=None)
@given(goal=st.integers(1, 7), loss=st.integers(1, 7), limit=st.one_of(st.none(), st.integers(1, 3)))
def test_any_small_game_matches_exact_policy_iteration(goal, loss, limit):
    exact_values, _ = ref.optimum(goal + loss, limit)
    raw = _solve_chips(goal, loss, limit)
    assert raw["values"] == pytest.approx([float(v) for v in exact_values], abs=1e-12)
    c = ceiling(100, goal, loss, 1, limit)
    assert c.best == raw["optimum"] and c.bold_play <= c.best <= c.bound


@pytest.mark.parametrize("goal, loss, limit", [(1, 4, None), (2, 3, None), (3, 2, 1), (4, 2, None)],
                         ids=lambda v: repr(v))
def test_optimum_matches_brute_force_over_every_policy(goal, loss, limit):
    n = goal + loss
    best = ref.brute_force(n, limit)
    assert best == ref.optimum(n, limit)[0]
    values = _solve_chips(goal, loss, limit)["values"]
    assert values == pytest.approx([float(v) for v in best], abs=1e-12)


@pytest.mark.parametrize("args, goal, loss, limit", [
    ((60.1, 0.3, 0.9, 0.1), 3, 9, None),
    ((10, 1.1, 0.1, 0.1, 0.25), 11, 1, 2),
    ((0.7, 0.05, 0.05, 0.01), 5, 5, None),
    ((1.1, 0.6, 0.5, 0.1, 0.1), 6, 5, 1),
], ids=["60.1/0.3/0.9 in 0.1", "limit 0.25 in 0.1", "cents", "limit one chip"])
def test_decimal_amounts_against_exact_fractions(args, goal, loss, limit):
    c = ceiling(*args)
    exact_values, _ = ref.optimum(goal + loss, limit)
    assert c.best == pytest.approx(float(exact_values[loss]), abs=1e-12)
    # The figures are those of the system solved in chips, in currency.
    raw = _solve_chips(goal, loss, limit)
    policy = {x: (raw["numbers"][x], raw["stakes"][x]) for x in range(1, goal + loss)
              if raw["numbers"][x]}
    chip = Fraction(repr(args[3]))
    staked = ref.evaluate(goal + loss, policy, reward=lambda k, s: Fraction(k * s),
                          terminal=lambda y: Fraction(0))[loss]
    final = ref.evaluate(goal + loss, policy, terminal=lambda y: Fraction(y))[loss]
    assert c.expected_staked == pytest.approx(float(staked * chip), rel=1e-12)
    assert c.expected_result == pytest.approx(float((final - loss) * chip), rel=1e-12, abs=1e-15)
    k, s = policy[loss]
    assert c.first_bet == (k, float(s * chip))


@pytest.mark.parametrize("args, unit", [
    ((10, 0.25, 0.3, 0.1), 0.05),
    ((10, 0.35, 0.65, 0.2, 0.4), 0.05),
    # Stakes of 0.05 come within 0.005 of the bound, past the bound of 1.5 / 1.0 (0.39).
    ((3, 1.05, 1.0, 0.5), 0.05),
], ids=["0.25/0.3 in 0.1", "0.35/0.65 in 0.2, limit 0.4", "1.05/1.0 in 0.5"])
def test_amounts_between_whole_chips_are_met_as_a_system_in_chips_meets_them(args, unit):
    """round_to_chips: the optimum of the systems in whole chips, from the exact model counted
    in a finer unit where the goal and the loss limit are whole (stakes in whole chips of the
    coarser one); the bound still holds for the finer unit's systems, which can meet the
    amounts as they are."""
    c = ceiling(*args, round_to_chips=True)
    balance, goal, loss, chip, *limit = (Fraction(repr(a)) for a in args)
    u = Fraction(repr(unit))
    n, start, step = int((goal + loss) / u), int(loss / u), int(chip / u)
    in_chips, _ = ref.optimum(n, int(limit[0] / u) if limit else None, step)
    assert c.best == pytest.approx(float(in_chips[start]), abs=1e-12)
    finer, _ = ref.optimum(n, int(limit[0] / u) if limit else None)
    assert float(finer[start]) <= c.bound
    with pytest.raises(ValueError, match="whole number of chips"):
        ceiling(*args)


# ---- the bound ----

def test_bound_is_at_least_the_optimum_at_every_state():
    rng = random.Random(1837)
    for _ in range(50):
        goal = rng.randint(1, 900)
        loss = rng.randint(1, 900)
        limit = rng.choice([None, rng.randint(1, 60)])
        raw = _solve_chips(goal, loss, limit)
        n = goal + loss
        values = np.array(raw["values"])
        x = np.arange(n)
        assert np.all(values <= 1 - ((n - x) / n) ** STRAIGHT_UP + 1e-12), (goal, loss, limit)
        assert np.all(values <= 1 - ((n - x) / n) ** EXPONENT + 1e-12), (goal, loss, limit)
        assert raw["bound"] == pytest.approx(bound_at(n, loss), abs=1e-15)
        assert raw["straight_up_bound"] <= raw["bound"]


def test_bound_inequality_holds_for_any_bet():
    """W(x) = ((N - x) / N) ** (36/37), 0 at and past the goal: its average over the 37
    outcomes of any bet (any stake on each pocket) that keeps the balance at or above the floor
    is at least W(x). Random bets, unequal stakes included, and the tightest single-number bet."""
    rng = np.random.default_rng(2026)
    n = 1000.0

    def w(x):
        return (np.clip(n - x, 0, None) / n) ** EXPONENT

    worst = np.inf
    for _ in range(2000):
        x = rng.uniform(1e-6, n)
        stakes = rng.exponential(1, 37) * (rng.random(37) < rng.uniform(0.02, 1))
        if stakes.sum() == 0:
            continue
        stakes *= x * rng.uniform(0, 1) / stakes.sum()  # the total within what may be risked
        after = x - stakes.sum() + 36 * stakes
        worst = min(worst, w(after).mean() - w(x))
    for x in np.linspace(1, n - 1, 200):  # one number, the least stake that reaches the goal
        s = (n - x) / 35
        if s <= x:
            after = np.array([x + 35 * s] + [x - s] * 36)
            worst = min(worst, w(after).mean() - w(x))
    assert worst >= -1e-15


def test_straight_up_bound_inequality_holds_for_equal_stakes():
    """With the exponent ln(37/36) / ln(36/35), W's average over a spin of s on each of K
    numbers is at least W(x) for every K and every real s; a smaller one fails for one number
    at the least stake that reaches the goal."""
    rng = np.random.default_rng(37)
    n = 1000.0

    def average(exponent, x, k, s):
        w = lambda b: (max(n - b, 0.0) / n) ** exponent  # noqa: E731
        return (k * w(x + (36 - k) * s) + (37 - k) * w(x - k * s)) / 37 - w(x)

    worst = min(average(STRAIGHT_UP, x, k, rng.uniform(0, x / k) if rng.random() < 0.5
                        else min((n - x) / (36 - k), x / k))
                for x, k in zip(rng.uniform(1e-3, n, 5000), rng.integers(1, 37, 5000))
                if k < 36)
    assert worst >= -1e-15
    x = 900.0
    assert average(STRAIGHT_UP - 1e-3, x, 1, (n - x) / 35) < 0


# ---- the optimal system, simulated ----

def simulate(raw, start, sessions, seed):
    """Goal share, final distances and stakes of `sessions` plays of the solved system."""
    rng = np.random.default_rng(seed)
    numbers = np.array(raw["numbers"], dtype=np.int64)
    stakes = np.array(raw["stakes"], dtype=np.int64)
    n = len(numbers)
    x = np.full(sessions, start, dtype=np.int64)
    staked = np.zeros(sessions, dtype=np.int64)
    active = np.arange(sessions)
    for _ in range(1_000_000):
        if active.size == 0:
            break
        at = x[active]
        k, s = numbers[at], stakes[at]
        hit = rng.integers(0, 37, size=active.size) < k
        x[active] = at + np.where(hit, (36 - k) * s, -k * s)
        staked[active] += k * s
        now = x[active]
        active = active[(now < n) & (numbers[np.minimum(now, n - 1)] > 0)]
    assert active.size == 0
    return x >= n, x - start, staked


@pytest.mark.parametrize("goal, loss, limit, seed", [(100, 400, None, 11), (100, 400, 10, 12),
                                                     (30, 60, None, 13), (25, 50, 1, 14)],
                         ids=["500/100/400", "limit 10", "100/30/60", "one-chip stakes"])
def test_simulated_sessions_agree_with_the_optimum(goal, loss, limit, seed):
    raw = _solve_chips(goal, loss, limit)
    sessions = 200_000
    won, result, staked = simulate(raw, loss, sessions, seed)
    p = raw["optimum"]
    z_goal = (won.mean() - p) / math.sqrt(p * (1 - p) / sessions)
    z_result = (result.mean() - raw["final_gain"]) / (result.std() / math.sqrt(sessions))
    z_staked = (staked.mean() - raw["staked"]) / (staked.std() / math.sqrt(sessions))
    assert abs(z_goal) < 4 and abs(z_result) < 4 and abs(z_staked) < 4, (z_goal, z_result, z_staked)


# ---- expected result and stakes ----

@pytest.mark.parametrize("args", [(500, 100, 400, 1), (500, 100, 400, 1, 10), (100, 30, 60, 1),
                                  (60.1, 10, 40, 0.1), (1000, 500, 1000, 0.5, 20),
                                  (100, 60.1, 60.1, 0.1)],
                         ids=lambda a: "/".join(map(str, a)))
def test_expected_result_is_minus_the_stakes_over_37(args):
    c = ceiling(*args)
    assert c.expected_staked > 0
    assert c.expected_result == pytest.approx(-c.expected_staked / 37, rel=1e-9)


# ---- beyond the exact size: a coarser chip ----

def test_coarse_chip_brackets_the_exact_optimum():
    exact = ceiling(2000, 700, 1300, 1, 50)
    coarse = _ceiling(2000, 700, 1300, 1, 50, exact_chips=600)
    assert exact.exact and not coarse.exact
    assert coarse.lower <= exact.best <= coarse.upper
    assert coarse.upper < coarse.bound and coarse.best == coarse.lower
    # The coarse optimum is the exact optimum of the game in the coarse chips.
    assert coarse.solved_chip == 4
    assert coarse.lower == ceiling(2000, 700, 1300, 4, 50).best
    assert coarse.bold_play == exact.bold_play  # bold play is always on the real chip


def test_coarse_chip_that_does_not_divide_the_amounts():
    """Goal rounded up, loss limit down to whole coarse chips: still below the optimum."""
    exact = ceiling(1000, 301, 499, 1)
    coarse = _ceiling(1000, 301, 499, 1, None, exact_chips=200)
    assert coarse.solved_chip == 4
    assert coarse.lower == ceiling(1000, 304, 496, 4).best
    assert coarse.lower <= exact.best <= coarse.upper


def test_bold_play_is_the_lower_bound_where_the_coarse_chip_loses_to_it():
    """A goal of 3 chips in coarse chips of 8 needs a whole coarse chip: bold play in the real
    chips does better, so it is the lower bound, with its own figures."""
    c = _ceiling(300, 3, 297, 1, None, exact_chips=40)
    exact = ceiling(300, 3, 297, 1)
    assert c.lower_is_bold_play and not exact.lower_is_bold_play
    assert c.lower == c.bold_play == exact.bold_play and c.lower <= exact.best <= c.upper
    assert c.first_bet == (35, 3.0)  # 3 chips on 35 numbers: a hit wins 3
    bold = ref.bold_policy(300, None)
    staked = ref.evaluate(300, bold, reward=lambda k, s: Fraction(k * s),
                          terminal=lambda y: Fraction(0))[297]
    assert c.expected_staked == pytest.approx(float(staked), rel=1e-12)
    assert c.expected_result == pytest.approx(-c.expected_staked / 37, rel=1e-9)


def test_large_setting_brackets_within_a_thousandth():
    c = ceiling(1000, 500, 1000, 0.01, 1000)
    assert not c.exact and c.chips == 150_000
    assert c.lower <= c.upper <= c.lower + 1e-3
    assert c.upper == pytest.approx(1 - (1 / 3) ** STRAIGHT_UP, abs=1e-15) and c.upper < c.bound
    assert c.bold_play < c.lower
    assert c.expected_result == pytest.approx(-c.expected_staked / 37, rel=1e-9)


# ---- edges and bad input ----

def test_edges():
    reached = ceiling(100, 0, 50, 1)
    assert (reached.best, reached.bold_play, reached.bound, reached.first_bet) == (1, 1, 1, None)
    nothing = ceiling(100, 20, 0, 1)
    assert (nothing.best, nothing.bold_play, nothing.upper, nothing.bound) == (0, 0, 0, 0)
    below_chip = ceiling(100, 20, 50, 1, 0.5)  # no stake fits the limit
    assert (below_chip.best, below_chip.upper, below_chip.exact) == (0, 0, True)
    assert below_chip.bound > 0
    one = ceiling(100, 35, 1, 1)  # one chip on one number: the hit reaches the goal
    assert one.best == pytest.approx(1 / 37, abs=1e-15) and one.first_bet == (1, 1.0)


def test_result_is_frozen_and_plain():
    c = ceiling(500, 100, 400, 1)
    assert isinstance(c, Ceiling) and orvane_odds.ceiling is ceiling
    with pytest.raises(AttributeError):
        c.best = 1.0  # type: ignore[misc]
    d = c.to_dict()
    assert d["best"] == c.best and d["first_bet"] == [1, 2.0] and d["chips"] == 500
    import json
    assert json.loads(json.dumps(d)) == d


@pytest.mark.parametrize("kwargs, error, name", [
    (dict(initial_balance=math.nan), ValueError, "initial_balance"),
    (dict(goal=math.inf), ValueError, "goal"),
    (dict(max_loss=-400), ValueError, "max_loss"),
    (dict(chip=0), ValueError, "chip"),
    (dict(chip=-1), ValueError, "chip"),
    (dict(goal=100.5), ValueError, "goal"),
    (dict(max_loss=0.3, chip=0.25), ValueError, "max_loss"),
    (dict(goal=True), TypeError, "goal"),
    (dict(chip="1"), TypeError, "chip"),
    (dict(initial_balance=None), TypeError, "initial_balance"),
    (dict(straight_up_limit=0), ValueError, "straight_up_limit"),
    (dict(straight_up_limit=-5), ValueError, "straight_up_limit"),
    (dict(straight_up_limit=math.nan), ValueError, "straight_up_limit"),
    (dict(straight_up_limit="10"), TypeError, "straight_up_limit"),
    (dict(max_loss=decimal.Decimal("NaN")), ValueError, "max_loss"),
    (dict(goal=1e30), ProblemTooLarge, "chips"),
], ids=lambda v: repr(v) if not isinstance(v, type) else v.__name__)
def test_bad_input_names_the_argument(kwargs, error, name):
    args = dict(initial_balance=500, goal=100, max_loss=400, chip=1)
    args.update(kwargs)
    with pytest.raises(error, match=name):
        ceiling(**args)


def test_other_number_types_read_as_they_show():
    base = ceiling(500, 100, 400, 1)
    for args in [(500, decimal.Decimal("100"), Fraction(400), np.int64(1)),
                 (np.float64(500.0), 100.0, 400.0, decimal.Decimal("1.0"))]:
        assert ceiling(*args).best == base.best


def test_raw_entry_refuses_bad_chips():
    from _orvane_odds import ceiling_solve
    with pytest.raises(ValueError, match="goal"):
        ceiling_solve(-1, 4, None, 20000, False, None, None)
    with pytest.raises(TypeError, match="max_loss"):
        ceiling_solve(1, 4.0, None, 20000, False, None, None)
    with pytest.raises(ProblemTooLarge):
        ceiling_solve(2**62, 2**62, None, 20000, False, None, None)
    with pytest.raises(ValueError, match="together"):
        ceiling_solve(1, 4, None, 20000, False, 3, None)
    with pytest.raises(ValueError, match="bound_loss"):
        ceiling_solve(1, 4, None, 20000, False, 3, -1)


def test_other_threads_run_while_it_solves():
    """The solve gives up the interpreter's lock: another thread runs well inside its span."""
    import threading
    import time

    span = {}

    def solve():
        span["start"] = time.perf_counter()
        ceiling(500, 100, 400, 0.025)  # 20,000 chips: a few hundred milliseconds
        span["end"] = time.perf_counter()

    worker = threading.Thread(target=solve)
    stamps = [0.0]
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        if now - stamps[-1] > 1e-3:  # one stamp a millisecond at most
            stamps.append(now)
    worker.join()
    start, end = span["start"], span["end"]
    margin = 0.2 * (end - start)  # far wider than a switch of the lock (5 ms)
    assert any(start + margin < t < end - margin for t in stamps)
