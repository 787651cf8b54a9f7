# The two commands of the README, plus one test or one label of them, and benchmarks.
# Each sets up the machine first.

JOBS ?= $(shell nproc)
TEST_DIR := build/test
RUN_DIR := build/release
BENCH_DIR := build/bench
# Extra arguments for the program. With a display (DISPLAY or WAYLAND_DISPLAY) it opens
# its window and is registered for postwren: links; without one it serves its IPC
# channel on standard input and output (--headless).
RUN_ARGS ?=

.PHONY: deps test-build test check run bench format clean

deps:
	@scripts/install-deps

# The test build, brought up to date.
test-build: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOSTWREN_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

test: test-build
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

# Some of the tests: T= those whose names match a regular expression (ctest -R), L= those
# of a label (ctest -L): unit, channel (through the program as a child), desktop,
# frontend. Both together: the tests that match both.
#   make check T=recovery
#   make check L=unit
check: test-build
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) $(if $(T),-R '$(T)') $(if $(L),-L '$(L)')

run: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSTWREN_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS) --target postwren
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  scripts/install-desktop-entry $(RUN_DIR)/src/postwren && $(RUN_DIR)/src/postwren $(RUN_ARGS); \
	else \
	  $(RUN_DIR)/src/postwren --headless $(RUN_ARGS); \
	fi

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPOSTWREN_TESTS=OFF -DPOSTWREN_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	for b in $(BENCH_DIR)/bench/*_bench; do $$b; done
	/usr/bin/python3 bench/first_page_bench.py $(BENCH_DIR)/src/postwren
	/usr/bin/python3 bench/typing_bench.py $(BENCH_DIR)/src/postwren
	/usr/bin/python3 bench/recovery_copy_bench.py $(BENCH_DIR)/src/postwren
	node bench/article_filter_bench.mjs

# Lays out every C++ source as .clang-format says (make test fails on one that is not).
format: deps
	git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 clang-format --style=file -i

clean:
	rm -rf build
