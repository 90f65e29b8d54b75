"""The installer in a read-only folder and on read-only pages, in a process that the permission
bits really stop: as root, a run without the capabilities that override them. Every page and
script stays byte for byte as it was, with its permissions, and no temporary file is left."""

import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from support.page import ORIGINAL, OVERRIDES, built_module, copy_page
from support.installer import FUNCTIONS

def restricted(code, folder):
    """Runs `code` in a fresh interpreter that finds the installer in `folder`, as a process
    the permission bits stop; returns its standard output parsed as JSON."""
    command = [sys.executable, "-c", textwrap.dedent(code)]
    if os.geteuid() == 0:
        setpriv = shutil.which("setpriv")
        if setpriv is None:
            pytest.skip("setpriv is needed to run without root's file capabilities")
        command = [setpriv, f"--bounding-set={OVERRIDES}", "--", *command]
    env = dict(os.environ, PYTHONPATH=str(folder))
    proc = subprocess.run(command, capture_output=True, text=True, env=env, cwd=folder.parent,
                          timeout=120)
    if os.geteuid() == 0 and proc.returncode != 0 and "setpriv" in proc.stderr:
        pytest.skip(f"capabilities cannot be dropped here: {proc.stderr.strip()}")
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.splitlines()[-1])


def state(folder):
    """Every file of the folder: its bytes and permission bits; and the folder's own bits."""
    return (os.stat(folder).st_mode & 0o7777,
            {name: ((folder / name).read_bytes(), (folder / name).stat().st_mode & 0o7777)
             for name in sorted(os.listdir(folder))})


@pytest.fixture
def site(tmp_path):
    """A host folder with our page and script, and a copy of the installer beside it."""
    folder = copy_page(tmp_path / "site")
    modules = tmp_path / "modules"
    modules.mkdir()
    shutil.copy(built_module(), modules)
    (tmp_path / "empty").mkdir()
    yield folder
    folder.chmod(0o755)
    for name in os.listdir(folder):
        (folder / name).chmod(0o644)


CALLS = """
    import contextlib, io, json, sys
    sys._MEIPASS = {empty!r}  # the install at import finds no page: it edits nothing
    import Add_strategy_Orvane as installer
    del sys._MEIPASS
    page, script = {page!r}, {script!r}
    calls = [
        ("add_code_after_line", page, "X\\n", "Grand Meridian"),
        ("add_code_after_two_lines", page, "X\\n", "trackYourFavNumber_center_input"),
        ("add_code_after_three_lines", script, "X\\n", "trackFavNumberInput.value"),
        ("delete_blocks_from_html_file", page, ["<div"]),
        ("delete_blocks_from_js_file", script, ["function"]),
    ]
    seen = {{}}
    for name, *args in calls:
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            try:
                getattr(installer, name)(*args)
                outcome = None
            except OSError as e:
                outcome = [type(e).__name__, e.errno]
        seen[name] = [printed.getvalue(), outcome]
    print(json.dumps(seen))
"""


def run_calls(site):
    code = CALLS.format(empty=str(site.parent / "empty"), page=str(site / "index.html"),
                        script=str(site / "scripts.js"))
    seen = restricted(code, site.parent / "modules")
    assert list(seen) == list(FUNCTIONS)
    return seen


DENIED = "An error occurred: [Errno 13] Permission denied: "


@pytest.mark.parametrize("folder_mode, file_mode", [(0o555, 0o644), (0o755, 0o444),
                                                    (0o555, 0o444)],
                         ids=["read-only folder", "read-only files", "both"])
def test_nothing_changes_where_nothing_may_be_written(site, folder_mode, file_mode):
    for name in os.listdir(site):
        (site / name).chmod(file_mode)
    site.chmod(folder_mode)
    before = state(site)
    seen = run_calls(site)
    assert state(site) == before
    for name, (printed, outcome) in seen.items():
        if name.startswith("add_code"):
            # One line, naming the page or, when only the folder is read-only, the new file.
            assert printed.startswith(DENIED) and printed.count("\n") == 1 and outcome is None
            if file_mode == 0o444:
                assert printed.rstrip("\n").endswith(("index.html'", "scripts.js'"))
        else:
            assert printed == "" and outcome == ["PermissionError", 13]


def test_the_calls_do_write_where_they_may(site):
    # The same run on a writable site: the refusals above come from the permissions.
    seen = run_calls(site)
    assert all(printed == "" and outcome is None for printed, outcome in seen.values())
    assert (site / "index.html").read_bytes() != ORIGINAL[0].encode()


def test_the_install_in_a_read_only_folder(site):
    shutil.copy(built_module(), site)
    site.chmod(0o555)
    before = state(site)
    seen = restricted("""
        import contextlib, io, json
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            import Add_strategy_Orvane
        print(json.dumps(printed.getvalue().splitlines()))
    """, site)
    assert state(site) == before
    assert len(seen) == 4 and all(line.startswith(DENIED) for line in seen)
