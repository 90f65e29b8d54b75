"""The estimation against its plain-Python transcription and a bare C++ loop.

For each setting: wall time and nanoseconds per simulated spin of the Orvane module, of the
transcription in tests/reference_run.py and of bench/bare_loop.cpp (std::mt19937, stakes
worked out beforehand), all three from the same seed; the two ratios; and the answers and
generator states side by side, so the benchmark is also a check. A second table times
direct Orvane_Simulator calls against the module's own interpreted path.
"""

import contextlib
import io
import os
import random
import subprocess
import sys
import time
import types

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests", "fakehost"), os.path.join(ROOT, "tests")]

import host_log  # noqa: E402
import Orvane  # noqa: E402
from reference_run import reference_optimal, reference_percentage, reference_simulator  # noqa: E402

SEED = 20240611
RUNS = 1000
BARE_SOURCE = os.path.join(ROOT, "bench", "bare_loop.cpp")
BARE_BINARY = os.path.join(ROOT, "build", "bench", "bare_loop")

SETTINGS = [
    # (label, base_unit, initial_balance, goal, max_loss)
    ("0.1 / 100 / 20 / 100", 0.1, 100, 20, 100),
    ("1 / 100 / 20 / 100", 1, 100, 20, 100),
    ("0.01 / 1000 / 500 / 1000", 0.01, 1000, 500, 1000),
    ("0.5 / 250.0 / 40 / 120.5", 0.5, 250.0, 40, 120.5),
]
OPTIMAL_UNITS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25]
OPTIMAL = (500, 100, 400)


def build_bare_loop():
    if os.path.exists(BARE_BINARY) and os.path.getmtime(BARE_BINARY) >= os.path.getmtime(BARE_SOURCE):
        return
    os.makedirs(os.path.dirname(BARE_BINARY), exist_ok=True)
    compiler = os.environ.get("CXX", "c++")
    subprocess.run([compiler, "-O3", "-std=c++20", "-ffp-contract=off", "-o", BARE_BINARY,
                    BARE_SOURCE], check=True)


def step_amounts(base_unit, initial_balance, goal, max_loss, steps=400):
    """Per progression step, as the run computes them: the balance the loop test asks for,
    the stake and the rounded win."""
    fib = [1, 1]
    while len(fib) < steps:
        fib.append(fib[-1] + fib[-2])
    floor = initial_balance - max_loss
    rows = []
    for f in fib[:steps]:
        rows.append((floor + (13 * base_unit) * f, (f * base_unit) * 13,
                     round((36 * f) * base_unit, 2)))
    return rows


def run_bare(state, settings):
    """settings: (base_unit, initial_balance, goal, max_loss) each played RUNS times in turn."""
    words = list(state[1])
    lines = [" ".join(str(w) for w in words), str(len(settings))]
    for base_unit, initial_balance, goal, max_loss in settings:
        rows = step_amounts(base_unit, initial_balance, goal, max_loss)
        lines.append(f"{RUNS} {float(initial_balance).hex()} {float(initial_balance + goal).hex()} {len(rows)}")
        lines.extend(f"{float(n).hex()} {float(b).hex()} {float(w).hex()}" for n, b, w in rows)
    out = subprocess.run([BARE_BINARY, "5"], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True).stdout.split("\n")
    results = [tuple(int(x) for x in line.split()) for line in out[:len(settings)]]
    after = [int(x) for x in out[len(settings)].split()]
    return results, (state[0], tuple(after), state[2])


def timed(fn, budget=1.0, most=5):
    """(value, best time, generator state after) of `fn` from the seed, repeated while the
    repetitions stay within `budget` seconds (at most `most` times): every repetition must
    give the same value and state."""
    best, outcome, spent = None, None, 0.0
    for _ in range(most):
        random.seed(SEED)
        t0 = time.perf_counter()
        value = fn()
        elapsed = time.perf_counter() - t0
        state = random.getstate()
        if outcome is not None and outcome != (value, state):
            raise AssertionError("a repetition from the same seed gave another result")
        outcome = (value, state)
        best = elapsed if best is None else min(best, elapsed)
        spent += elapsed
        if spent + elapsed > budget:
            break
    return outcome[0], best, outcome[1]


def quiet(fn):
    with contextlib.redirect_stdout(io.StringIO()):
        return fn()


def row(label, module, python, bare, spins):
    (m_value, m_time, m_state), (p_value, p_time, p_state), (b_value, b_time, b_state) = module, python, bare
    same = m_value == p_value == b_value and m_state == p_state == b_state
    print(f"{label:<26} {spins:>11,} "
          f"{m_time * 1e3:>10.3f} {p_time * 1e3:>11.1f} {b_time * 1e3:>9.3f} "
          f"{m_time * 1e9 / spins:>8.2f} {p_time * 1e9 / spins:>8.1f} {b_time * 1e9 / spins:>8.2f} "
          f"{p_time / m_time:>9.0f}x {m_time / b_time:>7.2f}x  "
          f"{str(m_value):<14} {str(p_value):<14} {str(b_value):<14} {'same' if same else 'DIFFERENT'}")
    return same, spins, p_time / m_time, m_time / b_time


