"""Arguments of the wrong kind, one at a time, in every position: a Python exception or the
same answer as the plain-Python model, never a crash."""

import math
import random

import pytest

from reference_run import reference_optimal, reference_percentage, reference_simulator
from support.values import Explosive


NEGATIVE_HUGE = -10**400
BAD = [None, "1", b"1", [1], 10**400, NEGATIVE_HUGE, math.nan, math.inf, Explosive()]
GOOD = (1, 100, 20, 100)


def outcome(fn, *args):
    random.seed(11)
    try:
        value = fn(*args)
    except Exception as e:
        return ("raised", type(e)), random.getstate()
    return ("ok", value), random.getstate()


def replaced(position, value, good=GOOD):
    args = list(good)
    args[position] = value
    return args


@pytest.mark.parametrize("position", range(4))
@pytest.mark.parametrize("value", BAD, ids=repr)
def test_simulator(orvane, position, value):
    args = replaced(position, value)
    got = outcome(orvane.Orvane_Simulator, *args)
    if position == 0 and value is NEGATIVE_HUGE:
        assert got[0] == ("raised", ValueError)  # a base unit must be above 0
    else:
        assert got == outcome(reference_simulator, *args)


@pytest.mark.parametrize("position", range(4))
@pytest.mark.parametrize("value", [None, "1", [1], math.nan, Explosive()], ids=repr)
def test_percentage(orvane, position, value):
    args = replaced(position, value)
    got = outcome(orvane.Orvane_Percentage, *args, "u", True)
    assert got == outcome(reference_percentage, *args)


@pytest.mark.parametrize("flag", [Explosive(), [], "x"], ids=repr)
def test_percentage_flag(orvane, flag):
    got = outcome(orvane.Orvane_Percentage, 1, 100, 0, 100, "u", flag)
    assert got[0] == (("raised", ArithmeticError) if isinstance(flag, Explosive) else ("ok", 100.0))


@pytest.mark.parametrize("position", range(3))
@pytest.mark.parametrize("value", [None, "1", [1], math.nan, 10**400, Explosive()], ids=repr)
def test_optimal(orvane, host, position, value):
    host.answers["get_base_units"] = [0.5, 5]
    amounts = replaced(position, value, (100, 20, 30))
    got = outcome(orvane.Orvane_Optimal_Base_Unit, "c", "t", "EUR", *amounts, "u")
    assert got == outcome(reference_optimal, [0.5, 5], *amounts)


@pytest.mark.parametrize("units", [None, 5, [None], [Explosive()], ["x", 1], [[1]]], ids=repr)
def test_optimal_base_units(orvane, host, units):
    host.answers["get_base_units"] = units
    got = outcome(orvane.Orvane_Optimal_Base_Unit, "c", "t", "EUR", 100, 20, 30, "u")
    assert got[0][0] == "raised"
    assert got[0] == outcome(reference_optimal, units, 100, 20, 30)[0]


@pytest.mark.parametrize("value", [None, b"\0x", [1], 10**400, math.nan, Explosive()], ids=repr)
def test_form_readers(orvane, value):
    with pytest.raises((TypeError, ValueError, AttributeError, ArithmeticError, OSError)):
        orvane.read_data_from_file(value)
    with pytest.raises((AttributeError, ArithmeticError)):
        orvane.process_orvane_data(value)
