"""Shared fixtures: a recording fake host on the path before Orvane loads, and pauses that
are recorded instead of slept."""

import os
import signal
import sys
import time

import pytest

FAKEHOST = os.path.join(os.path.dirname(__file__), "fakehost")
sys.path.insert(0, FAKEHOST)

import host_log  # noqa: E402
from hypothesis import settings as hypothesis_settings  # noqa: E402
from support.browser import find_program, unavailable  # noqa: E402
from support.smtp import smtp_server as smtp_server_on_loopback  # noqa: E402
from support.threads import end_threads  # noqa: E402
from timeout_guard import pytest_timeout_cancel_timer, pytest_timeout_set_timer  # noqa: E402,F401

# A suite started in the background of a script has SIGINT ignored, and every process it starts
# would inherit that: the demo's server, which the tests stop with SIGINT as Ctrl+C does, would
# never stop. A handler of our own is not inherited; the processes started get the default.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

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
def installer(tmp_path_factory):
    """The installer module in this process. Its import-time install is pointed at an empty
    folder, so it edits nothing real."""
    if "Add_strategy_Orvane" not in sys.modules:
        sys._MEIPASS = str(tmp_path_factory.mktemp("no_page_files"))
        try:
            import Add_strategy_Orvane  # noqa: F401
        finally:
            del sys._MEIPASS
    return sys.modules["Add_strategy_Orvane"]


@pytest.fixture(scope="session")
def orvane():
    import Orvane

    return Orvane


STANDIN_HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")


def load_standin(name):
    """A fresh copy of one of the stand-in host's modules (host/), under a name of its own."""
    import importlib.util

    spec = importlib.util.spec_from_file_location(f"odds_standin_{name}",
                                                  os.path.join(STANDIN_HOST, f"{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture
def table_host(monkeypatch, orvane, tmp_path):
    """Orvane wired to the stand-in host's virtual table on a virtual clock; reports are kept
    (rotanda.reports), not mailed."""
    if STANDIN_HOST not in sys.path:
        sys.path.append(STANDIN_HOST)
    from virtual_clock import VirtualClock

    for name in list(os.environ):
        if name.startswith("ROTANDA_") or name == "ORVANE_FROM_ADDR":
            monkeypatch.delenv(name)
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))
    rotanda = load_standin("Rotanda")
    reports = []
    monkeypatch.setattr(rotanda, "send_email", lambda *args, **kwargs: reports.append(args))
    monkeypatch.setattr(orvane, "Rotanda", rotanda)
    clock = VirtualClock()
    monkeypatch.setattr(time, "time", clock.time)
    monkeypatch.setattr(time, "sleep", clock.sleep)
    rotanda.reports = reports
    yield rotanda
    rotanda.close_tables()


# ---- a browser and a mail server for the tests that need them ----

@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    """Headless Chromium driven by Selenium (support.browser finds it), one per test module."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        unavailable("selenium is not installed")
    chromium = find_program("ORVANE_CHROMIUM", ["chromium", "chromium-browser"])
    if not chromium:
        unavailable("no Chromium: put chromium on PATH or set ORVANE_CHROMIUM")
    driver_path = find_program("ORVANE_CHROMEDRIVER", ["chromedriver"])
    if not driver_path:
        unavailable("no chromedriver: put it on PATH or set ORVANE_CHROMEDRIVER")

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                "--no-first-run", "--disable-extensions",
                f"--user-data-dir={tmp_path_factory.mktemp('chromium-profile')}"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    with pytest.MonkeyPatch.context() as env:
        env.setenv("SE_OFFLINE", "true")  # Selenium Manager must not go online
        # The browser is not ours to instrument: keep a sanitizer runtime out of it.
        clean_env = {k: v for k, v in os.environ.items()
                     if k != "LD_PRELOAD" and not k.startswith(("ASAN_", "LSAN_", "UBSAN_"))}
        service = Service(executable_path=driver_path, env=clean_env)
        driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()


@pytest.fixture
def smtp_server():
    """support.smtp's SMTP server on 127.0.0.1, stopped after the test."""
    with smtp_server_on_loopback() as server:
        yield server


def leak_check():
    """The leak check of `make sanitize`, run in a forked copy of the process: with a single
    thread to stop, the checker's own stop-the-world (which now and then crashes in a process
    of several threads, also at exit) has nothing to race, and a crash of the checker cannot
    take the test session with it; it is then tried again. The threads this process still runs
    are ended first where they can be. Returns (status, threads left running as pairs of
    description and whether it is pytest-xdist's channel reader): status 10 is no leak, 11
    leaks (reported on stderr), None no checker in this process."""
    import ctypes
    import warnings

    check = getattr(ctypes.CDLL(None), "__lsan_do_recoverable_leak_check", None)
    if check is None:
        return None, []
    check.restype = ctypes.c_int
    left = [tuple(thread) for thread in end_threads()]
    for _ in range(3):
        sys.stdout.flush()
        sys.stderr.flush()
        with warnings.catch_warnings():  # the threads left have just been named
            warnings.simplefilter("ignore", DeprecationWarning)
            pid = os.fork()
        if pid == 0:
            os._exit(10 + check())
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        if status in (10, 11):
            break
    return status, left


leak_checks = {}  # with pytest-xdist: each worker's leak check, by worker id


@pytest.hookimpl(tryfirst=True)
def pytest_sessionfinish(session, exitstatus):
    """Under `make sanitize`, the leak check runs here, in each process that ran tests: with
    pytest-xdist in every worker, whose verdict goes to the main process with the worker's
    results, and the main process names them all. Any leak, failed check or thread that could
    not be ended (besides a worker's channel reader, which waits in a read) is printed, and a
    leak or a failed check fails the session."""
    if os.environ.get("ORVANE_SANITIZED") != "1":
        return
    config = session.config
    if hasattr(config, "workerinput"):  # a pytest-xdist worker
        config.workeroutput["leak_check"] = leak_check()
        return
    if config.pluginmanager.hasplugin("dsession"):  # the main process of pytest-xdist
        results = sorted(leak_checks.items())
    else:
        results = [("this process", leak_check())]
    failed = False
    for where, (status, left) in results:
        others = [description for description, channel_reader in left if not channel_reader]
        if others:
            print(f"\nLeakSanitizer in {where}: forked beside threads that could not be ended: "
                  + "; ".join(others), file=sys.stderr)
        if status not in (None, 10):
            what = "found leaks (reported above)" if status == 11 else f"could not run ({status})"
            print(f"\nLeakSanitizer in {where} {what}", file=sys.stderr)
            failed = True
    checked = [where for where, (status, _) in results if status is not None]
    print(f"\nLeakSanitizer checked {len(checked)} process(es): {', '.join(checked) or 'none'}",
          file=sys.stderr)
    if failed:
        session.exitstatus = 1


@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error):
    """pytest-xdist: a worker has finished (or crashed, and then sends nothing)."""
    result = getattr(node, "workeroutput", {}).get("leak_check")
    if result is not None:
        leak_checks[node.gateway.id] = tuple(result)
