"""orvane_odds.advise: every suggestion is a setting a player can type and live play plays
exactly as its odds say; the best is never worse than the default or a goal-covering setting;
the frontier is what no other tried setting beats; the shortcut that leaves weak flat settings
out rests on a bound that holds; bad arguments are refused by name."""

import decimal
import math
import os
import sys
from fractions import Fraction

import orvane_odds
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from orvane_odds import virtual_tables
from orvane_odds.advice import (FAMILIES, TriedSetting, _flat, _flat_bound, _frontier, advise,
                                goal_covering, plain_words)
from reference_session import FloatLiveRules, enumerate_float_session
from support.virtual_table_play import play_form

HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")
if HOST not in sys.path:
    sys.path.append(HOST)

import virtual_table  # noqa: E402

DEFAULT = (virtual_tables.DEFAULT_BALANCE, virtual_tables.DEFAULT_GOAL,
           virtual_tables.DEFAULT_LOSS_LIMIT)
TABLES = [(t.name, t.currencies[0]) for t in virtual_tables.TABLES]
_ADVICE = {}


def table_advice(name, currency, amounts=DEFAULT):
    """The advice at a virtual table's defaults with the player's default setting (worked out
    once per process: the searches take seconds)."""
    key = (name, currency, amounts)
    if key not in _ADVICE:
        table = virtual_tables.find_table(name)
        _ADVICE[key] = advise(*amounts, table.base_units[currency],
                              straight_up_limit=table.straight_up[currency],
                              current=(list(range(1, 14)), None, 1))
    return _ADVICE[key]


def chips_of(name, currency):
    return virtual_table.find_table(name).chips[currency]


def played_stakes(s, amounts, limit):
    """The stakes per number (cents) a session of `s` can ever place: the extended
    progression up to the first stake past the loss range or the limit."""
    balance, goal, loss = amounts
    fib = orvane_odds.session.extend_progression(list(s.progression))
    stakes, staked = [], 0
    for entry in fib:
        stake = round(s.base_unit * entry, 2)
        staked += round(stake * s.count, 2)
        if staked > goal + loss or stake > limit:
            break
        stakes.append(round(stake * 100))
    return stakes


@pytest.mark.parametrize("name,currency", TABLES)
def test_every_suggestion_reads_back_through_the_form_as_exactly_its_session(orvane, name,
                                                                             currency):
    table = virtual_tables.find_table(name)
    limit = table.straight_up[currency]
    advice = table_advice(name, currency)
    assert len(advice.suggestions) == 5
    for s in advice.suggestions:
        assert 1 <= s.count <= 36 and len(set(s.numbers)) == s.count
        assert all(0 <= n <= 36 for n in s.numbers)
        assert s.base_unit in table.base_units[currency]
        assert s.family in FAMILIES
        assert all(isinstance(m, int) and m >= 1 for m in s.progression)
        numbers, progression = orvane.process_orvane_data(
            {"orvane_numbers": s.numbers_text, "orvane_progression": s.progression_text})
        assert numbers == list(s.numbers)
        assert progression == [float(m) for m in s.progression]
        again = orvane_odds.session_odds(s.base_unit, *DEFAULT, numbers=numbers,
                                         progression=progression, straight_up_limit=limit)
        assert again.to_dict() == s.odds.to_dict()
        # Every stake it can place is made of the table's chips (whole base units).
        cents = [round(100 * c) for c in chips_of(name, currency)]
        for stake in played_stakes(s, DEFAULT, limit):
            assert virtual_table.plan_per_number(stake, cents, s.count) is not None, stake


@pytest.mark.parametrize("name,currency", TABLES)
def test_the_best_is_never_below_the_default_or_a_goal_covering_setting(name, currency):
    table = virtual_tables.find_table(name)
    limit = table.straight_up[currency]
    advice = table_advice(name, currency)
    best = advice.suggestions[0].odds
    default = orvane_odds.session_odds(1, *DEFAULT, straight_up_limit=limit)
    assert best.goal >= default.goal
    assert advice.current.odds.to_dict() == default.to_dict()
    balance, goal, loss = DEFAULT
    for unit in table.base_units[currency]:
        u = round(unit * 100)
        for count in range(1, 36):
            progression = goal_covering(count, u, 100 * goal, 100 * loss, 100 * limit)
            if progression and count * u * progression[0] <= 100 * loss:
                covering = orvane_odds.session_odds(unit, *DEFAULT, numbers=count,
                                                    progression=list(progression),
                                                    straight_up_limit=limit)
                assert best.goal >= covering.goal, (unit, count)
    # The default setting is far from the best: the advice is worth having.
    assert best.goal > default.goal + 0.05


