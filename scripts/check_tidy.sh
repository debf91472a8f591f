#!/usr/bin/env bash
# Runs clang-tidy under .clang-tidy over every source file of src/, several
# at once, from the compile commands of a clang build directory; a finding
# in a source file or a header of src/ fails.
#
#   scripts/check_tidy.sh [build directory, default build-clang]
#
# The directory is configured with clang and compile commands when it has
# none; the build itself is not needed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-clang}
if [ ! -f "$build/compile_commands.json" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

jobs=${MIRVO_TIDY_JOBS:-$(nproc)}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
if command -v run-clang-tidy-14 >/dev/null; then
  run-clang-tidy-14 -p "$build" -j "$jobs" -quiet "$PWD/src/" >"$log" 2>&1 || status=$?
else
  grep -o '"file": *"[^"]*/src/[^"]*"' "$build/compile_commands.json" | sed 's/.*"\([^"]*\)"$/\1/' |
    xargs -P "$jobs" -n 1 clang-tidy-14 -p "$build" --quiet >"$log" 2>&1 || status=$?
fi

# A header's finding appears once for every file that includes it; show each once.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E ': (warning|error): ' | sort -u || true)
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  if [ -n "$findings" ]; then
    echo "$findings"
  else
    sed 's/\x1b\[[0-9;]*m//g' "$log" | tail -n 40
  fi
  echo "check_tidy.sh: clang-tidy failed ($(grep -c . <<<"$findings") findings above)" >&2
  exit 1
fi
echo "tidy: no finding in src/"
