"""A clock whose sleep returns at once and moves its time on instead, so that a live play
with its pauses and table rounds runs in seconds. `installed()` puts it in place of
time.time and time.sleep for as long as the block runs."""

import contextlib
import math
import time as _time


class VirtualClock:
    def __init__(self, start=None):
        self.now = float(_time.time() if start is None else start)
        self.slept = 0.0      # total virtual seconds passed by sleep
        self.sleeps = 0       # sleep calls

    def time(self):
        return self.now

    def sleep(self, seconds):
        # The same refusals as time.sleep, so a fault shows here as it would at real pace.
        if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
            raise TypeError(f"'{type(seconds).__name__}' object cannot be interpreted as an integer or float")
        if math.isnan(seconds):
            raise ValueError("Invalid value NaN (not a number)")
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self.now += seconds
        self.slept += seconds
        self.sleeps += 1

    @contextlib.contextmanager
    def installed(self, module=_time):
        """Replaces module.time and module.sleep by this clock's, restoring them afterwards."""
        saved = module.time, module.sleep
        module.time, module.sleep = self.time, self.sleep
        try:
            yield self
        finally:
            module.time, module.sleep = saved


class SystemClock:
    """time.time and time.sleep, looked up at every call: a clock installed later is used."""

    def time(self):
        return _time.time()

    def sleep(self, seconds):
        _time.sleep(seconds)
