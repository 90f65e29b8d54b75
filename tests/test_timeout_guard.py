"""The per-test time-out: a test that runs too long fails under its own name and the session
goes on, also inside a property test; one that will not stop ends the session with its name and
the stacks. Each case is a small session of its own in a child process, with a 1 s time-out."""

import os
import subprocess
import sys
import textwrap

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))

CONFTEST = "from timeout_guard import pytest_timeout_cancel_timer, pytest_timeout_set_timer\n"

LOOPS = textwrap.dedent("""
    import threading
    from hypothesis import given, settings, strategies as st

    def test_a_busy_loop():
        while True:
            pass

    @settings(max_examples=50, deadline=None, database=None)
    @given(st.integers(0, 10))
    def test_a_property_whose_large_cases_never_end(n):
        while n > 5:
            pass

    def test_a_blocked_wait():
        threading.Event().wait()

    def test_a_quick_one():
        assert sum(range(10)) == 45
""")

STUBBORN = textwrap.dedent("""
    def test_one_that_swallows_the_time_out():
        while True:
            try:
                while True:
                    pass
            except BaseException:
                pass

    def test_never_reached():
        pass
""")


def run_session(tmp_path, source):
    (tmp_path / "conftest.py").write_text(CONFTEST)
    (tmp_path / "test_cases.py").write_text(source)
    (tmp_path / "pytest.ini").write_text("[pytest]\ntimeout = 1\n")
    env = dict(os.environ, COLUMNS="300", PYTHONPATH=os.pathsep.join([TESTS, os.environ.get("PYTHONPATH", "")]))
    return subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q", "-rf",
                           "test_cases.py"], cwd=tmp_path, env=env, capture_output=True,
                          text=True, timeout=90)


def test_each_test_past_its_time_out_fails_by_name_and_the_rest_run(tmp_path):
    proc = run_session(tmp_path, LOOPS)
    out = proc.stdout
    assert proc.returncode == 1, out + proc.stderr
    for name in ("test_a_busy_loop", "test_a_property_whose_large_cases_never_end",
                 "test_a_blocked_wait"):
        assert f"FAILED test_cases.py::{name} - timeout_guard.TestTimedOut" in out, out
        assert f"test_cases.py::{name} ran past its time-out of 1 s" in out
    assert "3 failed, 1 passed" in out


def test_a_test_that_will_not_stop_ends_the_session_with_its_name(tmp_path):
    proc = run_session(tmp_path, STUBBORN)
    assert proc.returncode == 1
    err = proc.stderr
    assert ("test_cases.py::test_one_that_swallows_the_time_out ran past its time-out of 1 s "
            "and did not stop when told to") in err, proc.stdout + err
    assert "test_one_that_swallows_the_time_out" in err.split("did not stop", 1)[1]  # its stack
    assert "passed" not in proc.stdout


@pytest.mark.parametrize("value, expected", [(0.5, 1.0), (8, 2.0), (120, 30.0), (1000, 30.0)])
def test_grace_period(value, expected):
    from timeout_guard import grace_period

    assert grace_period(value) == expected
