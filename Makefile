# Set-up and everyday commands. Every target builds what it needs into .venv/ first.
SHELL := /bin/bash
.DEFAULT_GOAL := test

# Python 3.12: PYTHON=..., else python3.12 on PATH (pyenv's shim honours .python-version).
PYTHON ?= $(shell command -v python3.12 2>/dev/null)
VENV := .venv
VPY := $(VENV)/bin/python
STAMP := $(VENV)/.orvane-installed
SOURCES := $(shell find common strategy installer odds -name '*.cpp' -o -name '*.hpp' -o -name '*.py' 2>/dev/null) \
           CMakeLists.txt pyproject.toml

.PHONY: test demo bench venv build clean dev sanitize

$(VENV)/.tools: requirements-dev.txt
	@if [ -z "$(PYTHON)" ]; then echo "Python 3.12 not found: install it or pass PYTHON=/path/to/python3.12" >&2; exit 1; fi
	@"$(PYTHON)" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 12) else 1)' || \
	  { echo "$(PYTHON) is not Python 3.12; pass PYTHON=/path/to/python3.12" >&2; exit 1; }
	@[ -x $(VPY) ] || "$(PYTHON)" -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q -r requirements-dev.txt
	@touch $@

venv: $(VENV)/.tools

$(STAMP): $(VENV)/.tools $(SOURCES)
	$(VPY) -m pip install -q --no-build-isolation --no-deps .
	@touch $@

build: $(STAMP)

test: $(STAMP)
	$(VPY) -m pytest -q tests

demo: $(STAMP)
	$(VPY) demo/demo.py

bench: $(STAMP)
	@set -e; for b in bench/bench_*.py; do echo "== $$b"; $(VPY) $$b; done

# A quick developer build in a folder of its own (B=build/dev); run tests against it with
#   PYTHONPATH=$(B) .venv/bin/python -m pytest tests/...
B ?= build/dev
dev: $(VENV)/.tools
	cmake -S . -B $(B) -G Ninja -DPython_EXECUTABLE=$(abspath $(VPY)) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(abspath $(B)) >/dev/null
	cmake --build $(B)

# Both modules built with AddressSanitizer and UndefinedBehaviorSanitizer, and the whole test
# suite run against that build. The interpreter is not instrumented: its runtime is preloaded,
# and PYTHONMALLOC=malloc lets the sanitizer see every object allocation. The leak check runs
# at the end of the test session (tests/conftest.py), not at exit, where it races the
# process's teardown; numpy's BLAS pool stays at one thread for the same reason.
SAN := build/sanitize
ASAN_RT := $(shell g++ -print-file-name=libasan.so)
UBSAN_RT := $(shell g++ -print-file-name=libubsan.so)
sanitize: $(VENV)/.tools
	cmake -S . -B $(SAN) -G Ninja -DPython_EXECUTABLE=$(abspath $(VPY)) -DORVANE_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(abspath $(SAN)) >/dev/null
	cmake --build $(SAN)
	PYTHONPATH=$(abspath $(SAN)):$(abspath odds) PYTHONMALLOC=malloc LD_PRELOAD="$(ASAN_RT) $(UBSAN_RT)" \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  LSAN_OPTIONS=suppressions=$(abspath tests/sanitizer/lsan.supp):print_suppressions=0:leak_check_at_exit=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ORVANE_SANITIZED=1 \
	  OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 \
	  $(VPY) -m pytest -q -p no:cacheprovider tests

clean:
	rm -rf build $(VENV)
