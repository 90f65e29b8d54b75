"""Keyword arguments as the caller passed them, for every function of several parameters in
both modules: a key that is not a string is refused with the function's own message, the
checks come in their order, and a dict that the caller changes during the call changes nothing
the function already took."""

import ctypes
import random

import pytest

from support.installer import FUNCTIONS as INSTALLER_FUNCTIONS
from support.signatures import ORVANE_FUNCTIONS

SEVERAL = ([("Orvane", name, params) for name, params in ORVANE_FUNCTIONS.items()
            if len(params) > 1]
           + [("Add_strategy_Orvane", name, params) for name, params in INSTALLER_FUNCTIONS.items()])
IDS = [f"{module}.{name}" for module, name, _ in SEVERAL]


class Other(str):
    """A str subclass that hashes otherwise, so it can share a dict with the str of its text."""

    def __hash__(self):
        return 7

    def __eq__(self, other):
        return self is other


@pytest.fixture
def module_of(orvane, installer):
    return {"Orvane": orvane, "Add_strategy_Orvane": installer}


def cases():
    """(id, positional count or "all", keywords, the message with {} for the name): the binding
    steps in their order. None of these calls gets as far as running the function."""
    yield "non-string key", "all", {1: 2}, "{}() keywords must be strings"
    yield "non-string key after the bound ones", "all-kw", {1: 2}, "{}() keywords must be strings"
    yield "missing parameters come first", 0, {1: 2}, \
        "{}() takes exactly {n} positional arguments (0 given)"
    yield "first offender: the non-string key", "all", {1: 2, "zz": 3}, \
        "{}() keywords must be strings"
    yield "first offender: the unknown key", "all", {"zz": 3, 1: 2}, \
        "{}() got an unexpected keyword argument 'zz'"
    yield "first offender: the duplicate", "all", {"{first}": 0, 1: 2}, \
        "{}() got multiple values for keyword argument '{first}'"
    yield "a second key of a bound name's text", "all-kw", {Other("{last}"): 0}, \
        "{}() got an unexpected keyword argument '{last}'"


CASES = list(cases())


@pytest.mark.parametrize("case_id, positional, extra, message", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("module, name, params", SEVERAL, ids=IDS)
def test_binding_messages(module_of, module, name, params, case_id, positional, extra, message):
    fn = getattr(module_of[module], name)
    fill = {"first": params[0], "last": params[-1]}
    extra = {(k.format(**fill) if type(k) is str else
              Other(str.format(k, **fill)) if isinstance(k, Other) else k): v
             for k, v in extra.items()}
    args, kwargs = (), {}
    if positional == "all":
        args = (None,) * len(params)
    elif positional == "all-kw":
        kwargs = dict.fromkeys(params)
    kwargs.update(extra)
    with pytest.raises(TypeError) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message.format(name, n=len(params), **fill)


def call_from_c(fn, args, kwargs):
    """PyObject_Call: the function gets `kwargs` itself, not a copy."""
    api = ctypes.pythonapi
    api.PyObject_Call.restype = ctypes.py_object
    api.PyObject_Call.argtypes = [ctypes.py_object, ctypes.py_object, ctypes.py_object]
    return api.PyObject_Call(fn, args, kwargs)


def test_a_dict_emptied_by_the_host_during_the_call_changes_nothing(orvane, host, capsys):
    amounts = {"initial_balance": 150.5, "goal": 30.25, "max_loss": 120.75}
    host.answers["get_base_units"] = [0.5, 1, 200]
    random.seed(5)
    expected = orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", *amounts.values(), "u")

    # Amounts made afresh: the caller's dict holds the only reference to each, and the host
    # empties it at its first call; the search goes on comparing and estimating with them.
    kwargs = {"casino": "c", "table": "t", "currency": "EUR", "username": "u",
              **{k: float(repr(v)) for k, v in amounts.items()}}

    def units(casino, table, currency):
        kwargs.clear()
        return [0.5, 1, 200]

    host.answers["get_base_units"] = units
    random.seed(5)
    assert call_from_c(orvane.Orvane_Optimal_Base_Unit, (), kwargs) == expected
    assert kwargs == {}