@pytest.mark.parametrize("name,currency", TABLES)
def test_the_best_is_within_one_point_of_the_ceiling(name, currency):
    advice = table_advice(name, currency)
    table = virtual_tables.find_table(name)
    assert advice.ceiling == orvane_odds.ceiling(*DEFAULT, min(table.base_units[currency]),
                                                 straight_up_limit=table.straight_up[currency])
    best = advice.suggestions[0].odds.goal
    assert best >= advice.ceiling.best - 0.01


@pytest.mark.parametrize("name,currency", TABLES)
def test_no_suggestion_beats_the_ceiling_or_the_bound(name, currency):
    # Two independent methods: the chain of one setting and the optimum over all systems.
    advice = table_advice(name, currency)
    c = advice.ceiling
    assert c.exact and c.best <= c.bound
    for t in advice.tried:
        assert t.goal <= c.best + 1e-9, t
    assert advice.to_dict()["ceiling"] == c.to_dict()


def test_numpy_amounts_give_the_advice_of_the_values_they_hold():
    np = pytest.importorskip("numpy")
    plain = advise(100, 30, 60, [0.5, 1, 5], top=2)
    assert advise(np.float64(100), np.float64(30), np.float64(60), np.array([0.5, 1, 5]),
                  top=2).to_dict() == plain.to_dict()
    assert advise(np.int64(100), 30, np.float32(60), [np.float32(0.5), 1, 5],
                  top=2).to_dict() == plain.to_dict()


def test_the_ceiling_covers_base_units_the_smallest_does_not_divide():
    """Base units of 0.2 and 0.5: the ceiling is in chips of 0.1, which both are made of, and
    no setting tried at either beats it."""
    advice = advise(50, 10, 40, (0.2, 0.5), top=3)
    c = advice.ceiling
    assert c.chip == 0.1 and c == orvane_odds.ceiling(50, 10, 40, 0.1)
    assert {t.base_unit for t in advice.tried} == {0.2, 0.5}
    assert all(t.goal <= c.best + 1e-9 for t in advice.tried)


def test_a_goal_between_whole_chips_still_has_its_ceiling():
    """A goal of 10.05 and a loss limit of 40.30 in chips of 0.50: a system in chips reaches
    the goal at 10.50 and keeps within 40.00, so the ceiling is that game's; the bound is the
    amounts' own (finer stakes meet them as they are); no setting tried beats either."""
    advice = advise(50, 10.05, 40.3, (0.5, 1), top=3)
    c, whole = advice.ceiling, orvane_odds.ceiling(50, 10.5, 40, 0.5)
    assert c is not None and c.chip == 0.5 and c.chips == whole.chips
    assert c.best == whole.best and c.bound > whole.bound
    assert advice.tried and all(t.goal <= c.best + 1e-9 for t in advice.tried)


@pytest.mark.parametrize("name,currency", TABLES)
def test_suggestions_come_best_first_one_per_count_and_base_unit(name, currency):
    advice = table_advice(name, currency)
    ranks = [(s.odds.goal, s.odds.expected_result) for s in advice.suggestions]
    assert ranks == sorted(ranks, reverse=True)
    assert len({(s.count, s.base_unit) for s in advice.suggestions}) == len(advice.suggestions)
    # Nothing tried beats the first suggestion, and each suggestion is the best of its group.
    assert max(t.goal for t in advice.tried) == advice.suggestions[0].odds.goal
    for s in advice.suggestions:
        group = [t.goal for t in advice.tried if (t.count, t.base_unit) == (s.count, s.base_unit)]
        assert max(group) == s.odds.goal


@pytest.mark.parametrize("name,currency", TABLES)
def test_the_frontier_is_every_tried_setting_that_nothing_beats_on_both(name, currency):
    tried = table_advice(name, currency).tried
    frontier = set(table_advice(name, currency).frontier)

    def beaten(t):
        return any(o.goal > t.goal and o.expected_result > t.expected_result for o in tried)

    assert frontier == {t for t in tried if not beaten(t)}
    assert all(t.expected_spins > 0 for t in tried)   # settings that play no spin are left out


