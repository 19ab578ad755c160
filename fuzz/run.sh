#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer), seeds their
# corpora from the test fixtures and runs every target at once for SECONDS (default 60).
# Usage: fuzz/run.sh [SECONDS] [TARGET...]; FUZZ_BUILD_DIR (default build-fuzz), JOBS (build),
# FUZZ_SANITIZE (default address,undefined; the long campaign used undefined alone, for speed),
# FUZZ_RUNS (stop each target after so many executions, if sooner than SECONDS).
# Finds are written to $FUZZ_BUILD_DIR/fuzz/crash-* and the run fails; logs in .../logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fasta_reader number_format feature_vector tztq feature_file
                                    window_check sequence_model region_caller report_readers)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDREL_BUILD_FUZZ=ON -DTANDREL_SANITIZE="${FUZZ_SANITIZE-address,undefined}" -DTANDREL_WERROR=ON \
  -DTANDREL_BUILD_TESTS=OFF -DTANDREL_BUILD_BENCH=OFF -DTANDREL_BUILD_WINDOW=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-8}" --target fuzz_targets >/dev/null

fuzz="$build/fuzz"
rm -rf "$fuzz/seeds"
/usr/bin/python3 fuzz/make_seeds.py "$fuzz/seeds"
mkdir -p "$fuzz/logs"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$fuzz/corpus/$t"
  case $t in  # long enough for every rule, short enough for many runs
    feature_vector) max_len=700 ;;
    tztq) max_len=240 ;;
    number_format) max_len=128 ;;
    feature_file) max_len=1650 ;;
    region_caller) max_len=1024 ;;
    sequence_model | report_readers) max_len=16384 ;;
    *) max_len=2048 ;;
  esac
  "$fuzz/fuzz_$t" -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" -timeout=20 -rss_limit_mb=2048 -max_len=$max_len \
    -print_final_stats=1 -artifact_prefix="$fuzz/crash-$t-" \
    "$fuzz/corpus/$t" "$fuzz/seeds/$t" >"$fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$fuzz/logs/$t.log" | grep -o '[0-9]*$')
    echo "fuzz_$t: ${runs:-?} executions, nothing found"
  else
    echo "fuzz_$t: FAILED, see $fuzz/logs/$t.log"
    tail -30 "$fuzz/logs/$t.log"
    failed=1
  fi
done
exit $failed
