"""Arguments of the wrong kind for the five installer functions, one at a time in every
position, on a page that holds the anchor and on an empty one: the same printed line, the same
exception and the same file bytes as the plain-Python model, never a crash. Also what the host
may have replaced under them (os.path)."""

import contextlib
import io
import math
import os

import pytest

import reference_installer
from support.installer import FUNCTIONS


class Explosive:
    """A value whose every conversion raises."""

    def _boom(self, *args):
        raise ArithmeticError("explosive")

    __fspath__ = __index__ = __int__ = __float__ = __str__ = __iter__ = __len__ = _boom
    __eq__ = __contains__ = _boom
    __hash__ = object.__hash__


class Interrupting:
    """A path whose conversion raises an exception outside the Exception family."""

    def __fspath__(self):
        raise KeyboardInterrupt("stop")


BAD = {"None": None, "str": "no such page.html", "bytes": b"anchor", "list": ["anchor"],
       "huge int": 10**400, "NaN": math.nan, "explosive": Explosive()}
PAGES = {"with anchor": b"<div>\nanchor {\n}\n</div>\nlast\n", "empty": b""}
GOOD = {"code_to_add": "X\n", "target_line": "anchor", "start_markers": ["anchor"]}


def outcome(fn, args):
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        try:
            result = ("returned", fn(*args))
        except Exception as e:
            result = ("raised", type(e), str(e))
    return result, printed.getvalue()


def cases():
    for name, params in FUNCTIONS.items():
        for position, param in enumerate(params):
            for kind in BAD:
                yield name, position, param, kind


@pytest.mark.parametrize("page_kind", PAGES)
@pytest.mark.parametrize("name, position, param, kind", list(cases()))
def test_matches_the_model(installer, tmp_path, monkeypatch, name, position, param, kind,
                           page_kind):
    monkeypatch.chdir(tmp_path)  # the str value names a file here, which does not exist
    page = tmp_path / "page.html"
    value = BAD[kind]
    if param == "file_path" and kind == "bytes":
        value = os.fsencode(page)  # a path in bytes is a path
    args = [value if p == param else GOOD.get(p, str(page)) for p in FUNCTIONS[name]]

    seen = []
    for fn in (getattr(reference_installer, name), getattr(installer, name)):
        page.write_bytes(PAGES[page_kind])
        seen.append((*outcome(fn, args), page.read_bytes(), sorted(os.listdir(tmp_path))))
    assert seen[1] == seen[0]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_an_interrupt_passes_through(installer, tmp_path, capsys, name):
    # Only the Exception family is printed instead of raised.
    args = [Interrupting() if p == "file_path" else GOOD[p] for p in FUNCTIONS[name]]
    with pytest.raises(KeyboardInterrupt, match="stop"):
        getattr(installer, name)(*args)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("answer", [12345, b"page.html", None])
def test_a_replaced_basename(installer, tmp_path, monkeypatch, answer):
    # The temporary file's name is made from what os.path answers, whatever that is.
    page = tmp_path / "page.html"
    page.write_bytes(b"keep\nanchor\n")
    monkeypatch.setattr(os.path, "basename", lambda path: answer)
    installer.delete_blocks_from_js_file(str(page), ["anchor"])
    monkeypatch.undo()
    assert page.read_bytes() == b"keep\n"
    assert os.listdir(tmp_path) == ["page.html"]
