"""The import-time install, each time in a fresh interpreter: which files it edits, the exact
bytes it leaves, what it prints, and that a host started again does not install twice."""

import shutil
import textwrap

import pytest

from second_interpreter import PRELUDE
from support.installer import (CALL_ANCHOR, CODE1, CODE2, CODE3, CODE4, INPUT_ANCHOR,
                               OPTION_ANCHOR, RESET_ANCHOR)
from support.page import ORIGINAL, PAGE, built_module, copy_page, install

# The lines of our page around the anchors.
OPTION_LINE = " " * 44 + OPTION_ANCHOR + "\n"
INPUT_CLOSE = " " * 36 + "</div>\n"
SCRIPT_CLOSERS = "        }\n    });\n}\n"


def replace_once(text, old, new):
    assert text.count(old) == 1, old
    return text.replace(old, new)


def installed_page(html, option=True, inputs=True):
    if option:
        html = replace_once(html, OPTION_LINE, OPTION_LINE[:-1] + CODE1)
    if inputs:
        html = replace_once(html, INPUT_ANCHOR + "\n" + INPUT_CLOSE,
                            INPUT_ANCHOR + "\n" + INPUT_CLOSE + CODE2 + INPUT_CLOSE)
    return html


def installed_script(js):
    js = replace_once(js, CALL_ANCHOR + "\n", CALL_ANCHOR + CODE3)
    return replace_once(js, RESET_ANCHOR + "\n" + SCRIPT_CLOSERS,
                        RESET_ANCHOR + "\n" + SCRIPT_CLOSERS + CODE4 + SCRIPT_CLOSERS)


def installed(html, js):
    """Our page and script as the install must leave them."""
    return installed_page(html), installed_script(js)


@pytest.fixture
def host(tmp_path):
    """A host folder holding our page files and a copy of the installer module."""
    folder = copy_page(tmp_path / "host")
    shutil.copy(built_module(), folder)
    return folder


def texts(folder):
    return ((folder / "index.html").read_bytes().decode(), (folder / "scripts.js").read_bytes().decode())


def test_install_edits_the_page_files_in_the_module_folder(host, tmp_path):
    (host / "index.html").chmod(0o640)
    out = install(host, """
        import Add_strategy_Orvane as m
        print(m.base_path)
        print(m.file_path_html)
        print(m.file_path_js)
    """, cwd=tmp_path)
    assert out.splitlines() == [str(host), str(host / "index.html"), str(host / "scripts.js")]
    assert texts(host) == installed(*ORIGINAL)
    assert (host / "styles.css").read_bytes() == (PAGE / "styles.css").read_bytes()
    assert sorted(p.name for p in host.iterdir()) == sorted(
        ["index.html", "scripts.js", "styles.css", built_module().name])
    assert (host / "index.html").stat().st_mode & 0o7777 == 0o640


def test_install_edits_the_bundle_folder_when_there_is_one(host, tmp_path):
    bundle = copy_page(tmp_path / "bundle")
    out = install(host, "import Add_strategy_Orvane as m; print(m.base_path)", meipass=bundle)
    assert out == f"{bundle}\n"
    assert texts(bundle) == installed(*ORIGINAL)
    assert texts(host) == ORIGINAL


def test_missing_page_prints_twice_and_the_script_is_still_installed(host):
    (host / "index.html").unlink()
    out = install(host)
    missing = f"An error occurred: [Errno 2] No such file or directory: '{host / 'index.html'}'"
    assert out.splitlines() == [missing, missing]
    assert (host / "scripts.js").read_text() == installed(*ORIGINAL)[1]
    assert not (host / "index.html").exists()


@pytest.mark.parametrize("old, new, missing", [
    # The menu option line without the anchor's trailing space does not match.
    (OPTION_LINE, OPTION_LINE.replace("</option> \n", "</option>\n"), OPTION_ANCHOR),
    # The input anchor is a substring: deeper indentation matches, shallower does not.
    (INPUT_ANCHOR, " " + INPUT_ANCHOR, None),
    (INPUT_ANCHOR, INPUT_ANCHOR[1:], INPUT_ANCHOR),
])
def test_anchor_variations_on_the_page(host, old, new, missing):
    html = replace_once(ORIGINAL[0], old, new)
    (host / "index.html").write_text(html)
    out = install(host)
    if missing is None:
        assert out == ""
    else:
        assert out == f"Target line '{missing}' not found in file. Code not added.\n"
    # The other insertions still happen.
    assert texts(host) == (installed_page(html, option=missing != OPTION_ANCHOR,
                                          inputs=missing != INPUT_ANCHOR),
                           installed_script(ORIGINAL[1]))


