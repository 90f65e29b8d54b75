"""demo.py --serve: the installed host page on 127.0.0.1. A form submitted there is saved into
form_data.txt as the host saves it, Orvane plays it at the virtual table, and the browser is
taken to a result page with the chart.

The page's own script only previews the form; when this host serves the page it adds one
script of its own (/__host__/bridge.js) that posts the submitted form to /__host__/form, as a
real host's page hands it to its Python side. Only this machine can connect (127.0.0.1).
"""

import html
import http.server
import json
import os
import sys
import threading
import time

import demo
import virtual_table

MAX_FORM_BYTES = 64 * 1024
PREFIX = "/__host__/"

BRIDGE_JS = r"""// Added by the stand-in host when it serves the page: it saves the submitted form.
(function () {
    var form = document.getElementById('play_form');
    var preview = document.getElementById('form_preview');
    if (!form) return;
    function say(text) { if (preview) preview.textContent = text; }
    function poll() {
        fetch('/__host__/status').then(function (r) { return r.json(); }).then(function (s) {
            if (s.state === 'done' || s.state === 'failed') {
                window.location.href = '/__host__/result';
                return;
            }
            say(s.state === 'playing' ? 'Playing: spin ' + s.spins + ', balance ' + s.balance
                                      : 'Waiting for the host ...');
            setTimeout(poll, 250);
        }).catch(function () { setTimeout(poll, 1000); });
    }
    form.addEventListener('submit', function (event) {
        event.preventDefault();
        var data = typeof collectFormData === 'function' ? collectFormData(form)
                                                         : Object.fromEntries(new FormData(form));
        fetch('/__host__/form', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                 body: JSON.stringify(data)})
            .then(function (r) {
                return r.json().then(function (body) {
                    if (!r.ok) throw new Error(body.error || ('HTTP ' + r.status));
                });
            })
            .then(poll)
            .catch(function (e) { say('The host did not take the form: ' + e.message); });
    });
})();
"""


