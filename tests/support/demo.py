"""The demo run as the tests drive it: demo.py in a process of its own (`run_demo`), served on
a free port (`serving`), its summary lines and result page read back, the form the tests post;
and the stand-in host's records module on the path."""

import contextlib
import html as html_text
import importlib.util
import json
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/support/
HOST = os.path.join(ROOT, "host")
DEMO_DIR = os.path.join(ROOT, "demo")
DEMO = os.path.join(DEMO_DIR, "demo.py")
if HOST not in sys.path:
    sys.path.append(HOST)

import records  # noqa: E402,F401  (the host's, for the tests that read them)


def demo_env(tmp_path):
    """The environment of a demo run: its own APPDATA, the built modules on the path (the
    stand-in host comes from host/ itself), no mail or chart settings of the caller's."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ROTANDA_", "ORVANE_FROM")) and k != "APPDATA"}
    env["APPDATA"] = str(tmp_path / "appdata")
    env["MPLCONFIGDIR"] = str(tmp_path / "mpl")
    built = []
    for name in ("Orvane", "Add_strategy_Orvane", "orvane_odds"):
        spec = importlib.util.find_spec(name)
        if spec and spec.origin:
            folder = os.path.dirname(spec.origin)
            built.append(os.path.dirname(folder) if spec.submodule_search_locations else folder)
    # Absolute: the demo runs in a folder of its own.
    env["PYTHONPATH"] = os.pathsep.join(built + [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep)
                                                 if p and "fakehost" not in p])
    return env


def run_demo(tmp_path, *args, code=None, env=None, wrap=()):
    """The demo in a process of its own; `wrap` is a command that runs it (like setpriv)."""
    argv = ["--page-dir", str(tmp_path / "page"), *args]
    command = [sys.executable, DEMO, *argv] if code is None else [sys.executable, "-c", code, *argv]
    command = [*wrap, *command]
    return subprocess.run(command, capture_output=True, text=True, env={**demo_env(tmp_path), **(env or {})},
                          cwd=str(tmp_path), timeout=300)


def field(out, label):
    m = re.search(rf"^{label}:\s+(.*)$", out, re.M)
    assert m, f"no {label!r} line in:\n{out}"
    return m.group(1)


def patched_demo(patch):
    return ("import sys\n"
            f"sys.path[:0] = [{DEMO_DIR!r}, {HOST!r}]\n"
            f"{patch}\n"
            "import demo\n"
            "sys.exit(demo.main(sys.argv[1:]))\n")


FORM = {"casino": "Demo Casino", "table": "Virtual Table 1", "currency": "EUR",
        "initial_balance": "300", "goal": "50", "max_loss": "250", "strategy": "Orvane",
        "trackYourFavNumber_center": "", "orvane_numbers": "5, 17, 23", "orvane_progression": "1,2,3"}


class Served:
    def __init__(self, proc, url, lines, folder):
        self.proc, self.url, self.lines, self.folder = proc, url, lines, folder
        self.seen = []

    def wait_for(self, pattern, timeout=60):
        """The next output line that matches, read as the process writes it (no sleeping)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line like {pattern!r} in {timeout} s; got:\n" + "\n".join(self.seen))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError("the demo ended; it printed:\n" + "\n".join(self.seen))
            self.seen.append(line)
            m = re.search(pattern, line)
            if m:
                return m

    def seen_line(self, pattern):
        return next(m for m in map(re.compile(pattern).search, self.seen) if m)

    def get(self, path):
        with urllib.request.urlopen(self.url + path.lstrip("/"), timeout=30) as r:
            return r.status, r.headers.get("Content-Type"), r.read()

    @property
    def token(self):
        """The per-run token, as the served page carries it."""
        page = self.get("/")[2].decode()
        return re.search(r'<meta name="rotanda-host-token" content="([^"]+)">', page).group(1)

    def post(self, path, body, kind="application/json", token=True):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        headers = {"Content-Type": kind}
        if token:
            headers["X-Rotanda-Token"] = self.token
        req = urllib.request.Request(self.url + path.lstrip("/"), data=data, method="POST",
                                     headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, json.loads(r.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read())

    def status_of(self, path):
        try:
            return self.get(path)[0]
        except urllib.error.HTTPError as e:
            return e.code


@contextlib.contextmanager
def serving(tmp_path, *args, env=None, code=None):
    """demo.py --serve on a free port (`env` added to the demo's environment; `code` run with
    -c in place of demo.py); stopped with Ctrl+C (SIGINT) at the end."""
    program = [DEMO] if code is None else ["-c", code]
    proc = subprocess.Popen([sys.executable, *program, "--serve", "--port", "0", "--serve-timeout", "300",
                             "--no-estimates", "--page-dir", str(tmp_path / "page"), *args],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env={**demo_env(tmp_path), **(env or {})}, cwd=str(tmp_path))
    lines = queue.Queue()

    def read():
        for line in proc.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        served = Served(proc, None, lines, tmp_path / "appdata" / "Quillon_Roulette")
        served.url = served.wait_for(r"Serving the page at (http://127\.0\.0\.1:\d+/)").group(1)
        yield served
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGINT)
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout=20)
        reader.join(timeout=20)


def as_shown(form):
    """A saved form as the result page lists it: another strategy's empty field left out."""
    return {k: v for k, v in form.items() if v or k != "trackYourFavNumber_center"}


def result_fields(html):
    def one(name):
        m = re.search(rf"id=[\'\"]{name}[\'\"]>([^<]*)<", html)
        return m and m.group(1)
    # The saved form is a table, a row a field, each cell holding the text as saved.
    # Quoted either way: a browser's page source writes the attributes in double quotes.
    saved = re.search(r"<table[^>]*id=[\'\"]saved_form[\'\"]>(.*?)</table>", html, re.S)
    form = saved and {html_text.unescape(k): html_text.unescape(v) for _, k, _, v in re.findall(
        r"data-field=([\'\"])(.*?)\1 data-value=([\'\"])(.*?)\3", saved.group(1), re.S)}
    return {"outcome": one("outcome"), "numbers": one("numbers_played"), "incidents": one("incidents"),
            "saved_form": json.dumps(form) if saved else None}