def test_the_frontier_keeps_ties_and_drops_what_is_beaten():
    def t(goal, result):
        return TriedSetting("flat", 1, 1, (1,), goal, result, 1.0)

    a, a2, b, c, d, e = points = [t(0.5, -1), t(0.5, -1), t(0.6, -2), t(0.4, -1.5),
                                  t(0.6, -3), t(0.7, -2)]
    # c is beaten by a, d by e; b stays (e's result is only equal), and so does a's twin.
    assert list(_frontier(points)) == [e, b, a, a2]


@settings(max_examples=200, deadline=None)
@given(count=st.integers(1, 35), unit=st.sampled_from([10, 20, 50, 100, 250]),
       goal=st.integers(1, 50_000), loss=st.integers(1, 100_000),
       limit=st.one_of(st.none(), st.integers(10, 50_000)),
       recovering=st.frozensets(st.integers(0, 8), max_size=3))
def test_a_goal_covering_progression_stakes_the_least_that_covers_losses_and_goal(
        count, unit, goal, loss, limit, recovering):
    progression = goal_covering(count, unit, goal, loss, limit, recovering=recovering)
    if limit is not None and limit < unit:   # the table takes no stake of one base unit
        assert progression == ()
        return
    lost = 0
    for j, stake in enumerate(progression):
        assert stake >= 1
        spin = count * unit * stake
        assert lost + spin <= loss                         # within the loss limit
        # A recovering step aims at winning back what the cycle has lost, the others at that
        # plus the goal.
        aim = lost + (0 if j in recovering else goal)
        covers = 36 * unit * stake - spin >= aim            # a hit here reaches the aim
        capped_by_limit = limit is not None and stake * unit > limit - unit
        capped_by_loss = lost + count * unit * (stake + 1) > loss
        if covers:
            # and one base unit less would not (unless that is the limit or the loss speaking)
            less = 36 * unit * (stake - 1) - count * unit * (stake - 1)
            assert stake == 1 or less < aim
        else:
            assert capped_by_limit or capped_by_loss
        assert limit is None or stake * unit <= limit
        lost += spin
    # It runs until the loss limit leaves less than one base unit per number.
    assert loss - lost < count * unit or len(progression) == 300


@pytest.mark.parametrize("unit,amounts,count,recovering,limit", [
    (0.5, (500, 100, 400), 11, (2,), 100),      # the best at Classic Wheel's defaults
    (0.1, (60.1, 10.1, 50.1), 3, (1,), 20),
    (0.2, (100.3, 20.2, 70.4), 5, (0,), None),
    (0.5, (60.1, 30.5, 50.5), 4, (1,), 2.5),
])
def test_recovering_settings_have_the_odds_of_every_spin_enumerated(unit, amounts, count,
                                                                    recovering, limit):
    """A hit at a recovering step starts the session over above its first balance, so the
    chain has restart balances other than the first: checked against an enumeration of every
    spin in live play's own floats, which knows nothing of restart balances."""
    balance, goal, loss = amounts
    progression = goal_covering(count, round(100 * unit), round(100 * goal), round(100 * loss),
                                None if limit is None else round(100 * limit),
                                recovering=recovering)
    assert progression != goal_covering(count, round(100 * unit), round(100 * goal),
                                        round(100 * loss),
                                        None if limit is None else round(100 * limit))
    odds = orvane_odds.session_odds(unit, *amounts, numbers=count, progression=list(progression),
                                    straight_up_limit=limit)
    every = enumerate_float_session(FloatLiveRules(unit, *amounts, count, list(progression),
                                                   limit))
    assert every["unresolved"] < 1e-14
    assert abs(float(every["stops"]["goal"]) - odds.goal) <= 1e-12
    assert abs(float(every["spins"]) - odds.expected_spins) <= 1e-9


@pytest.mark.parametrize("count,unit,amounts", [
    (1, 0.1, (500, 100, 400)), (5, 0.5, (500, 100, 400)), (13, 1, (500, 100, 400)),
    (3, 0.1, (60.1, 10.1, 50.1)), (2, 0.5, (100, 30, 60)), (18, 0.2, (60.1, 1.1, 50.1)),
])
def test_the_bound_that_leaves_weak_flat_settings_out_holds(count, unit, amounts):
    balance, goal, loss = amounts
    u, g = round(100 * unit), round(100 * goal)
    progression = _flat(count, u, g + round(100 * loss))
    exact = orvane_odds.session_odds(unit, balance, goal, loss, numbers=count,
                                     progression=list(progression))
    bound = _flat_bound(count, u, g)
    assert exact.goal <= bound
    assert bound < 1


