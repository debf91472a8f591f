#!/usr/bin/env bash
# Times whole jobs of "mirvo run": the shapes S, M and L at N = 10,000 and S
# at N = 1,000,000, each with one thread and with all cores. Prints the
# repetitions per second, the wall time and the peak resident memory of the
# best of a few runs, and checks that the value and result files do not
# depend on the number of threads.
#
#   bench/run_jobs.sh [path/to/mirvo] [runs per case, default 3]
#
# The job files are bench/jobs/*.IN:
#   S    T 400, p-r 1, no drift
#   M    T 400, p-r 5, unrestricted Constant, restricted Linear
#   L    T 800, p-r 17, unrestricted Constant, Linear and the broken Linear
#        {0,40,60},{-20,100,50}; restricted three Linears kinked at 25, 50
#        and 75 % (a restricted Constant or Linear would lie in the span of
#        the unrestricted ones)
#   S1M  S with N = 1,000,000
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mirvo="$(realpath "${1:-$here/../build/mirvo}")"
runs="${2:-3}"
[ -x "$mirvo" ] || { echo "no program at $mirvo; build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 2; }

cores=$(nproc)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here"/jobs/*.IN "$work"/
unset MIRVO_THREADS

echo "machine: $cores cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program: $mirvo"
echo "best of $runs runs per case"
echo
printf '%-5s %9s %8s %12s %10s %10s\n' job N threads "reps/s" "wall s" "peak MB"

# One timed run: prints its wall seconds. Bash's own timer measures the
# program alone, without the start of a helper process.
timed_run() {
  local job=$1 threads=$2 TIMEFORMAT=%3R
  { time "$mirvo" run --threads "$threads" "$job" > /dev/null; } 2>&1
}

# The peak resident memory of one run, in kB.
peak_memory() {
  local job=$1 threads=$2
  /usr/bin/time -f '%M' -o "$work/time.txt" "$mirvo" run --threads "$threads" "$job" > /dev/null
  cat "$work/time.txt"
}

for job in S M L S1M; do
  n=$(sed -n 4p "$work/$job.IN" | awk '{print $1}')
  for threads in 1 "$cores"; do
    best=""
    for ((i = 0; i < runs; i++)); do
      wall=$(cd "$work" && timed_run "$job" "$threads")
      if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
    done
    peak=$(cd "$work" && peak_memory "$job" "$threads")
    cp "$work/ERASE.ME" "$work/$job.$threads.ME"
    # The result file's third line holds the time of the run.
    sed 3d "$work/$job.OUT" > "$work/$job.$threads.OUT"
    awk -v job="$job" -v n="$n" -v t="$threads" -v wall="$best" -v kb="$peak" 'BEGIN {
      printf "%-5s %9d %8d %12.0f %10.3f %10.1f\n", job, n, t, n / wall, wall, kb / 1024
    }'
  done
  if cmp -s "$work/$job.1.ME" "$work/$job.$cores.ME" && cmp -s "$work/$job.1.OUT" "$work/$job.$cores.OUT"; then
    same="the same"
  else
    same="DIFFERENT"
  fi
  echo "      value and result files with 1 and $cores threads: $same"
done
