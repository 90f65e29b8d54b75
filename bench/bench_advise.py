"""orvane_odds.advise against its targets, at each virtual table's defaults (balance 500, goal
100, loss limit 400, the table's base units and straight-up limit in each of its currencies).

For each: the time of one advise() (median of 3, with its thread pool, and once with a single
thread beside it), how many settings it tried, the best suggestion's chance beside the default
setting's, and the best any straight-up system can do in the smallest base unit.

Targets, at each table's default currency: under 1 s; the best suggestion within 1 point of
the ceiling and never below the default setting. Each target line ends in "ok" or "MISSED";
the script exits 1 when one is missed.
"""

import statistics
import sys
import time

import orvane_odds
from orvane_odds import advice as advice_module
from orvane_odds import virtual_tables
from targets import Targets

LIMIT = 1.0        # seconds for one advise() at a table's defaults
POINTS = 0.01      # how far below the ceiling the best suggestion may be
AMOUNTS = (virtual_tables.DEFAULT_BALANCE, virtual_tables.DEFAULT_GOAL,
           virtual_tables.DEFAULT_LOSS_LIMIT)


def timed(run, times=3):
    seconds, result = [], None
    for _ in range(times):
        started = time.perf_counter()
        result = run()
        seconds.append(time.perf_counter() - started)
    return statistics.median(seconds), result


def main():
    targets = Targets()
    print(f"advise() at each virtual table's defaults ({', '.join(map(str, AMOUNTS))}); "
          f"{advice_module.WORKERS} threads")
    print(f"{'table':<17} {'cur':<4} {'time':>8} {'1 thread':>9} {'tried':>6} {'best':>7} "
          f"{'default':>8} {'ceiling':>8}  best setting")
    for table in virtual_tables.TABLES:
        for k, currency in enumerate(table.currencies):
            units = table.base_units[currency]
            limit = table.straight_up[currency]

            def run():
                return orvane_odds.advise(*AMOUNTS, units, straight_up_limit=limit,
                                          current=(list(range(1, 14)), None, 1))

            took, advice = timed(run)
            workers = advice_module.WORKERS
            advice_module.WORKERS = 1
            try:
                alone, _ = timed(run, times=1)
            finally:
                advice_module.WORKERS = workers
            best = advice.suggestions[0]
            default = advice.current.odds.goal
            ceiling = advice.ceiling
            shown = "n/a" if ceiling is None else f"{100 * ceiling.best:.2f}%"
            print(f"{table.name:<17} {currency:<4} {took:>7.3f}s {alone:>8.3f}s "
                  f"{len(advice.tried):>6} {100 * best.odds.goal:>6.2f}% {100 * default:>7.2f}% "
                  f"{shown:>8}  {advice_module.plain_words(best, currency)}")
            if k:   # the targets are for each table's default currency
                continue
            checks = [(f"  {table.name}: under {LIMIT:g} s", took < LIMIT),
                      (f"  {table.name}: best not below the default setting",
                       best.odds.goal >= default)]
            if ceiling is not None:
                gap = 100 * (ceiling.best - best.odds.goal)
                checks.append((f"  {table.name}: best within {100 * POINTS:g} point of the "
                               f"ceiling ({gap:.2f} points below)",
                               best.odds.goal >= ceiling.best - POINTS))
            else:
                checks.append((f"  {table.name}: the ceiling is not available", False))
            for name, ok in checks:
                print(f"{name}: {targets.verdict(ok, name.strip())}")
    return targets.exit_status()


if __name__ == "__main__":
    sys.exit(main())
