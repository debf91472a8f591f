#!/usr/bin/env bash
# Whether the fitted tail of mirvo pvalue is right where a table of small N
# has no well-estimated quantiles left: for three designs (no drift
# function; an unrestricted constant; an unrestricted constant and a
# restricted linear trend) at p-r 1 and 3, the statistic whose true p is
# 1e-4 is the 0.9999 quantile of a table at N = 1,000,000 (the cell at
# T = 400, and the asymptotic surface). Over TABLES clock-seeded tables at
# N = 10,000 (T 50 to 800) the p-values of that statistic, read with
# --cell at T = 400 and asymptotically, should have a mean within 10 % of
# 1e-4 and a median within 30 %, with standard errors of the size of
# their spread, and be flagged as extrapolated. Slow: it runs on every core.
#
#   scripts/check_tail.sh [path/to/mirvo] [TABLES] [N] [TRUTH_N]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mirvo="$(realpath "${1:-$here/../build/mirvo}")"
tables=${2:-100}
n=${3:-10000}
truth_n=${4:-1000000}
[ -x "$mirvo" ] || { echo "no program at $mirvo; build it first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A job file: name, fixed start (1) or the clock (0), the pieces lines of
# the first unrestricted and the first restricted drift function (empty
# for none).
job() {
  local name=$1 start=$2 unres=${3:-} res=${4:-}
  local zero="0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
  local uc=0 rc=0
  [ -n "$unres" ] && uc=1
  [ -n "$res" ] && rc=1
  {
    printf '93.8.12 is the input file version. Be careful with the format of this file.\r\n'
    printf '7   Note that DimLinepiece has been changed in the Source Code !\r\n'
    printf '%s          = Fixed Random Start, 1=True, 0=False\r\n' "$start"
    printf '%s          = N\r\n400          = T\r\n1          = # non stationary directions\r\n' "$n"
    printf '%s          = # drift functions with UnRestricted parameter\r\n' "$uc"
    printf '%s          = # drift functions with Restricted parameter\r\n' "$rc"
    printf '0          = # conditional variables in a partial system\r\n'
    printf 'The first  drift function with UnRestricted parameter:\r\n%s\r\n' "${unres:-$zero}"
    printf 'The second drift function with UnRestricted parameter:\r\n%s\r\n' "$zero"
    printf 'The third  drift function with UnRestricted parameter:\r\n%s\r\n' "$zero"
    printf 'The first  drift function with Restricted parameter:\r\n%s\r\n' "${res:-$zero}"
    printf 'The second drift function with Restricted parameter:\r\n%s\r\n' "$zero"
    printf 'The third  drift function with Restricted parameter:\r\n%s\r\n' "$zero"
  } > "$name.IN"
}

constant="100 100 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
linear="0 100 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
grid=(--dims 1,3 --T 50,100,200,400,800 --statistic trace)
for case in A C D; do
  case $case in
    A) u="" r="" ;;
    C) u=$constant r="" ;;
    D) u=$constant r=$linear ;;
  esac
  job "TRUE$case" 1 "$u" "$r"
  "$mirvo" table "TRUE$case" "${grid[@]}" --N "$truth_n" > /dev/null
  job "$case" 0 "$u" "$r"
  for ((s = 1; s <= tables; ++s)); do
    "$mirvo" table "$case" "${grid[@]}" --out "$case$s" > /dev/null
    rm -rf "$case$s.cells"
    sleep 0.011
  done
done

python3 - "$mirvo" "$tables" <<'PY'
import json, statistics, subprocess, sys

mirvo, tables = sys.argv[1], int(sys.argv[2])
bad = 0
print(f"true p = 1e-4; {tables} clock-seeded tables per case; reported p / 1e-4:")
print("  case p-r  T      mean (SE of mean)  median   spread  mean SE  flagged  seeds")
for case in "ACD":
    truth = json.load(open(f"TRUE{case}.table.json"))
    at = truth["probabilities"].index(0.9999)
    for dims in (1, 3):
        cell = next(c for c in truth["cells"] if c["dims"] == dims and c["T"] == 400)
        surface = next(s for s in truth["surfaces"] if s["dims"] == dims)
        for T, stat in (("400", cell["fine"]["value"][at]), ("inf", surface["quantiles"][at]["coef"][0])):
            ps, ses, flags, seeds = [], [], 0, set()
            for s in range(1, tables + 1):
                table = f"{case}{s}.table.json"
                seeds.add(json.load(open(table))["cells"][0]["seed"])
                args = [mirvo, "pvalue", table, repr(stat), "--dims", str(dims), "--T", T, "--json"]
                if T != "inf":
                    args.append("--cell")
                result = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
                r = result["results"][0]
                ps.append(r["p"] / 1e-4)
                ses.append(r["se"] / 1e-4)
                flags += r["extrapolated"]
            mean, median = statistics.fmean(ps), statistics.median(ps)
            spread = statistics.stdev(ps)
            ok = abs(mean - 1) <= 0.1 and abs(median - 1) <= 0.3
            bad += not ok
            print(f"  {case}    {dims}   {T:4}  {mean:6.3f} ({spread / len(ps) ** 0.5:5.3f})     {median:6.3f}"
                  f"  {spread:6.3f}  {statistics.fmean(ses):6.3f}  {flags:4d}/{len(ps)}  {len(seeds):4d}"
                  f"  {'ok' if ok else 'OUTSIDE'}")
sys.exit(1 if bad else 0)
PY
