"""The exact odds against their targets.

For each setting: the time of orvane_odds.goal_probability (median of repeated calls), the
time of the Orvane module's 1000-run Orvane_Percentage on the same setting, their ratio, and
the exact chance beside the estimate. Then best_base_unit over the eight base units. Each
target line ends in "ok" or "MISSED"; the script exits 1 when one is missed.

Targets: goal_probability under 1 ms and faster than Orvane_Percentage on every setting;
under 50 ms for base unit 0.01, balance 1000, goal 500, loss limit 1000; best_base_unit over
the eight base units under 10 ms.

Then session_odds: under 5 ms for the default settings of each virtual table of host/ (with
its straight-up limit) and for the same with 18 numbers, whose hits can lower the balance
(cycles); under 200 ms for base unit 0.01, balance 1000, goal 500, loss limit 1000 with 18
numbers; the peak memory of a fresh process under 300 MB at the documented state limit
(a million restart balances), for the largest cyclic settings each method takes and for the
plausible settings below, and under 200 MB and 0.1 s for a refusal of a huge one.

Then the plausible settings: the ones an issue named (base unit 0.1 with balance 20,000 and 33
numbers, 0.2 with 5,000 and a flat 13, 0.01 with 10,000 and 18, and two that did not settle),
the slowest of 300 settings drawn once, flat stakes on a few numbers, and settings drawn at
random over the virtual tables' base units of 0.1 and up, balances up to 20,000, loss limits
up to the balance, goals up to the balance, any count of numbers and a range of
progressions: each answered within 1 s, or (past that range) refused within 0.1 s.
The named ones come first (some of them drawn once and kept).
`--quick` draws 20 settings instead of 80.
"""

import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "fakehost"))  # Orvane binds the host at load

import Orvane  # noqa: E402
import orvane_odds  # noqa: E402
from orvane_odds import grid_command, virtual_tables  # noqa: E402
from orvane_odds.grid import odds_grid  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "host"))
import virtual_table  # noqa: E402
from targets import Targets  # noqa: E402

SEED = 2026
UNITS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25]
TABLE = [(0.1, 100, 20, 100), (1, 100, 20, 100)] + [(u, 500, 100, 400) for u in UNITS]
LARGE = (0.01, 1000, 500, 1000)
GRID_LIMIT = 2.0  # seconds for a 40 x 40 grid of session odds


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
    targets = Targets()
    verdict = targets.verdict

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

    print("odds_grid: the grid command's 40 x 40 goals x loss limits at each virtual table's "
          "defaults")
    for table in virtual_tables.TABLES:
        args = grid_command.parse(["--table", table.name])
        grid_t, grid = median_time(
            lambda: odds_grid(args.base_unit, args.balance, args.goal_values, args.loss_values,
                              straight_up_limit=args.limit),
            min_total=0, min_calls=3, max_calls=3)
        label = f"{table.name}, {args.currency}, limit {args.limit}"
        print(f"  {label}: {grid.goal.size} settings in {grid_t:.3f} s "
              f"({grid_t / grid.goal.size * 1e3:.3f} ms each), target < {GRID_LIMIT:g} s "
              f"{verdict(grid_t < GRID_LIMIT, f'{label} grid time')}")

    bench_sessions(verdict)

    return targets.exit_status()