@pytest.mark.parametrize("amounts,units,limit", [
    ((60.1, 10.1, 50.1), (0.1, 0.5, 1), 20),
    ((100, 30, 60), (0.5, 1, 5), None),
])
def test_decimal_amounts_give_playable_suggestions(orvane, amounts, units, limit):
    advice = advise(*amounts, units, straight_up_limit=limit, top=3)
    assert advice.suggestions
    for s in advice.suggestions:
        numbers, progression = orvane.process_orvane_data(
            {"orvane_numbers": s.numbers_text, "orvane_progression": s.progression_text})
        again = orvane_odds.session_odds(s.base_unit, *amounts, numbers=numbers,
                                         progression=progression, straight_up_limit=limit)
        assert again.to_dict() == s.odds.to_dict()
        assert s.odds.goal > 0


def test_the_players_own_numbers_and_progression_are_kept(orvane):
    advice = advise(500, 100, 400, (1, 5), straight_up_limit=200,
                    current=([8, 11, 17], [1, 2, 4], 1), top=3)
    assert advice.current.numbers == (8, 11, 17)
    assert advice.current.odds.to_dict() == orvane_odds.session_odds(
        1, 500, 100, 400, numbers=[8, 11, 17], progression=[1, 2, 4],
        straight_up_limit=200).to_dict()
    # The player's progression is tried at every count of numbers ...
    own = [t for t in advice.tried if t.family == "your own"]
    assert {t.count for t in own} >= set(range(1, 20))
    # ... and suggestions play the player's numbers first.
    for s in advice.suggestions:
        assert s.numbers[:min(3, s.count)] == (8, 11, 17)[:min(3, s.count)]


def test_progress_is_reported_up_to_the_end():
    calls = []
    advise(100, 30, 60, (0.5, 1, 5), progress=lambda done, total: calls.append((done, total)))
    assert calls
    assert all(0 < d <= t for d, t in calls)
    assert [d for d, _ in calls] == sorted(d for d, _ in calls)
    assert calls[-1][0] == calls[-1][1]


def test_plain_words_say_what_to_type_and_what_it_costs():
    advice = table_advice("Virtual Table 1", "EUR")
    s = advice.suggestions[0]
    words = plain_words(s, "EUR")
    count = f"{s.count} number{'s' * (s.count != 1)}"
    assert words.startswith(f"{count}, base unit {s.base_unit:.2f}, stakes "
                            f"{', '.join(str(m) for m in s.progression[:3])}, ... chips: ")
    assert f"reaches the goal {100 * s.odds.goal:.1f}% of the time" in words
    assert f"loses {-s.odds.expected_result:.2f} EUR a session on average" in words


@pytest.mark.parametrize("args,kwargs,error,name", [
    ((True, 100, 400, (1,)), {}, TypeError, "initial_balance"),
    ((500, math.nan, 400, (1,)), {}, ValueError, "goal"),
    ((500, 100, math.inf, (1,)), {}, ValueError, "max_loss"),
    ((500, 0, 400, (1,)), {}, ValueError, "goal"),
    ((500, 0.001, 400, (1,)), {}, ValueError, "goal"),  # live play rounds it to 0
    ((500, 100, -1, (1,)), {}, ValueError, "max_loss"),
    ((500, 100, 0.004, (1,)), {}, ValueError, "max_loss"),
    ((500, 100, 600, (1,)), {}, ValueError, "max_loss"),
    ((500, 100, 400, "1,2"), {}, TypeError, "base_units"),
    ((500, 100, 400, ()), {}, ValueError, "base_units"),
    ((500, 100, 400, (0,)), {}, ValueError, "base_units"),
    ((500, 100, 400, (0.125,)), {}, ValueError, "base_units"),
    ((500, 100, 400, (1,)), {"straight_up_limit": 0}, ValueError, "straight_up_limit"),
    ((500, 100, 400, (1,)), {"straight_up_limit": "200"}, TypeError, "straight_up_limit"),
    ((500, 100, 400, (1,)), {"top": 0}, ValueError, "top"),
    ((500, 100, 400, (1,)), {"top": 2.0}, TypeError, "top"),
    ((500, 100, 400, (1,)), {"current": (13, None)}, TypeError, "current"),
    ((500, 100, 400, (1,)), {"current": (13, None, -1)}, ValueError, "base_unit"),
    ((500, decimal.Decimal("NaN"), 400, (1,)), {}, ValueError, "goal"),
    ((500, 100, 400, (decimal.Decimal("Infinity"),)), {}, ValueError, "base_units"),
], ids=lambda v: repr(v) if not isinstance(v, type) else v.__name__)
def test_bad_arguments_are_refused_by_name(args, kwargs, error, name):
    with pytest.raises(error, match=name):
        advise(*args, **kwargs)


