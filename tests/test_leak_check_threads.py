"""The sanitized leak check forks; before it does, the threads the suite left running are
ended where they can be, and the rest are named."""

import os
import threading

import pytest

from support.threads import end_threads, running_threads


def descriptions():
    return [thread.description for thread in running_threads()]


def test_tqdm_monitor_is_ended_and_a_stuck_thread_named():
    tqdm = pytest.importorskip("tqdm")
    saved = tqdm.tqdm.monitor_interval
    tqdm.tqdm.monitor_interval = 10
    release = threading.Event()
    stuck = threading.Thread(target=release.wait, name="stuck in a wait", daemon=True)
    try:
        with open(os.devnull, "w") as sink, tqdm.tqdm(total=1, disable=False, file=sink) as bar:
            bar.update()
        monitor = tqdm.tqdm.monitor
        assert monitor is not None and monitor.is_alive()
        stuck.start()
        left = [thread.description for thread in end_threads(settle=0.0)]
        assert not monitor.is_alive() and tqdm.tqdm.monitor is None
        assert "stuck in a wait (Event.wait of threading)" in left
        assert not any(d.startswith("tqdm_monitor") for d in left)
    finally:
        tqdm.tqdm.monitor_interval = saved
        release.set()
        if stuck.is_alive():
            stuck.join(10)


def test_a_thread_that_is_ending_is_joined():
    go = threading.Event()
    worker = threading.Thread(target=go.wait, name="about to end")
    worker.start()
    assert any(d.startswith("about to end ") for d in descriptions())
    go.set()
    left = [thread.description for thread in end_threads(settle=0.0)]
    assert not worker.is_alive()
    assert not any(d.startswith("about to end ") for d in left)
