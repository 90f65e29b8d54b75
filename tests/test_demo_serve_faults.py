"""demo.py --serve when the page or its clients misbehave: a burst of abandoned odds requests,
clients that go away or send less than they announce, a worker that stops, connections the
page cannot do without; and the small leaks: paths of this machine, the interpreter's
version, half a UTF-16 pair in a form, assets any site could embed."""

import json
import os
import signal
import socket
import struct
import sys
import threading
import urllib.parse

import pytest

from support.serve_client import exchange, own_headers, port_of, request
from support.demo import DEMO_DIR, FORM, result_fields, run_demo, serving

if DEMO_DIR not in sys.path:
    sys.path.append(DEMO_DIR)
import odds_worker  # noqa: E402

# About 4 s of work for the exact odds: 29 numbers, a flat progression, a wide loss range.
SLOW = {"casino": "Demo Casino", "table": "Virtual Table 1", "currency": "EUR", "base_unit": "0.1",
        "initial_balance": "2000", "goal": "1000", "max_loss": "2000",
        "numbers": ",".join(str(n) for n in range(1, 30)), "progression": "1,1"}
QUICK = {**SLOW, "base_unit": "1", "initial_balance": "500", "goal": "100", "max_loss": "400",
         "numbers": "1,2,3", "progression": ""}


def odds_head(served, query, token=None):
    port = port_of(served)
    return "\r\n".join([f"GET /__host__/odds?{urllib.parse.urlencode(query)} HTTP/1.1",
                        f"Host: 127.0.0.1:{port}", f"X-Rotanda-Token: {token or served.token}",
                        "Connection: close"])


