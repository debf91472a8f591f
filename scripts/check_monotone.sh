#!/usr/bin/env bash
# Whether every row of quantiles a table writes increases with the
# probability, for a design whose asymptotic surfaces used to cross in the
# far tail: an unrestricted constant and a level shift at 0.25, a
# restricted linear trend and a trend broken at 0.25, p-r 1 to 8, T 50 to
# 800, N = 200,000 (about a minute on 15 cores). Checks the CSV (cells and
# asymptotic rows) and the p-values of mirvo pvalue along each p-r's
# asymptotic quantiles, which must not rise.
#
#   scripts/check_monotone.sh [path/to/mirvo] [N]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mirvo="$(realpath "${1:-$here/../build/mirvo}")"
n=${2:-200000}
[ -x "$mirvo" ] || { echo "no program at $mirvo; build it first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

zero="0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
{
  printf '93.8.12 is the input file version. Be careful with the format of this file.\r\n'
  printf '7   Note that DimLinepiece has been changed in the Source Code !\r\n'
  printf '1          = Fixed Random Start, 1=True, 0=False\r\n'
  printf '%s          = N\r\n400          = T\r\n2          = # non stationary directions\r\n' "$n"
  printf '2          = # drift functions with UnRestricted parameter\r\n'
  printf '2          = # drift functions with Restricted parameter\r\n'
  printf '0          = # conditional variables in a partial system\r\n'
  printf 'The first  drift function with UnRestricted parameter:\r\n%s\r\n' \
    "100 100 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
  printf 'The second drift function with UnRestricted parameter:\r\n%s\r\n' \
    "0 25 0 100 100 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
  printf 'The third  drift function with UnRestricted parameter:\r\n%s\r\n' "$zero"
  printf 'The first  drift function with Restricted parameter:\r\n%s\r\n' \
    "0 100 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
  printf 'The second drift function with Restricted parameter:\r\n%s\r\n' \
    "0 25 0 0 100 75 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
  printf 'The third  drift function with Restricted parameter:\r\n%s\r\n' "$zero"
} > BROKEN.IN

"$mirvo" table BROKEN --dims 1-8 --T 50,100,200,400,800 --statistic trace > /dev/null
python3 - "$mirvo" <<'PY'
import csv, subprocess, sys

mirvo = sys.argv[1]
rows = {}
for row in csv.DictReader(open("BROKEN.table.csv")):
    if row["what"] == "quantile":
        rows.setdefault((int(row["dims"]), row["T"]), []).append((float(row["prob"]), float(row["value"])))
bad = 0
for (dims, T), quantiles in sorted(rows.items()):
    quantiles.sort()
    falls = [(a, b) for a, b in zip(quantiles, quantiles[1:]) if b[1] < a[1]]
    if falls:
        bad += 1
        print(f"p-r {dims}, T {T}: falls at {falls[:3]}")
print(f"{len(rows)} rows of 221 quantiles (cells and asymptotic): {len(rows) - bad} increase throughout")
for dims in range(1, 9):
    stats = [v for _, v in sorted(rows[(dims, "inf")])]
    grid = sorted(set(stats + [stats[-1] * 1.2, stats[-1] * 1.5]))
    out = subprocess.run([mirvo, "pvalue", "BROKEN", *map(repr, grid), "--dims", str(dims), "--csv"],
                         check=True, capture_output=True, text=True).stdout.splitlines()[1:]
    p = [float(line.split(",")[1]) for line in out]
    rises = sum(b > a for a, b in zip(p, p[1:]))
    bad += rises > 0
    print(f"p-r {dims}: p-values at {len(grid)} statistics along the asymptotic quantiles: "
          f"{'never rise' if rises == 0 else f'{rises} rises'}")
sys.exit(1 if bad else 0)
PY
