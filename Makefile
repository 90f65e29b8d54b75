# Set-up and everyday commands. Every target builds what it needs into its venv first.
SHELL := /bin/bash
.DEFAULT_GOAL := test

# CPython 3.12 or 3.13: PYTHON=... (e.g. PYTHON=python3.13), else python3.12 on PATH (pyenv's
# shims honour .python-version, which names both). Each version gets a venv of its own:
# .venv for 3.12, .venv-3.13 for 3.13.
PYTHON ?= $(shell command -v python3.12 2>/dev/null)
PYVER := $(shell "$(PYTHON)" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null)
VENV := $(if $(filter 3.12,$(PYVER)),.venv,.venv-$(PYVER))
VPY := $(VENV)/bin/python
# Compiler warnings fail the build in CI; elsewhere they are shown.
WERROR ?= $(if $(CI),ON,OFF)
STAMP := $(VENV)/.orvane-installed
SOURCES := $(shell find common strategy installer odds stubs -name '*.cpp' -o -name '*.hpp' -o -name '*.py' -o -name '*.pyi' -o -name '*.json' 2>/dev/null) \
           CMakeLists.txt pyproject.toml

.PHONY: test demo bench venv build clean dev sanitize stubtest test-cxx test-long-double-64 wheel

# The suite runs on every core (pytest-xdist); a worker that is free takes tests from a busy
# one. XDIST= runs it in one process, XDIST="-n 4" on four.
XDIST ?= -n auto --dist worksteal
# A sanitized worker holds about 1.3 GB (the interpreter unpooled, the sanitizers' shadow), and
# its demo and worker children as much again: at most 8 at once keeps the run well inside 24 GB
# (15 at once peaked at 20 GB here).
SAN_XDIST ?= -n $(shell n=$$(nproc 2>/dev/null || echo 2); [ "$$n" -gt 8 ] && n=8; echo $$n) --dist worksteal

# Eigen (Debian's libeigen3-dev, header-only), for the exact odds' chain solver: installed
# with apt-get when it is missing and we are root, else a clear error.
EIGEN_HEADER := /usr/include/eigen3/Eigen/Core
$(EIGEN_HEADER):
	@if [ "$$(id -u)" = 0 ]; then apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libeigen3-dev; \
	  else echo "Eigen 3 is missing: install Debian's libeigen3-dev (sudo apt-get install libeigen3-dev)" >&2; exit 1; fi

$(VENV)/.tools: requirements-dev.txt | $(EIGEN_HEADER)
	@if [ -z "$(PYTHON)" ]; then echo "Python 3.12 not found: install it or pass PYTHON=/path/to/python3.12 (or python3.13)" >&2; exit 1; fi
	@"$(PYTHON)" -c 'import sys; sys.exit(0 if sys.implementation.name == "cpython" and sys.version_info[:2] in ((3, 12), (3, 13)) else 1)' || \
	  { echo "$(PYTHON) is not CPython 3.12 or 3.13; pass PYTHON=/path/to/python3.12 (or python3.13)" >&2; exit 1; }
	@[ -x $(VPY) ] || "$(PYTHON)" -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q -r requirements-dev.txt
	@touch $@

venv: $(VENV)/.tools

$(STAMP): $(VENV)/.tools $(SOURCES)
	$(VPY) -m pip install -q --no-build-isolation --no-deps -C cmake.define.ORVANE_WERROR=$(WERROR) .
	@touch $@

build: $(STAMP)

test: $(STAMP)
	$(VPY) -m pytest -q $(XDIST) tests

demo: $(STAMP)
	$(VPY) demo/demo.py

bench: $(STAMP)
	@set -e; for b in bench/bench_*.py; do echo "== $$b"; $(VPY) $$b; done

# A quick developer build in a folder of its own (B=build/dev); run tests against it with
#   PYTHONPATH=$(B) .venv/bin/python -m pytest tests/...
B ?= build/dev
dev: $(VENV)/.tools
	cmake -S . -B $(B) -G Ninja -DPython_EXECUTABLE=$(abspath $(VPY)) -DCMAKE_BUILD_TYPE=Release \
	  -DORVANE_WERROR=$(WERROR) -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(abspath $(B)) >/dev/null
	cmake --build $(B)

# The stubs in stubs/ checked against the installed modules by mypy's stubtest.
stubtest: $(STAMP)
	$(VPY) stubs/check_stubs.py