def test_second_import_in_the_same_process_edits_nothing(host):
    # The page files are put back between the imports: a second run of the install would
    # show in them.
    out = install(host, f"""
        import importlib, shutil, sys
        import Add_strategy_Orvane as first
        for name in ("index.html", "scripts.js"):
            shutil.copy({str(PAGE)!r} + "/" + name, {str(host)!r} + "/" + name)
        del sys.modules["Add_strategy_Orvane"]
        import Add_strategy_Orvane as second
        third = importlib.reload(second)
        print(first is second is third)
    """)
    assert out == "True\n"
    assert texts(host) == ORIGINAL


def stamp(folder):
    return [(p.name, p.stat().st_ino, p.stat().st_mtime_ns) for p in sorted(folder.iterdir())]


def test_a_second_process_finds_the_install_and_edits_nothing(host):
    install(host)
    before = stamp(host)
    assert install(host) == ""
    assert stamp(host) == before
    assert texts(host) == installed(*ORIGINAL)


def test_a_replaced_script_is_installed_again_and_the_page_left(host):
    install(host)
    page_stamp = stamp(host)[0]
    shutil.copy(PAGE / "scripts.js", host / "scripts.js")
    install(host)
    assert stamp(host)[0] == page_stamp
    assert texts(host) == installed(*ORIGINAL)


def test_a_snippet_elsewhere_is_no_earlier_install(host):
    # The start-up call stands in the script, but not right after its anchor.
    js = ORIGINAL[1] + CODE3
    (host / "scripts.js").write_text(js)
    install(host)
    assert texts(host)[1] == installed(ORIGINAL[0], js)[1]


def test_direct_calls_after_the_install_still_insert(host):
    install(host)
    install(host, f"""
        import Add_strategy_Orvane as m
        m.add_code_after_line(m.file_path_html, m.code1, {OPTION_ANCHOR!r})
        m.add_code_after_three_lines(m.file_path_js, m.code4, {RESET_ANCHOR!r})
    """)
    html, js = texts(host)
    assert html.count(CODE1[1:]) == 2
    assert js.count(CODE4 + SCRIPT_CLOSERS) == 2


def test_a_failing_module_body_keeps_no_module(host, tmp_path):
    bundle = copy_page(tmp_path / "bundle")
    out = install(host, f"""
        import sys, traceback
        sys._MEIPASS = 5
        try:
            import Add_strategy_Orvane
        except TypeError as e:
            entries = [f.name for f in traceback.extract_tb(e.__traceback__)]
            print("failed:", "init Add_strategy_Orvane" in entries, "Add_strategy_Orvane" in sys.modules)
        sys._MEIPASS = {str(bundle)!r}
        import Add_strategy_Orvane
        print("loaded:", Add_strategy_Orvane.base_path)
    """)
    assert out.splitlines() == ["failed: True False", f"loaded: {bundle}"]
    assert texts(bundle) == installed(*ORIGINAL)
    assert texts(host) == ORIGINAL


def test_round_trip_leaves_one_blank_line_in_each_file(host):
    install(host)
    install(host, """
        import Add_strategy_Orvane as m
        m.delete_blocks_from_html_file(m.file_path_html, ['<option value="Orvane">',
                                       "orvane_numbers_container", "orvane_progression_container"])
        m.delete_blocks_from_js_file(m.file_path_js, ["toggleOrvaneOptions"])
    """)
    html = replace_once(ORIGINAL[0], INPUT_ANCHOR + "\n" + INPUT_CLOSE,
                        INPUT_ANCHOR + "\n" + INPUT_CLOSE + "\n")
    js = replace_once(ORIGINAL[1], RESET_ANCHOR + "\n" + SCRIPT_CLOSERS,
                      RESET_ANCHOR + "\n" + SCRIPT_CLOSERS + "\n")
    assert texts(host) == (html, js)


def test_a_second_interpreter_is_refused(host):
    out = install(host, PRELUDE + textwrap.dedent("""
        import Add_strategy_Orvane
        print("refused:", refusal("import Add_strategy_Orvane"))
    """))
    assert out == ("refused: <class 'ImportError'>: Interpreter change detected - this module can "
                   "only be loaded into one interpreter per process.\n")
    assert texts(host) == installed(*ORIGINAL)
