"""demo.py --serve over plain HTTP on 127.0.0.1: the installed page with the host's bridge, a
posted form saved into form_data.txt and played, the result page, and refusals."""

import contextlib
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

import pytest

from test_demo import DEMO, demo_env

sys.path.append(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host"))
import records  # noqa: E402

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
    import html as h
    # The saved form is a table, a row a field, each cell holding the text as saved.
    # Quoted either way: a browser's page source writes the attributes in double quotes.
    saved = re.search(r"<table[^>]*id=[\'\"]saved_form[\'\"]>(.*?)</table>", html, re.S)
    form = saved and {h.unescape(k): h.unescape(v) for _, k, _, v in re.findall(
        r"data-field=([\'\"])(.*?)\1 data-value=([\'\"])(.*?)\3", saved.group(1), re.S)}
    return {"outcome": one("outcome"), "numbers": one("numbers_played"), "incidents": one("incidents"),
            "saved_form": json.dumps(form) if saved else None}


def test_a_posted_form_is_saved_played_and_shown(tmp_path):
    with serving(tmp_path) as s:
        status, kind, page = s.get("/")
        assert status == 200 and kind.startswith("text/html")
        assert b'<option value="Orvane">Orvane</option>' in page
        assert page.rstrip().endswith(b'<script src="/__host__/bridge.js"></script>\n'
                                      b'<script src="/__host__/odds_chart.js"></script>\n'
                                      b'<script src="/__host__/odds_panel.js"></script>\n'
                                      b'<script src="/__host__/advice_panel.js"></script>\n'
                                      b'</body>\n</html>')
        assert s.get("/__host__/bridge.js")[2].startswith(b"// Added by the stand-in host")
        assert s.status_of("/__host__/chart.png") == 404

        status, body = s.post("/__host__/form", FORM)
        assert status == 202 and body == {"ok": True}
        s.wait_for(r"Result page:")
        state = json.loads(s.get("/__host__/status")[2])
        assert state["state"] == "done" and state["plays"] == 1

        fields = result_fields(s.get("/__host__/result")[2].decode())
        assert fields["numbers"] == "5,17,23" and fields["incidents"] == "0"
        assert json.loads(fields["saved_form"]) == as_shown(FORM)
        assert (s.folder / "form_data.txt").read_text() == ""        # Orvane read and emptied it
        status, kind, png = s.get("/__host__/chart.png")
        assert kind == "image/png" and png[:8] == b"\x89PNG\r\n\x1a\n"

        record = s.seen_line(r"Record:\s+play (\d+) in (.*)")
        play = records.load_play(record.group(2), int(record.group(1)))
        assert play["outcome"] == fields["outcome"]
        assert (play["initial_balance"], play["goal"]) == (300, 50)     # the amounts typed


def test_the_server_refuses_what_is_no_form_and_serves_only_the_page(tmp_path):
    with serving(tmp_path) as s:
        assert s.post("/__host__/form", [1, 2])[0] == 400
        assert s.post("/__host__/form", b"{not json")[0] == 400
        assert s.post("/elsewhere", FORM)[0] == 404
        for path in ("/../README.md", "/%2e%2e/README.md", "/.demo-page-copy", "/page/index.html",
                     "/demo.py", "/nothing.css"):
            assert s.status_of(path) == 404, path
        assert s.get("/styles.css")[1].startswith("text/css")
        assert json.loads(s.get("/__host__/status")[2])["state"] == "waiting"
        assert not (s.folder / "form_data.txt").exists()


@pytest.mark.parametrize("change, problem", [
    ({"initial_balance": "abc"}, "Balance: 'abc' is not an amount"),
    ({"initial_balance": "1" + "0" * 30}, f"Balance: '1{'0' * 30}' is beyond any table"),
    ({"max_loss": "900"}, "Loss limit: 900 is above the balance 300"),
    ({"max_loss": "1"}, "The first stake, 3.00 EUR (1.00 on each of 3 numbers), is over your loss limit of 1 EUR"),
    ({"currency": "JPY"}, "has no chips in 'JPY'"),
    ({"orvane_progression": "1,x"}, "Progression: 'x' is not a number."),
    ({"orvane_progression": "1,inf"}, "Progression: every multiplier must be a finite number"),
])
def test_a_form_that_cannot_be_played_is_answered_and_the_next_one_plays(tmp_path, change, problem):
    with serving(tmp_path) as s:
        assert s.post("/__host__/form", {**FORM, **change})[0] == 202
        s.wait_for(r"Result page:")
        assert json.loads(s.get("/__host__/status")[2])["state"] == "failed"
        assert problem in s.get("/__host__/result")[2].decode().replace("&#x27;", "'")

        assert s.post("/__host__/form", FORM)[0] == 202
        s.wait_for(r"Result page:")
        assert json.loads(s.get("/__host__/status")[2]) | {"plays": 2} == \
            json.loads(s.get("/__host__/status")[2])
        assert result_fields(s.get("/__host__/result")[2].decode())["numbers"] == "5,17,23"


def test_an_unknown_table_plays_at_the_chosen_one_and_says_so(tmp_path):
    with serving(tmp_path, "--table", "Classic Wheel") as s:
        assert s.post("/__host__/form", {**FORM, "table": "Table 9"})[0] == 202
        s.wait_for(r"Result page:")
        html = s.get("/__host__/result")[2].decode().replace("&#x27;", "'")
        assert "no virtual table 'Table 9' at 'Demo Casino': played at 'Classic Wheel'" in html
