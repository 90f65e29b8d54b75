"""The demo's local server (demo.py --serve): the installed host page on 127.0.0.1. A form
submitted there is saved into form_data.txt as the host saves it, Orvane plays it at the
virtual table, and the browser is taken to a result page with the chart.

The page's own script only previews the form; when this host serves the page it adds one
script of its own (/__host__/bridge.js) that posts the submitted form to /__host__/form, as a
real host's page hands it to its Python side.

Only this machine can connect (127.0.0.1), and only this server's own page may use it: any
web page the player visits can send requests to 127.0.0.1 too. So every request, whatever its
route, must name this server in its Host header (a DNS-rebound name is refused) and, when it
carries an Origin, come from this server's own; every POST must be JSON and carry the per-run
token that only the served page holds. These checks run before any route sees the request.

A route is one entry in `routes()`: a method, a path, a function from Request to Answer (a
JSON value for "application/json"), and whether the page's token is required. A script of
the host's own is one entry in SCRIPTS: it is served under PREFIX and added to the page; it
talks to the host through `window.rotandaHost.fetch`, which sends the token.
"""

import argparse
import dataclasses
import errno
import hmac
import html
import http.server
import io
import json
import os
import secrets
import sys
import threading
import time
import urllib.parse

import core
import odds_settings
import odds_worker
import result_page as result_html
import virtual_table

MAX_FORM_BYTES = 64 * 1024
MAX_JSON_DEPTH = 32         # a form is one flat object; 3.13's parser no longer stops at ~1000
PREFIX = "/__host__/"
TOKEN_HEADER = "X-Rotanda-Token"
TOKEN_META = "rotanda-host-token"
CLIENT_TIMEOUT = 10.0       # seconds a connection may stay silent
ODDS_SECONDS = 3.0          # what the odds of one setting may take before they are given up
ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_assets")
MAX_CONNECTIONS = 16        # connections served at once; more are turned away

# The token is in the page (a same-origin document no other site can read), not in this
# script: any site may run a script of ours with <script src> and read what it holds.
# window.rotandaHost is what every script of this host uses to talk to it.
BRIDGE_JS = r"""// Added by the stand-in host when it serves the page: it saves the submitted form.
(function () {
    var meta = document.querySelector('meta[name="%(meta)s"]');
    var token = meta ? meta.content : '';
    window.rotandaHost = {
        fetch: function (path, options) {
            options = Object.assign({}, options || {});
            options.headers = Object.assign({'%(header)s': token}, options.headers || {});
            return fetch(path, options);
        },
        postJSON: function (path, value) {
            return this.fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                     body: JSON.stringify(value)});
        }
    };
    var form = document.getElementById('play_form');
    var preview = document.getElementById('form_preview');
    if (!form) return;
    function say(text) { if (preview) preview.textContent = text; }
    function poll() {
        window.rotandaHost.fetch('/__host__/status').then(function (r) { return r.json(); }).then(function (s) {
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
        // The base unit is the host's choice (the odds panel offers the table's), not a field.
        var unit = window.rotandaHost.baseUnit ? window.rotandaHost.baseUnit() : '';
        window.rotandaHost.postJSON('/__host__/form' + (unit ? '?base_unit=' + encodeURIComponent(unit) : ''), data)
            .then(function (r) {
                return r.json().then(function (body) {
                    if (!r.ok) throw new Error(body.error || ('HTTP ' + r.status));
                });
            })
            .then(poll)
            .catch(function (e) { say('The host did not take the form: ' + e.message); });
    });
})();
""" % {"meta": TOKEN_META, "header": TOKEN_HEADER}



def _asset(name):
    with open(os.path.join(ASSETS, name), encoding="utf-8") as f:
        return f.read()


# The host's own scripts, served under PREFIX and added to the page in this order.
SCRIPTS = {"bridge.js": BRIDGE_JS, "odds_chart.js": _asset("odds_chart.js"),
           "odds_panel.js": _asset("odds_panel.js")}
STYLES = {"odds.css": _asset("odds.css")}


class State:
    """What the server threads and the playing thread share, under one lock."""

    def __init__(self, spec=None, base_unit=1, worker=None):
        self.spec, self.base_unit = spec, base_unit   # the command line's table and base unit
        self.worker = worker or odds_worker.OddsWorker(ODDS_SECONDS)
        self.play_base_unit = base_unit               # the one the submitted form chose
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


