"""Differential fuzzing of a simulated run: arbitrary finite, infinite, NaN, int and mixed
arguments against the plain-Python model, on the same random stream. Only settings whose runs
end whatever the draws are fuzzed, so that every seed ends; tests below hold that up."""

import math
import random

import pytest
from hypothesis import assume, event, example, given, settings
from hypothesis import strategies as st

from reference_run import reference_simulator

amount = st.one_of(
    st.integers(min_value=-10**6, max_value=10**6),
    st.integers(min_value=-10**30, max_value=10**30),
    st.floats(min_value=-1e6, max_value=1e6),
    st.floats(allow_nan=True, allow_infinity=True),
    st.sampled_from([0, 0.01, 0.1, 0.5, 1, 1.3, 13, 20, 100, 2.675, 1e-9]),
)
positive_unit = st.one_of(
    st.integers(min_value=1, max_value=1000),
    st.floats(min_value=0.01, max_value=1000),
    st.sampled_from([0.01, 0.1, 0.5, 1, 2.5, math.inf, math.nan, 10**20]),
)


def stops_at_once(base_unit, initial_balance, goal, max_loss):
    """The run's loop test before the first spin: False, NaN or an error stops the run there."""
    try:
        return not (initial_balance >= (initial_balance - max_loss) + (13 * base_unit) * 1
                    and initial_balance < initial_balance + goal)
    except Exception:
        return True


def ends(base_unit, initial_balance, goal, max_loss):
    """True when the run is sure to stop within some 100,000 spins whatever the draws.

    A round of misses ended by a hit at progression step k changes the balance by
    10 F(k) - 13 F(k-1) + 13 base units (F the Fibonacci numbers from 1, 1), at least 10, less
    at most 0.005 from rounding the win: so with a base unit of 0.01 or more the balance rises
    with every hit, and goal / base_unit <= 5000 bounds the hits. A round of misses stops the
    run once the stake outgrows goal + max_loss, after a number of spins that grows with the
    logarithm of that ratio. Floats must keep the balance exact to far below a base unit: a
    stake that no longer changes the balance (10**30 as a float less 13) plays for ever."""
    if stops_at_once(base_unit, initial_balance, goal, max_loss):
        return True
    values = (base_unit, initial_balance, goal, max_loss)
    if not all(math.isfinite(v) for v in values) or base_unit < 0.01:
        return False
    if goal / base_unit > 5000:
        return False
    if all(type(v) is int for v in values):
        return True  # exact arithmetic, and max_loss <= 10**30 bounds a round of misses
    return max(abs(initial_balance), abs(goal), abs(max_loss)) <= 10**9 * base_unit


@st.composite
def playing(draw):
    """Settings that spin: a goal within 200 base units, a loss limit past the first stake."""
    base_unit = draw(st.one_of(st.integers(1, 20), st.floats(0.01, 50),
                               st.sampled_from([0.01, 0.1, 0.5, 2.5])))

    def in_units(low, high):
        return st.one_of(st.integers(math.ceil(low * base_unit), math.floor(high * base_unit)),
                         st.floats(low * base_unit, high * base_unit))

    initial_balance = draw(st.one_of(st.integers(-10**6, 10**6), st.floats(-1e6, 1e6),
                                     in_units(0, 500)))
    return base_unit, initial_balance, draw(in_units(0.01, 200)), draw(in_units(13, 2000))


@settings(max_examples=600, deadline=None)
@given(args=st.one_of(st.tuples(positive_unit, amount, amount, amount), playing()),
       seed=st.integers(0, 2**32 - 1))
def test_run_matches_the_model(orvane, args, seed):
    base_unit, initial_balance, goal, max_loss = args
    assume(ends(*args))
    event("stops before the first spin" if stops_at_once(*args) else "spins")
    random.seed(seed)
    try:
        expected = ("ok", reference_simulator(base_unit, initial_balance, goal, max_loss))
    except Exception as e:
        expected = ("raised", type(e))
    after = random.getstate()
    random.seed(seed)
    try:
        got = ("ok", orvane.Orvane_Simulator(base_unit, initial_balance, goal, max_loss))
    except Exception as e:
        got = ("raised", type(e))
    assert got == expected
    assert random.getstate() == after


SPIN_CAP = 100_000


class TooManySpins(Exception):
    pass


def scripted_draws(pattern):
    """A randint that hands out `pattern` over and over, and refuses a spin past the cap."""
    spins = 0

    def randint(a, b):
        nonlocal spins
        spins += 1
        if spins > SPIN_CAP:
            raise TooManySpins
        return pattern[(spins - 1) % len(pattern)]

    return randint


# Draws chosen to make a run last: misses, hits, and every mix of them repeated.
draw_patterns = st.lists(st.sampled_from([0, 1, 13, 14, 36]), min_size=1, max_size=12)


@settings(max_examples=300, deadline=None)
@given(args=st.one_of(st.tuples(positive_unit, amount, amount, amount), playing()),
       pattern=draw_patterns)
@example(args=(0.01, 10**9 * 0.01, 50.0, 10**9 * 0.01), pattern=[14, 14, 1])
@example(args=(1, -10**30, 5000, 10**30), pattern=[1, 14])
def test_settings_fuzzed_above_end_whatever_the_draws(args, pattern):
    assume(ends(*args))
    try:
        reference_simulator(*args, scripted_draws(pattern))
    except TooManySpins:
        raise AssertionError("the run was still going after the cap") from None
    except Exception:
        pass  # a run may end in an error (an overflow); it ends all the same


@pytest.mark.parametrize("args", [
    (0.5, -10**30, 5, 10**20),  # a stake no longer changes the float balance
    (1e-9, 100, 1e-6, 100),     # the rounded win of a hit is 0
    (0.1, 100, 10**6, 100),     # too far to the goal
])
def test_settings_that_play_too_long_are_not_fuzzed(args):
    assert not ends(*args)
    with pytest.raises(TooManySpins):
        reference_simulator(*args, scripted_draws([1]))
