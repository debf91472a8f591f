#!/usr/bin/env bash
# Whether the order-statistic standard errors of mirvo table's fine
# quantiles are right: with an unrestricted constant and p-r = 1 the
# statistic is chi-square with one degree of freedom, so over many seeds the
# true chi-square(1) quantile should lie within 2 standard errors of the
# simulated one about 95 % of the time (2 SE, not the interval's own z, so
# the figure to expect is the normal's 95.4 %). Too slow and too random for
# a unit test: it runs SEEDS sweeps of one cell each, every one seeded from
# the clock (a hundredth of a second apart, so no two share a seed).
#
#   scripts/check_se_coverage.sh [path/to/mirvo] [SEEDS] [N] [T]
#
# Prints the coverage over all the quantiles where N is large enough for
# the interval, and by region of the probability; fails when the whole
# figure lies outside 92 to 98 %.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mirvo="$(realpath "${1:-$here/../build/mirvo}")"
seeds=${2:-200}
n=${3:-10000}
t=${4:-400}
[ -x "$mirvo" ] || { echo "no program at $mirvo; build it first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

zero="0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
{
  printf '93.8.12 is the input file version. Be careful with the format of this file.\r\n'
  printf '7   Note that DimLinepiece has been changed in the Source Code !\r\n'
  printf '0          = Fixed Random Start, 1=True, 0=False\r\n'
  printf '%s          = N\r\n%s          = T\r\n1          = # non stationary directions\r\n' "$n" "$t"
  printf '1          = # drift functions with UnRestricted parameter\r\n'
  printf '0          = # drift functions with Restricted parameter\r\n'
  printf '0          = # conditional variables in a partial system\r\n'
  printf 'The first  drift function with UnRestricted parameter:\r\n%s\r\n' \
    "100 100 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
  printf 'The second drift function with UnRestricted parameter:\r\n%s\r\n' "$zero"
  printf 'The third  drift function with UnRestricted parameter:\r\n%s\r\n' "$zero"
  printf 'The first  drift function with Restricted parameter:\r\n%s\r\n' "$zero"
  printf 'The second drift function with Restricted parameter:\r\n%s\r\n' "$zero"
  printf 'The third  drift function with Restricted parameter:\r\n%s\r\n' "$zero"
} > CHI.IN

for ((s = 1; s <= seeds; ++s)); do
  "$mirvo" table CHI --threads 1 --out "S$s" > /dev/null
  sleep 0.011
done

python3 - "$seeds" <<'PY'
import json, sys
from statistics import NormalDist

seeds = int(sys.argv[1])
normal = NormalDist()
regions = {"p < 0.05": [0, 0], "0.05 <= p <= 0.95": [0, 0], "p > 0.95": [0, 0]}
samples = set()
thin = 0
for s in range(1, seeds + 1):
    table = json.load(open(f"S{s}.table.json"))
    cell = table["cells"][0]
    fine = cell["fine"]
    # Two seeds can give the same mean by chance, not the same 221 quantiles.
    samples.add((cell["mean"], cell["variance"], tuple(fine["value"])))
    for p, q, se, is_thin in zip(table["probabilities"], fine["value"], fine["se"], fine["thin"]):
        if is_thin:
            thin += 1
            continue
        # The chi-square(1) quantile: the square of the normal's at (1 + p) / 2.
        true = normal.inv_cdf((1 + p) / 2) ** 2
        region = "p < 0.05" if p < 0.05 else "p > 0.95" if p > 0.95 else "0.05 <= p <= 0.95"
        regions[region][0] += abs(q - true) <= 2 * se
        regions[region][1] += 1
inside = sum(r[0] for r in regions.values())
total = sum(r[1] for r in regions.values())
print(f"{seeds} seeds ({len(samples)} distinct samples), N = {table['cells'][0]['N']}, T = {table['cells'][0]['T']}, "
      f"z of the interval {table['order_statistic_z']}")
for name, (k, m) in regions.items():
    print(f"  {name:18} {k:6} of {m:6} within 2 SE: {100 * k / m:5.1f} %")
print(f"  all                {inside:6} of {total:6} within 2 SE: {100 * inside / total:5.1f} %"
      f"  ({thin} quantiles left out: N too small for them)")
sys.exit(0 if 0.92 <= inside / total <= 0.98 and len(samples) == seeds else 1)
PY
