#!/usr/bin/env bash
# Runs a fixed set of jobs with the programs of two builds (for example the
# g++ and the clang build) and fails unless the value file ERASE.ME, the
# result file NAME.OUT and the report on standard output agree to the byte,
# but for the line with the date and time of the run.
#
#   scripts/compare_compilers.sh BUILD_A BUILD_B
#
# The jobs are bench/jobs/*.IN and tests/golden/jobs/*.IN, all with a fixed
# random start: no drift, constant, linear and mixed drift, restricted and
# unrestricted, conditional variables. Each job runs alone in a directory of
# its own, since every job writes ERASE.ME.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
  echo "usage: scripts/compare_compilers.sh BUILD_A BUILD_B" >&2
  exit 2
fi
programs=()
for build in "$1" "$2"; do
  [ -x "$build/mirvo" ] || { echo "compare_compilers.sh: no program $build/mirvo; build it first" >&2; exit 2; }
  programs+=("$(realpath "$build/mirvo")")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The result file and the report say when the job ran, on one line each.
without_date() { grep -v '   started at   ' "$1" || true; }

failed=0
jobs=0
for job in bench/jobs/*.IN tests/golden/jobs/*.IN; do
  name=$(basename "$job" .IN)
  for side in a b; do
    dir=$work/$side/$name
    mkdir -p "$dir"
    cp "$job" "$dir/"
    program=${programs[0]}
    [ "$side" = b ] && program=${programs[1]}
    if ! (cd "$dir" && "$program" run "$name" >stdout 2>stderr); then
      echo "$name: the program of ${side/a/$1} failed:" >&2
      sed "s/^/  /" "$dir/stderr" >&2
      failed=1
      continue 2
    fi
  done
  a=$work/a/$name
  b=$work/b/$name
  jobs=$((jobs + 1))
  for f in ERASE.ME "$name.OUT" stdout; do
    if [ ! -s "$a/$f" ]; then
      echo "$name: $f is missing or empty" >&2
      failed=1
    elif [ "$f" = ERASE.ME ]; then
      cmp "$a/$f" "$b/$f" || failed=1
    elif ! cmp <(without_date "$a/$f") <(without_date "$b/$f") >/dev/null; then
      echo "$name: $f differs:" >&2
      diff <(without_date "$a/$f") <(without_date "$b/$f") | head -n 20 >&2 || true
      failed=1
    fi
  done
done

if [ "$failed" -ne 0 ]; then
  echo "compare_compilers.sh: $1 and $2 disagree" >&2
  exit 1
fi
echo "compilers: $jobs jobs, value, result and report files the same in $1 and $2"
