"""demo.py --serve against what any web page the player visits, or a client that never finishes,
can send to 127.0.0.1: foreign Host and Origin headers, bodies no page of ours sends, a missing
or wrong token, half-sent requests, too many connections, bodies that break the parser, and a
port already taken. Raw sockets, so that every header is exactly the one the case names."""

import json
import socket
import subprocess
import sys
import time

import pytest

from support.demo import DEMO, demo_env, FORM, serving
from support.serve_client import TOKEN_HEADER, exchange, port_of, request
from support.serve_client import own_headers as own

ODDS_QUERY = ("casino=Demo+Casino&table=Virtual+Table+1&currency=EUR&base_unit=1&initial_balance=500"
              "&goal=100&max_loss=400&numbers=1,2,3&progression=")


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    with serving(tmp_path_factory.mktemp("guard")) as s:
        yield s


FOREIGN_HOST = {"Host": "evil.example"}
BODY = json.dumps(FORM).encode()


@pytest.mark.parametrize("case, change, status", [
    # What a foreign page can send without a preflight: plain text, its own Origin and, after
    # rebinding its name to 127.0.0.1, its own Host.
    ("cross-site simple POST", {"Content-Type": "text/plain", "Origin": "http://evil.example",
                                **FOREIGN_HOST}, 421),
    ("foreign Host", FOREIGN_HOST, 421),
    ("our port under another name", {"Host": "evil.example:{port}"}, 421),
    ("another port", {"Host": "127.0.0.1:1"}, 421),
    ("foreign Origin", {"Origin": "http://evil.example"}, 403),
    ("Origin of another port", {"Origin": "http://127.0.0.1:1"}, 403),
    ("opaque Origin", {"Origin": "null"}, 403),
    ("plain text body", {"Content-Type": "text/plain"}, 415),
    ("form body", {"Content-Type": "application/x-www-form-urlencoded"}, 415),
    ("no token", {TOKEN_HEADER: None}, 403),
    ("wrong token", {TOKEN_HEADER: "guess"}, 403),
    ("token of the right length", {TOKEN_HEADER: "x" * 43}, 403),
])
def test_a_form_from_anywhere_but_our_page_is_refused_and_nothing_plays(served, case, change, status):
    port = port_of(served)
    headers = own(served)
    for name, value in change.items():
        if value is None:
            headers.pop(name)
        else:
            headers[name] = value.format(port=port)
    code, _, body = request(port, "POST", "/__host__/form", headers, BODY)
    assert code == status, case
    assert "error" in json.loads(body)
    assert json.loads(served.get("/__host__/status")[2])["state"] == "waiting"
    assert not (served.folder / "form_data.txt").exists()


@pytest.mark.parametrize("path", ["/", "/index.html", "/styles.css", "/__host__/status",
                                  "/__host__/result", "/__host__/chart.png", "/__host__/bridge.js",
                                  "/__host__/odds_panel.js", "/__host__/odds_chart.js",
                                  "/__host__/odds.css", "/__host__/tables",
                                  "/__host__/odds?" + ODDS_QUERY])
@pytest.mark.parametrize("host", ["evil.example", "evil.example:{port}", "127.0.0.1", None])
def test_every_get_is_answered_only_under_our_own_name(served, path, host):
    port = port_of(served)
    headers = {} if host is None else {"Host": host.format(port=port)}
    code, _, body = request(port, "GET", path, headers)
    assert code == 421
    assert b"Roulette" not in body and b"state" not in body


@pytest.mark.parametrize("name", ["127.0.0.1", "localhost", "LOCALHOST"])
def test_our_own_names_are_answered(served, name):
    port = port_of(served)
    code, headers, body = request(port, "GET", "/", {"Host": f"{name}:{port}"})
    assert code == 200 and b'<option value="Orvane">' in body
    assert headers["x-frame-options"] == "DENY" and headers["x-content-type-options"] == "nosniff"


def test_a_get_sent_by_another_site_is_refused(served):
    port = port_of(served)
    code, _, _ = request(port, "GET", "/__host__/status",
                         {"Host": f"127.0.0.1:{port}", "Origin": "http://evil.example"})
    assert code == 403


