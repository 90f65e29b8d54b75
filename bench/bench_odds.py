"""The exact odds against their targets.

For each setting: the time of orvane_odds.goal_probability (median of repeated calls), the
time of the Orvane module's 1000-run Orvane_Percentage on the same setting, their ratio, and
the exact chance beside the estimate. Then best_base_unit over the eight base units. Each
target line ends in "ok" or "MISSED"; the script exits 1 when one is missed.

Targets: goal_probability under 1 ms and faster than Orvane_Percentage on every setting;
under 50 ms for base unit 0.01, balance 1000, goal 500, loss limit 1000; best_base_unit over
the eight base units under 10 ms.
"""

import os
import random
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "fakehost"))  # Orvane binds the host at load

import Orvane  # noqa: E402
import orvane_odds  # noqa: E402

SEED = 2026
UNITS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25]
TABLE = [(0.1, 100, 20, 100), (1, 100, 20, 100)] + [(u, 500, 100, 400) for u in UNITS]
LARGE = (0.01, 1000, 500, 1000)


def median_time(fn, min_total=0.2, min_calls=5, max_calls=10_000):
    """(median seconds per call, first result) over repeated calls: at least min_calls, and
    more until about min_total seconds have passed."""
    times, first = [], None
    start = time.perf_counter()
    while len(times) < max_calls and (len(times) < min_calls or time.perf_counter() - start < min_total):
        t = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t)
        if len(times) == 1:
            first = result
    return statistics.median(times), first


def ms(seconds):
    return f"{seconds * 1e3:.3f} ms"


def main():
    missed = []

    def verdict(ok, what):
        if not ok:
            missed.append(what)
        return "ok" if ok else "MISSED"

    print("goal_probability against the 1000-run Orvane_Percentage on the same setting")
    header = ("setting", "goal_probability", "Orvane_Percentage", "ratio", "exact", "estimate",
              "time target", "faster")
    lines = []
    for amounts in TABLE + [LARGE]:
        label = " / ".join(str(a) for a in amounts)
        exact_t, chance = median_time(lambda: orvane_odds.goal_probability(*amounts))
        random.seed(SEED)
        calls = 1 if amounts == LARGE else 5  # the large one takes seconds per estimate
        estimate_t, estimate = median_time(
            lambda: Orvane.Orvane_Percentage(*amounts, "bench", True),
            min_total=0, min_calls=calls, max_calls=calls)
        limit = 50e-3 if amounts == LARGE else 1e-3
        lines.append((label, ms(exact_t), ms(estimate_t), f"{estimate_t / exact_t:.0f}x",
                      f"{100 * chance:.2f}%", f"{estimate:.1f}%",
                      f"< {limit * 1e3:g} ms " + verdict(exact_t < limit, f"{label} time"),
                      verdict(exact_t < estimate_t, f"{label} faster")))
    widths = [max(len(h), *(len(line[i]) for line in lines)) for i, h in enumerate(header)]
    for line in [header] + lines:
        print("  " + "  ".join(c.rjust(w) for c, w in zip(line, widths)))

    best_t, (best, chance) = median_time(lambda: orvane_odds.best_base_unit(UNITS, 500, 100, 400))
    print(f"best_base_unit over {UNITS} at 500 / 100 / 400: {best} ({100 * chance:.2f}%) in "
          f"{ms(best_t)}, target < 10 ms {verdict(best_t < 10e-3, 'best_base_unit time')}")

    if missed:
        print(f"targets missed: {', '.join(missed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
