"""The threads a process still runs besides the calling one, and ending those that can be
ended: the sanitized leak check forks, and a thread caught inside the allocator at the fork
leaves the copy's allocator locked."""

import os
import sys
import threading
import time
import traceback
from typing import NamedTuple


class Running(NamedTuple):
    """A thread still running: what to call it, and whether it is the thread through which a
    pytest-xdist worker reads from the main process (it cannot be ended while the worker
    reports, and waits in a read between messages)."""

    description: str
    channel_reader: bool = False


def end_threads(join_timeout=5.0, settle=1.0):
    """Ends tqdm's monitor and joins every other thread that is not a daemon (each within
    `join_timeout` seconds), then gives threads unknown to Python up to `settle` seconds to
    end (a thread just joined still runs its teardown in the C library for a moment, and takes
    the allocator's locks there); returns the threads still running (`Running`)."""
    tqdm = sys.modules.get("tqdm")
    monitor = getattr(getattr(tqdm, "tqdm", None), "monitor", None)
    if monitor is not None:
        monitor.exit()  # wakes it and joins it
        tqdm.tqdm.monitor = None
    me = threading.current_thread()
    for thread in threading.enumerate():
        if thread is not me and not thread.daemon:
            thread.join(join_timeout)
    deadline = time.monotonic() + settle
    while native_count() > 0 and time.monotonic() < deadline:
        time.sleep(0.01)
    return running_threads()


def native_count():
    """How many threads of this process Python has no thread state for."""
    if not os.path.isdir("/proc/self/task"):
        return 0
    return len(os.listdir("/proc/self/task")) - len(sys._current_frames())


def running_threads():
    """Every thread of this process other than the calling one: a Python thread by its name
    and the function it was started with, threads Python does not know of (started by native
    code) by their count and the names of the tasks they are among."""
    me = threading.get_ident()
    named = {thread.ident: thread for thread in threading.enumerate()}
    frames = sys._current_frames()
    found = []
    for ident, frame in frames.items():
        if ident == me:
            continue
        stack = traceback.extract_stack(frame)
        thread = named.get(ident)
        name = thread.name if thread is not None else f"thread {ident}"
        target = getattr(thread, "_target", None)  # the function given to threading.Thread
        start = (f"{getattr(target, '__qualname__', target)} of {getattr(target, '__module__', '?')}"
                 if target is not None else started_with(stack))
        found.append(Running(f"{name} ({start})", reads_channel(stack)))
    tasks = sorted(map(int, os.listdir("/proc/self/task"))) if os.path.isdir("/proc/self/task") else []
    native = len(tasks) - len(frames)  # frames first: a thread may end in between
    if native > 0:
        known = {thread.native_id for thread in threading.enumerate()} | {threading.get_native_id()}
        among = ", ".join(task_name(task) for task in tasks if task not in known)
        found.append(Running(f"{native} thread(s) started by native code (among the tasks {among})"))
    return found


def started_with(stack):
    """The function a thread was started with: the outermost frame outside threading.py."""
    entry = next((e for e in stack if os.path.basename(e.filename) != "threading.py"), stack[-1])
    return f"{entry.name} in {os.path.basename(entry.filename)}"


def reads_channel(stack):
    return any(entry.name == "_thread_receiver" and "execnet" in entry.filename for entry in stack)


def task_name(task):
    try:
        with open(f"/proc/self/task/{task}/comm") as f:
            return f"{task} '{f.read().strip()}'"
    except OSError:  # it has ended since
        return str(task)