def estimation_table():
    print(f"Estimation, {RUNS} runs per estimate, seed {SEED}: best wall time in ms of up to 5 "
          f"repetitions within a second, then ns per spin")
    print(f"{'setting (unit/bal/goal/loss)':<26} {'spins':>11} "
          f"{'module':>10} {'python':>11} {'bare C++':>9} "
          f"{'module':>8} {'python':>8} {'bare':>8} "
          f"{'py/module':>10} {'mod/bare':>8}  "
          f"{'module':<14} {'python':<14} {'bare C++':<14} answers")
    results = []
    for label, *args in SETTINGS:
        module = timed(lambda: Orvane.Orvane_Percentage(*args, "bench", True))
        python = timed(lambda: reference_percentage(*args))
        random.seed(SEED)
        [(yes, spins, ns)], bare_state = run_bare(random.getstate(), [tuple(args)])
        bare = (round((yes * 100) / RUNS, 2), ns * 1e-9, bare_state)
        results.append(row(label, module, python, bare, spins))

    balance, goal, max_loss = OPTIMAL
    host_log.reset(get_base_units=OPTIMAL_UNITS)
    module = timed(lambda: quiet(lambda: Orvane.Orvane_Optimal_Base_Unit(
        "casino", "table", "EUR", balance, goal, max_loss, "bench")))
    python = timed(lambda: reference_optimal(OPTIMAL_UNITS, balance, goal, max_loss))
    eligible = [u for u in OPTIMAL_UNITS if u <= goal and u <= balance and u <= max_loss]
    random.seed(SEED)
    counts, bare_state = run_bare(random.getstate(), [(u, balance, goal, max_loss) for u in eligible])
    scores = dict(zip(eligible, (round((yes * 100) / RUNS, 2) for yes, _, _ in counts)))
    percentages = [scores.get(u, 0.0) for u in OPTIMAL_UNITS]
    best = max(percentages)
    bare = ((OPTIMAL_UNITS[percentages.index(best)], best), sum(ns for _, _, ns in counts) * 1e-9,
            bare_state)
    spins = sum(s for _, s, _ in counts)
    results.append(row(f"optimal {balance}/{goal}/{max_loss}", module, python, bare, spins))
    return results


@contextlib.contextmanager
def forced_interpreted():
    """The module's interpreted path, with the very same draws: `random` rebound to a plain
    namespace that hands out the generator's bound randint, which the native path never
    takes for the module."""
    Orvane.random = types.SimpleNamespace(randint=random.randint)
    try:
        yield
    finally:
        Orvane.random = random


def direct_calls_table():
    calls = 1000
    print()
    print(f"Direct Orvane_Simulator calls, {calls} in a row, seed {SEED}: the module against its own "
          f"interpreted path")
    print(f"{'setting (unit/bal/goal/loss)':<26} {'native ms':>10} {'interp. ms':>11} {'interp./native':>15}  answers, state")
    ok = True
    for label, *args in SETTINGS:
        sim = Orvane.Orvane_Simulator
        native = timed(lambda: [sim(*args) for _ in range(calls)], budget=0.5)
        with forced_interpreted():
            interpreted = timed(lambda: [sim(*args) for _ in range(calls)], budget=0.5)
        same = native[0] == interpreted[0] and native[2] == interpreted[2]
        ok = ok and same
        print(f"{label:<26} {native[1] * 1e3:>10.2f} {interpreted[1] * 1e3:>11.2f} "
              f"{interpreted[1] / native[1]:>14.1f}x  {'same' if same else 'DIFFERENT'}")
    return ok


def warm_up():
    """One small estimate on each side first: what a process does once (the module checking
    the shared generator and its layout, the interpreter specialising the transcription's
    code) stays out of the table. The module's share is shown on its own."""
    random.seed(SEED)
    t0 = time.perf_counter()
    Orvane.Orvane_Percentage(2, 50, 10, 26, "bench", True)
    first = time.perf_counter() - t0
    random.seed(SEED)
    t0 = time.perf_counter()
    Orvane.Orvane_Percentage(2, 50, 10, 26, "bench", True)
    again = time.perf_counter() - t0
    reference_percentage(2, 50, 10, 26)
    print(f"module, first estimate in the process: {first * 1e3:.3f} ms, the same again: {again * 1e3:.3f} ms")
    print()


def main():
    build_bare_loop()
    warm_up()
    results = estimation_table()
    direct_ok = direct_calls_table()
    print()
    failures = []
    for (same, spins, py_ratio, bare_ratio), (label, *_) in zip(
            results, SETTINGS + [("optimal",)]):
        if not same:
            failures.append(f"{label}: answers or generator states differ")
        need = 100 if spins > 10_000 else 50
        if py_ratio < need:
            failures.append(f"{label}: {py_ratio:.0f}x faster than Python, target {need}x")
        if spins > 10_000 and bare_ratio > 1.5:
            failures.append(f"{label}: {bare_ratio:.2f}x the bare C++ loop, target 1.5x")
    if not direct_ok:
        failures.append("direct calls: answers or generator states differ")
    print("targets: " + ("all met" if not failures else "MISSED\n  " + "\n  ".join(failures)))
    return 1 if any("differ" in f for f in failures) else 0


if __name__ == "__main__":
    sys.exit(main())
