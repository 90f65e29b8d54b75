"""How session_odds and goal_probability read what they are given: numpy amounts by value,
bools refused, one rule for Decimal, amounts past the method's size named; SessionOdds's
mappings read-only and its chances within [0, 1]; several sessions at once on threads."""

import threading
from decimal import Decimal

import numpy as np
import orvane_odds
import pytest
from orvane_odds import ProblemTooLarge, goal_probability, session_odds
from orvane_odds.grid import odds_grid

from reference_session import FloatLiveRules, enumerate_float_session

AMOUNTS = dict(base_unit=0.1, initial_balance=13.1, goal=2.3, max_loss=6.1)


@pytest.mark.parametrize("convert", [np.float64, np.float32, np.float16, Decimal, str],
                         ids=["float64", "float32", "float16", "Decimal", "Decimal from text"])
def test_numpy_and_decimal_amounts_are_read_as_the_decimal_they_show(convert):
    plain = session_odds(**AMOUNTS, numbers=5)
    if convert is str:
        converted = {k: Decimal(str(v)) for k, v in AMOUNTS.items()}
    else:
        converted = {k: convert(v) for k, v in AMOUNTS.items()}
    assert session_odds(**converted, numbers=5) == plain
    assert goal_probability(*converted.values()) == goal_probability(*AMOUNTS.values())


def test_odds_grid_takes_numpy_axes():
    grid = odds_grid(1, 500, np.linspace(50, 100, 2), np.linspace(200, 400, 2))
    assert grid.goal[1, 1] == pytest.approx(session_odds(1, 500, 100, 400).goal, abs=0)


@pytest.mark.parametrize("name", ["base_unit", "initial_balance", "goal", "max_loss",
                                  "straight_up_limit"])
def test_bools_are_refused_as_amounts(name):
    args = dict(AMOUNTS, straight_up_limit=10) | {name: True}
    with pytest.raises(TypeError, match=f"'{name}' must be a real number, not bool"):
        session_odds(**args)
    if name != "straight_up_limit":
        with pytest.raises(TypeError, match="not bool"):
            goal_probability(**{k: v for k, v in args.items() if k != "straight_up_limit"})


def test_bools_are_refused_in_the_progression():
    with pytest.raises(TypeError, match="progression entries must be real numbers, got True"):
        session_odds(1, 100, 20, 50, progression=[1, True])


@pytest.mark.parametrize("value", [10**400, Decimal("1e400"), 1e14])
def test_amounts_past_the_method_name_their_argument(value):
    with pytest.raises(ProblemTooLarge, match="^initial_balance .* too large"):
        session_odds(1, value, 100, 400)


@pytest.mark.parametrize("value", [float("nan"), float("inf"), Decimal("NaN"), np.float32("inf")],
                         ids=["nan", "inf", "Decimal NaN", "float32 inf"])
def test_amounts_that_are_not_finite_are_refused(value):
    with pytest.raises(ValueError, match="goal must be a finite amount"):
        session_odds(1, 100, value, 50)


def test_outcomes_and_quantiles_are_read_only():
    odds = session_odds(1, 500, 100, 400)
    with pytest.raises(TypeError):
        odds.outcomes["Won"] = 1.0
    with pytest.raises(TypeError):
        odds.quantiles[0.5] = 0.0
    assert dict(odds.outcomes) == odds.to_dict()["outcomes"]


def test_chances_stay_within_0_and_1():
    # 36 numbers: the stop chances add up from near-1 parts whose rounding can pass 1.
    odds = session_odds(1, 500, 100, 400, numbers=36)
    figures = [odds.goal, odds.loss_stop, odds.limit_stop, *odds.outcomes.values(),
               *(p for _, p in odds.distribution)]
    assert all(0.0 <= p <= 1.0 for p in figures)
    assert odds.loss_stop == pytest.approx(1.0, abs=1e-12)


