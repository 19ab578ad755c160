# Front door: `make run` and `make test` do every set-up step on a fresh Debian 12 machine;
# `make` alone only configures and builds (it never installs system packages).
BUILD_DIR   ?= build
BUILD_TYPE  ?= Release
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX      ?= /usr/local

# A short log: no "Entering directory" lines from the makes below this one.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build run test bench models install package format format-check clean

all: build

deps:
	@tools/install_deps.sh

configure:
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_TARGET_MESSAGES=OFF \
	  $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

# The set-up runs first, then the build, also under `make -j`.
run: deps
	@$(MAKE) build
	@tools/run_main_job.sh $(BUILD_DIR)

test: deps
	@$(MAKE) build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j$(JOBS)

bench: build
	@$(BUILD_DIR)/bin/tandrel-bench --benchmark_min_time=0.2
	@$(BUILD_DIR)/bin/tandrel-engine-bench --benchmark_min_time=0.2
	@$(BUILD_DIR)/bin/tandrel-sequence-bench --benchmark_min_time=0.2
	@/usr/bin/python3 bench/scan_bench.py $(BUILD_DIR) $(SCAN_BENCH_FLAGS)
	@/usr/bin/python3 bench/features_ratio.py $(BUILD_DIR)/bin/tandrel
	@/usr/bin/python3 bench/predict_bench.py --ratios --records 20000 --tool $(BUILD_DIR)/bin/tandrel
	@/usr/bin/python3 bench/goals.py $(BUILD_DIR)

# The shipped scan models of S. cerevisiae and S. pombe and their validation pages, rebuilt
# from ../shared/data (the held-out models of the scan validation under $(BUILD_DIR)/loco).
models: build
	@/usr/bin/python3 tools/models/build_scer_scan_model.py --tandrel $(BUILD_DIR)/bin/tandrel \
	  --loco-out $(BUILD_DIR)/loco/scer
	@/usr/bin/python3 tools/models/build_spom_models.py --tandrel $(BUILD_DIR)/bin/tandrel \
	  --loco-models $(BUILD_DIR)/loco/spom
	@/usr/bin/python3 tools/models/validate_scan.py --tandrel $(BUILD_DIR)/bin/tandrel \
	  --scer-loco $(BUILD_DIR)/loco/scer --spom-loco $(BUILD_DIR)/loco/spom

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package tandrel_<version>_<arch>.deb in the build folder.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD_DIR)
