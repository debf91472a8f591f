#!/usr/bin/env bash
# Slow checks of mirvo table and mirvo pvalue, too long for the unit tests:
#
#  1. With an unrestricted constant and p-r = 1 the statistic is chi-square
#     with one degree of freedom: at N = 1,000,000 the p-values of 2.706,
#     3.841 and 6.635 must be 0.10, 0.05 and 0.01 within two Monte Carlo
#     standard errors (at T = 400 and asymptotically).
#  2. A sweep stopped by a signal and run again gives the same table files to
#     the byte as a sweep that ran through.
#
#   scripts/check_tables.sh [path/to/mirvo]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mirvo="$(realpath "${1:-$here/../build/mirvo}")"
[ -x "$mirvo" ] || { echo "no program at $mirvo; build it first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A job file: name, N, T, p-r, then the pieces line of the first
# unrestricted drift function (empty for none).
job() {
  local name=$1 n=$2 t=$3 p=$4 unres=${5:-}
  local zero="0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
  local count=0
  [ -n "$unres" ] && count=1
  {
    printf '93.8.12 is the input file version. Be careful with the format of this file.\r\n'
    printf '7   Note that DimLinepiece has been changed in the Source Code !\r\n'
    printf '1          = Fixed Random Start, 1=True, 0=False\r\n'
    printf '%s          = N\r\n%s          = T\r\n%s          = # non stationary directions\r\n' "$n" "$t" "$p"
    printf '%s          = # drift functions with UnRestricted parameter\r\n' "$count"
    printf '0          = # drift functions with Restricted parameter\r\n'
    printf '0          = # conditional variables in a partial system\r\n'
    printf 'The first  drift function with UnRestricted parameter:\r\n%s\r\n' "${unres:-$zero}"
    printf 'The second drift function with UnRestricted parameter:\r\n%s\r\n' "$zero"
    printf 'The third  drift function with UnRestricted parameter:\r\n%s\r\n' "$zero"
    printf 'The first  drift function with Restricted parameter:\r\n%s\r\n' "$zero"
    printf 'The second drift function with Restricted parameter:\r\n%s\r\n' "$zero"
    printf 'The third  drift function with Restricted parameter:\r\n%s\r\n' "$zero"
  } > "$name.IN"
}

failed=0
job CHI 1000000 400 1 "100 100 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
"$mirvo" table CHI --T 50,100,200,400 > /dev/null
for T in 400 inf; do
  echo "chi-square(1), T $T:"
  "$mirvo" pvalue CHI 2.706 3.841 6.635 --dims 1 --T "$T" --csv | tail -n +2 |
    paste -d, - <(printf '0.10\n0.05\n0.01\n') |
    awk -F, '{ z = ($2 - $5) / $3; ok = (z <= 2 && z >= -2);
               printf "  stat %s  p %s  se %s  (%s)  expected %s  z %+.2f  %s\n", $1, $2, $3, $4, $5, z, ok ? "ok" : "FAILED";
               if (!ok) bad = 1 } END { exit bad }' || failed=1
done

echo "interrupt and resume:"
job BIG 100000 400 1
"$mirvo" table BIG --dims 1-8 --T 100,200,400,800 --out WHOLE > /dev/null
"$mirvo" table BIG --dims 1-8 --T 100,200,400,800 --out PART > /dev/null &
pid=$!
until [ -n "$(ls PART.cells 2>/dev/null | head -1)" ]; do sleep 0.01; done
# A background command of a script ignores SIGINT, so it gets SIGTERM,
# whose default action ends it as Ctrl+C does.
kill -TERM "$pid"
wait "$pid" || true
kept=$(ls PART.cells | grep -c '\.json$' || true)
[ -e PART.table.json ] && echo "  the sweep ended before the interrupt; the check proves nothing" && failed=1
"$mirvo" table BIG --dims 1-8 --T 100,200,400,800 --out PART > /dev/null
for f in md csv; do
  if cmp -s "WHOLE.table.$f" "PART.table.$f"; then echo "  .table.$f identical ($kept of 32 cells kept)"; else echo "  .table.$f differs: FAILED"; failed=1; fi
done
# The JSON names its cells' value files (none here) and its prefix nowhere
# else, so it is compared as it stands.
if cmp -s WHOLE.table.json PART.table.json; then echo "  .table.json identical"; else echo "  .table.json differs: FAILED"; failed=1; fi
exit $failed
