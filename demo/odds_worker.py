"""Exact session odds worked out in a process of our own, so that one request can cost only so
much: a setting that would take long (a slow progression over many numbers can take a minute)
is stopped at the time limit by ending that process, and a new one takes the next request.
One computation runs at a time, so a burst of requests cannot multiply the memory either.
A request that a newer one supersedes (the page's settings changed) gives up its place at
once, and the computation it started is ended: an abandoned setting costs nothing more.

The parent talks to the child in JSON lines. The child first says {"ready": true} once its
imports are done, so that a request's time limit counts its computation only (a busy machine
can take seconds to start an interpreter). Then {"kwargs": {...}} in, {"odds": {...}} or
{"error": "...", "kind": "ValueError"} out; {"advise": {...}, "currency": "EUR"} in,
{"advice": {...}} out (orvane_odds.advise, each suggestion in plain words under "words").
Run as a script, this file is the child.
"""

import collections
import json
import os
import queue
import subprocess
import sys
import threading

ODDS_FIELDS = ("goal", "loss_stop", "limit_stop", "outcomes", "expected_final_balance",
               "expected_result", "expected_spins", "spins_sd", "expected_staked",
               "distribution", "quantiles")
KEPT_ANSWERS = 32     # odds answers kept (a few KB each)


class OddsUnavailable(Exception):
    """The odds of a setting cannot be given: `message` says why, `code` is the HTTP status
    a server answers with (400: the setting; 503: this machine, try again)."""

    def __init__(self, message, code=400):
        super().__init__(message)
        self.message, self.code = message, code


def plain(odds):
    """SessionOdds as JSON values: the quantiles' keys as text, pairs as lists."""
    out = {}
    for name in ODDS_FIELDS:
        value = getattr(odds, name)
        if name == "distribution":
            value = [[balance, chance] for balance, chance in value]
        elif name == "quantiles":
            value = {f"{q:g}": v for q, v in value.items()}
        elif isinstance(value, dict):
            value = dict(value)
        out[name] = value
    return out


def advice_answer(advise, kwargs, currency):
    """The Advice as JSON values, each suggestion's plain words beside it."""
    from orvane_odds.advice import plain_words

    advice = advise(**kwargs)
    answer = advice.to_dict()
    for shown, suggestion in zip(answer["suggestions"], advice.suggestions):
        shown["words"] = plain_words(suggestion, currency)
    return answer


def _child():
    try:
        import orvane_odds
        session_odds, advise = orvane_odds.session_odds, orvane_odds.advise
    except (ImportError, AttributeError) as error:
        session_odds, missing = None, f"orvane_odds with session_odds is not built ({error})"
    sys.stdout.write(json.dumps({"ready": True}) + "\n")
    sys.stdout.flush()
    for line in sys.stdin:
        try:
            asked = json.loads(line)
            if session_odds is None:
                answer = {"error": missing, "kind": "ImportError"}
            elif "advise" in asked:
                answer = {"advice": advice_answer(advise, asked["advise"], asked["currency"])}
            else:
                answer = {"odds": plain(session_odds(**asked["kwargs"]))}
        except Exception as error:  # every failure is an answer: the parent decides
            answer = {"error": str(error), "kind": type(error).__name__}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


def _not_running(proc):
    """Whether the child has ended or is stopped (a stopped child answers nothing, however
    long it is given), asked without reaping it."""
    if proc.poll() is not None:
        return True
    if not hasattr(os, "waitid"):
        return False
    try:
        info = os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WSTOPPED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        return True
    return info is not None


