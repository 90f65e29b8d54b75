"""Differential fuzzing: the saved-form readers against a plain-Python model, on arbitrary
JSON values, texts and file contents."""

import json
import math
import os
import tempfile

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from reference_form import reference_process, reference_read

json_values = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False) | st.text(),
    lambda inner: st.lists(inner, max_size=6) | st.dictionaries(st.text(max_size=5), inner, max_size=4),
    max_leaves=12,
)
# Texts shaped like what players type, plus anything at all.
pieces = st.lists(st.sampled_from(["8", "11", " 36", "-1", "08", "x", "2.5", "", " ", "[", "]",
                                   "'", "1e3", "nan", "inf", "{", "}", "(", ")", "0x1F", "1_000"]),
                  max_size=8)
typed = st.tuples(pieces, st.sampled_from([",", ";", ", ", " "])).map(lambda t: t[1].join(t[0]))
texts = st.one_of(typed, st.text(max_size=30))


def outcome(fn, *args):
    try:
        return ("ok", fn(*args))
    except Exception as e:  # the kind of failure must match, not its wording
        return ("raised", type(e))


def same(a, b):
    """Equality that also holds for NaN in the same places and for the same element types."""
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


@settings(max_examples=1500, deadline=None)
@given(numbers=st.one_of(json_values, texts), progression=st.one_of(json_values, texts),
       present=st.tuples(st.booleans(), st.booleans()))
def test_process_matches_the_model(orvane, numbers, progression, present):
    data = {}
    if present[0]:
        data["orvane_numbers"] = numbers
    if present[1]:
        data["orvane_progression"] = progression
    got, expected = outcome(orvane.process_orvane_data, data), outcome(reference_process, data)
    assert got[0] == expected[0]
    assert same(got[1], expected[1]) if got[0] == "ok" else got[1] is expected[1]


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(content=st.one_of(st.binary(max_size=60),
                         json_values.map(lambda v: json.dumps(v).encode())))
def test_read_matches_the_model(orvane, content):
    fd, path = tempfile.mkstemp()
    try:
        os.write(fd, content)
        os.close(fd)
        got, expected = outcome(orvane.read_data_from_file, path), outcome(reference_read, path)
        assert got[0] == expected[0]
        assert same(got[1], expected[1]) if got[0] == "ok" else got[1] is expected[1]
    finally:
        os.unlink(path)
