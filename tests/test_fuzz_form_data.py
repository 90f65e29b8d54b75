"""Differential fuzzing: the saved-form readers against a plain-Python model, on arbitrary
JSON values, texts and file contents."""

import json
import os
import tempfile

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from reference_form import reference_process, reference_read
from support.forms import outcome, same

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
