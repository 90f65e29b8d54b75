"""Inserting a text below an anchor line: the three variants, what they print, and files they
must leave alone."""

import builtins
import os
import traceback

import pytest


X = "<X>\n"


def letters(names):
    return "".join(f"line {c}\n" for c in names)


def write(path, text):
    path.write_bytes(text.encode())


def read(path):
    return path.read_bytes().decode()


@pytest.fixture
def opened(monkeypatch):
    """Every call of the interpreter's open, as (file, mode)."""
    calls = []
    real_open = builtins.open

    def recording_open(file, mode="r", *args, **kwargs):
        calls.append((file, mode))
        return real_open(file, mode, *args, **kwargs)

    monkeypatch.setattr(builtins, "open", recording_open)
    return calls


# Each letter a line ending in "\n"; the anchor is in line B unless said otherwise.
@pytest.mark.parametrize("function, before, anchor, after", [
    ("add_code_after_line", "ABCD", "B", "line A\nline B" + X + "line C\nline D\n"),
    ("add_code_after_two_lines", "ABCD", "B", letters("ABC") + X + letters("CD")),
    ("add_code_after_three_lines", "ABCDEF", "B", letters("ABCDE") + X + letters("CDEF")),
    ("add_code_after_three_lines", "ABC", "B", letters("AB") + X + letters("C")),
    ("add_code_after_two_lines", "ABCD", "D", letters("ABCD") + X),
    # Exactly three lines after the anchor are copied; two are not.
    ("add_code_after_three_lines", "ABCDE", "B", letters("ABCDE") + X + letters("CDE")),
    ("add_code_after_three_lines", "ABCD", "B", letters("AB") + X + letters("CD")),
    ("add_code_after_three_lines", "AB", "B", letters("AB") + X),
    ("add_code_after_line", "ABCD", "D", letters("ABC") + "line D" + X),
])
def test_worked_examples(installer, tmp_path, capsys, function, before, anchor, after):
    page = tmp_path / "page.html"
    write(page, letters(before))
    assert getattr(installer, function)(str(page), X, f"line {anchor}") is None
    assert read(page) == after
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("function, after", [
    ("add_code_after_line", "<p>\n  <sel> x\n</p>\n"),
    ("add_code_after_two_lines", "<p>\n</p>\n\n  <sel> x\n</p>\n"),
])
def test_text_starting_with_a_line_break(installer, tmp_path, function, after):
    # After a stripped anchor the text's own "\n" ends the anchor line; after a kept one it
    # leaves a blank line.
    page = tmp_path / "page.html"
    write(page, "<p>\n</p>\n")
    getattr(installer, function)(str(page), "\n  <sel> x\n", "<p>")
    assert read(page) == after


@pytest.mark.parametrize("text, anchor, after", [
    ("one\nsome ANCHOR here\nthree\n", "ANCHOR", "one\nsome ANCHOR here<X>\nthree\n"),
    ("ANCHOR 1\nANCHOR 2\n", "ANCHOR", "ANCHOR 1<X>\nANCHOR 2\n"),
    ("one\nlast ANCHOR", "ANCHOR", "one\nlast ANCHOR<X>\n"),
    ("one\ntwo\n", "", "one<X>\ntwo\n"),
    ("Anchor\nANCHOR\n", "ANCHOR", "Anchor\nANCHOR<X>\n"),
    ("  ANCHOR  \n", " ANCHOR ", "  ANCHOR  <X>\n"),
])
def test_anchor_is_a_substring_of_the_first_matching_line(installer, tmp_path, text, anchor, after):
    page = tmp_path / "page.html"
    write(page, text)
    installer.add_code_after_line(str(page), X, anchor)
    assert read(page) == after


def test_direct_calls_insert_again_each_time(installer, tmp_path):
    page = tmp_path / "page.html"
    write(page, letters("ABC"))
    for _ in range(2):
        installer.add_code_after_two_lines(str(page), X, "line A")
    assert read(page) == letters("AB") + X + letters("B") + X + letters("BC")