class Refused(Exception):
    """An answer other than the route's own: status code and message."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code, self.message = code, message


@dataclasses.dataclass
class Answer:
    code: int
    body: object                  # bytes, str, or for "application/json" a JSON value
    kind: str = "application/json"


@dataclasses.dataclass
class Request:
    method: str
    path: str
    query: dict                   # name -> last value given (an empty one too)
    handler: object               # the BaseHTTPRequestHandler, for the body

    def json_body(self, limit=MAX_FORM_BYTES):
        """The body, parsed as JSON; Refused (400, 411, 413) for what is not."""
        return self.handler.read_json(limit)


@dataclasses.dataclass
class Route:
    method: str
    path: str
    answer: object                # Request -> Answer
    token: bool = False           # the page's token is required (always for a POST)


def routes(state, folder):
    """Every route this server answers, besides the page's static files."""

    def page(request):
        with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
            return Answer(200, served_page(f.read(), request.handler.server.token),
                          "text/html; charset=utf-8")

    def chart(request):
        with state.lock:
            path = state.result and state.result.get("chart")
        if not path or not os.path.isfile(path):
            return Answer(404, "no chart yet", "text/plain")
        with open(path, "rb") as f:
            return Answer(200, f.read(), "image/png")

    def form(request):
        form = request.json_body()
        if not isinstance(form, dict):
            raise Refused(400, "the form must be a JSON object")
        unit = request.query.get("base_unit", "")
        try:
            unit = core.amount(unit) if unit.strip() else state.base_unit
        except argparse.ArgumentTypeError as error:
            raise Refused(400, f"base unit: {error}") from None
        with state.lock:
            if state.phase == "playing" or state.arrived.is_set():
                raise Refused(409, "a play is running; wait for its result")
            # Saved as the host saves it; the strategy reads and empties this file.
            path = core.save_form(form)
            with open(path, encoding="ascii") as f:
                state.form_text = f.read()
            state.form = form
            state.play_base_unit = unit
            state.phase = "playing"
            state.table = None
            state.arrived.set()
        return Answer(202, {"ok": True, "saved": path})

    def odds(request):
        """The exact odds of the session a form sets up: SessionOdds's fields, and the
        settings as they were read under "settings"."""
        try:
            session = odds_settings.read_query(request.query, state.spec)
        except odds_settings.SettingsProblem as problem:
            raise Refused(400, str(problem)) from None
        try:
            odds = state.worker.compute(session.odds_kwargs())
        except odds_worker.OddsUnavailable as why:
            raise Refused(why.code, why.message) from None
        return Answer(200, {**odds, "settings": session.table_facts()})

    def tables(request):
        """The virtual tables and the command line's choice: what the odds panel offers."""
        return Answer(200, {
            "default": {"casino": state.spec.casino, "table": state.spec.name,
                        "base_unit": state.base_unit},
            "tables": [{"casino": t.casino, "name": t.name, "currencies": list(t.currencies),
                        "base_units": {c: list(u) for c, u in t.base_units.items()},
                        "straight_up_limits": {c: lim[0] for c, lim in t.limits.items()}}
                       for t in virtual_table.TABLES]})

    return [
        Route("GET", "/", page),
        Route("GET", "/index.html", page),
        *(Route("GET", PREFIX + name, lambda r, text=text: Answer(200, text, "text/javascript; charset=utf-8"))
          for name, text in SCRIPTS.items()),
        *(Route("GET", PREFIX + name, lambda r, text=text: Answer(200, text, "text/css; charset=utf-8"))
          for name, text in STYLES.items()),
        # Costly to answer: only for our own page (its token), never for any page's <img>.
        Route("GET", PREFIX + "odds", odds, token=True),
        Route("GET", PREFIX + "tables", tables),
        Route("GET", PREFIX + "status", lambda r: Answer(200, state.status())),
        Route("GET", PREFIX + "result", lambda r: Answer(200, result_page(state), "text/html; charset=utf-8")),
        Route("GET", PREFIX + "chart.png", chart),
        Route("POST", PREFIX + "form", form, token=True),
    ]