def test_decimal_amounts_are_read_as_session_odds_reads_them():
    as_floats = advise(100.1, 30.2, 60.3, (0.5, 1), straight_up_limit=100.0, top=3,
                       current=((1, 2, 3), None, 1.0))
    D = decimal.Decimal
    as_decimals = advise(D("100.1"), D("30.2"), D("60.3"), (D("0.5"), D(1)),
                         straight_up_limit=D(100), top=3, current=((1, 2, 3), None, D("1.0")))
    assert as_decimals.to_dict() == as_floats.to_dict()


@pytest.mark.parametrize("name,currency", [("Virtual Table 1", "EUR"), ("Classic Wheel", "EUR")])
def test_one_suggestion_played_live_two_thousand_times_agrees_with_its_odds(orvane, table_host,
                                                                            name, currency):
    s = table_advice(name, currency).suggestions[0]
    plays = 2_000
    finals = []
    for play in range(plays):
        final, incidents, limit = play_form(orvane, table_host, name, currency, s.base_unit,
                                            *DEFAULT, s.numbers_text, s.progression_text,
                                            seed=70_000 + play)
        assert incidents == []   # whole chips only, and the felt always held the stake
        finals.append(final)
    balance, goal, _ = DEFAULT
    reached = sum(f >= balance + goal for f in finals) / plays
    se = math.sqrt(s.odds.goal * (1 - s.odds.goal) / plays)
    assert abs(reached - s.odds.goal) <= 4 * se, (reached, s.odds.goal, se)
    mean = sum(finals) / plays
    sd = math.sqrt(sum((f - mean) ** 2 for f in finals) / (plays - 1))
    print(f"{plays} live plays of {s.numbers_text!r} / {s.progression_text!r} at "
          f"{s.base_unit}: goal {reached:.4f} against {s.odds.goal:.4f} "
          f"(z {(reached - s.odds.goal) / se:+.2f}); mean final {mean:.3f} against "
          f"{s.odds.expected_final_balance:.3f} "
          f"(z {(mean - s.odds.expected_final_balance) / (sd / math.sqrt(plays)):+.2f})")
    assert abs(mean - s.odds.expected_final_balance) <= 4 * sd / math.sqrt(plays), \
        (mean, s.odds.expected_final_balance, sd / math.sqrt(plays))
    assert set(finals) <= {b for b, _ in s.odds.distribution}


@settings(max_examples=8, deadline=None)
@given(balance=st.sampled_from([20, 60.1, 100, 150.5]), goal_share=st.integers(5, 60),
       loss_share=st.integers(20, 100), units=st.sampled_from([(0.1, 0.5), (0.2, 1), (0.5, 1, 5)]),
       limit=st.sampled_from([None, 5, 20]))
def test_on_small_tables_every_suggestion_is_its_session_and_none_beats_the_ceiling(
        orvane, balance, goal_share, loss_share, units, limit):
    # Amounts in whole cents, goal and loss limit whole chips of the smallest base unit.
    chip = round(100 * units[0])
    goal = round(balance * goal_share / 100 * 100 / chip) * chip / 100 or units[0]
    max_loss = max(chip, round(balance * loss_share / 100 * 100 / chip) * chip) / 100
    advice = advise(balance, goal, max_loss, units, straight_up_limit=limit, top=3)
    default = orvane_odds.session_odds(units[0], balance, goal, max_loss, straight_up_limit=limit)
    if advice.suggestions:
        assert advice.suggestions[0].odds.goal >= default.goal - 1e-15 or default.expected_spins == 0
    for s in advice.suggestions:
        numbers, progression = orvane.process_orvane_data(
            {"orvane_numbers": s.numbers_text, "orvane_progression": s.progression_text})
        again = orvane_odds.session_odds(s.base_unit, balance, goal, max_loss, numbers=numbers,
                                         progression=progression, straight_up_limit=limit)
        assert again.to_dict() == s.odds.to_dict()
        if advice.ceiling is not None:
            assert s.odds.goal <= advice.ceiling.best + 1e-9
        assert s.odds.goal <= 1 - (1 - max_loss / (goal + max_loss)) ** (36 / 37) + 1e-9
