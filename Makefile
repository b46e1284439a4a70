# Everything a fresh machine needs is set up by the targets themselves:
# Debian build packages, a virtual environment, the package and its test tools.
PYTHON ?= $(shell command -v python3.11 || command -v python3)
VENV   := .venv
BIN    := $(VENV)/bin
APT_PACKAGES := g++ make pkg-config libyaml-dev libtomlplusplus-dev
SUDO   := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
STAMP  := $(VENV)/.setup-stamp

.PHONY: setup build test demo bench clean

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

demo: build
	$(BIN)/python examples/demo.py

bench: build
	$(BIN)/python -m pip install -q ".[bench]"
	$(BIN)/python bench/run.py

clean:
	rm -rf build $(VENV)
