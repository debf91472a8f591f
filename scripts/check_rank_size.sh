#!/usr/bin/env bash
# The size of the 5 % trace test of rank 0 where the rank is 0: three
# independent random walks of n = 100 observations, an unrestricted
# constant (case C), K = 2. Asymptotic p-values reject too often at this
# sample size (about 9 %); the wild bootstrap of Cavaliere, Rahbek and
# Taylor should bring the rejection rate near 5 %. Too slow and too random
# for a unit test: it runs mirvo.rank_test on DATASETS data sets drawn from
# a fixed seed, each with B bootstrap samples.
#
#   scripts/check_rank_size.sh [build directory] [DATASETS] [B]
#
# Prints both rejection rates with their binomial standard errors and the
# time; fails when the bootstrap's lies outside 3.5 to 6.5 %.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-$here/../build}")"
datasets=${2:-1000}
B=${3:-399}
[ -d "$build/python/mirvo" ] || { echo "no Python module in $build/python; build it first" >&2; exit 2; }
cache="$(mktemp -d)"
trap 'rm -rf "$cache"' EXIT

PYTHONPATH="$build/python" /usr/bin/python3 - "$datasets" "$B" "$cache" <<'PY'
import math
import sys
import time

import numpy as np

import mirvo

datasets, B, cache = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(20240101)
# The design's table once, before the clock starts.
mirvo.rank_test(np.cumsum(rng.standard_normal((100, 3)), axis=0), case="C", cache=cache)
start = time.monotonic()
asymptotic = bootstrap = 0
for k in range(datasets):
    data = np.cumsum(rng.standard_normal((100, 3)), axis=0)
    result = mirvo.rank_test(data, case="C", bootstrap=B, seed=k + 1, cache=cache)
    asymptotic += result.table["trace_p"][0] < 0.05
    bootstrap += result.table["trace_p_boot"][0] < 0.05
seconds = time.monotonic() - start


def rate(count):
    share = count / datasets
    return f"{100 * share:.1f} % (se {100 * math.sqrt(share * (1 - share) / datasets):.1f})"


print(f"{datasets} data sets, n = 100, three series, rank 0, case C, K = 2, 5 % trace test of r = 0:")
print(f"  asymptotic p-values reject {rate(asymptotic)}")
print(f"  wild bootstrap (B = {B}) rejects {rate(bootstrap)}")
print(f"  {seconds:.1f} s, {1000 * seconds / datasets:.0f} ms per data set")
sys.exit(0 if 0.035 <= bootstrap / datasets <= 0.065 else 1)
PY
