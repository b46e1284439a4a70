# Everything a fresh machine needs is set up by the targets themselves:
# Debian build packages, a virtual environment, the package and its test tools.
PYTHON ?= $(shell command -v python3.11 || command -v python3)
VENV   := .venv
BIN    := $(VENV)/bin
APT_PACKAGES := g++ make pkg-config libyaml-dev libtomlplusplus-dev
SUDO   := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
STAMP  := $(VENV)/.setup-stamp

.PHONY: setup build test test-asan demo bench stress fuzz fuzz-tools fuzz-build clean

setup: $(STAMP)

$(STAMP): pyproject.toml Makefile
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update -q && $(SUDO) apt-get install -y -q --no-install-recommends $$missing; fi
	$(PYTHON) -m venv $(VENV)
	$(BIN)/python -m pip install -q --upgrade pip
	$(BIN)/python -m pip install -q "scikit-build-core>=0.9" "cmake>=3.24" ninja
	touch $@

# Builds incrementally in build/ and installs the module into the environment.
build: setup
	$(BIN)/python -m pip install -q --no-build-isolation ".[test]"

test: build fuzz-tools
	$(BIN)/python -m pytest -q

# The whole suite against a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (the interpreter itself is not instrumented, so the runtime is preloaded; leak
# checking is left to the stress runs, as the interpreter keeps memory until exit).
ASAN_BUILD := build/asan
SANITIZER_RUNTIME = $(shell gcc -print-file-name=libasan.so) $(shell gcc -print-file-name=libubsan.so)
test-asan: build
	$(BIN)/cmake -S . -B $(ASAN_BUILD) -G Ninja -DLBCONF_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPython_EXECUTABLE=$(abspath $(BIN)/python) -DCMAKE_MAKE_PROGRAM=$(abspath $(BIN)/ninja) >/dev/null
	$(BIN)/cmake --build $(ASAN_BUILD)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 LD_PRELOAD="$(SANITIZER_RUNTIME)" \
	  PYTHONPATH=$(ASAN_BUILD) $(BIN)/python -m pytest -q -p no:cacheprovider $(PYTEST_ARGS)

# Every public operation repeated 100,000 times; fails when memory keeps growing.
stress: build
	$(BIN)/python stress/run.py

# libFuzzer harnesses (fuzz/fuzz_*.cpp) linked with the core sources, no Python, built
# with clang and -fsanitize=fuzzer,address,undefined into build/fuzz/bin.  `make fuzz`
# builds the seed corpus afresh into build/fuzz/corpus and runs each harness for
# FUZZ_SECONDS, FUZZ_JOBS at a time (FUZZ_HARNESSES="fuzz_scan fuzz_path" picks some),
# printing executions, coverage and findings; new inputs are kept in
# build/fuzz/work/found, failing ones in build/fuzz/work/findings.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_HARNESSES ?=
FUZZ_OUT := build/fuzz
FUZZ_APT_PACKAGES := clang libclang-rt-14-dev make pkg-config libyaml-dev libtomlplusplus-dev
NPROC := $(shell nproc 2>/dev/null || echo 2)

# `make test` installs these too, so that the suite's smoke test builds the harnesses
# and runs each over its seeds (on a 2-core machine about 30 s to install, 50 s to
# build, seconds to run).
fuzz-tools:
	@missing=""; for p in $(FUZZ_APT_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update -q && $(SUDO) apt-get install -y -q --no-install-recommends $$missing; fi

fuzz-build: fuzz-tools
	$(MAKE) --no-print-directory -f fuzz/build.mk OUT=$(FUZZ_OUT) PYTHON=$(PYTHON) -j$(NPROC)

fuzz: fuzz-build
	$(PYTHON) fuzz/make_corpus.py $(FUZZ_OUT)/corpus $(FUZZ_OUT)/bin/seed_formats
	$(PYTHON) fuzz/run.py $(FUZZ_OUT)/bin $(FUZZ_OUT)/corpus $(FUZZ_OUT)/work \
	  --seconds $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS) $(FUZZ_HARNESSES)

demo: build
	$(BIN)/python examples/demo.py

bench: build
	$(BIN)/python -m pip install -q ".[bench]"
	$(BIN)/python bench/run.py

clean:
	rm -rf build $(VENV)
