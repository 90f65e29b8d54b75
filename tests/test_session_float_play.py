"""session_odds follows live play's own float arithmetic: its stop tests compare floats, and
where a balance meets the loss floor or the goal to the cent the float comparison decides.
Checked against an enumeration of every spin in the live loop's floats (the reference model
keys its states by the float balance live play holds and never reads an amount in cents), on
decimal settings where the floats and the cents part and on settings drawn at random with
one or two decimals."""

import random
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from orvane_odds import session_odds

from reference_session import FloatLiveRules, enumerate_float_session

# name: base unit, balance, goal, loss limit, numbers, progression, straight-up limit
PARTING = {
    # round(1.1 - 0.1, 2) - 0.1 is 0.9, below the floor 1.1 - 0.2 = 0.9000000000000001: live
    # play stops a spin before the cents say.
    "floor a hair above 0.90": (0.1, 1.1, 5, 0.2, [17], None, None),
    # 3.2 + 0.2 is 3.4000000000000004: a balance of 3.40 has not reached that goal.
    "goal a hair above 3.40": (0.01, 3.2, 0.2, 1, 16, None, None),
    # 18.6 - 14.4 is 4.200000000000001: a balance of 4.20 ends the session as lost.
    "36 numbers, floor above 4.20": (0.1, 18.6, 4.3, 14.4, 36, [1, 2, 3], None),
    "30 numbers, 60.1 - 21": (0.5, 60.1, 47.8, 21, 30, [1, 2, 4], None),
}
# A goal below 0 is met before any spin, unless the floor test before it stops the loop first:
# a first stake past the loss limit (3.50 against 1.00) ends it as a loss stop.
NO_SPIN = {
    "goal below 0, first stake past the loss": (0.25, 6.22, -1, 1.0, 14, [0.88, 1, 4.06], None),
    "goal below 0, first stake within the loss": (0.25, 6.22, -1, 5.0, 14, [0.88, 1, 4.06], None),
}
# Decimal settings with a binding table limit.
LIMITED = {
    "3 numbers, limit 0.25": (0.1, 2.2, 0.7, 2.0, 3, [1, 1, 3], 0.25),
    "5 numbers, limit 0.15": (0.1, 2.1, 1.1, 2.0, 5, [1, 2], 0.15),
}


def random_settings(seed, count):
    """Small settings with amounts of one or two decimals."""
    rng = random.Random(seed)
    out = {}
    while len(out) < count:
        decimals = rng.choice((1, 2))
        amount = lambda low, high: round(rng.uniform(low, high), decimals)  # noqa: E731
        base = rng.choice((0.1, 0.2, 0.3, 0.05, 0.15))
        k = rng.randint(1, 36)
        progression = [round(rng.uniform(0.5, 3), rng.choice((0, 1))) for _ in range(rng.randint(1, 3))]
        setting = (base, amount(0.5, 6), amount(0.1, 1.5), amount(0.1, 1.5), k, progression, None)
        out[f"random {len(out)}: {setting}"] = setting
    return out


RANDOM = random_settings(2026, 24)


def enumerated(setting):
    rules = FloatLiveRules(*setting)
    return rules, enumerate_float_session(rules, unresolved=Fraction(1, 10**13))


@pytest.mark.parametrize("name", list(PARTING) + list(NO_SPIN) + list(LIMITED) + list(RANDOM))
def test_every_figure_matches_an_enumeration_in_live_floats(name):
    assert_figures_match((PARTING | NO_SPIN | LIMITED | RANDOM)[name], name)


# Amounts at the edges of the stop tests: goals and loss limits of 0, below 0 or under a cent,
# ints (live play keeps them ints), balances under a cent. Small enough for the enumeration to
# end within a second whatever is drawn.
EDGE_AMOUNTS = st.sampled_from([0, -1, -0.004, 0.001, 0.01, 0.3, 1, 1.1, 2.75, 4])


@settings(max_examples=300, deadline=None)
@given(base=st.sampled_from([0.07, 0.1, 0.25, 1]), balance=st.sampled_from([0, 0.004, 1, 2.2, 4]),
       goal=EDGE_AMOUNTS, loss=EDGE_AMOUNTS, numbers=st.integers(1, 36),
       progression=st.sampled_from([None, [1, 2, 4], [0.88, 1.49, 4.06]]),
       limit=st.sampled_from([None, 0.25, 1]))
def test_edge_amounts_match_an_enumeration_in_live_floats(base, balance, goal, loss, numbers,
                                                           progression, limit):
    assert_figures_match((base, balance, goal, loss, numbers, progression, limit))


def assert_figures_match(setting, name=None):
    base, balance, goal, loss, numbers, progression, limit = setting
    odds = session_odds(base, balance, goal, loss, numbers=numbers, progression=progression,
                        straight_up_limit=limit)
    rules, ref = enumerated(setting)
    slack = float(ref["unresolved"]) + 1e-12
    for stop, chance in ref["stops"].items():
        assert getattr(odds, stop) == pytest.approx(float(chance), abs=slack), (name, stop)
    outcomes = dict.fromkeys(odds.outcomes, Fraction(0))
    for final, chance in ref["finals"].items():
        outcomes[rules.outcome(final)] += chance
    for outcome, chance in outcomes.items():
        assert odds.outcomes[outcome] == pytest.approx(float(chance), abs=slack), (name, outcome)
    shown = dict(odds.distribution)
    for final, chance in ref["finals"].items():
        if chance > 1e-13:
            assert shown.get(final, 0.0) == pytest.approx(float(chance), abs=slack), (name, final)
    assert odds.expected_spins == pytest.approx(float(ref["spins"]), rel=1e-9, abs=slack * 1e3)
    mean = sum(final * float(chance) for final, chance in ref["finals"].items())
    assert odds.expected_final_balance == pytest.approx(mean, rel=1e-9, abs=1e-9)


def test_the_parting_settings_part_from_the_cents():
    """Each setting above meets a float boundary: read in cents, with every balance and stop
    test exact, at least one figure would come out otherwise."""
    from reference_session import LiveRules, enumerate_session
    for name, setting in PARTING.items():
        rules, floats = enumerated(setting)
        base, balance, goal, loss, numbers, progression, limit = setting
        count = numbers if isinstance(numbers, int) else len(set(numbers))
        cents = enumerate_session(LiveRules(base, balance, goal, loss, count, progression, limit),
                                  unresolved=Fraction(1, 10**13))
        differs = any(abs(floats["stops"][s] - cents["stops"][s]) > Fraction(1, 10**9)
                      for s in floats["stops"])
        assert differs or {float(b) for b in cents["finals"]} != set(floats["finals"]), name
