"""Mirvo from Python: the distributions of trace-type cointegration test
statistics for any deterministic terms and conditional variables, by the
same simulation as the ``mirvo`` program, value for value.

A design names the deterministic terms (drift functions) and the number of
conditional variables; ``Design.simulate`` gives the simulated values of the
statistic and ``Design.summary`` the mean, variance and quantiles that the
program's result file holds::

    import mirvo
    design = mirvo.Design(unrestricted=["constant"],
                          restricted=["linear", mirvo.broken_constant(0.5)])
    values = design.simulate(dims=3, T=200, N=10_000)
    summary = design.summary(dims=3, T=200, N=10_000)

``Design.table`` gives the critical-value table of ``mirvo table`` as a
data frame, and ``pvalue`` the p-values of observed statistics from it::

    table = design.table(dims=range(1, 4), T=[50, 100, 200, 400, 800], N=100_000)
    p, se, method = mirvo.pvalue(table, [21.4, 30.2], dims=3, T=198)

``rank_test`` tests the cointegration rank of data with p-values for the
model's own design, as ``mirvo rank`` does::

    result = mirvo.rank_test(frame, lags=2, unrestricted=["constant"],
                             restricted=["linear", "broken_linear@2005Q1"])
    print(result.summary())
"""

from . import _mirvo
from ._design import (
    Design,
    DriftFunction,
    Summary,
    broken_constant,
    broken_linear,
    constant,
    linear,
)
from ._rank import RANK_COLUMNS, RankTest, rank_test
from ._tables import STATISTICS, TABLE_COLUMNS, PValues, TableColumns, pvalue, read_table

__version__: str = _mirvo.version

#: The 25 probabilities of the result file's quantiles, as singles.
QUANTILE_PROBS = _mirvo.quantile_probs

__all__ = [
    "Design",
    "DriftFunction",
    "PValues",
    "QUANTILE_PROBS",
    "RANK_COLUMNS",
    "RankTest",
    "STATISTICS",
    "Summary",
    "TABLE_COLUMNS",
    "TableColumns",
    "broken_constant",
    "broken_linear",
    "constant",
    "linear",
    "pvalue",
    "rank_test",
    "read_table",
]