class OddsWorker:
    """session_odds in a child process, at most `seconds` per call, one call at a time."""

    def __init__(self, seconds=3.0, wait_seconds=10.0, command=None, kept=KEPT_ANSWERS):
        self.seconds, self.wait_seconds = seconds, wait_seconds
        self.kept = kept                  # answers kept (0: none, as a bench of the child wants)
        self.command = command or [sys.executable, "-u", os.path.abspath(__file__)]
        self.lock = threading.Lock()      # the child and its pipes
        self.turn = threading.Condition()
        self.busy = False                 # a call has the child
        self.latest = 0                   # the newest call that may be superseded
        self.running = None               # the supersedable call that has the child, if one
        self.cancelled = False            # that call's computation was ended for a newer one
        self.proc = None
        self.lines = None
        self.ready = False                # the child has said it is ready
        # The odds of a setting never change: the last few are kept, so that Start, which
        # checks the setting the panel has just shown, answers at once on a busy machine.
        self.answers = collections.OrderedDict()

    def _start(self):
        env = dict(os.environ)
        # The child finds orvane_odds where this process found its modules.
        env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
        self.proc = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     encoding="utf-8", env=env)
        self.lines = queue.Queue()
        self.ready = False
        proc, lines = self.proc, self.lines

        def read():
            for line in proc.stdout:
                lines.put(line)
            lines.put(None)

        threading.Thread(target=read, daemon=True, name="odds-worker-reader").start()

    def start(self):
        """Starts the child now, so that the first request does not wait for its imports."""
        with self.lock:
            if self.proc is None or self.proc.poll() is not None:
                self._start()

    def _stop(self):
        proc, self.proc = self.proc, None
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        if proc is not None:
            for stream in (proc.stdin, proc.stdout):
                try:
                    stream.close()
                except OSError:
                    pass

    def close(self):
        with self.lock:
            self._stop()

    def _take_turn(self, supersedable):
        """Waits for the child; the call's number when it may be superseded."""
        superseded = OddsUnavailable("newer settings were asked for", 409)
        with self.turn:
            mine = self._supersede() if supersedable else None
            if not self.turn.wait_for(lambda: not self.busy or (mine is not None and mine != self.latest),
                                      timeout=self.wait_seconds):
                raise OddsUnavailable("the odds of other settings are still being worked out; "
                                      "try again in a moment", 503)
            if mine is not None and mine != self.latest:
                raise superseded
            self.busy, self.running, self.cancelled = True, mine, False
            return mine

    def _supersede(self):
        """A new supersedable call's number (the caller holds self.turn)."""
        self.latest += 1
        if self.running is not None and self.proc is not None:
            # The older setting's computation is ended: its answer is not wanted.
            self.cancelled = True
            self.proc.kill()
        self.turn.notify_all()
        return self.latest

    def _give_turn(self):
        with self.turn:
            self.busy, self.running = False, None
            self.turn.notify_all()

    def compute(self, kwargs, seconds=None, *, supersedable=False):
        """The odds (a dict of SessionOdds's fields); OddsUnavailable for what cannot be had.
        A `supersedable` call (the page's) gives way to the next supersedable one: it stops
        waiting, or its computation is ended, and it answers 409."""
        return self._call({"kwargs": kwargs}, seconds, supersedable)["odds"]

    def advise(self, kwargs, currency, seconds=None, *, supersedable=False):
        """orvane_odds.advise(**kwargs) as JSON values, each suggestion's plain words in
        `currency` beside it; OddsUnavailable for what cannot be had, as compute()."""
        return self._call({"advise": kwargs, "currency": currency}, seconds,
                          supersedable)["advice"]

    def _call(self, message, seconds, supersedable):
        seconds = self.seconds if seconds is None else seconds
        key = json.dumps(message, sort_keys=True) if "kwargs" in message else None
        with self.turn:
            line = self.answers.get(key)
            if line is not None:
                self.answers.move_to_end(key)
                if supersedable:
                    self._supersede()
        if line is None:
            self._take_turn(supersedable)
            try:
                line = self._ask(message, seconds)
            finally:
                self._give_turn()
        answer = self._read(line)
        if key is not None:
            with self.turn:
                self.answers[key] = line
                while len(self.answers) > self.kept:
                    self.answers.popitem(last=False)
        return answer

    def _ask(self, message, seconds):
        with self.lock:
            if self.proc is None or self.proc.poll() is not None:
                self._start()
            self._wait_until_ready()
            try:
                self.proc.stdin.write(json.dumps(message) + "\n")
                self.proc.stdin.flush()
            except OSError:
                self._stop()
                raise OddsUnavailable("the odds calculator stopped; try again", 503) from None
            try:
                line = self.lines.get(timeout=seconds)
            except queue.Empty:
                stopped = _not_running(self.proc)
                self._stop()
                if stopped:
                    raise OddsUnavailable("the odds calculator is not running; try again", 503) from None
                raise OddsUnavailable(f"too large a setting to work out here (more than "
                                      f"{seconds:g} s)") from None
            if line is None:
                self._ended("the odds calculator stopped; try again")
            return line

    def _ended(self, message):
        """The child is gone: 409 where a newer setting ended it, else 503 with `message`."""
        self._stop()
        with self.turn:
            cancelled = self.cancelled
        if cancelled:
            raise OddsUnavailable("newer settings were asked for", 409)
        raise OddsUnavailable(message, 503)

    def _wait_until_ready(self):
        """Waits up to wait_seconds for a new child's imports: its start is not the setting's
        cost, so a slow start is this machine's trouble (503), never "too large" (400)."""
        if self.ready:
            return
        try:
            line = self.lines.get(timeout=self.wait_seconds)
        except queue.Empty:
            line = None
        if line is None or not json.loads(line).get("ready"):
            self._ended("the odds calculator did not start; try again")
        self.ready = True

    def _read(self, line):
        answer = json.loads(line)
        if "error" in answer:
            kind = answer["kind"]
            if kind == "ProblemTooLarge":
                raise OddsUnavailable(f"too large a setting for the exact odds: {answer['error']}")
            if kind == "ImportError":
                raise OddsUnavailable(answer["error"], 503)
            if kind in ("ValueError", "TypeError", "ArithmeticError", "OverflowError",
                        "ZeroDivisionError"):
                raise OddsUnavailable(f"the odds of this setting cannot be worked out: {answer['error']}")
            raise OddsUnavailable(f"the odds calculator failed: {kind}: {answer['error']}", 503)
        return answer


if __name__ == "__main__":
    _child()