@pytest.mark.parametrize("text", ["line A\nline C\n", ""])
@pytest.mark.parametrize("function", ["add_code_after_line", "add_code_after_two_lines",
                                      "add_code_after_three_lines"])
def test_anchor_not_found_prints_and_leaves_the_file_unwritten(installer, tmp_path, capsys, opened,
                                                               function, text):
    page = tmp_path / "page.html"
    write(page, text)
    before = os.stat(page)
    assert getattr(installer, function)(str(page), X, "line B") is None
    assert capsys.readouterr().out == "Target line 'line B' not found in file. Code not added.\n"
    assert [mode for _, mode in opened] == ["r"]
    after = os.stat(page)
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    assert read(page) == text
    assert os.listdir(tmp_path) == ["page.html"]


def test_non_string_anchor_is_printed_not_raised(installer, tmp_path, capsys):
    page = tmp_path / "page.html"
    write(page, letters("AB"))
    installer.add_code_after_line(str(page), X, 5)
    assert capsys.readouterr().out == (
        "An error occurred: 'in <string>' requires string as left operand, not int\n")
    assert read(page) == letters("AB")
    # An empty file runs no substring test: the anchor is only shown.
    empty = tmp_path / "empty.html"
    write(empty, "")
    installer.add_code_after_line(str(empty), X, 5)
    assert capsys.readouterr().out == "Target line '5' not found in file. Code not added.\n"


def interpreter_error(path):
    """What the interpreter's own open() and readlines() raise for `path`, as text."""
    try:
        with open(path) as f:
            f.readlines()
    except Exception as e:  # noqa: BLE001
        return str(e)
    raise AssertionError(f"{path} reads fine")


@pytest.mark.parametrize("content", [None, b"caf\xe9 \xff\xfe\n"], ids=["missing", "undecodable"])
def test_unreadable_file_is_printed_not_raised(installer, tmp_path, capsys, content):
    page = tmp_path / "page.html"
    if content is not None:
        page.write_bytes(content)
    expected = interpreter_error(page)
    assert installer.add_code_after_three_lines(str(page), X, "line") is None
    assert capsys.readouterr().out == f"An error occurred: {expected}\n"
    if content is None:
        assert not page.exists()
    else:
        assert page.read_bytes() == content


def test_errors_outside_the_exception_family_pass_through(installer, tmp_path, capsys, monkeypatch):
    page = tmp_path / "page.html"
    write(page, letters("AB"))

    def interrupted_open(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(builtins, "open", interrupted_open)
    with pytest.raises(KeyboardInterrupt) as info:
        installer.add_code_after_line(str(page), X, "line A")
    assert capsys.readouterr().out == ""
    entries = [f.name for f in traceback.extract_tb(info.value.__traceback__)]
    assert "Add_strategy_Orvane.add_code_after_line" in entries


@pytest.mark.parametrize("raw", [b"line A\r\nline B\r\nline C\r\n", b"line A\rline B\rline C\r"],
                         ids=["crlf", "cr"])
def test_line_ends_come_out_as_the_platform_separator(installer, tmp_path, raw):
    page = tmp_path / "page.html"
    page.write_bytes(raw)
    installer.add_code_after_line(str(page), "\n<X>\n", "line B")
    expected = "line A\nline B\n<X>\nline C\n".replace("\n", os.linesep)
    assert page.read_bytes() == expected.encode()


def test_path_like_and_relative_paths_are_passed_to_open(installer, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write(tmp_path / "page.html", letters("AB"))
    installer.add_code_after_line(tmp_path / "page.html", X, "line A")
    installer.add_code_after_line("page.html", X, "line B")
    assert read(tmp_path / "page.html") == "line A" + X + "line B" + X
    assert os.listdir(tmp_path) == ["page.html"]
