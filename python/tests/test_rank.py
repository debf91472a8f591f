"""mirvo.rank_test: the numbers of `mirvo rank`, from arrays and data frames."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

from conftest import require_mirvo

mirvo = require_mirvo()

SMALL = dict(N=1000, T=[50, 100, 200, 400])


def quarterly(n=120, seed=3):
    rng = np.random.default_rng(seed)
    walks = np.cumsum(rng.standard_normal((n, 2)), axis=0)
    t = np.arange(n)
    kink = np.maximum(t - n // 2, 0)
    third = walks.sum(axis=1) + rng.standard_normal(n) + 0.3 * kink
    return np.column_stack([walks, third]) + 0.05 * t[:, None]


@pytest.fixture(scope="module")
def cache(tmp_path_factory):
    return tmp_path_factory.mktemp("cache")


def test_rank_test_gives_the_numbers_of_the_command_line(tmp_path, cache):
    binary = os.environ.get("MIRVO_BINARY")
    if not binary or not Path(binary).exists():
        pytest.skip("MIRVO_BINARY does not name the built mirvo program")
    data = quarterly()
    path = tmp_path / "data.csv"
    np.savetxt(path, data, delimiter=",", header="y1,y2,y3", comments="", fmt="%.17g")
    args = [binary, "rank", str(path), "--json", "--cache", str(cache), "--N", "1000", "--T", "50,100,200,400",
            "--case", "C", "--restricted", "broken_linear@0.5", "--bootstrap", "29", "--seed", "7"]
    cli = json.loads(subprocess.run(args, capture_output=True, text=True, check=True).stdout)
    result = mirvo.rank_test(data, case="C", restricted=[mirvo.broken_linear(0.5)], bootstrap=29, seed=7,
                             cache=cache, **SMALL)
    assert result.result["tests"] == cli["tests"]
    assert result.result["impulse_dummies"] == [61, 62]
    assert result.rank == cli["rank"]
    np.testing.assert_array_equal(result.beta, np.array(cli["beta"]).reshape(-1, result.rank))
    table = result.table
    assert list(table.columns) == list(mirvo.RANK_COLUMNS) + ["trace_p_boot", "maxeig_p_boot"]
    np.testing.assert_array_equal(table["trace"], [t["trace"]["value"] for t in cli["tests"]])
    assert "Trace test" in result.summary() and "bootstrap: wild, B = 29, seed 7" in result.summary()


def test_a_period_index_names_the_break_and_pvalue_takes_the_p_r_of_each_row(cache):
    pd = pytest.importorskip("pandas")
    data = quarterly()
    frame = pd.DataFrame(data, columns=["gdp", "cons", "inv"],
                         index=pd.period_range("1990Q1", periods=len(data), freq="Q"))
    by_date = mirvo.rank_test(frame, unrestricted="constant", restricted=["broken_linear@2005Q1"], cache=cache, **SMALL)
    by_fraction = mirvo.rank_test(data, unrestricted="constant", restricted=["broken_linear@0.5"], cache=cache, **SMALL)
    assert by_date.result["tests"] == by_fraction.result["tests"]
    assert by_date.result["series"] == ["gdp", "cons", "inv"]
    assert "(from observation 61, 2005Q1)" in by_date.summary()
    frame.index = frame.index.to_timestamp()
    by_timestamp = mirvo.rank_test(frame, unrestricted="constant", restricted=["broken_linear@2005-01-01"],
                                   cache=cache, **SMALL)
    assert by_timestamp.result["tests"] == by_date.result["tests"]

    table = by_date.result["tables"]["file"]
    p = mirvo.pvalue(table, by_date.table["trace"], 3 - by_date.table["r"])
    np.testing.assert_array_equal(p.p, by_date.table["trace_p"])
    np.testing.assert_array_equal(p.se, by_date.table["trace_se"])
    one = mirvo.pvalue(table, float(by_date.table["trace"][1]), dims=2)
    assert one.p == p.p[1]
    with pytest.raises(ValueError, match="do not match"):
        mirvo.pvalue(table, [1.0, 2.0, 3.0], [1, 2])


def test_rank_zero_and_a_given_rank_shape_beta_and_alpha(cache):
    rng = np.random.default_rng(11)
    walks = np.cumsum(rng.standard_normal((150, 3)), axis=0)
    none = mirvo.rank_test(walks, case="D", cache=cache, **SMALL)
    assert none.rank == 0
    assert none.beta.shape == (4, 0) and none.alpha.shape == (3, 0)
    two = mirvo.rank_test(walks, case="D", rank=2, cache=cache, **SMALL)
    assert two.rank == 2 and two.beta.shape == (4, 2) and two.alpha.shape == (3, 2)
    np.testing.assert_allclose(two.beta[:2], np.eye(2), atol=1e-12)


@pytest.mark.parametrize("call, message", [
    (lambda d: mirvo.rank_test(d[:, 0]), "2-D array"),
    (lambda d: mirvo.rank_test(np.where(np.arange(120)[:, None] == 5, np.nan, d)), "observation 6 of \"y1\""),
    (lambda d: mirvo.rank_test(d, unrestricted=["quadratic"]), "unknown term"),
    (lambda d: mirvo.rank_test(d, restricted=["broken_linear@2005Q1"]), "no time index"),
    (lambda d: mirvo.rank_test(d, lags=30), "needs more observations"),
    (lambda d: mirvo.rank_test(d, exogenous=["z"]), "no series \"z\""),
    (lambda d: mirvo.rank_test(d, bootstrap_kind="pairs"), "wild"),
    (lambda d: mirvo.rank_test(d, N=10), "N = 10"),
])
def test_data_and_models_it_cannot_estimate_raise_value_error(call, message, cache):
    with pytest.raises(ValueError, match=message):
        call(quarterly())
