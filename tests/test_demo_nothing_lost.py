"""What the demo finds before the first bet, so that a played session is never lost at its end:
a records database it cannot use, links planted where it writes, a mail server that cannot
take the report. The player's own files are never replaced or written through, and a report
the server refuses after the play is kept."""

import os
import re
import sqlite3
import sys

import pytest

from support.smtp import free_port, smtp_server
from support.standin import load_standin
from support.demo import DEMO_DIR, patched_demo, run_demo

if DEMO_DIR not in sys.path:
    sys.path.append(DEMO_DIR)
import folder_lock  # noqa: E402
import records  # noqa: E402


def user_folder(tmp_path):
    return tmp_path / "appdata" / "Quillon_Roulette"


def a_real_database(tmp_path):
    """A records database as a first play leaves it."""
    assert run_demo(tmp_path, "--no-estimates").returncode == 0
    return (user_folder(tmp_path) / records.DB_NAME).read_bytes()


def random_bytes(tmp_path, db):
    db.write_bytes(os.urandom(4096))


def truncated(tmp_path, db):
    whole = a_real_database(tmp_path)
    db.write_bytes(whole[: len(whole) // 2 + 100])


def plays_of_another_shape(tmp_path, db):
    with sqlite3.connect(db) as conn:
        conn.execute("CREATE TABLE plays (id INTEGER PRIMARY KEY, score REAL)")
        conn.execute("INSERT INTO plays (score) VALUES (1.5)")
    conn.close()


def link_to_a_text_file(tmp_path, db):
    notes = tmp_path / "notes.txt"
    notes.write_text("my notes\n" * 100)
    db.symlink_to(notes)


def link_to_another_database(tmp_path, db):
    other = tmp_path / "other.sqlite3"
    with sqlite3.connect(other) as conn:
        conn.executescript(records.SCHEMA)
    conn.close()
    db.symlink_to(other)


@pytest.mark.parametrize("make, said", [
    (random_bytes, "is not an SQLite database the host can read"),
    (truncated, r"is (damaged|not an SQLite database)"),
    (plays_of_another_shape, r"holds a plays table of another shape \(columns id, score;"),
    (link_to_a_text_file, r"is a link \(to .*notes\.txt\)"),
    (link_to_another_database, r"is a link \(to .*other\.sqlite3\)"),
], ids=["random bytes", "truncated", "plays of another shape", "link to a text file",
        "link to another database"])
def test_a_records_database_the_host_cannot_use_stops_the_demo_before_the_first_bet(tmp_path, make, said):
    folder = user_folder(tmp_path)
    folder.mkdir(parents=True, exist_ok=True)
    db = folder / records.DB_NAME
    if db.exists():
        db.unlink()
    make(tmp_path, db)
    target = db.resolve()
    before = target.read_bytes()
    proc = run_demo(tmp_path, "--no-estimates")
    assert proc.returncode == 2, proc.stdout + proc.stderr
    assert "Traceback" not in proc.stderr
    (line,) = [line for line in proc.stderr.splitlines() if line.strip()]
    assert line.startswith(f"demo.py: error: the records database {db} ")
    assert re.search(said, line), line
    assert "move it aside" in line
    assert "Playing at" not in proc.stdout and "spin" not in proc.stdout
    # Nothing replaced, nothing written into: the player's file is as it was.
    assert target.read_bytes() == before and db.is_symlink() == (target != db)


def test_the_host_never_writes_records_through_a_link(tmp_path):
    other = tmp_path / "other.sqlite3"
    with sqlite3.connect(other) as conn:
        conn.executescript(records.SCHEMA)
    conn.close()
    before = other.read_bytes()
    folder = tmp_path / "data"
    folder.mkdir()
    (folder / records.DB_NAME).symlink_to(other)
    recorder = records.Recorder(str(folder))
    recorder.save_balance([0, 1])
    recorder.save_balance([100, 99])
    with pytest.raises(records.RecordsLink, match="is a link"):
        recorder.save_data(["01/01/2026", "Demo Casino", "Orvane", 1, 100, 10, 99, "Lost", "0:00:30"])
    assert other.read_bytes() == before


def test_a_sound_database_passes_and_one_of_the_host_s_own_making_is_kept(tmp_path):
    folder = user_folder(tmp_path)
    a_real_database(tmp_path)
    assert records.database_problem(str(folder / records.DB_NAME)) is None
    proc = run_demo(tmp_path, "--no-estimates")
    assert proc.returncode == 0, proc.stderr
    with sqlite3.connect(folder / records.DB_NAME) as conn:
        assert conn.execute("SELECT COUNT(*) FROM plays").fetchone()[0] == 2
    conn.close()


def planted(tmp_path, name):
    """A link named `name` in a fresh folder, pointing at a file of the player's outside it."""
    folder = tmp_path / "data"
    folder.mkdir(exist_ok=True)
    victim = tmp_path / "victim.txt"
    victim.write_text("precious\n")
    (folder / name).symlink_to(victim)
    return folder, victim


def test_the_lock_s_owner_note_is_never_written_through_a_planted_link(tmp_path):
    folder, victim = planted(tmp_path, f"{folder_lock.OWNER_NAME}.{os.getpid()}.partial")
    lock = folder_lock.FolderLock(str(folder))
    lock.acquire()
    try:
        assert victim.read_text() == "precious\n"
        assert f"process {os.getpid()}" in (folder / folder_lock.OWNER_NAME).read_text()
    finally:
        lock.release()
    assert victim.read_text() == "precious\n"


def test_a_lock_file_that_is_a_link_is_refused_not_followed(tmp_path):
    folder, victim = planted(tmp_path, folder_lock.LOCK_NAME)
    with pytest.raises(OSError, match="is a link"):
        folder_lock.FolderLock(str(folder)).acquire()
    assert victim.read_text() == "precious\n"


def test_the_chart_is_never_written_through_a_planted_link(tmp_path, monkeypatch):
    import threading

    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))
    monkeypatch.delenv("ROTANDA_CHART_WINDOW", raising=False)
    Live_Graph = load_standin("Live_Graph")
    graph = Live_Graph.LiveGraph("Orvane", "Orvane", None, 100)
    victim = tmp_path / "victim.txt"
    victim.write_text("precious\n")
    os.symlink(victim, f"{graph.png_path}.{os.getpid()}-{threading.get_ident()}.partial")
    graph.update_graph("Orvane", [0, 1], [100, 99], 1)
    assert victim.read_text() == "precious\n"
    with open(graph.png_path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"


# ---- mail that cannot be delivered ----

def password_file(tmp_path, password):
    path = tmp_path / "smtp-password"
    path.write_text(password)
    path.chmod(0o600)
    return str(path)


def test_a_mail_server_that_refuses_the_connection_stops_the_demo_before_the_first_bet(tmp_path):
    proc = run_demo(tmp_path, "--no-estimates", env={
        "ROTANDA_SMTP_HOST": "127.0.0.1", "ROTANDA_SMTP_PORT": str(free_port()),
        "ROTANDA_SMTP_SECURITY": "none"})
    assert proc.returncode == 2, proc.stdout + proc.stderr
    assert "Traceback" not in proc.stderr
    (line,) = [line for line in proc.stderr.splitlines() if line.strip()]
    assert "cannot be used: ConnectionRefusedError" in line and "ROTANDA_SMTP_HOST" in line
    assert "Playing at" not in proc.stdout
    assert not (user_folder(tmp_path) / records.DB_NAME).exists()


def test_a_wrong_password_stops_the_demo_before_the_first_bet_and_never_shows(tmp_path):
    with smtp_server() as server:
        proc = run_demo(tmp_path, "--no-estimates", env={
            **server.env, "ROTANDA_SMTP_PASSWORD_FILE": password_file(tmp_path, "wrong-Zebra-77")})
    assert proc.returncode == 2, proc.stdout + proc.stderr
    assert "cannot be used: SMTPAuthenticationError: 535" in proc.stderr
    assert "Zebra" not in proc.stdout + proc.stderr and "Playing at" not in proc.stdout
    assert {login for login, _ in server.logins} == {b"player"} and server.received == []


def test_a_report_the_server_does_not_take_after_the_play_is_kept_in_the_outbox(tmp_path):
    with smtp_server(refuse_messages=True) as server:
        proc = run_demo(tmp_path, "--no-estimates", env={
            **server.env, "ROTANDA_SMTP_PASSWORD_FILE": password_file(tmp_path, "right-horse")})
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "Traceback" not in proc.stderr and "FAILED" not in proc.stdout
    (line,) = [line for line in proc.stdout.splitlines() if line.startswith("Message:")]
    assert f"NOT sent by mail: 127.0.0.1:{server.port} did not take it (SMTPRecipientsRefused" in line
    assert "kept in the outbox as" in line and "horse" not in proc.stdout + proc.stderr
    kept = list((user_folder(tmp_path) / "outbox" / "new").iterdir())
    assert len(kept) == 1 and "Subject: Orvane at Virtual Table 1" in kept[0].read_text()
    # The record of the play was kept too.
    record = re.search(r"^Record:\s+play (\d+) in (.*)$", proc.stdout, re.M)
    assert records.load_play(record.group(2), int(record.group(1)))["outcome"]


# ---- a full disk ----

def limited(max_bytes):
    """A command that runs the rest with no file larger than `max_bytes` (RLIMIT_FSIZE): every
    write past it fails as a full disk would (CPython ignores SIGXFSZ, so it is an OSError)."""
    return [sys.executable, "-c",
            "import os, resource, sys\n"
            f"resource.setrlimit(resource.RLIMIT_FSIZE, ({max_bytes}, {max_bytes}))\n"
            "os.execv(sys.argv[1], sys.argv[1:])\n"]


@pytest.mark.skipif(sys.platform == "win32", reason="no RLIMIT_FSIZE")
def test_a_disk_without_room_for_the_outputs_stops_the_demo_before_the_first_bet(tmp_path):
    # Room for small files (the page, the form, the records) but not for a chart.
    proc = run_demo(tmp_path, "--no-estimates", wrap=limited(30 * 1024))
    assert proc.returncode == 2, proc.stdout + proc.stderr
    assert "Traceback" not in proc.stderr
    (line,) = [line for line in proc.stderr.splitlines() if line.strip() and "Matplotlib" not in line]
    assert re.search(r"the charts folder .*charts has no room for what a play writes there "
                     r"\(256 KiB\): File too large", line), line
    assert "Playing at" not in proc.stdout
    assert os.listdir(user_folder(tmp_path) / "charts") == []


def test_a_chart_that_cannot_be_written_mid_play_costs_neither_record_nor_report(tmp_path):
    # The chart's own writer runs out of room at its 12th picture, after half a file.
    full_disk = ("import errno, matplotlib.figure\n"
                 "written = []\n"
                 "save = matplotlib.figure.Figure.savefig\n"
                 "def savefig(self, target, **kwargs):\n"
                 "    written.append(1)\n"
                 "    if len(written) >= 12:\n"
                 "        target.write(b'\\x89PNG half')\n"
                 "        raise OSError(errno.ENOSPC, 'No space left on device')\n"
                 "    return save(self, target, **kwargs)\n"
                 "matplotlib.figure.Figure.savefig = savefig")
    proc = run_demo(tmp_path, "--no-estimates", "--seed", "2026", code=patched_demo(full_disk))
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "Traceback" not in proc.stderr and "FAILED" not in proc.stdout
    (line,) = [line for line in proc.stdout.splitlines() if line.startswith("Chart:")]
    assert "NOT written: No space left on device" in line
    record = re.search(r"^Record:\s+play (\d+) in (.*)$", proc.stdout, re.M)
    play = records.load_play(record.group(2), int(record.group(1)))
    assert play["outcome"] and len(play["spins"]) > 12          # the whole play, past the failure
    assert len(list((user_folder(tmp_path) / "outbox" / "new").iterdir())) == 1
    # Neither the partial picture nor the last whole one of a play cut short is left behind.
    assert os.listdir(user_folder(tmp_path) / "charts") == []


# ---- the page folder ----

def demo_process(tmp_path, *args, appdata=None):
    import subprocess

    from support.demo import DEMO, demo_env

    env = demo_env(tmp_path)
    if appdata is not None:
        env["APPDATA"] = str(appdata)
    return subprocess.Popen([sys.executable, DEMO, "--no-estimates", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env, cwd=str(tmp_path))


def test_each_data_folder_has_its_own_page_folder_by_default(tmp_path):
    runs = [demo_process(tmp_path, appdata=tmp_path / name) for name in ("one", "two")]
    for name, proc in zip(("one", "two"), runs):
        out, err = proc.communicate(timeout=300)
        assert proc.returncode == 0, out + err
        page = tmp_path / name / "Quillon_Roulette" / "page"
        assert f"Page:           installed into {page} " in out
        assert '<option value="Orvane">' in (page / "index.html").read_text()


def test_demos_that_share_a_page_folder_each_install_it_whole(tmp_path):
    shared = tmp_path / "shared-page"
    runs = [demo_process(tmp_path, "--page-dir", str(shared), appdata=tmp_path / f"data{n}")
            for n in range(6)]
    for proc in runs:
        out, err = proc.communicate(timeout=300)
        assert proc.returncode == 0, out + err
        assert f"Page:           installed into {shared} " in out, out
    assert '<option value="Orvane">' in (shared / "index.html").read_text()
    assert "function toggleOrvaneOptions()" in (shared / "scripts.js").read_text()
    # Nothing half-made is left beside it.
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("shared-page")) == \
        ["shared-page", "shared-page.lock"]


SWAPS = """
import os, sys, threading
sys.path[:0] = [sys.argv[2]]
import core

folder = sys.argv[1]
if sys.argv[3:] == ["unsupported"]:       # a file system that cannot exchange two folders
    def refuse(a, b):
        raise OSError(22, "Invalid argument", a)
    core._EXCHANGE = refuse


def page(path, n):
    os.makedirs(path)
    with open(os.path.join(path, "index.html"), "w") as f:
        f.write(f"page {n}\\n")


page(folder, 0)
done, missing, reads = threading.Event(), [], []


def reader():          # as a server reads the page while another demo installs it
    while not done.is_set():
        try:
            with open(os.path.join(folder, "index.html")) as f:
                reads.append(f.read())
        except OSError as error:
            missing.append(error)


thread = threading.Thread(target=reader)
thread.start()
try:
    for n in range(1, 301):
        page(folder + f".{n}.partial", n)
        core._swap_in(folder + f".{n}.partial", folder)
finally:
    done.set()
    thread.join()
import json
print(json.dumps({"missing": [repr(e) for e in missing[:3]], "reads": len(reads),
                  "last": open(os.path.join(folder, "index.html")).read().strip(),
                  "left": sorted(os.listdir(os.path.dirname(folder)))}))
"""


def replaced_300_times(tmp_path, *how):
    import json
    import subprocess

    from support.demo import demo_env

    (tmp_path / "pages").mkdir()
    proc = subprocess.run([sys.executable, "-c", SWAPS, str(tmp_path / "pages" / "page"), DEMO_DIR,
                           *how], capture_output=True, text=True, env=demo_env(tmp_path), timeout=120)
    assert proc.returncode == 0, proc.stderr
    seen = json.loads(proc.stdout)
    # The last page is in place and nothing is left beside it.
    assert (seen["last"], seen["left"]) == ("page 300", ["page"])
    return seen


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="one-step exchange is Linux's")
def test_a_page_folder_being_replaced_is_never_missing_for_a_reader(tmp_path):
    seen = replaced_300_times(tmp_path)
    assert seen["missing"] == [] and seen["reads"] > 0, seen


def test_where_folders_cannot_be_exchanged_the_page_is_still_replaced_whole(tmp_path):
    replaced_300_times(tmp_path, "unsupported")


def test_a_served_play_checks_the_mail_server_again_before_its_first_bet(tmp_path):
    from support.demo import FORM, serving

    with smtp_server() as server:
        env = {**server.env, "ROTANDA_SMTP_PASSWORD_FILE": password_file(tmp_path, "right-horse")}
        with serving(tmp_path, env=env) as s:
            server_gone = server.env
            server.stop()
            status, _ = s.post("/__host__/form", FORM)
            assert status == 202
            s.wait_for(r"Result page:")
            page = s.get("/__host__/result")[2].decode()
    assert f"the SMTP server 127.0.0.1:{server_gone['ROTANDA_SMTP_PORT']} cannot be used" in page
    assert "ConnectionRefusedError" in page
    assert not (user_folder(tmp_path) / records.DB_NAME).exists()      # nothing was played
