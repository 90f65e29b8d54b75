"""Texts with methods of their own. `str()` of a value may be a str subclass, and a host's
replacement for `open` may hand back lines of its own making; the form reader and the
installer must follow their methods as the interpreter does, never read them as plain strings
(doing so crashed the process), and give what the plain-Python models give."""

import builtins
import contextlib
import io

import pytest

import reference_installer
from reference_form import reference_process


def outcome(fn, *args):
    try:
        return ("returned", fn(*args))
    except Exception as e:
        return ("raised", type(e), str(e))


class Blank:
    """Equal to "" and false: read as a blank piece either way."""

    def __eq__(self, other):
        return other == ""

    def __bool__(self):
        return False

    __hash__ = object.__hash__


def text_whose(**methods):
    """A value that int() and float() reject and whose str() is a subclass with `methods`."""
    text_type = type("Text", (str,), methods)

    class Raw:
        def __str__(self):
            return text_type("8; 11; x")

        def __int__(self):
            raise ValueError("not one number")

        __float__ = __int__

    return Raw()


def split_as(pieces):
    return text_whose(replace=lambda self, old, new: type(self)(str.replace(self, old, new)),
                      split=lambda self, sep=None: pieces())


CASES = {
    "split gives a tuple": split_as(lambda: ("8", " 11", "x")),
    "split gives a generator": split_as(lambda: (p for p in ["2", " 4 ", ""])),
    "split gives pieces that strip to non-text": split_as(
        lambda: [type("P", (str,), {"strip": lambda self: 17})("17")]),
    "a piece strips to a blank of its own": split_as(
        lambda: ["5", type("P", (str,), {"strip": lambda self: Blank(),
                                         "__str__": lambda self: self})("junk")]),
    "split gives no iterable": split_as(lambda: 5),
    "replace gives a list": text_whose(replace=lambda self, old, new: ["8", "11"]),
}


@pytest.mark.parametrize("key", ["orvane_numbers", "orvane_progression"])
@pytest.mark.parametrize("case", CASES)
def test_form_pieces_follow_their_own_methods(orvane, key, case):
    data = {key: CASES[case]}
    assert outcome(orvane.process_orvane_data, data) == outcome(reference_process, data)


class Line(str):
    """A line whose substring test runs code: it empties the list it was read in."""
    read_in = None

    def __contains__(self, part):
        Line.read_in.clear()
        return True


class HostFile:
    def __init__(self, lines):
        self.lines = lines

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def readlines(self):
        return self.lines()

    def close(self):
        pass


def shrinking_lines():
    Line.read_in = [Line("anchor\n"), "b\n", "c\n", "d\n"]
    return Line.read_in


@pytest.mark.parametrize("lines", [shrinking_lines, lambda: ("anchor\n", "b\n"), lambda: [5]],
                         ids=["emptied while searched", "a tuple", "not text"])
@pytest.mark.parametrize("name", ["add_code_after_line", "add_code_after_two_lines",
                                  "add_code_after_three_lines", "delete_blocks_from_html_file"])
def test_lines_from_a_replaced_open(installer, tmp_path, monkeypatch, name, lines):
    real_open = builtins.open

    def host_open(file, mode="r", *args, **kwargs):
        return HostFile(lines) if mode == "r" else real_open(file, mode, *args, **kwargs)

    monkeypatch.setattr(builtins, "open", host_open)
    args = (["anchor"],) if name.startswith("delete") else ("X\n", "anchor")
    results = []
    for fn in (getattr(reference_installer, name), getattr(installer, name)):
        page = tmp_path / "page.txt"
        page.write_bytes(b"before")
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            result = outcome(fn, str(page), *args)
        results.append((result, printed.getvalue(), page.read_bytes()))
    assert results[1] == results[0]
