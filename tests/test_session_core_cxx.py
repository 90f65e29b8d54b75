"""The session odds' numerical core is plain C++: built on its own from its sources, with no
interpreter, and run."""

import os
import shutil
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORE = ["chain_build.cpp", "chain_solve.cpp", "chain_ladder.cpp", "geometric_run.cpp", "stride_kernels.cpp",
        "session_summary.cpp"]


def test_the_core_builds_and_runs_without_the_interpreter(tmp_path):
    compiler = shutil.which(os.environ.get("CXX", "g++")) or shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    program = tmp_path / "session_core_test"
    # The sanitized suite preloads its runtime into the interpreter; the compiler and this
    # plain program run without it.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    sources = [os.path.join(ROOT, "odds", name) for name in CORE]
    build = subprocess.run(
        [compiler, "-std=c++20", "-O1", "-ffp-contract=off", "-I", os.path.join(ROOT, "odds"),
         "-I", os.path.join(ROOT, "common", "include"), "-I", "/usr/include/eigen3",
         os.path.join(ROOT, "tests", "cxx", "session_core_test.cpp"), *sources,
         "-o", str(program)], capture_output=True, text=True, env=env)
    assert build.returncode == 0, build.stderr[-3000:]
    # Nothing of the interpreter is linked in.
    assert "Py" not in subprocess.run(["nm", "-u", str(program)], capture_output=True,
                                      text=True, env=env).stdout
    run = subprocess.run([str(program)], capture_output=True, text=True, timeout=120, env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.count("ok ") == 24, run.stdout
