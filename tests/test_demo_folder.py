"""The demo owns its user data folder for the length of a play: a second run on the same folder
stops at once and says who holds it; a killed run gives the folder up; what a killed run half
wrote is cleared on the next start; and every output is checked before the first bet, so
that a folder or file that cannot be written stops the demo with one clear line (status 2)."""

import os
import re
import shutil
import signal
import sqlite3

import pytest

from support.demo import run_demo, serving
from support.page import OVERRIDES


def user_folder(tmp_path):
    return tmp_path / "appdata" / "Quillon_Roulette"


def test_a_second_demo_on_a_folder_in_use_stops_at_once_and_names_the_holder(tmp_path):
    with serving(tmp_path) as first:
        second = run_demo(tmp_path, "--no-estimates", "--page-dir", str(tmp_path / "page2"))
        assert second.returncode == 2
        assert f"is in use by another process (process {first.proc.pid}," in second.stderr
        assert "Traceback" not in second.stderr
        # Nothing of the second run reached the folder or the first run's play.
        assert "Playing at" not in second.stdout
        assert not (tmp_path / "page2").exists()
        assert not (user_folder(tmp_path) / "form_data.txt").exists()
    # Once the first has ended, the folder is free.
    third = run_demo(tmp_path, "--no-estimates", "--page-dir", str(tmp_path / "page2"))
    assert third.returncode == 0, third.stderr


def test_a_killed_demo_gives_the_folder_up_and_its_half_written_files_are_cleared(tmp_path):
    charts = user_folder(tmp_path) / "charts"
    with serving(tmp_path) as killed:
        killed.proc.send_signal(signal.SIGKILL)
        killed.proc.wait(timeout=20)
    # What a write cut short by kill -9 leaves behind, under the old and the new names.
    charts.mkdir(parents=True, exist_ok=True)
    stale = [charts / "Orvane-20260101-120000-1.png.partial",
             charts / "Orvane-20260101-120000-1.png.4242-1.partial",
             user_folder(tmp_path) / "form_data.txt.partial"]
    for path in stale:
        path.write_bytes(b"half")
    # A temporary name that something else blocks does not stop the form being saved.
    (user_folder(tmp_path) / "form_data.txt.partial.d").mkdir()
    proc = run_demo(tmp_path, "--no-estimates")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert [p for p in stale if p.exists()] == []
    left = [n for d in (charts, user_folder(tmp_path)) for n in os.listdir(d) if n.endswith(".partial")]
    assert left == []


def test_the_form_is_written_under_a_temporary_name_of_its_own(tmp_path):
    # A directory in the way of the one name every run used to share.
    user_folder(tmp_path).mkdir(parents=True)
    (user_folder(tmp_path) / "form_data.txt.partial").mkdir()
    proc = run_demo(tmp_path, "--no-estimates")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert (user_folder(tmp_path) / "form_data.txt").read_text() == ""       # saved, then read


def restricted_run(tmp_path, *args):
    """The demo as a process that permission bits stop, also as root."""
    if os.geteuid() != 0:
        return run_demo(tmp_path, *args)
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        pytest.skip("setpriv is needed to run without root's file capabilities")
    proc = run_demo(tmp_path, *args, wrap=[setpriv, f"--bounding-set={OVERRIDES}", "--"])
    if proc.returncode != 0 and "setpriv" in proc.stderr:
        pytest.skip(f"capabilities cannot be dropped here: {proc.stderr.strip()}")
    return proc


@pytest.mark.parametrize("what, make_read_only, message", [
    ("user data folder", lambda f, t: f, r"the user data folder .*Quillon_Roulette cannot be written"),
    ("charts folder", lambda f, t: f / "charts", r"the charts folder .*charts cannot be written"),
    ("records database", lambda f, t: f / "records.sqlite3",
     r"the records database .*records\.sqlite3 cannot be written"),
    ("outbox", lambda f, t: f / "outbox" / "new", r"the report outbox .*outbox.new cannot be written"),
    ("page folder", lambda f, t: t / "pages", r"--page-dir .*pages.page cannot be written"),
])
def test_an_output_that_cannot_be_written_stops_the_demo_before_the_first_bet(
        tmp_path, what, make_read_only, message):
    folder = user_folder(tmp_path)
    # A first play makes every output as it would be.
    assert run_demo(tmp_path, "--no-estimates").returncode == 0
    with sqlite3.connect(folder / "records.sqlite3") as db:
        plays_before = db.execute("SELECT COUNT(*) FROM plays").fetchone()[0]
    (tmp_path / "pages").mkdir()
    target = make_read_only(folder, tmp_path)
    mode = target.stat().st_mode
    target.chmod(0o444 if target.is_file() else 0o555)
    try:
        proc = restricted_run(tmp_path, "--no-estimates", "--page-dir", str(tmp_path / "pages" / "page"))
    finally:
        target.chmod(mode)
    assert proc.returncode == 2, proc.stdout + proc.stderr
    assert "Traceback" not in proc.stderr
    (line,) = [line for line in proc.stderr.splitlines() if line.strip()]
    assert line.startswith("demo.py: error: ") and re.search(message, line), line
    assert "Playing at" not in proc.stdout and "spin" not in proc.stdout
    with sqlite3.connect(folder / "records.sqlite3") as db:
        assert db.execute("SELECT COUNT(*) FROM plays").fetchone()[0] == plays_before
