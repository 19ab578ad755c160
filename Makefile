# Front door: `make run` and `make test` do every set-up step on a fresh Debian 12 machine.
BUILD_DIR   ?= build
BUILD_TYPE  ?= Release
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench format format-check clean

all: build

deps:
	@tools/install_deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	@tools/run_main_job.sh $(BUILD_DIR)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j$(JOBS)

bench: build
	@$(BUILD_DIR)/bin/tandrel-bench --benchmark_min_time=0.2
	@$(BUILD_DIR)/bin/tandrel-engine-bench --benchmark_min_time=0.2
	@$(BUILD_DIR)/bin/tandrel-sequence-bench --benchmark_min_time=0.2
	@/usr/bin/python3 bench/scan_bench.py $(BUILD_DIR) $(SCAN_BENCH_FLAGS)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD_DIR)
