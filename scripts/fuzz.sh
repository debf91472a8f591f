#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each for a bounded time, all at once.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Targets: job_file_read job_run job_pages help_file value_file key_decoder
# graphics_replies rank_data table_json cell_file range_sidecar p_value
# (default: all). Each starts from its seeds in
# fuzz/corpus/<target>/ and keeps what it finds in fuzz-out/<target>/corpus/,
# so later runs go on from there. A crash, a
# sanitizer report, a leak or an input that takes longer than 10 s leaves
# its input in fuzz-out/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(job_file_read job_run job_pages help_file value_file key_decoder graphics_replies rank_data table_json
    cell_file range_sidecar p_value)
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz.sh: seconds per target must be a positive whole number, not '$seconds'" >&2
  exit 2
fi

build=${MIRVO_FUZZ_BUILD:-build-fuzz}
echo "+ building the fuzz targets in $build"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DMIRVO_FUZZ=ON -DMIRVO_TESTS=OFF -DMIRVO_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${MIRVO_FUZZ_BUILD_JOBS:-6}" --target "${targets[@]/#/fuzz_}"

# Inputs no longer than a hand-edited file plausibly is; the help target's
# seeds include the shipped help file.
max_len() {
  case "$1" in
    help_file|value_file) echo 16384 ;;
    # A table of a few cells, with its fine quantiles and surfaces.
    table_json|p_value) echo 262144 ;;
    cell_file) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

declare -A pids
for t in "${targets[@]}"; do
  seeds=fuzz/corpus/$t
  if [ ! -d "$seeds" ]; then
    echo "fuzz.sh: no target '$t' (no $seeds)" >&2
    exit 2
  fi
  out=fuzz-out/$t
  mkdir -p "$out/corpus"
  echo "+ fuzz_$t for ${seconds}s, log in $out/fuzz.log"
  "$build/fuzz/fuzz_$t" "$out/corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" -artifact_prefix="$out/" -print_final_stats=1 >"$out/fuzz.log" 2>&1 &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "fuzz-out/$t/fuzz.log" | grep -o '[0-9]*$' || true)
    echo "fuzz_$t: no crash in ${seconds}s (${runs:-?} inputs)"
  else
    failed+=("$t")
    echo "fuzz_$t: FAILED; the end of fuzz-out/$t/fuzz.log:" >&2
    tail -n 40 "fuzz-out/$t/fuzz.log" >&2
    ls fuzz-out/"$t"/{crash,leak,timeout,oom}-* 2>/dev/null >&2 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: ${failed[*]} found a fault" >&2
  exit 1
fi