# The whole suite against a build by another compiler, in a folder of its own:
#   make test-cxx CXX=clang++-19
# A compiler that is missing is installed as Eigen is: clang++-NN is Debian's clang-NN, put in
# with apt-get when we are root; else a clear error saying what to install. Every run starts
# from an empty build folder: one that a failed or interrupted run left (its cache, its
# half-linked modules) would otherwise fail this one.
CXX_BUILD = build/cxx-$(notdir $(CXX))-$(PYVER)
CXX_NAME = $(notdir $(CXX))
CXX_PACKAGE = $(if $(filter clang++-%,$(CXX_NAME)),$(patsubst clang++-%,clang-%,$(CXX_NAME)),$(filter g++-%,$(CXX_NAME)))
test-cxx: $(VENV)/.tools
	@if ! command -v "$(CXX)" >/dev/null; then \
	  if [ "$$(id -u)" = 0 ] && [ -n "$(CXX_PACKAGE)" ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(CXX_PACKAGE); \
	  else echo "$(CXX) is missing: install it$(if $(CXX_PACKAGE), (Debian's $(CXX_PACKAGE): sudo apt-get install $(CXX_PACKAGE)))" >&2; exit 1; fi; fi
	rm -rf $(CXX_BUILD)
	CXX=$(CXX) cmake -S . -B $(CXX_BUILD) -G Ninja -DPython_EXECUTABLE=$(abspath $(VPY)) \
	  -DCMAKE_CXX_COMPILER=$(CXX) -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=$(WERROR) \
	  -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(abspath $(CXX_BUILD)) >/dev/null
	cmake --build $(CXX_BUILD)
	PYTHONPATH=$(abspath $(CXX_BUILD)):$(abspath odds) $(VPY) -m pytest -q -p no:cacheprovider $(XDIST) tests

# The exact odds built as MSVC and Apple's compilers have long double (a plain double), and
# their tests run against that build: no accuracy of theirs may rest on an 80-bit long double.
LD64_BUILD = build/long-double-64-$(PYVER)
ODDS_TESTS = $(wildcard tests/test_odds*.py tests/test_session_*.py)
test-long-double-64: $(VENV)/.tools
	CXXFLAGS=-mlong-double-64 cmake -S . -B $(LD64_BUILD) -G Ninja \
	  -DPython_EXECUTABLE=$(abspath $(VPY)) -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
	  -DORVANE_WERROR=$(WERROR) -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(abspath $(LD64_BUILD)) >/dev/null
	cmake --build $(LD64_BUILD)
	PYTHONPATH=$(abspath $(LD64_BUILD)):$(abspath odds) $(VPY) -m pytest -q -p no:cacheprovider $(XDIST) $(ODDS_TESTS)

# Both modules built with AddressSanitizer and UndefinedBehaviorSanitizer, and the whole test
# suite run against that build. The interpreter is not instrumented: its runtime is preloaded,
# and PYTHONMALLOC=malloc lets the sanitizer see every object allocation. The leak check runs
# at the end of the test session (tests/conftest.py), not at exit, where it races the
# process's teardown; numpy's BLAS pool stays at one thread for the same reason. GCC 12's
# runtime guesses where a dynamically loaded library's thread-local block lies from a header
# older C libraries put before it, and now and then reads a wild range there and crashes the
# check: intercept_tls_get_addr=0 leaves those blocks to the ordinary scan (they are heap
# blocks, which the C library's table in the thread's own TLS points to). Scanning less can
# only report more, never hide a leak.
SAN := build/sanitize-$(PYVER)
ASAN_RT := $(shell g++ -print-file-name=libasan.so)
UBSAN_RT := $(shell g++ -print-file-name=libubsan.so)
sanitize: $(VENV)/.tools
	cmake -S . -B $(SAN) -G Ninja -DPython_EXECUTABLE=$(abspath $(VPY)) -DORVANE_SANITIZE=ON -DORVANE_WERROR=$(WERROR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(abspath $(SAN)) >/dev/null
	cmake --build $(SAN)
	PYTHONPATH=$(abspath $(SAN)):$(abspath odds) PYTHONMALLOC=malloc LD_PRELOAD="$(ASAN_RT) $(UBSAN_RT)" \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0 \
	  LSAN_OPTIONS=suppressions=$(abspath tests/sanitizer/lsan.supp):print_suppressions=0:leak_check_at_exit=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ORVANE_SANITIZED=1 \
	  OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 \
	  $(VPY) -m pytest -q -p no:cacheprovider $(SAN_XDIST) tests

# A release wheel in dist/: built stripped, checked and tagged by auditwheel (the newest
# manylinux policy its libraries allow), then installed into a fresh venv that imports it.
WHEEL_WORK := build/wheel-$(PYVER)
wheel: $(VENV)/.tools
	rm -rf $(WHEEL_WORK)
	$(VPY) -m pip wheel -q --no-build-isolation --no-deps -C install.strip=true \
	  -C cmake.define.ORVANE_WERROR=$(WERROR) -w $(WHEEL_WORK)/raw .
	$(VPY) -m auditwheel show $(WHEEL_WORK)/raw/*.whl
	PATH="$(abspath $(VENV))/bin:$$PATH" $(VPY) -m auditwheel repair -w dist $(WHEEL_WORK)/raw/*.whl
	"$(PYTHON)" -m venv $(WHEEL_WORK)/venv
	$(WHEEL_WORK)/venv/bin/python -m pip install -q --upgrade pip
	$(WHEEL_WORK)/venv/bin/python -m pip install -q dist/orvane-*-cp$(subst .,,$(PYVER))-*manylinux*.whl
	cd $(WHEEL_WORK) && venv/bin/python -c 'import orvane_odds, pathlib, sysconfig; \
	  site = pathlib.Path(sysconfig.get_paths()["platlib"]); \
	  typing = ["Orvane-stubs/__init__.pyi", "Add_strategy_Orvane-stubs/__init__.pyi", \
	            "_orvane_odds-stubs/__init__.pyi", "orvane_odds/py.typed", \
	            "orvane_odds/virtual_tables.json"]; \
	  missing = [name for name in typing if not (site / name).is_file()]; \
	  assert not missing, f"not installed: {missing}"; \
	  print("orvane_odds from", orvane_odds.__file__, "goal_probability(1, 500, 100, 400) =", \
	        orvane_odds.goal_probability(1, 500, 100, 400))'

clean:
	rm -rf build dist $(VENV)
