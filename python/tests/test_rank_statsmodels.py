"""`mirvo rank` against statsmodels' coint_johansen where their models are
the same (det_order -1 and 0 are cases A and C), and against a plain numpy
reduced-rank regression for the terms statsmodels does not have."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

coint = pytest.importorskip("statsmodels.tsa.vector_ar.vecm")

SMALL_TABLES = ["--N", "1000", "--T", "50,100,200,400"]


@pytest.fixture(scope="module")
def rank_json(tmp_path_factory):
    binary = os.environ.get("MIRVO_BINARY")
    if not binary or not Path(binary).exists():
        pytest.skip("MIRVO_BINARY does not name the built mirvo program")
    directory = tmp_path_factory.mktemp("rank")

    def run(data, *options):
        path = directory / "data.csv"
        header = ",".join(f"y{j + 1}" for j in range(data.shape[1]))
        np.savetxt(path, data, delimiter=",", header=header, comments="", fmt="%.17g")
        args = [binary, "rank", str(path), "--json", "--cache", str(directory / "cache"), *SMALL_TABLES, *options]
        done = subprocess.run(args, capture_output=True, text=True, check=True)
        return json.loads(done.stdout)

    return run


def simulated(n, p, seed, trend=0.0):
    """Random walks, the last series tied to the sum of the others."""
    rng = np.random.default_rng(seed)
    walks = np.cumsum(rng.standard_normal((n, p - 1)), axis=0)
    last = walks.sum(axis=1) + rng.standard_normal(n) + trend * np.arange(n)
    return np.column_stack([walks, last])


def statistics(result):
    tests = result["tests"]
    return (
        np.array([t["trace"]["value"] for t in tests]),
        np.array([t["maxeig"]["value"] for t in tests]),
        np.array(result["eigenvalues"]),
    )


@pytest.mark.parametrize("K", [2, 3, 5])
@pytest.mark.parametrize("det_order, case", [(-1, "A"), (0, "C")])
@pytest.mark.parametrize("p, seed", [(2, 1), (4, 2)])
def test_statistics_equal_statsmodels(rank_json, K, det_order, case, p, seed):
    data = simulated(160, p, seed, trend=0.05)
    trace, maxeig, eig = statistics(rank_json(data, "--lags", str(K), "--case", case))
    johansen = coint.coint_johansen(data, det_order, K - 1)
    np.testing.assert_allclose(trace, johansen.lr1, rtol=1e-8)
    np.testing.assert_allclose(maxeig, johansen.lr2, rtol=1e-8)
    np.testing.assert_allclose(eig, johansen.eig, rtol=1e-8)


def reference(data, K, unrestricted, restricted, exogenous=()):
    """Johansen's statistics by plain numpy: Z0 the modelled differences,
    Z1 the lagged levels and restricted terms, Z2 the current differences of
    the exogenous series, K - 1 lagged differences and the unrestricted
    terms (each a function of the observation t = 1..n)."""
    n, p = data.shape
    dx = np.diff(data, axis=0)  # dx[t - 2] is x_t - x_{t-1}
    rows = np.arange(K + 1, n + 1)
    endogenous = [j for j in range(p) if j not in exogenous]
    z0 = dx[rows - 2][:, endogenous]
    z1 = np.column_stack([data[rows - 2]] + [f(rows) for f in restricted])
    parts = [dx[rows - 2][:, list(exogenous)]] if exogenous else []
    parts += [dx[rows - 2 - lag] for lag in range(1, K)] + [f(rows) for f in unrestricted]
    z2 = np.column_stack(parts) if parts else np.zeros((len(rows), 0))

    def resid(y):
        return y - z2 @ np.linalg.lstsq(z2, y, rcond=None)[0] if z2.shape[1] else y

    r0, r1 = resid(z0), resid(z1)
    T = len(rows)
    s00, s01, s11 = r0.T @ r0 / T, r0.T @ r1 / T, r1.T @ r1 / T
    eig = np.sort(np.linalg.eigvals(np.linalg.solve(s11, s01.T @ np.linalg.solve(s00, s01))).real)[::-1][: len(endogenous)]
    trace = np.array([-T * np.log(1 - eig[r:]).sum() for r in range(len(eig))])
    return trace, eig


def test_one_lag_and_terms_beyond_statsmodels(rank_json):
    # statsmodels at k_ar_diff = 0 pairs x_t, not x_{t-1}, with the
    # difference x_t - x_{t-1}: K = 1 is checked here instead.
    data = simulated(140, 3, 5)
    n = len(data)
    trace, _, eig = statistics(rank_json(data, "--lags", "1", "--case", "D"))
    ref_trace, ref_eig = reference(data, 1, [np.ones_like], [lambda t: t / n])
    np.testing.assert_allclose(trace, ref_trace, rtol=1e-8)
    np.testing.assert_allclose(eig, ref_eig, rtol=1e-8)

    # A broken trend from observation 71 with its impulse dummies, and a
    # weakly exogenous third series.
    def step(t):
        return (t >= 71).astype(float)

    def kink(t):
        return np.maximum(t - 70, 0) / n

    def dummy(k):
        return lambda t: (t == 71 + k).astype(float)

    result = rank_json(data, "--lags", "2", "--case", "C", "--unrestricted", "broken_constant@0.5",
                       "--restricted", "broken_linear@0.5", "--exogenous", "y3")
    trace, _, eig = statistics(result)
    ref_trace, ref_eig = reference(data, 2, [np.ones_like, step, dummy(0), dummy(1)], [kink], exogenous=(2,))
    assert result["impulse_dummies"] == [71, 72]
    assert len(trace) == 2
    np.testing.assert_allclose(trace, ref_trace, rtol=1e-8)
    np.testing.assert_allclose(eig, ref_eig, rtol=1e-8)
