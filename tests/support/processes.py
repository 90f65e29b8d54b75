"""A fresh interpreter for the tests that need one: it finds the built modules and the
recording fake host, as the test process does."""

import importlib.util
import os
import subprocess
import sys

FAKEHOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fakehost")


def run_python(code, *, path=(), env=None, cwd=None):
    """Runs `code` in a fresh interpreter that finds the built modules and the fake host
    (plus `path`); returns the completed process with text output."""
    built = {os.path.dirname(importlib.util.find_spec(name).origin)
             for name in ("Orvane",) if importlib.util.find_spec(name)}
    entries = [*path, FAKEHOST, *sorted(built)]
    full_env = dict(os.environ if env is None else env)
    full_env["PYTHONPATH"] = os.pathsep.join(entries + [full_env.get("PYTHONPATH", "")])
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=full_env, cwd=cwd, timeout=120)
