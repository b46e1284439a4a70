# Everything a fresh machine needs is set up by the targets themselves:
# Debian build packages, a virtual environment, the package and its test tools.
PYTHON ?= $(shell command -v python3.11 || command -v python3)
VENV   := .venv
BIN    := $(VENV)/bin
APT_PACKAGES := g++ make pkg-config libyaml-dev libtomlplusplus-dev
SUDO   := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
STAMP  := $(VENV)/.setup-stamp

.PHONY: setup build test test-asan demo bench stress fuzz clean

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

test: build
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

# Each fuzz harness for FUZZ_SECONDS against the sanitizer build (FUZZ_ASAN=0: the
# normal build). New inputs go to fuzz/.cache/<harness>, failures to fuzz/.cache/artifacts.
FUZZ_SECONDS ?= 60
FUZZ_ASAN ?= 1
FUZZ_HARNESSES := fuzz_config fuzz_paths fuzz_readers
FUZZ_CACHE := fuzz/.cache
fuzz: build
	$(BIN)/python -m pip install -q atheris
	@if [ "$(FUZZ_ASAN)" = 1 ]; then \
	  $(BIN)/cmake -S . -B $(ASAN_BUILD) -G Ninja -DLBCONF_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DPython_EXECUTABLE=$(abspath $(BIN)/python) -DCMAKE_MAKE_PROGRAM=$(abspath $(BIN)/ninja) >/dev/null && \
	  $(BIN)/cmake --build $(ASAN_BUILD); fi
	@for h in $(FUZZ_HARNESSES); do \
	  mkdir -p $(FUZZ_CACHE)/$$h $(FUZZ_CACHE)/artifacts; \
	  echo "== $$h ($(FUZZ_SECONDS) s)"; \
	  if [ "$(FUZZ_ASAN)" = 1 ]; then \
	    env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	      LD_PRELOAD="$(SANITIZER_RUNTIME)" PYTHONPATH=$(ASAN_BUILD) \
	      $(BIN)/python fuzz/$$h.py $(FUZZ_CACHE)/$$h fuzz/corpus/$$h -max_total_time=$(FUZZ_SECONDS) \
	        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ_CACHE)/artifacts/$$h- || exit 1; \
	  else \
	    $(BIN)/python fuzz/$$h.py $(FUZZ_CACHE)/$$h fuzz/corpus/$$h -max_total_time=$(FUZZ_SECONDS) \
	      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ_CACHE)/artifacts/$$h- || exit 1; \
	  fi; done

demo: build
	$(BIN)/python examples/demo.py

bench: build
	$(BIN)/python -m pip install -q ".[bench]"
	$(BIN)/python bench/run.py

clean:
	rm -rf build $(VENV)
