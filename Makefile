# Thin wrapper over CMake so a new machine needs one command for the tests and one for the demo.
# Every target installs what is missing first (scripts/install-deps.sh is idempotent and quick
# when everything is already there).

JOBS      ?= $(shell nproc)
BUILD     ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS ?= 20000
WERROR    := $(if $(filter true,$(CI)),ON,OFF)
CMAKE_ARGS = -G Ninja -DSHELL_WERROR=$(WERROR)

.PHONY: all deps demo-deps build test test-whole test-sanitize fuzz check-windows bench bench-compare demo clean

all: build

deps:
	@bash scripts/install-deps.sh

# The demo needs the Debian packages only, not the wallet tests' npm packages.
demo-deps:
	@bash scripts/install-deps.sh --without-npm

$(BUILD)/build.ninja: | demo-deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# Every test program whole (all its tests in one process, shuffled; SEED=N repeats an order), as
# an IDE's test runner runs them: state one test leaves to the next fails here, not in ctest.
test-whole: build
	python3 scripts/run-tests-whole.py $(BUILD) --jobs $(JOBS) $(if $(SEED),--seed $(SEED))

$(SAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(SAN_BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Debug -DSHELL_SANITIZE=ON -DSHELL_BUILD_BENCH=OFF

test-sanitize: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) -j $(JOBS) --output-on-failure --timeout 600

# The fuzzers (clang, every library instrumented), each run FUZZ_RUNS inputs from its checked-in
# seed corpus.
$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHELL_FUZZ=ON -DSHELL_BUILD_BENCH=OFF

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_RUNS)

# The Windows-only dialog code, cross-compiled for 64-bit and 32-bit Windows so that its
# compile-time checks of the native record layout run (compile only; nothing is run).
WINDOWS_CXX = x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix
WINDOWS_SOURCES = shell/devtools/FileDlg.cpp
check-windows: deps
	@for cxx in $(WINDOWS_CXX); do \
	  for src in $(WINDOWS_SOURCES); do \
	    echo "check-windows: $$cxx $$src"; \
	    $$cxx -std=c++20 -Wall -Wextra -Wpedantic $(if $(filter ON,$(WERROR)),-Werror) -I. -c $$src -o /dev/null || exit 1; \
	  done; \
	done

bench: build
	@for b in $(BUILD)/bench/bench_*; do \
	  case "$${b##*/}" in bench_compare|bench_run_tool|bench_open) continue;; esac; \
	  [ -x "$$b" ] && "$$b" || true; \
	done

# The product as players run it beside the public tools (curl + sha256sum, the bare start, openssl
# enc, find), whole processes on both sides, 5 interleaved pairs each, against its own nginx on
# 127.0.0.1: builds only what it needs (the launcher, the demo content, bench_open), and prints
# last one line "compare <name> ratio min=<x> median=<y> max=<z>" per comparison
# (bench/CompareBench.cpp).
bench-compare: demo-deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target bench_compare bench_chunk_updates
	$(BUILD)/bench/bench_compare
	$(BUILD)/bench/bench_chunk_updates

# Only the programs and the demo content, not the tests: a window when a display is available,
# else the terminal (q quits with exit code 0); --debug shows the frame-rate overlay.
demo: demo-deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target shell-launcher shell-devserver shell-content demo_content
	$(BUILD)/apps/launcher/shell-launcher --demo --debug

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