def test_the_token_is_in_the_page_only_and_changes_with_every_run(served, tmp_path):
    token = served.token
    assert len(token) >= 32
    # A script any site can include must not carry it.
    assert token.encode() not in served.get("/__host__/bridge.js")[2]
    with serving(tmp_path) as other:
        assert other.token != token


def test_a_refused_post_is_answered_before_its_body_arrives(served):
    # The body is announced but never sent: an answer that waited for it would not come.
    port = port_of(served)
    head = "\r\n".join(["POST /__host__/form HTTP/1.1", f"Host: 127.0.0.1:{port}",
                        "Origin: http://evil.example", "Content-Type: application/json",
                        "Content-Length: 5000"])
    started = time.monotonic()
    code, _, _ = exchange(port, head, timeout=5)
    assert code == 403 and time.monotonic() - started < 5


@pytest.mark.parametrize("body, extra, status", [
    (b"[" * 20000, {}, 400),
    (b'{"a": ' * 5000 + b"1" + b"}" * 5000, {}, 400),
    (b"{}", {"Content-Length": "2"}, 400),          # a second Content-Length
    (b"{}", {"Content-Length": "7"}, 400),
    (b"\xff\xfe", {}, 400),
    (b"1" * 5000, {}, 400),                           # a number too long to convert
])
def test_bodies_that_break_the_parser_are_answered_400(served, body, extra, status):
    port = port_of(served)
    head = [f"POST /__host__/form HTTP/1.1", *(f"{k}: {v}" for k, v in own(served).items()),
            f"Content-Length: {len(body)}", *(f"{k}: {v}" for k, v in extra.items()),
            "Connection: close"]
    code, _, answer = exchange(port, "\r\n".join(head), body)
    assert code == status and "error" in json.loads(answer)
    assert json.loads(served.get("/__host__/status")[2])["state"] == "waiting"


def test_silent_connections_are_closed_and_too_many_are_turned_away(tmp_path):
    with serving(tmp_path, "--client-timeout", "1.5", "--max-connections", "6") as s:
        port = port_of(s)
        stalled = []
        for _ in range(6):
            sock = socket.create_connection(("127.0.0.1", port), timeout=10)
            sock.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())   # half the headers
            stalled.append(sock)
        try:
            # Every slot is held: the next connection is told so at once, not queued.
            code, _, _ = request(port, "GET", "/", {"Host": f"127.0.0.1:{port}"})
            assert code == 503
            # The server gives up on each silent client: the connection ends without an answer.
            for sock in stalled:
                assert sock.recv(1024) == b""
        finally:
            for sock in stalled:
                sock.close()
        # Its slots are free again (the last one a moment after the close is seen).
        deadline = time.monotonic() + 10
        while True:
            code, _, _ = request(port, "GET", "/", {"Host": f"127.0.0.1:{port}"})
            if code == 200 or time.monotonic() > deadline:
                break
        assert code == 200


def test_a_client_that_sends_a_byte_now_and_then_is_cut_off_in_time(tmp_path):
    with serving(tmp_path, "--client-timeout", "1") as s:
        port = port_of(s)
        request_bytes = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Pad: ".encode() + b"a" * 100
        started = time.monotonic()
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            sock.settimeout(0.2)       # the pause between two bytes, well within the time-out
            closed = False
            for byte in request_bytes:
                try:
                    sock.sendall(bytes([byte]))
                    closed = sock.recv(1024) == b""
                except TimeoutError:
                    continue           # still open: the next byte
                except (BrokenPipeError, ConnectionResetError):
                    closed = True
                if closed:
                    break
        assert closed, "the server read on, byte by byte, to the end of the request"
        assert time.monotonic() - started < 5


def test_a_port_in_use_is_one_line_and_status_2(tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        proc = subprocess.run([sys.executable, DEMO, "--serve", "--port", str(port), "--no-estimates",
                               "--page-dir", str(tmp_path / "page")], capture_output=True, text=True,
                              env=demo_env(tmp_path), cwd=str(tmp_path), timeout=120)
    assert proc.returncode == 2
    assert "Traceback" not in proc.stderr
    lines = proc.stderr.strip().splitlines()
    assert len(lines) == 1 and f"127.0.0.1:{port}" in lines[0] and "--port" in lines[0]
    assert not (tmp_path / "page").exists()
