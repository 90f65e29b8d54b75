"""Reference safety: repeated calls on success and error paths keep the reference counts of
their arguments and results, and the traced memory of the process, flat."""

import gc
import random
import sys
import tracemalloc

import pytest

CALLS = 3000
# Less than one leaked small object per call.
ALLOWED_GROWTH = CALLS * 8


def settled_memory():
    # The type-attribute cache keeps the last name looked up in each slot; under the address
    # sanitizer's allocator the interpreter's own look-ups fill it with thousands of names.
    sys._clear_type_cache()
    gc.collect()
    return tracemalloc.get_traced_memory()[0]


def growth(call):
    for _ in range(200):
        call()
    gc.collect()
    tracemalloc.start()
    try:
        before = settled_memory()
        for _ in range(CALLS):
            call()
        return settled_memory() - before
    finally:
        tracemalloc.stop()


def calling(fn, *args, raises=None):
    def call():
        if raises is None:
            return fn(*args)
        with pytest.raises(raises):
            fn(*args)
    return call


@pytest.fixture
def form_file(tmp_path):
    def write(text):
        path = tmp_path / f"form_data_{abs(hash(text))}.txt"
        path.write_text(text)
        return str(path)
    return write


def cases(orvane, form_file):
    unit = 0.37  # unique objects whose counts we watch
    balance = 1000.5
    return {
        "run": (calling(orvane.Orvane_Simulator, unit, balance, 5.5, 30.25), (unit, balance)),
        "run, refused unit": (calling(orvane.Orvane_Simulator, -unit, balance, 5, 30,
                                      raises=ValueError), (unit, balance)),
        "run, bad type": (calling(orvane.Orvane_Simulator, unit, "x", 5, 30, raises=TypeError),
                          (unit,)),
        "run, binding error": (calling(orvane.Orvane_Simulator, unit, balance, 5,
                                       raises=TypeError), (unit, balance)),
        "process": (calling(orvane.process_orvane_data,
                            {"orvane_numbers": "8; 11; x", "orvane_progression": [1, "2"]}), ()),
        "process, bad progression": (calling(orvane.process_orvane_data,
                                             {"orvane_progression": "1, x"}, raises=ValueError), ()),
        "process, no get": (calling(orvane.process_orvane_data, [1], raises=AttributeError), ()),
        "read": (calling(orvane.read_data_from_file, form_file('{"orvane_numbers": "1"}')), ()),
        "read, bad json": (calling(orvane.read_data_from_file, form_file("{x"), raises=ValueError), ()),
        "read, missing": (calling(orvane.read_data_from_file, "/nonexistent/form_data.txt",
                                  raises=FileNotFoundError), ()),
    }


@pytest.mark.parametrize("case", ["run", "run, refused unit", "run, bad type", "run, binding error",
                                  "process", "process, bad progression", "process, no get", "read",
                                  "read, bad json", "read, missing"])
def test_memory_and_counts_stay_flat(orvane, form_file, case):
    call, watched = cases(orvane, form_file)[case]
    counts = [sys.getrefcount(o) for o in watched]
    assert growth(call) < ALLOWED_GROWTH
    assert [sys.getrefcount(o) for o in watched] == counts


def test_estimates_stay_flat(orvane, host):
    host.answers["get_base_units"] = [5, 10, 500]
    unit = 5.5
    before = sys.getrefcount(unit)
    random.seed(1)
    for _ in range(3):
        orvane.Orvane_Percentage(unit, 100, 20, 100, "u", True)
    gc.collect()
    tracemalloc.start()
    try:
        start = settled_memory()
        for _ in range(20):
            orvane.Orvane_Percentage(unit, 100, 20, 100, "u", True)
            orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 100, "u")
        assert settled_memory() - start < 20_000
    finally:
        tracemalloc.stop()
    assert sys.getrefcount(unit) == before


def test_results_are_owned_once(orvane):
    result = orvane.process_orvane_data({"orvane_numbers": "1,2"})
    # The list and its two lists are held by nothing but us (and the call's own argument).
    counts = [sys.getrefcount(result), sys.getrefcount(result[0]), sys.getrefcount(result[1])]
    assert counts == [2, 2, 2]
