"""What one odds request of the demo's page costs the local server.

For the default settings of each virtual table, currency and base unit (balance 500, goal
+100, loss limit 400, 13 numbers, Fibonacci, the table's straight-up limit): the time of
session_odds itself and of the same call through the server's time-capped child process
(median of repeated calls), and the size of the JSON answer. Then a setting whose cycles take
seconds: how long it holds the worker before it is given up.

Targets: every default answered through the worker in under 50 ms (the panel asks a quarter of
a second after typing pauses); the slow setting given up within its time limit plus 0.5 s.
Each target line ends in "ok" or "MISSED"; the script exits 1 when one is missed.
"""

import json
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "demo"))   # the demo's worker
sys.path.insert(0, os.path.join(ROOT, "host"))   # the virtual tables' catalogue

import orvane_odds  # noqa: E402
import odds_worker  # noqa: E402
import virtual_table  # noqa: E402
from targets import Targets  # noqa: E402

REPEAT = 15
TARGET_MS = 50.0
LIMIT_S = 1.0
# About 3 s of work (a million restart balances whose walk the iterative solver settles in
# some 80 iterations): given up at LIMIT_S.
SLOW = {"base_unit": 0.2, "initial_balance": 5000, "goal": 5000, "max_loss": 5000,
        "numbers": 35, "progression": [3.14, 4.36, 1.11, 3.88]}


def median_ms(call):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        call()
        times.append(1000 * (time.perf_counter() - start))
    return statistics.median(times)


def main():
    # Nothing kept: every request below is a round trip to the child.
    worker = odds_worker.OddsWorker(seconds=10, kept=0)
    worker.start()
    targets = Targets()
    try:
        worker.compute({"base_unit": 1, "initial_balance": 500, "goal": 100, "max_loss": 400})
        print(f"{'table':<16} {'cur':<4} {'unit':>5} {'direct ms':>10} {'worker ms':>10} {'JSON kB':>8}")
        for spec in virtual_table.TABLES:
            for currency, units in spec.base_units.items():
                for unit in units:
                    kwargs = {"base_unit": unit, "initial_balance": 500, "goal": 100, "max_loss": 400,
                              "straight_up_limit": spec.limits[currency][0]}
                    direct = median_ms(lambda: orvane_odds.session_odds(**kwargs))
                    through = median_ms(lambda: worker.compute(kwargs))
                    size = len(json.dumps(worker.compute(kwargs))) / 1024
                    ok = targets.verdict(through < TARGET_MS, f"{spec.name} {currency} {unit}")
                    print(f"{spec.name:<16} {currency:<4} {unit:>5} {direct:>10.2f} {through:>10.2f} "
                          f"{size:>8.1f}  {ok}")
        start = time.perf_counter()
        try:
            worker.compute(SLOW, seconds=LIMIT_S)
            given_up = False
        except odds_worker.OddsUnavailable:
            given_up = True
        held = time.perf_counter() - start
        ok = targets.verdict(given_up and held < LIMIT_S + 0.5, "slow setting given up")
        print(f"slow setting (a million balances, 35 numbers): given up after {held:.2f} s "
              f"(limit {LIMIT_S:g} s)  {ok}")
        start = time.perf_counter()
        worker.compute({"base_unit": 1, "initial_balance": 500, "goal": 100, "max_loss": 400})
        print(f"the next request, its new child process started for it: "
              f"{1000 * (time.perf_counter() - start):.0f} ms")
    finally:
        worker.close()
    return targets.exit_status()


if __name__ == "__main__":
    sys.exit(main())
