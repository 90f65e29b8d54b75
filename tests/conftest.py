"""Shared fixtures: a recording fake host on the path before Orvane loads, and pauses that
are recorded instead of slept."""

import os
import sys
import time

import pytest

FAKEHOST = os.path.join(os.path.dirname(__file__), "fakehost")
sys.path.insert(0, FAKEHOST)

import host_log  # noqa: E402
from hypothesis import settings as hypothesis_settings  # noqa: E402
from timeout_guard import pytest_timeout_cancel_timer, pytest_timeout_set_timer  # noqa: E402,F401

# CI runs must repeat: there every property test draws from a seed fixed by its own name (the
# same profile Hypothesis picks by itself when it sees CI set, chosen here in so many words).
# A developer's run draws afresh each time, so it also finds what CI has not yet seen.
if os.environ.get("CI", "").lower() in ("1", "true", "yes"):
    hypothesis_settings.load_profile("ci")


@pytest.fixture
def host():
    """The fake host's call log, emptied; script answers through host.answers."""
    host_log.reset()
    yield host_log
    host_log.reset()


@pytest.fixture
def no_sleep(monkeypatch, host):
    """time.sleep logs ("sleep", (seconds,), {}) in the host's call log and returns at once."""
    monkeypatch.setattr(time, "sleep", lambda s: host_log.calls.append(("sleep", (s,), {})))
    return host


@pytest.fixture(scope="session")
def orvane():
    import Orvane

    return Orvane


def run_python(code, *, path=(), env=None, cwd=None):
    """Runs `code` in a fresh interpreter that finds the built modules and the fake host
    (plus `path`); returns the completed process with text output."""
    import importlib.util
    import subprocess

    built = {os.path.dirname(importlib.util.find_spec(name).origin)
             for name in ("Orvane",) if importlib.util.find_spec(name)}
    entries = [*path, FAKEHOST, *sorted(built)]
    full_env = dict(os.environ if env is None else env)
    full_env["PYTHONPATH"] = os.pathsep.join(entries + [full_env.get("PYTHONPATH", "")])
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=full_env, cwd=cwd, timeout=120)


def pytest_sessionfinish(session, exitstatus):
    """Under `make sanitize`, the leak check runs here, in a forked copy of the process: with a
    single thread to stop, the checker's own stop-the-world (which now and then crashes in a
    process of several threads, also at exit) has nothing to race, and a crash of the checker
    cannot take the test session with it; it is then tried again."""
    if os.environ.get("ORVANE_SANITIZED") != "1":
        return
    import ctypes

    check = getattr(ctypes.CDLL(None), "__lsan_do_recoverable_leak_check", None)
    if check is None:
        return
    check.restype = ctypes.c_int
    for _ in range(3):
        sys.stdout.flush()
        sys.stderr.flush()
        pid = os.fork()
        if pid == 0:
            os._exit(10 + check())
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        if status in (10, 11):
            break
    if status != 10:
        what = "found leaks (reported above)" if status == 11 else f"could not run ({status})"
        print(f"\nLeakSanitizer {what}", file=sys.stderr)
        session.exitstatus = 1