SESSIONS = [
    (0.1, 112.2, 43, 108, 36, [1, 2, 3]),
    (1, 500, 100, 400, 18, None),
    (0.5, 60.1, 47.8, 21, 30, [1, 2, 4]),
    (0.01, 1000, 500, 1000, 18, None),
]


def test_sessions_worked_out_at_once_on_threads_agree_with_one_at_a_time():
    alone = [session_odds(*s[:4], numbers=s[4], progression=s[5]) for s in SESSIONS]
    together = [None] * len(SESSIONS) * 2
    errors = []

    def work(k):
        s = SESSIONS[k % len(SESSIONS)]
        try:
            together[k] = session_odds(*s[:4], numbers=s[4], progression=s[5])
        except BaseException as e:  # pragma: no cover - shown by the assertion
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(together))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert together == alone + alone


def test_a_mostly_zero_progression_is_worked_out():
    """Forty stakes of 0 before the first real one: nearly every cycle restarts in place, and
    the session still ends (after very many spins). Its figures hold against the float model."""
    odds = session_odds(1, 30, 10, 20, numbers=13, progression=[0] * 40 + [1])
    assert odds.goal + odds.loss_stop + odds.limit_stop == pytest.approx(1, abs=1e-12)
    rules = FloatLiveRules(1, 30, 10, 20, 13, [0] * 3 + [1])
    ref = enumerate_float_session(rules)
    small = session_odds(1, 30, 10, 20, numbers=13, progression=[0] * 3 + [1])
    assert small.goal == pytest.approx(float(ref["stops"]["goal"]), abs=1e-12)
    assert odds.goal == pytest.approx(small.goal, abs=1e-9)  # zero stakes change no balance


def test_read_only_mappings_are_still_plain_dicts_to_callers():
    import copy
    import json
    import pickle
    odds = session_odds(1, 500, 100, 400)
    assert isinstance(odds.outcomes, dict)
    assert json.loads(json.dumps(odds.outcomes)) == odds.outcomes
    assert pickle.loads(pickle.dumps(odds)) == odds
    assert copy.deepcopy(odds) == odds
    for change in (lambda d: d.update(x=1), lambda d: d.pop("Won"), lambda d: d.clear(),
                   lambda d: d.setdefault("x", 1)):
        with pytest.raises(TypeError):
            change(odds.outcomes)


def test_the_chain_checks_its_whole_cents():
    from _orvane_odds import session_chain
    big = 2**62
    with pytest.raises(ProblemTooLarge, match="too large"):
        session_chain([big], [big], -1, False, big, big, big, 13, None, 0.0, 1.0)
    with pytest.raises(ProblemTooLarge, match="too large"):
        session_chain([100], [3600], -1, True, 10**16, 100, 100, 13, None, 0.0, 1.0)
    with pytest.raises(OverflowError, match="totals is out of range"):
        session_chain([2**64], [0], -1, False, 0, 1, 1, 13, None, 0.0, 1.0)
    with pytest.raises(TypeError, match="goal must be an int, not bool"):
        session_chain([1], [36], -1, False, 100, True, 1, 13, None, 0.0, 1.0)


def test_a_huge_flat_session_is_refused_before_anything_is_stored():
    with pytest.raises(ProblemTooLarge, match="20,000,000,000 different values.* Try a larger "
                                              "base unit"):
        session_odds(0.1, 1e9, 1e9, 1e9, progression=[1] * 300)


def test_199_stakes_of_0_before_the_first_real_one():
    odds = session_odds(1, 500, 100, 400, progression=[0] * 199 + [1])
    assert odds.goal + odds.loss_stop + odds.limit_stop == pytest.approx(1, abs=1e-12)
    # Stakes of 0 move no balance: the session is the one that starts at the first real stake.
    assert odds.goal == pytest.approx(session_odds(1, 500, 100, 400, progression=[1]).goal,
                                      abs=1e-12)
    assert odds.expected_spins > 1e37
