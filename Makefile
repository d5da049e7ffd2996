# Two entry points: `make run` (build and start) and `make test` (build and run every test).
PYTHON   ?= python3
VENV     ?= .venv
PY       := $(VENV)/bin/python
PIP      := $(PY) -m pip
STAMP    := $(VENV)/.morvane-installed
FILE     ?=
SOURCES  := $(shell find workbench_main companions morvane resources -type f 2>/dev/null) pyproject.toml CMakeLists.txt
DEB_TEST := xvfb xauth fonts-dejavu-core imagemagick libreoffice-calc-nogui
XVFB     := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: run test build clean system-test-deps

run: $(STAMP)
	$(VENV)/bin/morvane $(FILE)

test: system-test-deps $(STAMP)
	$(XVFB) $(VENV)/bin/pytest -q

build: $(STAMP)

$(PY):
	@$(PYTHON) -c "import tkinter, venv" 2>/dev/null || $(MAKE) --no-print-directory apt PKGS="python3-tk python3-venv"
	$(PYTHON) -m venv $(VENV)
	$(PIP) install -q --upgrade pip

# Build requirements are installed into the venv so that rebuilds reuse the CMake build folder.
$(STAMP): $(PY) $(SOURCES)
	$(PIP) install -q "scikit-build-core>=0.10,<2" "pybind11>=2.13,<4" "pytest>=8"
	$(PIP) install -q --no-build-isolation .
	@touch $@

system-test-deps:
	@missing=""; \
	command -v xvfb-run >/dev/null || missing="$$missing xvfb"; \
	command -v xauth >/dev/null || missing="$$missing xauth"; \
	command -v import >/dev/null || missing="$$missing imagemagick"; \
	[ -d /usr/share/fonts/truetype/dejavu ] || missing="$$missing fonts-dejavu-core"; \
	command -v soffice >/dev/null || missing="$$missing libreoffice-calc-nogui"; \
	if [ -n "$$missing" ]; then $(MAKE) --no-print-directory apt PKGS="$$missing"; fi

apt:
	@if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	$$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $(PKGS)

clean:
	rm -rf build $(VENV)