def abandon(port, head):
    """Sends a request and drops the connection at once, as a page's aborted fetch does (a
    reset, not a polite close)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.sendall(head.encode("latin-1") + b"\r\n\r\n")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def test_abandoned_odds_requests_do_not_lock_the_page_out(tmp_path):
    # 20 quick edits of a slow setting, each fetch aborted by the next, then Start.
    with serving(tmp_path, "--odds-time-limit", "60") as s:
        port, token = port_of(s), s.token    # as the page does: read once, with the page
        for n in range(20):
            abandon(port, odds_head(s, {**SLOW, "goal": str(1000 + n)}, token))
        status, body = s.post("/__host__/form", FORM)
        assert status == 202, body
        s.wait_for(r"Result page:")
        assert result_fields(s.get("/__host__/result")[2].decode())["outcome"]
        # The odds still answer: the abandoned settings left neither slots nor a queue behind.
        code, _, answer = exchange(port, odds_head(s, QUICK), timeout=60)
        assert code == 200 and "goal" in json.loads(answer)
        # Each client that went away is one quiet line, never a fault with its traceback.
        s.get("/__host__/status")
        assert not [line for line in s.seen if "Traceback" in line or "Server fault" in line], s.seen


def test_a_client_that_goes_away_is_one_quiet_line(tmp_path):
    with serving(tmp_path) as s:
        port = port_of(s)
        # A setting that takes seconds: the client is surely gone when the answer is written.
        abandon(port, odds_head(s, SLOW))
        s.wait_for(r"went away")
        assert s.status_of("/__host__/status") == 200
        assert not [line for line in s.seen if "Traceback" in line or "Server fault" in line]


def test_a_body_shorter_than_announced_is_a_400_with_its_reason(tmp_path):
    with serving(tmp_path, "--client-timeout", "1") as s:
        port = port_of(s)
        head = "\r\n".join(["POST /__host__/form HTTP/1.1",
                            *(f"{k}: {v}" for k, v in own_headers(s).items()),
                            "Content-Length: 400", "Connection: close"])
        # The client waits for an answer with the body unfinished: the time runs out.
        code, _, answer = exchange(port, head, b'{"casino": "Demo', timeout=30)
        assert code == 400 and "did not arrive whole" in json.loads(answer)["error"]
        # The client ends its side early: answered at once.
        with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
            sock.sendall(head.encode() + b"\r\n\r\n" + b'{"casino": "Demo')
            sock.shutdown(socket.SHUT_WR)
            data = b""
            while chunk := sock.recv(65536):
                data += chunk
        assert data.startswith(b"HTTP/1.0 400") or data.startswith(b"HTTP/1.1 400"), data
        assert b"ended after 16 of the 400 bytes" in data
        assert json.loads(s.get("/__host__/status")[2])["state"] == "waiting"


def test_a_full_server_says_so_in_json(tmp_path):
    with serving(tmp_path, "--client-timeout", "30", "--max-connections", "6") as s:
        port = port_of(s)
        held = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(6)]
        try:
            for sock in held:
                sock.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
            code, headers, body = request(port, "GET", "/", {"Host": f"127.0.0.1:{port}"})
            assert code == 503 and headers["content-type"] == "application/json"
            assert "busy" in json.loads(body)["error"]
        finally:
            for sock in held:
                sock.close()


@pytest.mark.parametrize("value", ["0", "5"])
def test_fewer_connections_than_the_page_loads_at_once_are_refused(tmp_path, value):
    proc = run_demo(tmp_path, "--serve", "--port", "0", "--max-connections", value)
    assert proc.returncode == 2 and "argument --max-connections" in proc.stderr
    assert "Traceback" not in proc.stderr and not (tmp_path / "page").exists()


class TestWorker:
    """OddsWorker with a child of the test's own: it answers at once, or never (until ended)."""

    CHILD = ("import json, sys, threading\n"
             "print(json.dumps({'ready': True}), flush=True)\n"
             "for line in sys.stdin:\n"
             "    kwargs = json.loads(line)['kwargs']\n"
             "    if kwargs.get('hang'):\n"
             "        threading.Event().wait()\n"
             "    sys.stdout.write(json.dumps({'odds': kwargs}) + '\\n')\n"
             "    sys.stdout.flush()\n")

    @pytest.fixture
    def worker(self):
        worker = odds_worker.OddsWorker(seconds=60, command=[sys.executable, "-u", "-c", self.CHILD])
        yield worker
        worker.close()

    def test_a_superseded_setting_gives_way_and_its_computation_is_ended(self, worker):
        worker.start()
        first = worker.proc
        outcome = {}

        def older():
            try:
                outcome["answer"] = worker.compute({"hang": True}, supersedable=True)
            except odds_worker.OddsUnavailable as why:
                outcome["refused"] = why

        thread = threading.Thread(target=older)
        thread.start()
        with worker.turn:
            assert worker.turn.wait_for(lambda: worker.running is not None, timeout=30)
        assert worker.compute({"n": 2}, supersedable=True) == {"n": 2}
        thread.join(timeout=30)
        assert outcome["refused"].code == 409 and "answer" not in outcome
        assert first.poll() is not None                   # the hanging computation was ended

    def test_the_play_s_own_odds_are_never_superseded(self, worker):
        outcome = {}
        worker.start()

        def play():
            outcome["play"] = worker.compute({"n": 1})

        thread = threading.Thread(target=play)
        thread.start()
        thread.join(timeout=30)
        assert outcome["play"] == {"n": 1}
        assert worker.compute({"n": 3}, supersedable=True) == {"n": 3}

    def test_a_setting_already_worked_out_is_answered_while_the_child_is_busy(self):
        # As Start is, for the setting the panel has just shown: it must not queue behind
        # another setting's computation.
        worker = odds_worker.OddsWorker(seconds=60, wait_seconds=0.2,
                                        command=[sys.executable, "-u", "-c", self.CHILD])
        try:
            assert worker.compute({"n": 5}) == {"n": 5}
            busy = threading.Thread(target=lambda: pytest.raises(odds_worker.OddsUnavailable,
                                                                 worker.compute, {"hang": True}))
            busy.start()
            with worker.turn:
                assert worker.turn.wait_for(lambda: worker.busy, timeout=30)
            assert worker.compute({"n": 5}) == {"n": 5}
            with pytest.raises(odds_worker.OddsUnavailable) as queued:
                worker.compute({"n": 6})                   # not worked out yet: it waits its turn
            assert queued.value.code == 503
            assert worker.busy                             # the other computation goes on
        finally:
            proc = worker.proc
            if proc is not None:
                proc.kill()                                # ends the hanging call at once
            busy.join(timeout=30)
            worker.close()

    def test_a_worker_that_keeps_nothing_asks_its_child_every_time(self):
        # What the panel's bench measures: the round trip, not the kept answer.
        worker = odds_worker.OddsWorker(seconds=60, kept=0,
                                        command=[sys.executable, "-u", "-c", self.CHILD])
        try:
            assert worker.compute({"n": 7}) == {"n": 7}
            first = worker.proc
            first.kill()
            first.wait()
            assert worker.compute({"n": 7}) == {"n": 7}
            assert worker.proc is not first                # a new child was asked
        finally:
            worker.close()

    def test_a_child_that_never_gets_ready_is_a_503_not_a_setting_too_large(self):
        # Its imports hang: the request's own time limit must not be what gives up on it.
        hung = "import threading\nthreading.Event().wait()\n"
        worker = odds_worker.OddsWorker(seconds=60, wait_seconds=0.2,
                                        command=[sys.executable, "-u", "-c", hung])
        try:
            with pytest.raises(odds_worker.OddsUnavailable) as refused:
                worker.compute({"n": 1})
            assert refused.value.code == 503 and "did not start" in refused.value.message
            assert worker.proc is None                     # ended, not left hanging
        finally:
            worker.close()

    @pytest.mark.skipif(not hasattr(signal, "SIGSTOP"), reason="no job control signals here")
    def test_a_stopped_worker_is_a_503_not_a_setting_too_large(self, worker):
        assert worker.compute({"n": 0}) == {"n": 0}       # started and ready
        os.kill(worker.proc.pid, signal.SIGSTOP)
        with pytest.raises(odds_worker.OddsUnavailable) as refused:
            worker.compute({"n": 1}, seconds=0.2)
        assert refused.value.code == 503 and "not running" in refused.value.message
        assert worker.compute({"n": 4}) == {"n": 4}      # a new child took its place


