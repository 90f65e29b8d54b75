"""Differential fuzzing: the five installer functions against the plain-Python model, on
arbitrary text files (line ends LF, CRLF and lone CR, no final line end, empty files, bytes the
default encoding rejects, no file at all) with anchors and markers anywhere. Both run on the
same path, one after the other from the same bytes: the file afterwards, the printed lines and
the exception (type and text) must be the same."""

import contextlib
import io
import os

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import reference_installer

# What the algorithms count or look for, and some text around it.
PIECES = ["anchor", "<div", "</div>", "<div id='a'>", "</DIV>", "<di", "{", "}", "});", "x",
          " ", "\t", "é", "€", "\u2028", "\x0c", "\ufeff", "Orvane", "toggleQuadsOptions();"]
ENDS = ["\n", "\r\n", "\r"]

fragment = st.one_of(st.sampled_from(PIECES), st.text(max_size=3))
line_text = st.lists(fragment, max_size=5).map("".join)


@st.composite
def file_contents(draw):
    """Bytes of a text file, or None for no file."""
    if draw(st.integers(0, 30)) == 0:
        return None
    lines = draw(st.lists(st.tuples(line_text, st.sampled_from(ENDS)), max_size=12))
    text = "".join(body + end for body, end in lines)
    if draw(st.booleans()):
        text += draw(line_text)  # a last line without its end
    data = text.encode()
    if draw(st.integers(0, 12)) == 0:  # a byte the default encoding cannot read
        at = draw(st.integers(0, len(data)))
        data = data[:at] + draw(st.sampled_from([b"\xff", b"\xc3", b"\xed\xa0\x80"])) + data[at:]
    return data


NOT_TEXT = [None, 5, b"anchor", ["anchor"], 2.5]
anchors = st.one_of(fragment, st.sampled_from(["", "\n", "\r", "an", "chor", " anchor"]),
                    st.sampled_from(NOT_TEXT))
codes = st.one_of(st.text(max_size=12),
                  st.sampled_from(["X\n", "\nX\n", "", "\r\n", "\r", "<div>\n", "\ud800\n"]),
                  st.sampled_from(NOT_TEXT))


@st.composite
def marker_sources(draw):
    """A function making the same start_markers afresh: each run needs its own iterator."""
    items = draw(st.lists(st.one_of(fragment, st.sampled_from(["", "<div", "{"])), max_size=3))
    if draw(st.integers(0, 15)) == 0:
        items.insert(draw(st.integers(0, len(items))), draw(st.sampled_from(NOT_TEXT)))
    kind = draw(st.sampled_from(["list", "tuple", "str", "iterator", "dict", "not iterable"]))
    return {
        "list": lambda: list(items),
        "tuple": lambda: tuple(items),
        "str": lambda: "".join(i for i in items if isinstance(i, str)),
        "iterator": lambda: iter(items),  # used up by the first lines
        "dict": lambda: dict.fromkeys(i for i in items if isinstance(i, str)),
        "not iterable": lambda: 7,
    }[kind]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return tmp_path_factory.mktemp("fuzz")


def outcome(fn, path, content, *args):
    """Runs fn on a file holding `content`: (result or error, printed text, bytes after, folder)."""
    if os.path.lexists(path):
        os.unlink(path)
    if content is not None:
        with open(path, "wb") as f:
            f.write(content)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        try:
            result = ("returned", fn(path, *args))
        except Exception as e:
            result = ("raised", type(e), str(e))
    after = open(path, "rb").read() if os.path.exists(path) else None
    return result, printed.getvalue(), after, sorted(os.listdir(os.path.dirname(path)))


def same_as_model(installer, folder, name, content, *args):
    path = str(folder / "page.txt")
    expected = outcome(getattr(reference_installer, name), path, content, *args)
    got = outcome(getattr(installer, name), path, content, *args)
    assert got == expected
    return got


FUZZ = settings(max_examples=300, deadline=None,
                suppress_health_check=[HealthCheck.function_scoped_fixture])


@pytest.mark.parametrize("name", ["add_code_after_line", "add_code_after_two_lines",
                                  "add_code_after_three_lines"])
@FUZZ
@given(content=file_contents(), code=codes, target=anchors)
def test_insertion_matches_the_model(installer, folder, name, content, code, target):
    same_as_model(installer, folder, name, content, code, target)


@pytest.mark.parametrize("name", ["delete_blocks_from_html_file", "delete_blocks_from_js_file"])
@FUZZ
@given(content=file_contents(), markers=marker_sources())
def test_deletion_matches_the_model(installer, folder, name, content, markers):
    path = str(folder / "page.txt")
    expected = outcome(getattr(reference_installer, name), path, content, markers())
    got = outcome(getattr(installer, name), path, content, markers())
    assert got == expected


# A few cases worked out by hand, so that the model itself is held to the rules.
NONE = ("returned", None)


@pytest.mark.parametrize("name, content, args, result, printed, after", [
    ("add_code_after_line", b"a\r\nanchor\r\nb", ("X\n", "anchor"), NONE, "", b"a\nanchorX\nb"),
    ("add_code_after_two_lines", b"anchor", ("X", "anchor"), NONE, "", b"anchorX"),
    ("add_code_after_three_lines", b"anchor\rb\rc\rd", ("X\n", "anchor"), NONE, "",
     b"anchor\nb\nc\ndX\nb\nc\nd"),
    ("add_code_after_line", b"", ("X", ""), NONE,
     "Target line '' not found in file. Code not added.\n", b""),
    ("add_code_after_line", b"anchor\n", (b"X", "anchor"), NONE,
     "An error occurred: write() argument must be str, not bytes\n", b"anchor\n"),
    ("add_code_after_line", b"anchor\n", ("\ud800", "anchor"), NONE,
     "An error occurred: 'utf-8' codec can't encode character '\\ud800' in position 0: "
     "surrogates not allowed\n", b"anchor\n"),
    ("add_code_after_line", b"anchor\xff\n", ("X", "anchor"), NONE,
     "An error occurred: 'utf-8' codec can't decode byte 0xff in position 6: invalid start "
     "byte\n", b"anchor\xff\n"),
    ("delete_blocks_from_html_file", b"<div m>\r\n<div>\r\n</div></div>tail\r\nkept", (["m"],),
     NONE, "", b"kept"),
    ("delete_blocks_from_js_file", b"{m\n}\n", (["m", None],),
     ("raised", TypeError, "'in <string>' requires string as left operand, not NoneType"), "",
     b"{m\n}\n"),
    ("delete_blocks_from_js_file", b"", (7,), NONE, "", b""),
])
def test_worked_cases(installer, folder, name, content, args, result, printed, after):
    assert same_as_model(installer, folder, name, content, *args) == (
        result, printed, after, ["page.txt"])