# The session settings: amounts, numbers, progression, straight-up limit.
SESSION_DEFAULT = (1, 500, 100, 400)
SESSION_LARGE = ((0.01, 1000, 500, 1000), 18, None, None)
# A million restart balances (the limit), then the largest cyclic ones by the ladder, by the
# iterative solver (a million balances too) and by elimination.
SESSION_MEMORY = [
    ((0.01, 10_000, 4_000, 5_999.99), 13, None, None),
    ((0.05, 10_000, 5_000, 10_000), 18, None, None),
    ((0.01, 10_000, 4_000, 5_999.99), 18, None, None),
    ((0.1, 20_000, 20_000, 20_000), 33, None, None),
    ((1, 500, 100, 400), 33, [1.49, 0.88, 4.06], None),
    ((0.2, 5_000, 2_500, 4_000), 34, [1.49, 0.88, 4.06], None),
    ((1, 20_000, 10_000, 20_000), 15, [3.14, 4.36, 1.11, 3.88], None),
    ((0.2, 5_000, 5_000, 5_000), 13, [1] * 300, None),
    ((0.1, 1e9, 1e9, 1e9), 13, [1] * 300, None),
]
FLAT = [1] * 300
# The settings an issue named as slow or unsettled: (amounts, numbers, progression, limit).
PLAUSIBLE = [
    ((0.1, 20_000, 2_000, 20_000), 33, None, None),
    ((0.1, 20_000, 20_000, 20_000), 33, None, None),
    ((0.2, 5_000, 1_000, 5_000), 13, FLAT, None),
    ((0.2, 5_000, 5_000, 5_000), 13, FLAT, None),
    ((0.01, 10_000, 1_000, 10_000), 18, None, None),
    ((1, 500, 100, 400), 33, [1.49, 0.88, 4.06], None),
    ((1, 1000, 300, 1000), 37, [3.14, 4.36, 1.11, 3.88], None),
    # Slow or refused later: long-lived walks, climbs of thousands of grid steps.
    ((0.2, 5_000, 2_500, 4_000), 24, [1.49, 0.88, 4.06], None),
    ((2, 10_000, 2_000, 1_000), 19, [3.14, 4.36, 1.11, 3.88], None),
    ((5, 10_000, 10_000, 10_000), 21, [3.14, 4.36, 1.11, 3.88], None),
    # Drawn once (drawn_settings(300, seed=77)) and kept: the ones past the second there, at
    # 300,000 to 1,200,000 balances.
    ((2, 5_000, 5_000, 4_000), 25, [1.49, 0.88, 4.06], None),
    ((2, 10_000, 1_000, 8_000), 25, [1.49, 0.88, 4.06], None),
    ((0.2, 20_000, 20_000, 16_000), 24, [1.49, 0.88, 4.06], None),
    ((1, 20_000, 10_000, 20_000), 15, [3.14, 4.36, 1.11, 3.88], None),
    ((0.1, 20_000, 4_000, 5_000), 25, [3.14, 4.36, 1.11, 3.88], None),
    ((0.2, 20_000, 10_000, 10_000), 34, [1.49, 0.88, 4.06], None),
    ((0.5, 5_000, 5_000, 1_250), 29, [1.49, 0.88, 4.06], None),
    ((1, 5_000, 5_000, 4_000), 19, [1.49, 0.88, 4.06], None),
    ((0.1, 10_000, 2_000, 10_000), 35, [3.14, 4.36, 1.11, 3.88], None),
    # Many numbers at a small base unit: walks that climb short steps nearly always and fall
    # far, 500,000 to 1,000,000 balances (a scan of 31 to 35 numbers).
    ((0.1, 5_000, 5_000, 5_000), 35, [1.49, 0.88, 4.06], None),
    ((0.2, 5_000, 5_000, 5_000), 35, [3.14, 4.36, 1.11, 3.88], None),
    ((0.1, 20_000, 10_000, 10_000), 33, [1.49, 0.88, 4.06], None),
    # Flat stakes at the largest balance: hundreds of steps a cycle (elimination 5.7 s).
    ((0.1, 20_000, 20_000, 20_000), 13, FLAT, None),
    # Flat stakes on a few numbers (a scan of flat settings): thousands of steps a cycle,
    # elimination's 2.7-5.5 s; on one or two numbers more moves than the chain follows.
    ((0.1, 20_000, 20_000, 20_000), 3, FLAT, None),
    ((0.1, 20_000, 20_000, 20_000), 4, FLAT, None),
    ((0.2, 20_000, 20_000, 20_000), 2, FLAT, None),
    ((0.1, 20_000, 10_000, 20_000), 5, FLAT, None),
    ((0.5, 5_000, 5_000, 5_000), 1, FLAT, None),
    ((0.1, 5_000, 5_000, 5_000), 1, FLAT, None),
]
PROGRESSIONS = [None, FLAT, [1, 2, 4], [2**i for i in range(300)], [1.49, 0.88, 4.06], [1, 2, 3],
                [1, 1, 1, 2], [3.14, 4.36, 1.11, 3.88]]
MEASURE = """
import resource, orvane_odds.session
amounts, numbers, progression, limit = {setting!r}
try:
    start, raw = orvane_odds.session._solve(*amounts, numbers, progression, limit)
    states, method = raw["states"], raw["method"]
except orvane_odds.ProblemTooLarge:
    states, method = 0, "refused"
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, states, method)
"""


def session_label(amounts, numbers, progression, limit):
    label = " / ".join(f"{a:g}" for a in amounts) + f", {numbers} numbers"
    if progression and len(progression) > 6:
        kinds = {tuple([1] * 300): "flat", tuple(2**i for i in range(300)): "doubling"}
        label += f", {kinds.get(tuple(progression), f'{len(progression)} multipliers')}"
    elif progression:
        label += f", {progression}"
    return label + (f", limit {limit}" if limit is not None else "")


