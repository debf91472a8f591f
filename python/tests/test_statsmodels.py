"""Mirvo's asymptotic quantiles against the critical values that statsmodels'
Johansen test prints, for the standard case of an unrestricted constant."""

import numpy as np
import pytest

from conftest import require_mirvo

mirvo = require_mirvo()
pytest.importorskip("pandas")
vecm = pytest.importorskip("statsmodels.tsa.vector_ar.vecm")

DIMS = 5
N = 100_000
# How many combined standard errors a quantile may lie from statsmodels'.
# The generator starts from its fixed state, so the test gives the same
# figures at every run; 4 leaves room for the fifteen comparisons (which
# share one stream of random numbers, so their errors go together) and for
# what a response surface from T = 50 on does not catch of the limit.
Z = 4.0
# Half a unit of statsmodels' fourth decimal.
ROUNDING = 5e-5


def test_asymptotic_quantiles_of_an_unrestricted_constant_agree_with_statsmodels():
    # coint_johansen prints, for each rank r of p = DIMS series, the 90, 95
    # and 99 % critical values of the trace statistic for p-r = DIMS - r.
    data = np.cumsum(np.random.default_rng(7).standard_normal((300, DIMS)), axis=0)
    printed = vecm.coint_johansen(data, det_order=0, k_ar_diff=1).cvt

    table = mirvo.Design(unrestricted=["constant"]).table(dims=range(1, DIMS + 1), T=[50, 100, 200, 400, 800], N=N)
    asymptotic = table[(table["statistic"] == "trace") & np.isinf(table["T"]) & (table["what"] == "quantile")]
    failures = []
    for r in range(DIMS):
        dims = DIMS - r
        for column, prob in enumerate((0.9, 0.95, 0.99)):
            row = asymptotic[(asymptotic["dims"] == dims) & np.isclose(asymptotic["prob"], prob)]
            assert len(row) == 1
            value, se = float(row["value"].iloc[0]), float(row["se"].iloc[0])
            # statsmodels gives no standard errors; its tables come from far
            # larger simulations than this one, so its error is taken to be
            # no larger than ours.
            tolerance = Z * np.sqrt(2.0) * se + ROUNDING
            reference = printed[r, column]
            print(f"p-r {dims} {prob:.2f}: mirvo {value:9.4f} (se {se:.4f})  statsmodels {reference:9.4f}  "
                  f"difference {value - reference:+.4f} = {(value - reference) / (np.sqrt(2.0) * se):+.2f} combined se")
            if abs(value - reference) > tolerance:
                failures.append(f"p-r {dims}, {prob}: {value} vs {reference}, tolerance {tolerance:.4f}")
    assert not failures, failures
