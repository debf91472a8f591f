#!/usr/bin/env python3
"""Slow check of the maximum-eigenvalue statistic of mirvo table, too long
for the unit tests.

For the three standard cases whose asymptotic quantiles MacKinnon, Haug and
Michelis (1999, "Numerical distribution functions of likelihood ratio tests
for cointegration", Journal of Applied Econometrics 14) published, and
statsmodels ships as c_sja (maximum eigenvalue) and c_sjt (trace) in
statsmodels.tsa.coint_tables: no deterministic term (its p = -1), an
unrestricted constant (p = 0) and an unrestricted constant and trend (p = 1,
which at p-r = 1 has more unrestricted terms than p-r), the table's
asymptotic 90, 95 and 99 % quantiles (the response surfaces' t0, with their
standard errors) must agree with the published ones within 3 SE + 0.3 %. At
p-r = 1 the two statistics must be the same cell for cell.

  scripts/check_maxeig_tables.py [path/to/mirvo] [N] [max p-r]

N defaults to 100,000 per cell, p-r to 1..12, sample lengths 50 to 800.
Prints one line per p-r, case, statistic and probability; exits 1 if any
fails.
"""

import json
import math
import os
import subprocess
import sys
import tempfile

from statsmodels.tsa import coint_tables

HERE = os.path.dirname(os.path.abspath(__file__))
MIRVO = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "mirvo"))
N = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
MAX_DIMS = int(sys.argv[3]) if len(sys.argv) > 3 else 12
LENGTHS = "50,100,200,400,800"
PROBS = (0.90, 0.95, 0.99)

ZERO = " ".join(["0"] * 21)
CONSTANT = "100 100 100" + " 0" * 18
LINEAR = "0 100 100" + " 0" * 18


def job_file(unrestricted):
    """A job file with the given unrestricted drift functions; its own p-r
    holds them (the table's grid replaces it)."""
    lines = [
        "93.8.12 is the input file version. Be careful with the format of this file.",
        "7   Note that DimLinepiece has been changed in the Source Code !",
        "1          = Fixed Random Start, 1=True, 0=False",
        f"{N}          = N",
        "400          = T",
        f"{max(1, len(unrestricted))}          = # non stationary directions",
        f"{len(unrestricted)}          = # drift functions with UnRestricted parameter",
        "0          = # drift functions with Restricted parameter",
        "0          = # conditional variables in a partial system",
    ]
    names = ("first ", "second", "third ")
    for k in range(3):
        lines += [f"The {names[k]} drift function with UnRestricted parameter:",
                  unrestricted[k] if k < len(unrestricted) else ZERO]
    for k in range(3):
        lines += [f"The {names[k]} drift function with Restricted parameter:", ZERO]
    return "\r\n".join(lines) + "\r\n"


CASES = (("none", -1, []), ("constant", 0, [CONSTANT]), ("constant and trend", 1, [CONSTANT, LINEAR]))


def asymptotic(part, table, dims, prob):
    """t0 and its standard error of the surface of the quantile at prob."""
    index = min(range(len(table["probabilities"])), key=lambda i: abs(table["probabilities"][i] - prob))
    for surface in part["surfaces"]:
        if surface["dims"] == dims:
            fit = surface["quantiles"][index]
            return fit["coef"][0], math.sqrt(fit["cov"][0][0])
    raise SystemExit(f"no surface for p-r {dims}")


def main():
    if not os.access(MIRVO, os.X_OK):
        raise SystemExit(f"no program at {MIRVO}; build it first")
    failed = 0
    worst = 0.0
    with tempfile.TemporaryDirectory() as work:
        for name, p, unrestricted in CASES:
            tag = f"C{p + 1}"
            with open(os.path.join(work, tag + ".IN"), "w", newline="") as f:
                f.write(job_file(unrestricted))
            subprocess.run([MIRVO, "table", tag, "--dims", f"1-{MAX_DIMS}", "--T", LENGTHS, "--N", str(N)],
                           cwd=work, check=True, capture_output=True)
            with open(os.path.join(work, tag + ".table.json")) as f:
                table = json.load(f)
            parts = {"trace": table, "maxeig": table["maxeig"]}
            references = {"trace": coint_tables.c_sjt, "maxeig": coint_tables.c_sja}
            # At p-r = 1 the maximum eigenvalue is the trace, cell for cell.
            for trace, maxeig in zip(table["cells"], table["maxeig"]["cells"]):
                if trace["dims"] == 1 and trace.get("fine") != maxeig.get("fine"):
                    print(f"{name}: p-r 1, T {trace['T']}: the two statistics differ  FAILED")
                    failed = 1
            for dims in range(1, MAX_DIMS + 1):
                for statistic in ("maxeig", "trace"):
                    published = references[statistic](dims, p)
                    for k, prob in enumerate(PROBS):
                        value, se = asymptotic(parts[statistic], table, dims, prob)
                        reference = float(published[k])
                        tolerance = 3 * se + 0.003 * reference
                        ok = abs(value - reference) <= tolerance
                        worst = max(worst, abs(value - reference) / tolerance)
                        print(f"{name:18s} p-r {dims:2d} {statistic:6s} {prob:.2f}: mirvo {value:9.4f} (se {se:.4f})"
                              f"  published {reference:9.4f}  diff {value - reference:+8.4f}"
                              f" ({100 * (value - reference) / reference:+.2f} %)  {'ok' if ok else 'FAILED'}")
                        failed |= not ok
    print(f"largest |diff| / (3 SE + 0.3 %): {worst:.2f}")
    return failed


if __name__ == "__main__":
    sys.exit(main())
