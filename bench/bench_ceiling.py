"""orvane_odds.ceiling against its targets.

For each setting, in a fresh process: the wall time of the call (the best of three for the
small one, whose single calls are short enough to be disturbed) and the processor time of all
its threads (on a busy machine the wall time follows the share of the processors it gets),
the process's peak memory
(the interpreter and its imports included), the chips from floor to goal, the chip solved on,
the policy improvements, the Bellman residual and lower / upper. Each target line ends in "ok"
or "MISSED"; the script exits 1 when one is missed.

Targets: 500/100/400 at chip 1 under 20 ms; 20,000 chips (500/100/400 at chip 0.025, also
with a limit of 10) under 1 s; 1000/500/1000 at chip 0.01 with a limit of 1000 (150,000
chips) under 3 s with upper - lower <= 1e-3; under 200 MB each.
"""

import json
import os
import subprocess
import sys

from targets import Targets

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

MEASURE = """
import json, resource, time, orvane_odds
args, repeats = {args!r}, {repeats!r}
times, cpu = [], []
for _ in range(repeats):
    t, p = time.perf_counter(), time.process_time()
    c = orvane_odds.ceiling(*args)
    times.append(time.perf_counter() - t)
    cpu.append(time.process_time() - p)
print(json.dumps(dict(seconds=min(times), cpu=min(cpu),
                      peak=resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, **c.to_dict())))
"""

# (label, arguments, time target in seconds, repeats, largest upper - lower)
SETTINGS = [
    ("500/100/400, chip 1", (500, 100, 400, 1), 0.020, 3, 0.0),
    ("500/100/400, chip 1, limit 10", (500, 100, 400, 1, 10), 0.020, 3, 0.0),
    ("500/100/400, chip 0.025 (20,000 chips)", (500, 100, 400, 0.025), 1.0, 1, 0.0),
    ("500/100/400, chip 0.025, limit 10 (20,000 chips)", (500, 100, 400, 0.025, 10), 1.0, 1, 0.0),
    ("1000/500/1000, chip 0.01, limit 1000 (150,000 chips)", (1000, 500, 1000, 0.01, 1000), 3.0, 1, 1e-3),
]


def main():
    targets = Targets()
    verdict = targets.verdict
    print("orvane_odds.ceiling, each in a fresh process")
    print(f"  {'setting':<52} {'time':>9} {'cpu':>9} {'peak':>7} {'chips':>8} {'solved':>7} {'rounds':>6} "
          f"{'residual':>9} {'lower':>9} {'upper':>9} {'bold play':>9}")
    for label, args, target, repeats, gap in SETTINGS:
        out = subprocess.run([sys.executable, "-c", MEASURE.format(args=args, repeats=repeats)],
                             capture_output=True, text=True, check=True, env=os.environ)
        r = json.loads(out.stdout)
        print(f"  {label:<52} {r['seconds'] * 1e3:>6.1f} ms {r['cpu'] * 1e3:>6.1f} ms {r['peak']:>4.0f} MB {r['chips']:>8,} "
              f"{r['solved_chip']:>7g} {r['iterations']:>6} {r['residual']:>9.1e} "
              f"{r['lower']:>9.6f} {r['upper']:>9.6f} {r['bold_play']:>9.6f}")
        print(f"    time < {target * 1e3:g} ms {verdict(r['seconds'] < target, label + ' time')}; "
              f"memory < 200 MB {verdict(r['peak'] < 200, label + ' memory')}; "
              f"upper - lower = {r['upper'] - r['lower']:.2e} <= {gap:g} "
              f"{verdict(r['upper'] - r['lower'] <= gap, label + ' gap')}; "
              f"residual <= 1e-12 {verdict(r['residual'] <= 1e-12, label + ' residual')}")
    return targets.exit_status()


if __name__ == "__main__":
    sys.exit(main())
