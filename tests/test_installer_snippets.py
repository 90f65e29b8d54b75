"""The installer module as a whole: its namespace, the four snippets character for character,
its functions and their calling rules. Also the shared pieces of the installer tests: the
texts written out from their line-by-line description, and the module imported in-process."""

import ctypes
import sys
import traceback

import pytest


def lines(*parts):
    """A snippet from (leading spaces, text, trailing spaces) triples, each line ending in "\\n"."""
    return "".join(" " * lead + text + " " * trail + "\n" for lead, text, trail in parts)


CODE1 = lines((0, "", 0), (44, '<option value="Orvane">Orvane</option>', 0))

CODE2 = lines(
    (0, "", 0),
    (36, '<div id="orvane_numbers_container" class="hidden">', 0),
    (40, '<div class="input-row">', 0),
    (42, '<input type="text" id="orvane_numbers" name="orvane_numbers" placeholder="Enter your 13 '
         'Orvane numbers (e.g. 1,2,3,..,13)">', 0),
    (40, "</div>", 0),
    (36, "</div>", 2),
    (36, '<div id="orvane_progression_container" class="hidden">', 0),
    (40, '<div class="input-row">', 0),
    (42, '<input type="text" id="orvane_progression" name="orvane_progression" placeholder="Enter '
         'progressions (e.g. 2,4,6) || Fibonacci by default">', 0),
    (40, "</div>", 7),
)

CODE3 = lines((0, "", 0), (0, "toggleOrvaneOptions();", 0))

CODE4 = lines(
    (0, "", 0),
    (0, "function toggleOrvaneOptions() {", 0),
    (4, "var strategyDropdown = document.getElementById('option_menu_strategy');", 0),
    (4, "var OrvaneContainer = document.getElementById('orvane_numbers_container');", 1),
    (4, "var Orvane = document.getElementById('orvane_numbers');", 1),
    (4, "var OrvaneProgContainer = document.getElementById('orvane_progression_container');", 1),
    (4, "var OrvaneProg = document.getElementById('orvane_progression');", 1),
    (4, "", 0),
    (4, "// Event listener for strategy selection", 0),
    (4, "strategyDropdown.addEventListener('change', function () {", 0),
    (8, "if (this.value === 'Orvane') {", 0),
    (12, "OrvaneContainer.classList.remove('hidden');", 1),
    (12, "Orvane.setAttribute('required', 'required');", 0),
    (12, "OrvaneProgContainer.classList.remove('hidden');", 5),
    (8, "} else {", 0),
    (12, "OrvaneContainer.classList.add('hidden');", 2),
    (12, "Orvane.removeAttribute('required');", 0),
    (12, 'Orvane.value = "";', 1),
    (12, "OrvaneProgContainer.classList.add('hidden');", 1),
    (12, 'OrvaneProg.value = "";', 0),
)

OPTION_ANCHOR = '<option value="Grand Meridian">Grand Meridian</option> '
INPUT_ANCHOR = " " * 40 + ('<input type="number" id="trackYourFavNumber_center_input" '
                           'name="trackYourFavNumber_center" placeholder="Your fav number" '
                           'min="1" max="36">')
CALL_ANCHOR = "toggleQuadsOptions();"
RESET_ANCHOR = 'trackFavNumberInput.value = "";'

HTML_DOC = ("\n    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
            "    until the corresponding closing tag.\n    \n"
            "    :param file_path: Path to the HTML file.\n"
            "    :param start_markers: List of start markers that signify the beginning of a block "
            "to remove.\n    ")
JS_DOC = ("\n    Removes all blocks of code in a file starting with any marker in start_markers until "
          "the next closing brace.\n    \n"
          "    :param file_path: Path to the JavaScript file.\n"
          "    :param start_markers: List of start markers that signify the beginning of a block "
          "to remove.\n    ")

FUNCTIONS = {
    "add_code_after_line": ("file_path", "code_to_add", "target_line"),
    "add_code_after_two_lines": ("file_path", "code_to_add", "target_line"),
    "add_code_after_three_lines": ("file_path", "code_to_add", "target_line"),
    "delete_blocks_from_html_file": ("file_path", "start_markers"),
    "delete_blocks_from_js_file": ("file_path", "start_markers"),
}


@pytest.fixture(scope="session")
def installer(tmp_path_factory):
    """The installer module in this process. Its import-time install is pointed at an empty
    folder, so it edits nothing real."""
    if "Add_strategy_Orvane" not in sys.modules:
        sys._MEIPASS = str(tmp_path_factory.mktemp("no_page_files"))
        try:
            import Add_strategy_Orvane  # noqa: F401
        finally:
            del sys._MEIPASS
    return sys.modules["Add_strategy_Orvane"]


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