def test_no_answer_names_the_interpreter_and_every_answer_stays_on_our_origin(tmp_path):
    with serving(tmp_path) as s:
        port = port_of(s)
        for path in ("/", "/__host__/bridge.js", "/__host__/odds.css", "/__host__/chart.png",
                     "/styles.css", "/nowhere"):
            code, headers, _ = request(port, "GET", path, {"Host": f"127.0.0.1:{port}"})
            assert headers["cross-origin-resource-policy"] == "same-origin", path
            assert headers["server"] == "RotandaStandIn/1", path
            assert "Python" not in headers["server"]


@pytest.mark.parametrize("encoding", ["chunked", ""])
def test_a_transfer_encoding_is_refused_as_a_bad_request(encoding, served_once):
    s = served_once
    port = port_of(s)
    head = "\r\n".join(["POST /__host__/form HTTP/1.1",
                        *(f"{k}: {v}" for k, v in own_headers(s).items()),
                        f"Transfer-Encoding: {encoding}", "Connection: close"])
    code, _, body = exchange(port, head, b"")
    assert code == 400 and "Transfer-Encoding" in json.loads(body)["error"]
    assert json.loads(s.get("/__host__/status")[2])["state"] == "waiting"


@pytest.fixture(scope="module")
def served_once(tmp_path_factory):
    with serving(tmp_path_factory.mktemp("faults")) as s:
        yield s


def test_half_a_utf16_pair_in_a_form_is_refused_and_the_result_page_still_answers(served_once):
    s = served_once
    port = port_of(s)
    body = json.dumps({**FORM, "goal": "\ud800"}).encode()    # ensure_ascii writes it as \ud800
    assert b"\\ud800" in body
    code, _, answer = request(port, "POST", "/__host__/form", own_headers(s), body)
    assert code == 400 and "not text" in json.loads(answer)["error"]
    assert s.status_of("/__host__/result") == 200
    assert not (s.folder / "form_data.txt").exists()


def test_the_form_s_answer_and_a_failed_play_s_page_name_no_path_of_this_machine(tmp_path):
    # A play that fails on a file of this machine: the page says why, by the file's name only.
    code = ("import sys\n"
            f"sys.path[:0] = [{DEMO_DIR!r}]\n"
            "import core\n"
            "def play(*args, **kwargs):\n"
            "    raise OSError(28, 'No space left on device', core.user_data.path('charts', 'x.png'))\n"
            "core.play = play\n"
            "import demo\n"
            "sys.exit(demo.main(sys.argv[1:]))\n")
    with serving(tmp_path, code=code) as s:
        status, body = s.post("/__host__/form", FORM)
        assert status == 202 and body == {"ok": True}
        s.wait_for(r"Result page:")
        page = s.get("/__host__/result")[2].decode()
        assert "No space left on device" in page and "x.png" in page
        assert str(tmp_path) not in page and "Quillon_Roulette" not in page
