"""The per-test time-out (pytest-timeout's `timeout` setting), delivered so that a test that
runs too long fails under its own name and the session goes on.

pytest-timeout's signal method fails the test with pytest.fail from a SIGALRM handler. Hypothesis
takes that failure for a failing example and replays it while it shrinks, so a property test
that hangs would hang again; and a test of our own that arms SIGALRM would disarm it. Here a
watchdog thread sends the main thread SIGUSR1, whose handler raises TestTimedOut: a
BaseException, outside what Hypothesis and `except Exception` catch. Native code sees the
signal at its next PyErr_CheckSignals, a blocking call returns early from it. A test still
running a grace period later (it swallowed the exception, or code that never checks) gets the
stacks of every thread and its name printed, and the process ends, as with pytest-timeout's
thread method.

Hooked into pytest-timeout through its own timer hooks; conftest.py imports them.
"""

import faulthandler
import os
import signal
import sys
import threading

import pytest

try:
    from pytest_timeout import is_debugging
except ImportError:  # an older pytest-timeout: no debugger detection
    def is_debugging():
        return False


class TestTimedOut(BaseException):
    """A test ran past its time-out."""

    __test__ = False  # not a test class, whatever its name


def grace_period(timeout):
    """How long a test that was told to stop may take to do so."""
    return min(30.0, max(1.0, timeout / 4))


class Watchdog:
    def __init__(self, item, timeout):
        self.item = item
        self.nodeid = item.nodeid
        self.timeout = timeout
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.fired = False
        self.main = threading.main_thread().ident
        self.thread = threading.Thread(target=self.watch, name=f"time-out of {self.nodeid}",
                                       daemon=True)

    def watch(self):
        if self.done.wait(self.timeout):
            return
        with self.lock:  # the test may end at this very moment: then nothing is sent
            if self.done.is_set():
                return
            self.fired = True
            signal.pthread_kill(self.main, signal.SIGUSR1)
        if self.done.wait(grace_period(self.timeout)):
            return
        capture = self.item.config.pluginmanager.getplugin("capturemanager")
        if capture is not None:
            capture.suspend_global_capture(in_=True)  # what follows must reach the terminal
        out = sys.stderr
        out.write(f"\n{'+' * 20} Timeout {'+' * 20}\n{self.nodeid} ran past its time-out of "
                  f"{self.timeout:g} s and did not stop when told to; the stacks of all threads "
                  f"follow and the test session ends here.\n")
        out.flush()
        faulthandler.dump_traceback(file=out, all_threads=True)
        out.flush()
        os._exit(1)

    def stop(self):
        with self.lock:
            self.done.set()
        self.thread.join()


current = None  # the watchdog of the test that runs now


def on_signal(signum, frame):
    watchdog = current
    if watchdog is not None and watchdog.fired and not watchdog.done.is_set():
        raise TestTimedOut(f"{watchdog.nodeid} ran past its time-out of {watchdog.timeout:g} s")


@pytest.hookimpl(tryfirst=True, optionalhook=True)
def pytest_timeout_set_timer(item, settings):
    global current
    usable = (hasattr(signal, "pthread_kill") and hasattr(signal, "SIGUSR1")
              and threading.current_thread() is threading.main_thread()
              and settings.method == "signal")
    if not usable:
        return None  # pytest-timeout's own timer
    if not settings.disable_debugger_detection and is_debugging():
        return True
    if signal.getsignal(signal.SIGUSR1) is not on_signal:
        signal.signal(signal.SIGUSR1, on_signal)
    current = Watchdog(item, settings.timeout)
    current.thread.start()
    return True


@pytest.hookimpl(tryfirst=True, optionalhook=True)
def pytest_timeout_cancel_timer(item):
    global current
    if current is None:
        return None
    watchdog, current = current, None
    watchdog.stop()
    return True
