"""Shared fixtures: a recording fake host on the path before Orvane loads, and pauses that
are recorded instead of slept."""

import os
import sys
import time

import pytest

FAKEHOST = os.path.join(os.path.dirname(__file__), "fakehost")
sys.path.insert(0, FAKEHOST)

import host_log  # noqa: E402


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