class State:
    """What the server threads and the playing thread share, under one lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.arrived = threading.Event()
        self.phase = "waiting"        # waiting | playing | done | failed
        self.form = None
        self.form_text = None
        self.table = None
        self.result = None            # dict for the result page
        self.plays = 0

    def status(self):
        with self.lock:
            table = self.table
            status = {"state": self.phase, "plays": self.plays}
        if table is not None:
            status["spins"] = len(table.spins)
            status["balance"] = virtual_table.show(table.balance)
        return status


def _handler(state, folder):
    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = "RotandaStandIn/1"

        def log_message(self, fmt, *args):
            pass

        def _send(self, code, body, kind):
            data = body if isinstance(body, bytes) else body.encode("utf-8")
            self.send_response(code)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(data)

        def _json(self, code, value):
            self._send(code, json.dumps(value), "application/json")

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path in ("/", "/index.html"):
                return self._page()
            if path == PREFIX + "bridge.js":
                return self._send(200, BRIDGE_JS, "text/javascript; charset=utf-8")
            if path == PREFIX + "status":
                return self._json(200, state.status())
            if path == PREFIX + "result":
                return self._send(200, result_page(state), "text/html; charset=utf-8")
            if path == PREFIX + "chart.png":
                return self._chart()
            return self._static(path)

        def _page(self):
            with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
                text = f.read()
            tag = f'<script src="{PREFIX}bridge.js"></script>\n'
            at = text.rfind("</body>")
            text = text[:at] + tag + text[at:] if at >= 0 else text + tag
            self._send(200, text, "text/html; charset=utf-8")

        def _static(self, path):
            name = path.lstrip("/")
            kinds = {".css": "text/css", ".js": "text/javascript", ".html": "text/html"}
            ext = os.path.splitext(name)[1]
            # Only the page's own files, by their plain names: nothing above or beside it.
            if not name or "/" in name or "\\" in name or name.startswith(".") or ext not in kinds:
                return self._send(404, "not found", "text/plain")
            full = os.path.join(folder, name)
            if not os.path.isfile(full):
                return self._send(404, "not found", "text/plain")
            with open(full, "rb") as f:
                self._send(200, f.read(), kinds[ext] + "; charset=utf-8")

        def _chart(self):
            with state.lock:
                chart = state.result and state.result.get("chart")
            if not chart or not os.path.isfile(chart):
                return self._send(404, "no chart yet", "text/plain")
            with open(chart, "rb") as f:
                self._send(200, f.read(), "image/png")

        def do_POST(self):
            if self.path != PREFIX + "form":
                return self._json(404, {"error": "not found"})
            try:
                length = int(self.headers.get("Content-Length", ""))
            except ValueError:
                return self._json(411, {"error": "the form needs a Content-Length"})
            if not 0 < length <= MAX_FORM_BYTES:
                return self._json(413, {"error": f"a form of {length} bytes (at most {MAX_FORM_BYTES})"})
            try:
                form = json.loads(self.rfile.read(length).decode("utf-8"))
            except (UnicodeDecodeError, json.JSONDecodeError) as error:
                return self._json(400, {"error": f"the form is not JSON: {error}"})
            if not isinstance(form, dict):
                return self._json(400, {"error": "the form must be a JSON object"})
            with state.lock:
                if state.phase == "playing" or state.arrived.is_set():
                    return self._json(409, {"error": "a play is running; wait for its result"})
                # Saved as the host saves it; the strategy reads and empties this file.
                path = demo.save_form(form)
                with open(path, encoding="ascii") as f:
                    state.form_text = f.read()
                state.form = form
                state.phase = "playing"
                state.table = None
                state.arrived.set()
            self._json(202, {"ok": True, "saved": path})

    return Handler


def _field(form, name, default):
    value = form.get(name, default)
    return value if isinstance(value, str) else str(value)


def play_form(args, state):
    """Plays the form that arrived: the table and the amounts as the player typed them."""
    form = state.form
    notes = []
    spec = args.spec
    casino, name = _field(form, "casino", spec.casino).strip(), _field(form, "table", spec.name).strip()
    try:
        spec = virtual_table.find_table(name, casino)
    except LookupError:
        notes.append(f"no virtual table {name!r} at {casino!r}: played at {spec.name!r} ({spec.casino})")
    currency = _field(form, "currency", args.currency)
    problems = []
    if currency not in spec.chips:
        problems.append(f"{spec.name!r} has no chips in {currency!r} (it plays {', '.join(spec.currencies)})")
    amounts = {}
    for key, label, default in (("initial_balance", "Balance", args.balance), ("goal", "Goal", args.goal),
                                ("max_loss", "Loss limit", args.loss_limit)):
        try:
            amounts[key] = demo.amount(_field(form, key, str(default)))
        except Exception as error:  # argparse's message is the clearest one we have
            problems.append(f"{label}: {error}")
    if not problems:
        problem = demo.settings_problem(spec, currency, args.base_unit, amounts["initial_balance"],
                                        amounts["max_loss"], _field(form, "orvane_progression", ""))
        if problem:
            problems.append(problem.replace("argument --", ""))
    if problems:
        return {"ok": False, "problems": problems, "notes": notes}

    print(f"Form received:  saved to {demo.user_data.form_file()}; playing at {spec.name} ({spec.casino})")
    progress = demo.Progress(sys.stdout, currency)

    def watch(table, spin):
        with state.lock:
            state.table = table
        progress.spin(table, spin)

    result = demo.play(spec, currency, args.base_unit, amounts["initial_balance"], amounts["goal"],
                       amounts["max_loss"], args.email, wheel_seed=args.seed, realtime=args.realtime,
                       table_break=args.table_break, progress=_Progress(watch, progress))
    lines = demo.summary_lines(result, currency)
    print("\n".join(lines))
    summary = result.table.summary()
    return {"ok": result.error is None, "problems": [result.error] if result.error else [],
            "notes": notes, "lines": lines, "chart": result.chart,
            "outcome": result.record[7] if result.record else None,
            "numbers": summary["numbers"], "incidents": len(summary["incidents"])}


class _Progress:
    def __init__(self, watch, progress):
        self.watch, self.progress = watch, progress

    def spin(self, table, spin):
        self.watch(table, spin)

    def end(self):
        self.progress.end()


def result_page(state):
    with state.lock:
        phase, result, form_text = state.phase, state.result, state.form_text
    esc = html.escape
    parts = ["<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>Orvane result</title>",
             "<link rel='icon' href='data:,'><link rel='stylesheet' href='/styles.css'></head><body>",
             "<div class='app'><main class='content'><section class='panel'>"]
    if result is None:
        parts.append(f"<h2>No result yet</h2><p id='phase'>{esc(phase)}</p>")
    else:
        title = "Result" if result["ok"] else "The form was not played"
        parts.append(f"<h2>{title}</h2>")
        if result.get("outcome"):
            parts.append(f"<p>Outcome: <strong id='outcome'>{esc(result['outcome'])}</strong></p>")
        for note in result.get("notes", []):
            parts.append(f"<p class='note'>{esc(note)}</p>")
        for problem in result.get("problems", []):
            parts.append(f"<p class='problem'>{esc(problem)}</p>")
        if "numbers" in result:
            parts.append("<p>Numbers on the felt: <span id='numbers_played'>"
                         f"{esc(','.join(str(n) for n in result['numbers']))}</span></p>")
            parts.append(f"<p>Table check mismatches: <span id='incidents'>{result['incidents']}</span></p>")
        if result.get("lines"):
            parts.append(f"<pre id='summary'>{esc(chr(10).join(result['lines']))}</pre>")
        if result.get("chart"):
            parts.append(f"<img id='chart' alt='balance per spin' src='{PREFIX}chart.png?{state.plays}'>")
    if form_text is not None:
        parts.append(f"<h2>Saved form</h2><pre id='saved_form'>{esc(form_text)}</pre>")
    parts.append("<p><a href='/'>Back to the table form</a></p></section></main></div></body></html>")
    return "".join(parts)


def run(args, page):
    if not page.installed:
        print(f"Cannot serve the page: {page.note}")
        return 1
    state = State()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), _handler(state, page.folder))
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
    thread.start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    print(f"Serving the page at {url} (Ctrl+C stops; at most {args.serve_timeout:g} s)", flush=True)
    deadline = time.monotonic() + args.serve_timeout
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                print("Serving time is over.")
                break
            if not state.arrived.wait(timeout=min(left, 1.0)):
                continue
            try:
                result = play_form(args, state)
            except Exception as error:
                result = {"ok": False, "problems": [f"the play failed: {type(error).__name__}: {error}"]}
                print(f"Play failed: {type(error).__name__}: {error}")
            with state.lock:
                state.result = result
                state.phase = "done" if result["ok"] else "failed"
                state.plays += 1
                state.arrived.clear()
            print(f"Result page:    {url}__host__/result", flush=True)
    except KeyboardInterrupt:
        print("\nStopped.")
    finally:
        server.shutdown()
        server.server_close()
        thread.join(timeout=5)
    return 0
