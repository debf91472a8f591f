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
from ._tables import TABLE_COLUMNS, read_table

__version__: str = _mirvo.version

#: The 25 probabilities of the result file's quantiles, as singles.
QUANTILE_PROBS = _mirvo.quantile_probs

__all__ = [
    "Design",
    "DriftFunction",
    "QUANTILE_PROBS",
    "Summary",
    "TABLE_COLUMNS",
    "broken_constant",
    "broken_linear",
    "constant",
    "linear",
    "read_table",
]
