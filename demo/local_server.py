"""The demo's local HTTP layer: a server on 127.0.0.1 that answers only its own page and its
own machine, for the routes it is given and the page's static files.

Only this machine can connect (127.0.0.1), and only this server's own page may use it: any
web page the player visits can send requests to 127.0.0.1 too. So every request, whatever its
route, must name this server in its Host header (a DNS-rebound name is refused) and, when it
carries an Origin, come from this server's own; every POST must be JSON and carry the per-run
token that only the served page holds. These checks run before any route sees the request.
A request must arrive whole within the client time-out, and at most `max_connections` are
served at once.

A route is a method, a path, a function from Request to Answer (a JSON value for
"application/json"), and whether the page's token is required.
"""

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

MAX_FORM_BYTES = 64 * 1024
# A browser opens up to 6 connections to one server, and the page loads more files than that
# at once (its own script and style, the host's scripts and styles): fewer slots would leave
# the page waiting on itself.
MIN_CONNECTIONS = 6
# What a client can do to its own connection: said in one line, never a server fault.
GONE = (BrokenPipeError, ConnectionResetError, ConnectionAbortedError)
MAX_JSON_DEPTH = 32         # a form is one flat object; 3.13's parser no longer stops at ~1000
TOKEN_HEADER = "X-Rotanda-Token"
TOKEN_META = "rotanda-host-token"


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


def _handler(route_list, folder, client_timeout):
    table = {(r.method, r.path): r for r in route_list}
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

        def version_string(self):
            return self.server_version          # not the interpreter's version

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
            # No other site may embed what this server answers (the chart, the scripts).
            self.send_header("Cross-Origin-Resource-Policy", "same-origin")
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
                self._answer(method)
            except GONE:
                # The page went on (a reload, a superseded request): nothing to answer to.
                self.close_connection = True
                gone(f"{method} {self.path.partition('?')[0]}")

        def _answer(self, method):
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
            except GONE:
                raise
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
            if self.headers.get_all("Transfer-Encoding") is not None:   # an empty one too
                raise Refused(400, "the body needs a Content-Length, not a Transfer-Encoding")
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
            try:
                data = self.rfile.read(length)
            except TimeoutError:
                raise Refused(400, f"the body did not arrive whole in time ({length} bytes "
                                   "announced)") from None
            if len(data) < length:
                raise Refused(400, f"the body ended after {len(data)} of the {length} bytes "
                                   "announced")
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


def gone(what):
    print(f"Server: the client of {what} went away", file=sys.stderr, flush=True)


_BUSY_BODY = json.dumps({"error": "the server is busy with other requests; try again in a "
                                  "moment"}).encode()
BUSY = (b"HTTP/1.0 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        b"Content-Length: " + str(len(_BUSY_BODY)).encode() + b"\r\nConnection: close\r\n\r\n"
        + _BUSY_BODY)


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
                request.send(BUSY)
            except OSError:
                pass
            self.shutdown_request(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.slots.release()
            raise

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, GONE + (TimeoutError,)):
            gone("a request")
        else:
            super().handle_error(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()


_IN_USE = {getattr(errno, name) for name in ("EADDRINUSE", "WSAEADDRINUSE") if hasattr(errno, name)}


def open_server(args, route_list, folder):
    """The server of `route_list` and the page's files in `folder`, bound to args.port;
    SystemExit with one line and status 2 when the port cannot be had."""
    handler = _handler(route_list, folder, args.client_timeout)
    try:
        return LocalServer(("127.0.0.1", args.port), handler, args.max_connections)
    except OSError as error:
        reason = error.strerror or str(error)
        print(f"demo.py: error: cannot serve on 127.0.0.1:{args.port}: {reason}"
              + ("; another program uses it: pick another --port (0: any free one)"
                 if error.errno in _IN_USE else ""),
              file=sys.stderr)
        raise SystemExit(2) from None


def token_meta(token):
    """The page's head element that holds the token. It is in the page (a same-origin
    document no other site can read), not in a script: any site may run a script of ours
    with <script src> and read what it holds."""
    return f'<meta name="{TOKEN_META}" content="{html.escape(token)}">\n'
