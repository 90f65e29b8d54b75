"""A form whose numbers or progression are a plain list of whole numbers ("8, 11, 17") is read
without a syntax tree, to the very result of the general reading: the same numbers, the same
float entries, the same exceptions; near misses and replaced readers take the general path."""

import ast
import sys
import textwrap

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from support.processes import run_python
from reference_form import reference_process
from support.forms import outcome, same


class Text(str):
    """A str subclass: the module reads it the general way, whatever it holds."""


def general(orvane, data):
    """The module's general reading of the same form."""
    return outcome(orvane.process_orvane_data,
                   {k: Text(v) if type(v) is str else v for k, v in data.items()})


def assert_same(got, expected):
    assert got[0] == expected[0], (got, expected)
    if got[0] == "ok":
        assert same(got[1], expected[1]), (got, expected)
    else:
        assert got[1] is expected[1]


def check(orvane, data):
    got = outcome(orvane.process_orvane_data, data)
    assert_same(got, outcome(reference_process, data))
    assert_same(got, general(orvane, data))


digits = st.one_of(
    st.integers(0, 40).map(str),
    st.integers(0, 10**6).map(str),
    st.sampled_from(["0", "00", "000", "08", "036", "0" * 25, "1" * 16, "9" * 17,
                     "12345678901234567", "9007199254740993", "1" * 19, "7" * 40, "1" * 309]),
)
blanks = st.sampled_from(["", "", " ", "  ", "\t", " \t "])
item = st.tuples(blanks, st.sampled_from(["", "", "", "-", "+", "- ", "+ ", "--", "+-"]), digits,
                 blanks).map("".join)
separator = st.sampled_from([",", ",", ", ", " ,", " , ", ",\t", ",,"])


@st.composite
def plain_lists(draw):
    items = draw(st.lists(item, min_size=1, max_size=12))
    text = draw(separator).join(items) if len(items) > 1 else items[0]
    if draw(st.booleans()):
        text += draw(st.sampled_from([",", " ,", ", "]))
    return draw(blanks) + text + draw(blanks)


# One character more, anywhere: most make the text one for the general reading.
foreign = st.sampled_from([";", "\n", "\f", "\r", "\x0b", "_", ".", "e", "j", "x", "(", ")", "[",
                           "]", "'", "\u00a0", "\u0663", "\uff11", "#", "*", "0x"])


@st.composite
def near_misses(draw):
    text = draw(plain_lists())
    where = draw(st.integers(0, len(text)))
    return text[:where] + draw(foreign) + text[where:]


texts = st.one_of(plain_lists(), near_misses())


@settings(max_examples=800, deadline=None)
@given(numbers=texts, progression=texts, present=st.tuples(st.booleans(), st.booleans()))
def test_plain_lists_read_as_the_general_reading(orvane, numbers, progression, present):
    data = {}
    if present[0]:
        data["orvane_numbers"] = numbers
    if present[1]:
        data["orvane_progression"] = progression
    check(orvane, data)


@pytest.mark.parametrize("text", [
    "8,11,17", "8", "8,", " 8 , 11 ,", "\t8,\t11\t", "-8, 36, +0, -0, 00, 36", "+ 5, - 3",
    "37,5,5,-1,36,0", "0" * 30, "-" + "0" * 30, "1" * 5000 + ",3",  # past the digit limit
    "1" * 400, "-" + "1" * 400, "9007199254740993", "123456789012345678901",
    "08,11", "8,,11", ",8", "8 11", "--8", "8-3", "", " ", ",", "8;11", "8,\n11",
])
@pytest.mark.parametrize("key", ["orvane_numbers", "orvane_progression"])
def test_table_of_texts(orvane, key, text):
    check(orvane, {key: text})


def test_a_long_plain_list(orvane):
    text = ",".join(str(n % 40) for n in range(200_000))
    got = orvane.process_orvane_data({"orvane_numbers": text, "orvane_progression": text})
    assert got[0] == list(range(37))
    assert len(got[1]) == 200_000 and got[1][:41] == [float(n % 40) for n in range(41)]
    assert all(type(x) is float for x in got[1])


def test_the_digit_limit_of_the_interpreter_holds(orvane):
    # With a lower limit, a number past it is a syntax error for the literal reading, and the
    # pieces reading follows: the general result, whatever the limit.
    before = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(640)
    try:
        for text in ("5," + "1" * 700 + ",6", "5," + "0" * 700 + ",6", "2," + "1" * 641):
            check(orvane, {"orvane_numbers": text, "orvane_progression": text})
    finally:
        sys.set_int_max_str_digits(before)


@pytest.mark.parametrize("replaced", ["literal_eval", "parse"])
def test_a_replaced_reader_is_the_one_called(orvane, monkeypatch, replaced):
    calls = []
    real = getattr(ast, replaced)

    def recording(*args, **kwargs):
        calls.append(args[0])
        if replaced == "literal_eval":
            return (1, 2)
        return real(*args, **kwargs)

    monkeypatch.setattr(ast, replaced, recording)
    got = orvane.process_orvane_data({"orvane_numbers": "8,11", "orvane_progression": "3,4"})
    assert calls == ["8,11", "3,4"]
    expected = [[1, 2], [1.0, 2.0]] if replaced == "literal_eval" else [[8, 11], [3.0, 4.0]]
    assert got == expected


def test_only_other_texts_are_compiled():
    # The literal reading goes through compile(), which raises the "compile" audit event; the
    # plain reading raises none. In a process of its own: audit hooks stay for its life.
    proc = run_python(textwrap.dedent("""
        import sys
        import Orvane
        seen = []
        sys.addaudithook(lambda event, args: seen.append(event) if event == "compile" else None)
        for text in ["8, 11, 17", "1,2,3", "8; 11", "[8, 11]"]:
            seen.clear()
            Orvane.process_orvane_data({"orvane_numbers": text, "orvane_progression": text})
            print(repr(text), len(seen))
    """))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["'8, 11, 17' 0", "'1,2,3' 0", "'8; 11' 2", "'[8, 11]' 2"]
