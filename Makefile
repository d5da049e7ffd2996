# Two entry points: `make run` (build and start) and `make test` (build and run every test).
PYTHON   ?= python3
VENV     ?= .venv
PY       := $(VENV)/bin/python
PIP      := $(PY) -m pip
STAMP    := $(VENV)/.morvane-installed
FILE     ?=
SOURCES  := $(shell find workbench_main companions morvane resources -type f 2>/dev/null) pyproject.toml CMakeLists.txt
XVFB     := xvfb-run -a -s "-screen 0 1920x1080x24"
CLANGXX  ?= clang++

.PHONY: run test build clean system-test-deps clang-check sanitize-test

run: $(STAMP)
	$(VENV)/bin/morvane $(FILE)

test: system-test-deps $(STAMP) clang-check
	$(XVFB) $(VENV)/bin/pytest -q

build: $(STAMP)

$(PY):
	@$(PYTHON) -c "import tkinter, venv" 2>/dev/null || $(MAKE) --no-print-directory apt PKGS="python3-tk python3-venv"
	$(PYTHON) -m venv $(VENV)
	$(PIP) install -q --upgrade pip

# Build requirements are installed into the venv so that rebuilds reuse the CMake build folder.
$(STAMP): $(PY) $(SOURCES)
	@echo "building the module, about two minutes the first time"
	$(PIP) install -q "scikit-build-core>=0.10,<2" "pybind11>=2.13,<4" "pytest>=8"
	$(PIP) install -q --no-build-isolation .
	@touch $@

# The module is built by GCC above; a second compiler's full check (no code generated) keeps the
# sources portable. Errors fail the target; warnings are shown.
clang-check: $(STAMP)
	@command -v $(CLANGXX) >/dev/null || $(MAKE) --no-print-directory apt PKGS="clang"
	@echo "Checking the module with $(CLANGXX)"
	@find workbench_main -name '*.cpp' | sort | xargs -P "$$(nproc)" -n 1 \
		$(CLANGXX) -std=c++17 -fsyntax-only -Wall -Wextra -Iworkbench_main $$($(PY) -m pybind11 --includes)

# The whole suite once more, with the module built under AddressSanitizer and
# UndefinedBehaviorSanitizer in a venv and build folder of its own (the normal build is untouched).
# Not part of `make test`: it takes several times as long. Children that tests start inherit the
# sanitizer runtime; they bound their memory by the sanitizer's RSS limit instead of an address-space
# limit, which the sanitizer's shadow memory does not fit in, and are allowed four times the time
# (tests/harness.py).
SANVENV   := .venv-sanitize
SANPY     := $(SANVENV)/bin/python
SANSTAMP  := $(SANVENV)/.morvane-installed
SANFLAGS  := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# The sanitizer's runtime comes first, with the C++ runtime whose exceptions it intercepts (the
# interpreter itself links neither).
SANRUNTIME = $$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libstdc++.so)
SANENV     = LD_PRELOAD="$(SANRUNTIME)" MORVANE_SANITIZED=1 \
	ASAN_OPTIONS=detect_leaks=0:handle_segv=1:allocator_may_return_null=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

sanitize-test: system-test-deps $(SANSTAMP)
	$(XVFB) env $(SANENV) $(SANVENV)/bin/pytest -q $(PYTEST_ARGS)

$(SANPY):
	$(PYTHON) -m venv $(SANVENV)
	$(SANPY) -m pip install -q --upgrade pip

$(SANSTAMP): $(SANPY) $(SOURCES)
	$(SANPY) -m pip install -q "scikit-build-core>=0.10,<2" "pybind11>=2.13,<4" "pytest>=8"
	$(SANPY) -m pip install -q --no-build-isolation -C build-dir=build/sanitize \
		-C cmake.build-type=RelWithDebInfo \
		-C cmake.define.CMAKE_CXX_FLAGS="$(SANFLAGS)" \
		-C cmake.define.CMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" .
	@touch $@

system-test-deps:
	@missing=""; \
	command -v xvfb-run >/dev/null || missing="$$missing xvfb"; \
	command -v xauth >/dev/null || missing="$$missing xauth"; \
	command -v import >/dev/null || missing="$$missing imagemagick"; \
	[ -d /usr/share/fonts/truetype/dejavu ] || missing="$$missing fonts-dejavu-core"; \
	command -v soffice >/dev/null || missing="$$missing libreoffice-calc-nogui"; \
	command -v xdotool >/dev/null || missing="$$missing xdotool"; \
	command -v $(CLANGXX) >/dev/null || missing="$$missing clang"; \
	if [ -n "$$missing" ]; then $(MAKE) --no-print-directory apt PKGS="$$missing"; fi

# Installing Debian packages needs administrator rights: as root apt-get runs directly, otherwise
# through sudo, which may ask for a password.
apt:
	@if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; \
	echo "installing Debian packages ($(strip $(PKGS))) with sudo: administrator rights needed"; fi; \
	$$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $(PKGS)

clean:
	rm -rf build $(VENV) $(SANVENV)
