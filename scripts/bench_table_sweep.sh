#!/usr/bin/env bash
# The speed of a sweep against its cells run one by one: mirvo table for
# p-r 1 to 12 at T 50, 100, 200, 400 and 800 with N = 100,000 and no drift,
# on all cores and with --threads 1, and the same 60 jobs as separate
# mirvo run calls on all cores. Wall time and peak memory from
# /usr/bin/time -v; the load average beside them, since other work on the
# machine slows every figure.
#
#   scripts/bench_table_sweep.sh [path/to/mirvo] [N]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mirvo="$(realpath "${1:-$here/../build/mirvo}")"
n=${2:-100000}
[ -x "$mirvo" ] || { echo "no program at $mirvo; build it first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

zero="0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
job() {
  local name=$1 t=$2 p=$3
  {
    printf '93.8.12 is the input file version. Be careful with the format of this file.\r\n'
    printf '7   Note that DimLinepiece has been changed in the Source Code !\r\n'
    printf '1          = Fixed Random Start, 1=True, 0=False\r\n'
    printf '%s          = N\r\n%s          = T\r\n%s          = # non stationary directions\r\n' "$n" "$t" "$p"
    printf '0          = # drift functions with UnRestricted parameter\r\n'
    printf '0          = # drift functions with Restricted parameter\r\n'
    printf '0          = # conditional variables in a partial system\r\n'
    for k in first second third; do printf 'The %-6s drift function with UnRestricted parameter:\r\n%s\r\n' "$k" "$zero"; done
    for k in first second third; do printf 'The %-6s drift function with Restricted parameter:\r\n%s\r\n' "$k" "$zero"; done
  } > "$name.IN"
}

# Wall seconds and peak resident kilobytes of a command.
measure() {
  local label=$1
  shift
  /usr/bin/time -v "$@" > /dev/null 2> time.txt
  local wall peak
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, a, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + a[i]; print s }' time.txt)
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
  printf '%-34s %8.2f s  %7d MB peak   load %s\n' "$label" "$wall" $((peak / 1024)) "$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "$wall" > last.txt
}

job NODRIFT 400 1
names=()
for p in $(seq 1 12); do
  for t in 50 100 200 400 800; do
    job "J${p}T$t" "$t" "$p"
    names+=("J${p}T$t")
  done
done
echo "$(nproc) cores; N = $n; p-r 1 to 12 x T 50, 100, 200, 400, 800"
measure "mirvo table, all cores" "$mirvo" table NODRIFT --dims 1-12 --T 50,100,200,400,800 --out ALL
all=$(cat last.txt)
measure "mirvo table --threads 1" "$mirvo" table NODRIFT --dims 1-12 --T 50,100,200,400,800 --threads 1 --out ONE
one=$(cat last.txt)
measure "60 x mirvo run, all cores" "$mirvo" run "${names[@]}"
runs=$(cat last.txt)
awk -v a="$all" -v o="$one" -v r="$runs" 'BEGIN {
  printf "speed-up over one thread %.1f x; sweep / separate runs %.2f\n", o / a, a / r }'
cmp -s ALL.table.json ONE.table.json && echo "the table files of both sweeps are identical" ||
  { echo "the two sweeps differ" >&2; exit 1; }