def served_page(text, token):
    """Our page with the host's token in its head and the host's scripts at its end."""
    meta = (f'<meta name="{TOKEN_META}" content="{html.escape(token)}">\n'
            + "".join(f'<link rel="stylesheet" href="{PREFIX}{name}">\n' for name in STYLES))
    at = text.find("</head>")
    text = text[:at] + meta + text[at:] if at >= 0 else meta + text
    tag = "".join(f'<script src="{PREFIX}{name}"></script>\n' for name in SCRIPTS)
    at = text.rfind("</body>")
    return text[:at] + tag + text[at:] if at >= 0 else text + tag


STATIC_KINDS = {".css": "text/css", ".js": "text/javascript", ".html": "text/html"}


def static_file(folder, path):
    name = path.lstrip("/")
    ext = os.path.splitext(name)[1]
    # Only the page's own files, by their plain names: nothing above or beside it.
    if not name or "/" in name or "\\" in name or name.startswith(".") or ext not in STATIC_KINDS:
        return None
    full = os.path.join(folder, name)
    if not os.path.isfile(full):
        return None
    with open(full, "rb") as f:
        return Answer(200, f.read(), STATIC_KINDS[ext] + "; charset=utf-8")


def _handler(state, folder, client_timeout):
    table = {(r.method, r.path): r for r in routes(state, folder)}
    paths = {r.path for r in table.values()}

    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = "RotandaStandIn/1"
        timeout = client_timeout      # a slow client loses its connection, not a thread

        def setup(self):
            super().setup()
            # The whole request, not each read, within the time: a client that sends a byte
            # now and then would otherwise hold its connection for ever.
            self.rfile = io.BufferedReader(_DeadlineReader(self.connection,
                                                           time.monotonic() + client_timeout))

        def log_message(self, fmt, *args):
            pass

        def _send(self, answer):
            self.connection.settimeout(client_timeout)
            body = answer.body
            if answer.kind == "application/json" and not isinstance(body, (bytes, str)):
                body = json.dumps(body)
            data = body if isinstance(body, bytes) else body.encode("utf-8")
            self.send_response(answer.code)
            self.send_header("Content-Type", answer.kind)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            self.send_header("X-Content-Type-Options", "nosniff")
            self.send_header("X-Frame-Options", "DENY")
            self.send_header("Content-Security-Policy", "frame-ancestors 'none'")
            self.send_header("Referrer-Policy", "no-referrer")
            if self.close_connection:
                self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        def do_GET(self):
            self._dispatch("GET")

        def do_HEAD(self):
            self._dispatch("GET")

        def do_POST(self):
            self._dispatch("POST")

        def do_PUT(self):
            self._dispatch("PUT")

        def do_DELETE(self):
            self._dispatch("DELETE")

        def _dispatch(self, method):
            try:
                self._check_caller(method)
                path, _, query = self.path.partition("?")
                route = table.get((method, path))
                if route is None:
                    answer = static_file(folder, path) if method == "GET" else None
                    if answer is not None:
                        return self._send(answer)
                    if path in paths:
                        raise Refused(405, f"{method} is not answered at {path}")
                    raise Refused(404, "not found")
                if route.token or method != "GET":
                    self._check_token()
                request = Request(method, path, dict(urllib.parse.parse_qsl(query, keep_blank_values=True)), self)
                self._send(route.answer(request))
            except Refused as refusal:
                # A refused request's body is never read: the connection cannot be reused.
                self.close_connection = True
                self._send(Answer(refusal.code, {"error": refusal.message}))
            except Exception as error:  # a fault of ours: answered, and said on the console
                print(f"Server fault at {method} {self.path.partition('?')[0]}: "
                      f"{type(error).__name__}: {error}", file=sys.stderr, flush=True)
                self.close_connection = True
                self._send(Answer(500, {"error": "the stand-in host failed on this request"}))

        def _check_caller(self, method):
            """Host and Origin name this server, before anything else is looked at."""
            port = self.server.server_address[1]
            own = {f"127.0.0.1:{port}", f"localhost:{port}"}
            hosts = self.headers.get_all("Host") or []
            if len(hosts) != 1 or hosts[0].strip().lower() not in own:
                raise Refused(421, "this server answers only as 127.0.0.1 or localhost on its port")
            origin = self.headers.get_all("Origin")
            if origin is not None and (len(origin) != 1 or origin[0].strip().lower() not in
                                       {f"http://{name}" for name in own}):
                raise Refused(403, "requests from other sites are refused")
            if len(self.headers.get_all("Content-Length") or []) > 1:
                raise Refused(400, "more than one Content-Length")
            if self.headers.get("Transfer-Encoding"):
                raise Refused(411, "the body needs a Content-Length, not a Transfer-Encoding")
            if method not in ("GET", "HEAD"):
                kind = self.headers.get("Content-Type", "").split(";", 1)[0].strip().lower()
                if kind != "application/json":
                    raise Refused(415, "the body must be sent as application/json")

        def _check_token(self):
            given = self.headers.get(TOKEN_HEADER, "")
            if not hmac.compare_digest(given.encode("utf-8", "replace"),
                                       self.server.token.encode("ascii")):
                raise Refused(403, "the page's token is missing or wrong; reload the page")

        def read_json(self, limit):
            try:
                length = int(self.headers.get("Content-Length", ""))
            except ValueError:
                raise Refused(411, "the body needs a Content-Length") from None
            if not 0 < length <= limit:
                raise Refused(413, f"a body of {length} bytes (at most {limit})")
            data = self.rfile.read(length)
            try:
                value = json.loads(data.decode("utf-8"))
            except RecursionError:
                raise Refused(400, "the JSON is nested too deeply") from None
            except (UnicodeDecodeError, ValueError) as error:
                raise Refused(400, f"the form is not JSON: {error}") from None
            if json_depth(value) > MAX_JSON_DEPTH:
                raise Refused(400, "the JSON is nested too deeply")
            return value

    return Handler