def bench_sessions(verdict):
    print("session_odds")
    settings = []
    for spec in virtual_table.TABLES:
        currency = next(iter(spec.limits))
        limit = spec.limits[currency][0]
        for numbers in (13, 18):
            settings.append((f"{spec.name} ({currency})", (SESSION_DEFAULT, numbers, None, limit), 5e-3))
    settings.append(("large", SESSION_LARGE, 200e-3))
    header = ("table", "setting", "time", "target", "goal", "result", "spins", "method")
    lines = []
    for table, (amounts, numbers, progression, limit), target in settings:
        label = session_label(amounts, numbers, progression, limit)
        t, odds = median_time(lambda: orvane_odds.session_odds(
            *amounts, numbers=numbers, progression=progression, straight_up_limit=limit),
            min_total=0.2 if target < 0.1 else 0, min_calls=5 if target < 0.1 else 3)
        raw_method = orvane_odds.session._solve(*amounts, numbers, progression, limit)[1]["method"]
        lines.append((table, label, ms(t), f"< {target * 1e3:g} ms " + verdict(t < target, f"{label} time"),
                      f"{100 * odds.goal:.2f}%", f"{odds.expected_result:+.2f}",
                      f"{odds.expected_spins:.1f}", raw_method))
    widths = [max(len(h), *(len(line[i]) for line in lines)) for i, h in enumerate(header)]
    for line in [header] + lines:
        print("  " + "  ".join(c.ljust(w) if i < 2 else c.rjust(w) for i, (c, w) in enumerate(zip(line, widths))))

    print("session_odds peak memory of a fresh process (the interpreter included)")
    for setting in SESSION_MEMORY:
        started = time.perf_counter()
        out = subprocess.run([sys.executable, "-c", MEASURE.format(setting=setting)],
                             capture_output=True, text=True, check=True, env=os.environ)
        peak, states, *method = out.stdout.split()
        label = session_label(*setting)
        limit = 200 if method == ["refused"] else 300
        print(f"  {label}: {int(states):,} restart balances, {' '.join(method)}: "
              f"{float(peak):.0f} MB in {time.perf_counter() - started:.1f} s, target < {limit} MB "
              f"{verdict(float(peak) < limit, f'{label} memory')}")

    bench_plausible(verdict)


def drawn_settings(count, seed=SEED):
    """Settings a player may type at the virtual tables: base units of 0.1 and up, balances up
    to 20,000, loss limits and goals up to the balance."""
    rng = random.Random(seed)
    units = sorted({u for spec in virtual_table.TABLES for us in spec.base_units.values()
                    for u in us if u >= 0.1})
    out = []
    for _ in range(count):
        balance = rng.choice([100, 500, 1000, 2000, 5000, 10_000, 20_000])
        goal = round(balance * rng.choice([0.05, 0.1, 0.2, 0.5, 1]), 2)
        loss = round(balance * rng.choice([0.1, 0.25, 0.5, 0.8, 1]), 2)
        out.append(((rng.choice(units), balance, goal, loss), rng.randint(1, 37),
                    rng.choice(PROGRESSIONS), None))
    return out


def bench_plausible(verdict):
    quick = "--quick" in sys.argv
    print("session_odds on plausible settings (all within the range: base unit 0.1 and up, balance "
          "up to 20,000): each must be answered within 1 s")
    slowest, over, refused, late = 0.0, [], 0, 0
    for setting in PLAUSIBLE + drawn_settings(20 if quick else 80):
        amounts, numbers, progression, limit = setting
        label = session_label(*setting)
        started = time.perf_counter()
        try:
            odds = orvane_odds.session_odds(*amounts, numbers=numbers, progression=progression,
                                            straight_up_limit=limit)
            # A goal that can be reached, with a chance too small for the solve, reads 5e-324.
            what = ("goal too small to tell (it can be reached)" if odds.goal == 5e-324 else
                    f"goal {100 * odds.goal:.4g}%")
        except orvane_odds.ProblemTooLarge as e:
            what, refused = f"refused ({str(e)[:110]}...)", refused + 1
        seconds = time.perf_counter() - started
        late += what.startswith("refused") and seconds > 0.1
        ok = seconds < 1.0 and not what.startswith("refused")
        if not ok:
            over.append(label)
        slowest = max(slowest, seconds)
        if setting in PLAUSIBLE or not ok or seconds > 0.3:
            print(f"  {label}: {seconds:.3f} s, {what} {verdict(ok, f'{label} time')}")
    print(f"  slowest {slowest:.3f} s; {refused} refused ({late} after more than 0.1 s); "
          f"{len(over)} not answered within 1 s")


if __name__ == "__main__":
    sys.exit(main())
