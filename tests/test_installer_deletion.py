"""Removing marked blocks from the page (div tags) and the script (braces)."""

import os

import pytest

from support.installer import CODE2, CODE4


def write(path, text):
    path.write_bytes(text.encode())


def read(path):
    return path.read_bytes().decode()


def test_page_worked_example(installer, tmp_path):
    page = tmp_path / "index.html"
    write(page, "<form>\n" + CODE2 + "</div>\n</form>\n")
    installer.delete_blocks_from_html_file(str(page), ["orvane_numbers_container"])
    kept = CODE2.splitlines(keepends=True)
    assert read(page) == "<form>\n" + "".join([kept[0], *kept[6:]]) + "</div>\n</form>\n"


@pytest.mark.parametrize("marker, removed", [
    ("function toggleOrvaneOptions", "function"),
    ("toggleOrvaneOptions();", "call"),
])
def test_script_worked_examples(installer, tmp_path, marker, removed):
    closing = "        }\n    });\n}\n"
    script = tmp_path / "scripts.js"
    write(script, "toggleOrvaneOptions();\n" + CODE4 + closing + "start();\n")
    installer.delete_blocks_from_js_file(str(script), [marker])
    if removed == "function":
        assert read(script) == "toggleOrvaneOptions();\n\nstart();\n"
    else:
        assert read(script) == CODE4 + closing + "start();\n"


HTML = "delete_blocks_from_html_file"
JS = "delete_blocks_from_js_file"


@pytest.mark.parametrize("function, text, markers, after", [
    # A marker line without an opener is a block of its own.
    (HTML, "a\n<p id=m>x</p>\nb\n", ["id=m"], "a\nb\n"),
    # Two blocks go, the lines between stay.
    (JS, "a\nm1 {\n}\nb\nm2 {\n{ }\n}\nc\n", ["m1", "m2"], "a\nb\nc\n"),
    # A marker inside a block restarts the count: the second marker's block decides the end.
    (JS, "m {\n{\nm {\n}\nkept\n", ["m"], "kept\n"),
    # More closers than openers on the marker line ends the block at once.
    (JS, "}} m {\nkept }\n", ["m"], "kept }\n"),
    # The closing line goes whole, text after the closer too.
    (JS, "m {\n} trailing text\nkept\n", ["m"], "kept\n"),
    # Outside a block nothing is counted: a line of closers after the end stays.
    (JS, "m {\n}\n}}}\n", ["m"], "}}}\n"),
    # A block that never closes runs to the end of the file.
    (HTML, "a\n<div m>\n<div>\n</div>\nz\n", ["m"], "a\n"),
    # Opening and closing on the marker line ends the block there.
    (HTML, "<div m></div>\nkept\n", ["m"], "kept\n"),
    # "<div" opens also as the start of a longer name; "</div>" never does.
    (HTML, "<div m>\n<divider>\n</div>\n</div>\nkept\n", ["m"], "kept\n"),
    (HTML, "<div m>\n</div></div>\n<div>\n", ["m"], "<div>\n"),
    # Markers are tried in order, the first that occurs counts; any iterable works.
    (HTML, "x\n<div a b>\n</div>\ny\n", ("zz", "b", "a"), "x\ny\n"),
    # A str acts as the list of its characters.
    (JS, "a\nbx{\nc}\nd\n", "xq", "a\nd\n"),
    # No markers: nothing goes.
    (JS, "a {\n}\n", [], "a {\n}\n"),
    # Case counts, in markers and in delimiters.
    (HTML, "<DIV M>\n</DIV>\n", ["m"], "<DIV M>\n</DIV>\n"),
])
def test_block_rules(installer, tmp_path, function, text, markers, after):
    target = tmp_path / "file.txt"
    write(target, text)
    assert getattr(installer, function)(str(target), markers) is None
    assert read(target) == after


@pytest.mark.parametrize("function", [HTML, JS])
def test_every_call_rewrites_with_the_platform_separator(installer, tmp_path, capsys, function):
    # Nothing is removed, yet the file is written back: the line ends show it.
    target = tmp_path / "file.txt"
    target.write_bytes(b"a\r\nb {\r\n}\r\n")
    getattr(installer, function)(str(target), [])
    assert target.read_bytes() == "a\nb {\n}\n".replace("\n", os.linesep).encode()
    assert capsys.readouterr().out == ""
    assert os.listdir(tmp_path) == ["file.txt"]


@pytest.mark.parametrize("markers, error", [
    (5, "'int' object is not iterable"),
    (["a", 7], "'in <string>' requires string as left operand, not int"),
])
def test_bad_markers_raise_and_leave_the_file(installer, tmp_path, capsys, markers, error):
    target = tmp_path / "file.txt"
    write(target, "zzz\nb\n")
    with pytest.raises(TypeError, match=error):
        installer.delete_blocks_from_js_file(str(target), markers)
    assert read(target) == "zzz\nb\n"
    assert capsys.readouterr().out == ""


def test_bad_element_is_reached_only_where_the_test_gets_to_it(installer, tmp_path):
    # The first line holds the first marker, so the bad one is never tried there; the block
    # ends on that line and the bad marker is reached on the second.
    target = tmp_path / "file.txt"
    write(target, "a\n")
    installer.delete_blocks_from_html_file(str(target), ["a", 7])
    assert read(target) == ""
    write(target, "a\nb\n")
    with pytest.raises(TypeError):
        installer.delete_blocks_from_html_file(str(target), ["a", 7])
    assert read(target) == "a\nb\n"


def test_empty_file_is_rewritten_even_with_bad_markers(installer, tmp_path):
    target = tmp_path / "file.txt"
    write(target, "")
    installer.delete_blocks_from_html_file(str(target), 5)
    assert read(target) == ""


def test_missing_file_raises(installer, tmp_path, capsys):
    target = tmp_path / "missing.html"
    with pytest.raises(FileNotFoundError):
        installer.delete_blocks_from_html_file(str(target), ["a"])
    assert not target.exists()
    assert capsys.readouterr().out == ""