def json_depth(value):
    """How deeply lists and objects nest in a parsed JSON value (a scalar is 0), without
    recursion."""
    deepest, stack = 0, [(value, 1)]
    while stack:
        item, depth = stack.pop()
        if isinstance(item, (dict, list)):
            deepest = max(deepest, depth)
            children = item.values() if isinstance(item, dict) else item
            stack.extend((child, depth + 1) for child in children)
    return deepest


class _DeadlineReader(io.RawIOBase):
    """Reads from a socket until a deadline; after it, every read is a TimeoutError."""

    def __init__(self, sock, deadline):
        self.sock, self.deadline = sock, deadline

    def readable(self):
        return True

    def readinto(self, buffer):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the request did not arrive in time")
        self.sock.settimeout(left)
        return self.sock.recv_into(buffer)


class LocalServer(http.server.ThreadingHTTPServer):
    """A thread per connection, for at most `max_connections` at once: one more is told 503
    and closed at once rather than left to hold a thread."""

    daemon_threads = True

    def __init__(self, address, handler, max_connections):
        self.slots = threading.BoundedSemaphore(max_connections)
        self.token = secrets.token_urlsafe(32)
        super().__init__(address, handler)

    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            try:
                request.setblocking(False)
                request.send(b"HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
            except OSError:
                pass
            self.shutdown_request(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.slots.release()
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()


_IN_USE = {getattr(errno, name) for name in ("EADDRINUSE", "WSAEADDRINUSE") if hasattr(errno, name)}


def open_server(args, state, folder):
    """The server, bound; SystemExit with one line and status 2 when the port cannot be had."""
    handler = _handler(state, folder, args.client_timeout)
    try:
        return LocalServer(("127.0.0.1", args.port), handler, args.max_connections)
    except OSError as error:
        reason = error.strerror or str(error)
        print(f"demo.py: error: cannot serve on 127.0.0.1:{args.port}: {reason}"
              + ("; another program uses it: pick another --port (0: any free one)"
                 if error.errno in _IN_USE else ""),
              file=sys.stderr)
        raise SystemExit(2) from None


def _field(form, name, default):
    value = form.get(name, default)
    return value if isinstance(value, str) else str(value)


def play_form(args, state):
    """Plays the form that arrived: the table and the amounts as the player typed them."""
    form = state.form
    unit = state.play_base_unit
    spec, note = odds_settings.find_spec(_field(form, "casino", args.spec.casino),
                                         _field(form, "table", args.spec.name), args.spec)
    notes = [note] if note else []
    currency = _field(form, "currency", args.currency)
    problems = []
    if currency not in spec.chips:
        problems.append(f"{spec.name!r} has no chips in {currency!r} (it plays {', '.join(spec.currencies)})")
    amounts = {}
    for key, label, default in (("initial_balance", "Balance", args.balance), ("goal", "Goal", args.goal),
                                ("max_loss", "Loss limit", args.loss_limit)):
        try:
            amounts[key] = core.amount(_field(form, key, str(default)))
        except argparse.ArgumentTypeError as error:  # the clearest message we have
            problems.append(f"{label}: {error}")
    if not problems:
        try:
            problem = core.settings_problem(spec, currency, unit, amounts["initial_balance"],
                                            amounts["max_loss"], _field(form, "orvane_progression", ""))
        except (ValueError, OverflowError):
            # Live play would stop at the first stake: said here, before anything is played.
            problem = ("Progression: every multiplier must be a finite number (like 1, 2 or 2.5), "
                       f"not {_field(form, 'orvane_progression', '')!r}")
        if problem:
            problems.append(problem.replace("argument --", ""))
    if problems:
        return {"ok": False, "problems": problems, "notes": notes}

    print(f"Form received:  saved to {core.user_data.form_file()}; playing at {spec.name} ({spec.casino})")
    progress = core.Progress(sys.stdout, currency)

    def watch(table, spin):
        with state.lock:
            state.table = table
        progress.spin(table, spin)

    result = core.play(spec, currency, unit, amounts["initial_balance"], amounts["goal"],
                       amounts["max_loss"], args.email, wheel_seed=args.seed, realtime=args.realtime,
                       table_break=args.table_break, progress=_Progress(watch, progress))
    lines = core.summary_lines(result, currency)
    print("\n".join(lines))
    summary = result.table.summary()
    answer = {"ok": result.error is None, "problems": [result.error] if result.error else [],
              "notes": notes, "lines": lines, "rows": page_rows(result, currency, args.email),
              "chart": result.chart, "outcome": result.record[7] if result.record else None,
              "numbers": summary["numbers"], "incidents": len(summary["incidents"])}
    if result.record:
        try:
            _, answer["landing"] = odds_settings.landing_of_play(
                state.worker, form, spec, currency, unit, amounts["initial_balance"],
                amounts["goal"], amounts["max_loss"], result.record[6])
        except (odds_settings.SettingsProblem, odds_worker.OddsUnavailable) as why:
            answer["odds_problem"] = f"The exact odds of this session are not available: {why}"
    return answer


def page_rows(result, currency, to_addr):
    """The summary rows a player can use: the files of this machine by what they hold."""
    rows = []
    for key, label, text, details in core.summary_rows(result, currency):
        if key == "chart":
            continue                      # shown as the picture itself
        if key == "record":
            text = f"play {core.Rotanda.session.play_id}, kept with your results"
        elif key == "message":
            delivery = core.Rotanda.session.delivery
            text = f"a report of this play to {to_addr}" + (
                " (by mail)" if delivery.transport == "smtp" else " (kept in the report outbox)")
        rows.append((key, label, text, details))
    return rows


class _Progress:
    def __init__(self, watch, progress):
        self.watch, self.progress = watch, progress

    def spin(self, table, spin):
        self.watch(table, spin)

    def end(self):
        self.progress.end()


def result_page(state):
    with state.lock:
        phase, result, form_text, plays = state.phase, state.result, state.form_text, state.plays
    form = json.loads(form_text) if form_text is not None else None
    return result_html.page(phase, result, form if isinstance(form, dict) else None, plays)


def run(args):
    """Serves the installed page until the time is up or Ctrl+C, playing each form that
    arrives; the exit status."""
    state = State(args.spec, args.base_unit, odds_worker.OddsWorker(args.odds_time_limit))
    # Bound before anything is installed: a port in use stops the demo at once.
    server = open_server(args, state, args.page_dir)
    try:
        page = core.installed_page(args.page_dir)
    except BaseException:
        server.server_close()
        raise
    if not page.installed:
        server.server_close()
        print(f"Cannot serve the page: {page.note}")
        return 1
    state.worker.start()
    try:
        return serve(args, server, state)
    finally:
        state.worker.close()


def serve(args, server, state):
    """Serves until the time is up or Ctrl+C, playing each form that arrives."""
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
