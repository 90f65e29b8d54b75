"""The installer module as a whole: its namespace, the four snippets character for character,
its functions and their calling rules."""

import ctypes
import sys
import traceback

import pytest

from support.installer import CODE1, CODE2, CODE3, CODE4, FUNCTIONS, HTML_DOC, JS_DOC


def test_namespace_in_binding_order(installer):
    names = [n for n in vars(installer) if not n.startswith("__")]
    assert names == ["os", "sys", *FUNCTIONS, "code1", "code2", "code3", "code4", "base_path",
                     "file_path_html", "file_path_js"]
    assert installer.os is sys.modules["os"] and installer.sys is sys
    assert installer.__doc__ is None
    assert installer.file_path_html == installer.os.path.join(installer.base_path, "index.html")
    assert installer.file_path_js == installer.os.path.join(installer.base_path, "scripts.js")


@pytest.mark.parametrize("name, expected, length", [
    ("code1", CODE1, 84), ("code2", CODE2, 801), ("code3", CODE3, 24), ("code4", CODE4, 983)])
def test_snippets_character_for_character(installer, name, expected, length):
    text = getattr(installer, name)
    assert type(text) is str
    assert text == expected
    assert len(text.encode("ascii")) == length


def test_snippets_leave_their_blocks_open():
    # The repeated lines after the anchors close what the snippets leave open.
    assert CODE2.count("<div") - CODE2.count("</div>") == 1
    assert CODE4.count("{") - CODE4.count("}") == 3


@pytest.mark.parametrize("name", FUNCTIONS)
def test_functions_are_plain_builtins(installer, name):
    fn = getattr(installer, name)
    assert type(fn).__name__ == "builtin_function_or_method"
    assert fn.__name__ == name and fn.__module__ == "Add_strategy_Orvane"
    assert fn.__self__ is None
    expected_doc = {"delete_blocks_from_html_file": HTML_DOC,
                    "delete_blocks_from_js_file": JS_DOC}.get(name)
    assert fn.__doc__ == expected_doc


COUNT = "{}() takes exactly {} positional arguments ({} given)"


def binding_cases():
    for name, params in FUNCTIONS.items():
        n = len(params)
        yield name, (), {}, COUNT.format(name, n, 0)
        yield name, ("a",) * (n + 1), {}, COUNT.format(name, n, n + 1)
        yield name, ("a",) * (n + 1), {params[0]: "a"}, COUNT.format(name, n, n + 1)
        # With keywords, the count is the position of the first parameter missing.
        yield name, (), {params[-1]: "a"}, COUNT.format(name, n, 0)
        if n == 3:
            yield name, ("a",), {params[-1]: "a"}, COUNT.format(name, n, 1)
        yield name, ("a",) * n, {params[0]: "a"}, \
            f"{name}() got multiple values for keyword argument '{params[0]}'"
        yield name, ("a",) * n, {"encoding": "a"}, \
            f"{name}() got an unexpected keyword argument 'encoding'"


@pytest.mark.parametrize("name, args, kwargs, message", list(binding_cases()))
def test_argument_binding_messages(installer, tmp_path, monkeypatch, name, args, kwargs, message):
    monkeypatch.chdir(tmp_path)  # "a" as a path would name a file here
    with pytest.raises(TypeError) as info:
        getattr(installer, name)(*args, **kwargs)
    assert str(info.value) == message
    entries = [f.name for f in traceback.extract_tb(info.value.__traceback__)]
    assert entries[-1] == f"Add_strategy_Orvane.{name}"
    assert list(tmp_path.iterdir()) == []


def test_non_string_keyword_from_a_c_caller(installer):
    # Python code cannot pass one (the interpreter refuses it first); a C caller can.
    api = ctypes.pythonapi
    api.PyObject_Vectorcall.restype = ctypes.py_object
    api.PyObject_Vectorcall.argtypes = [ctypes.py_object, ctypes.POINTER(ctypes.py_object),
                                        ctypes.c_size_t, ctypes.py_object]
    stack = (ctypes.py_object * 3)("page.html", ["x"], 0)
    with pytest.raises(TypeError) as info:
        api.PyObject_Vectorcall(installer.delete_blocks_from_html_file, stack, 1,
                                ("start_markers", 7))
    assert str(info.value) == "delete_blocks_from_html_file() keywords must be strings"


@pytest.mark.parametrize("name", FUNCTIONS)
def test_every_parameter_binds_by_keyword(installer, tmp_path, name):
    page = tmp_path / "page.txt"
    page.write_text("anchor\n")
    values = {"file_path": str(page), "code_to_add": "X\n", "target_line": "anchor",
              "start_markers": ["anchor"]}
    kwargs = {p: values[p] for p in reversed(FUNCTIONS[name])}
    assert getattr(installer, name)(**kwargs) is None
    expected = {"add_code_after_line": "anchorX\n", "add_code_after_two_lines": "anchor\nX\n",
                "add_code_after_three_lines": "anchor\nX\n"}.get(name, "")
    assert page.read_text() == expected
