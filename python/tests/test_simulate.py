import re

import numpy as np
import pytest

from conftest import require_mirvo

mirvo = require_mirvo()

# Designs that the command line runs for comparison; all start the generator
# from its fixed state.
CASES = [
    pytest.param(
        dict(unrestricted=["constant"], restricted=["linear", mirvo.broken_constant(0.5)], conditional=1),
        3, 100, 3000, id="drift functions and a conditional variable",
    ),
    pytest.param(
        dict(unrestricted=[[(0, 0.3, 0.5), (-0.2, 1.0, 0.4)]], restricted=[mirvo.broken_linear(0.6)], conditional=2),
        2, 57, 2000, id="mixed pieces in fractions, two conditional variables, odd T",
    ),
    pytest.param(
        dict(restricted=[[(0, 100, 0)], "linear"]),
        2, 80, 20000, id="a zero function dropped, quantiles by blocks",
    ),
    pytest.param(dict(unrestricted=["constant"]), 1, 40, 15000, id="N without quantiles"),
    pytest.param(dict(), 1, 2, 500, id="no drift, T = 2"),
    pytest.param(dict(restricted=["constant"]), 2, 30, 0, id="N = 0"),
]


def value_file_text(values):
    # A value parsed from its six decimals and printed again with six gives
    # the same text: below 8 the singles lie closer than 1e-6, above it each
    # printed number has one single nearest to it, the one it came from.
    return ("".join(f"{v:12.6f}  " for v in values.astype(np.float64)) + "\r\n").encode("ascii")


@pytest.mark.parametrize("design_args, dims, T, N", CASES)
def test_simulate_equals_the_value_file_of_mirvo_run(run_cli, design_args, dims, T, N):
    design = mirvo.Design(**design_args)
    erase_me, _ = run_cli(design, dims, T, N)
    values = design.simulate(dims, T, N)
    assert values.dtype == np.float32
    assert values.shape == (N,)
    assert value_file_text(values) == erase_me


def result_numbers(out):
    """The counts and the numbers of a result file, as printed."""
    lines = out.decode("ascii").split("\r\n")
    assert len(lines) == 38
    counts = re.fullmatch(r"N = (\d+),  T= (\d+),", lines[5]).groups()
    dims = re.fullmatch(r"# NonStat     = +(\d+)", lines[6]).group(1)
    kept = re.fullmatch(r"# UnRes drift = +(\d+),  # Res drift   = +(\d+)\.", lines[7]).groups()
    mean, se2 = re.fullmatch(r"    Mean = +(\S+)    2\*sdv\(Mean\) = +(\S+)", lines[11]).groups()
    variance = re.fullmatch(r"Variance = +(\S+)", lines[12]).group(1)
    quantiles = [re.fullmatch(r" +[\d.]+ % = +(\S+) *", line).group(1) for line in lines[13:38]]
    return dict(
        N=int(counts[0]), T=int(counts[1]), dims=int(dims), kept=(int(kept[0]), int(kept[1])),
        mean=mean, se2=se2, variance=variance, quantiles=quantiles,
    )


@pytest.mark.parametrize("design_args, dims, T, N", CASES)
def test_summary_equals_the_result_file_of_mirvo_run(run_cli, design_args, dims, T, N):
    design = mirvo.Design(**design_args)
    _, out = run_cli(design, dims, T, N)
    expected = result_numbers(out)
    s = design.summary(dims, T, N)
    assert (s.N, s.T, s.dims) == (expected["N"], expected["T"], expected["dims"])
    assert (s.unrestricted_kept, s.restricted_kept) == expected["kept"]
    assert f"{s.mean:.3f}" == expected["mean"]
    assert f"{s.mean_se2:.3f}" == expected["se2"]
    assert f"{s.variance:.3f}" == expected["variance"]
    shown = ["*" if np.isnan(q) else f"{q:.3f}" for q in s.quantiles.astype(np.float64)]
    assert shown == expected["quantiles"]
    assert np.array_equal(s.probs, mirvo.QUANTILE_PROBS)


def test_the_values_are_the_same_for_any_number_of_threads():
    design = mirvo.Design(unrestricted=["linear"], restricted=["constant"], conditional=3)
    one = design.simulate(4, 120, 4000, threads=1)
    for threads in (2, 7, None):
        assert np.array_equal(design.simulate(4, 120, 4000, threads=threads), one), threads


def test_summary_quantiles_are_the_order_statistics_of_the_values():
    # Below one block the result file's quantile i is the k-th smallest value,
    # k the integer part of N p with p held as a single (at least 1).
    design = mirvo.Design(unrestricted=["constant"], restricted=[mirvo.broken_linear(0.25)])
    values = np.sort(design.simulate(2, 64, 999))
    s = design.summary(2, 64, 999)
    k = np.maximum(np.floor(999 * mirvo.QUANTILE_PROBS.astype(np.float64)).astype(int), 1)
    assert np.array_equal(s.quantiles, values[k - 1])
    assert s.mean == pytest.approx(values.astype(np.float64).mean(), rel=1e-5)


def test_a_singular_level_matrix_raises_the_run_time_error():
    # Three walks with three unrestricted functions over four time steps leave
    # residual walks of rank one at most.
    design = mirvo.Design(unrestricted=["constant", "linear", mirvo.broken_constant(0.5)])
    with pytest.raises(RuntimeError, match="RUN TIME ERROR 20: Inversion of singular matrix"):
        design.simulate(3, 4, 100)

