"""Differential fuzzing of a simulated run: arbitrary finite, infinite, NaN, int and mixed
arguments against the plain-Python model, on the same random stream."""

import math
import random

from hypothesis import assume, given, settings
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


def bounded(base_unit, goal):
    """True when a run ends within a few thousand spins: each hit gains about 23 units."""
    try:
        return not goal > 0 or not base_unit > 0 or goal / base_unit <= 5000
    except OverflowError:
        return False


@settings(max_examples=600, deadline=None)
@given(base_unit=positive_unit, initial_balance=amount, goal=amount, max_loss=amount,
       seed=st.integers(0, 2**32 - 1))
def test_run_matches_the_model(orvane, base_unit, initial_balance, goal, max_loss, seed):
    assume(bounded(base_unit, goal))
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
