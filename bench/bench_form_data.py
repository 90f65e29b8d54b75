"""Memory and time of reading a saved form whose numbers (or progression) are a long plain
comma list, by the plain reading and by the general one (the same text as a str subclass,
which the module reads the general way).

Each case runs in a process of its own: peak memory above what the process held with the text
already made, as the interpreter's allocator traced it (tracemalloc) and as the operating
system saw it (peak resident size), per byte of text; and the wall time. The target: the plain
reading of the numbers within 3 times the text's size. The progression's result is a list of
floats, 32 bytes per entry, which no reading can undercut: it is shown against that size.
"""

import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FAKEHOST = os.path.join(ROOT, "tests", "fakehost")
MB = 1 << 20

CASE = r"""
import gc, json, resource, sys, time, tracemalloc
import Orvane

class Text(str):
    pass

key, size, general, traced = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4] == "1"
unit = "8,11,17,23,5,36,0,14,29,"
text = unit * (size // len(unit))
if general:
    text = Text(text)
data = {key: text}
gc.collect()

def rss_kb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * (resource.getpagesize() // 1024)

if traced:
    tracemalloc.start()
    tracemalloc.reset_peak()
    base = tracemalloc.get_traced_memory()[0]
before_rss, before_peak = rss_kb(), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.perf_counter()
numbers, progression = Orvane.process_orvane_data(data)
elapsed = time.perf_counter() - t0
peak_rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
extra_traced = tracemalloc.get_traced_memory()[1] - base if traced else None
print(json.dumps({"size": len(text), "seconds": elapsed,
                  "rss": max(0, peak_rss - max(before_rss, before_peak)) * 1024,
                  "traced": extra_traced, "numbers": len(numbers), "entries": len(progression)}))
"""


def run_case(key, size, general, traced):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([FAKEHOST] + [p for p in [env.get("PYTHONPATH")] if p])
    proc = subprocess.run([sys.executable, "-c", CASE, key, str(size), "1" if general else "0",
                           "1" if traced else "0"], capture_output=True, text=True, env=env,
                          timeout=600)
    if proc.returncode != 0:
        raise RuntimeError(proc.stderr)
    return json.loads(proc.stdout)


def ratio(value, size):
    return "-" if value is None else f"{value / size:8.2f}"


def main():
    cases = [
        # (key, text size, general reading)
        ("orvane_numbers", 50 * MB, False),
        ("orvane_numbers", 4 * MB, False),
        ("orvane_numbers", 2 * MB, True),
        ("orvane_progression", 20 * MB, False),
        ("orvane_progression", 2 * MB, True),
    ]
    print("Reading a plain comma list (8,11,17,23,5,36,0,14,29,...): extra memory per byte of "
          "text, and time")
    print(f"{'key':<20} {'reading':<8} {'text MB':>8} {'traced/B':>9} {'peak RSS/B':>11} "
          f"{'seconds':>8} {'entries':>10}")
    failures = []
    for key, size, general in cases:
        # Time and resident size without tracing (it slows allocation); traced bytes apart.
        plain = run_case(key, size, general, traced=False)
        traced = run_case(key, size, general, traced=True)
        text_size = plain["size"]
        reading = "general" if general else "plain"
        print(f"{key:<20} {reading:<8} {text_size / MB:>8.1f} {ratio(traced['traced'], text_size):>9} "
              f"{ratio(plain['rss'], text_size):>11} {plain['seconds']:>8.3f} {plain['entries']:>10,}")
        if key == "orvane_numbers" and not general:
            worst = max(traced["traced"], plain["rss"]) / text_size
            if worst > 3:
                failures.append(f"plain numbers reading: {worst:.2f} bytes per byte of text, target 3")
        if key == "orvane_progression" and not general:
            own = plain["entries"] * 32  # the result list's own floats and slots
            print(f"{'':<20} {'':<8} {'':>8} result list alone: {own / text_size:.2f} per byte")
    print("targets: " + ("all met" if not failures else "MISSED\n  " + "\n  ".join(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
