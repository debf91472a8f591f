"""The rank test on data: ``rank_test``, as ``mirvo rank`` gives it."""

from __future__ import annotations

import csv
import io
import json
import math
import os
import sys
from typing import Any, Dict, Iterable, Optional, Sequence, Union

import numpy as np

from . import _mirvo
from ._design import DriftFunction, _drift

TermLike = Union[str, DriftFunction, Iterable[Sequence[Union[int, float]]]]

#: The columns of ``RankTest.table``, as ``mirvo rank --csv`` prints them.
RANK_COLUMNS = (
    "r", "eigenvalue", "trace", "trace_p", "trace_se", "trace_cv90", "trace_cv95", "trace_cv99",
    "maxeig", "maxeig_p", "maxeig_se", "maxeig_cv90", "maxeig_cv95", "maxeig_cv99",
)


def _term_text(term: TermLike) -> str:
    """A term as ``mirvo rank`` reads it: its name (``"constant"``,
    ``"broken_linear@0.5"``, ``"broken_linear@2005Q1"``), or the pieces of a
    drift function."""
    if isinstance(term, str):
        return term
    pieces = _drift(term).pieces
    # The module's own functions by their names, so that a break gets its
    # impulse dummies as in mirvo rank.
    if pieces == ((100, 100, 100),):
        return "constant"
    if pieces == ((0, 100, 100),):
        return "linear"
    if len(pieces) == 2 and pieces[0][0] == 0 and pieces[0][2] == 0 and 1 <= pieces[0][1] <= 99:
        at = pieces[0][1]
        if pieces[1] == (100, 100, 100):
            return f"broken_constant@{at / 100:.2f}"
        if pieces[1] == (0, 100, 100 - at):
            return f"broken_linear@{at / 100:.2f}"
    return "".join(f"({y1},{x2},{y2})" for y1, x2, y2 in pieces)


def _terms(given: Union[TermLike, Iterable[TermLike]]) -> list:
    if isinstance(given, (str, DriftFunction)):
        given = [given]
    return [_term_text(t) for t in given]


def _label(value: Any) -> str:
    """A time index label as break dates name it: a midnight timestamp as
    its date (2005-01-01), anything else as printed (a Period: 2005Q1)."""
    if hasattr(value, "strftime") and hasattr(value, "hour"):
        if (value.hour, value.minute, value.second, getattr(value, "microsecond", 0)) == (0, 0, 0, 0):
            return value.strftime("%Y-%m-%d")
        return value.isoformat()
    return str(value)


class RankTest:
    """What ``rank_test`` found: ``table`` (a DataFrame with the columns of
    ``mirvo rank --csv``, a dict of arrays without pandas), the chosen
    ``rank``, ``beta`` (normalised on the first r series; rows the series
    and the restricted terms) and ``alpha`` for that rank, ``covariance``
    the residual covariance, ``result`` everything of ``mirvo rank --json``,
    and ``summary()`` the report."""

    def __init__(self, report: str, csv_text: str, json_text: str, as_frame: bool) -> None:
        self._report = report
        self.result: Dict[str, Any] = json.loads(json_text)
        self.table = _frame(_columns(csv_text)) if as_frame else _columns(csv_text)
        self.rank: Optional[int] = self.result["rank"]
        self.T: int = self.result["T"]
        self.eigenvalues = np.array(self.result["eigenvalues"], dtype=float)
        r = self.rank or 0
        # Rows of beta: the series and the restricted terms; of alpha: the
        # modelled series. No columns at rank 0.
        self.beta = np.array(self.result["beta"], dtype=float).reshape(len(self.result["beta_rows"]), r)
        self.alpha = np.array(self.result["alpha"], dtype=float).reshape(len(self.result["modelled"]), r)
        self.covariance = np.array(self.result["covariance"], dtype=float)

    def summary(self) -> str:
        """The report of ``mirvo rank``: the model, the trace and
        maximum-eigenvalue tests, the rank, beta and alpha."""
        return self._report

    def __repr__(self) -> str:
        return self._report


def _columns(csv_text: str) -> Dict[str, np.ndarray]:
    """The CSV's columns as arrays, an empty field (no figure) as NaN."""
    rows = list(csv.reader(io.StringIO(csv_text)))
    header, body = rows[0], rows[1:]
    return {
        name: np.array([float(row[k]) if row[k] else math.nan for row in body], dtype=float)
        for k, name in enumerate(header)
    }


def _frame(columns):
    try:
        import pandas as pd
    except ImportError:
        return columns
    frame = pd.DataFrame({name: columns[name] for name in columns})
    frame["r"] = frame["r"].astype(int)
    return frame


def rank_test(
    data,
    lags: int = 2,
    case: Optional[str] = None,
    unrestricted: Union[TermLike, Iterable[TermLike]] = (),
    restricted: Union[TermLike, Iterable[TermLike]] = (),
    exogenous: Union[str, Iterable[str]] = (),
    bootstrap: int = 0,
    N: int = 100_000,
    *,
    rank: Optional[int] = None,
    T: Sequence[int] = (50, 100, 200, 400, 800),
    cache: Union[None, str, os.PathLike] = None,
    bootstrap_kind: str = "wild",
    seed: int = 1,
    threads: Optional[int] = None,
    as_frame: bool = True,
) -> RankTest:
    """Johansen's trace and maximum-eigenvalue tests of the cointegration
    rank of ``data`` (a 2-D array, observations by series, or a DataFrame
    whose columns are the series; a DatetimeIndex or PeriodIndex names the
    break dates, ``"broken_linear@2005Q1"`` or ``"broken_linear@2005-01-01"``),
    exactly as ``mirvo rank`` computes them: the VAR of order ``lags`` in
    levels, ``case`` "A" to "E" (C, an unrestricted constant, when no term
    is given), ``unrestricted`` and ``restricted`` terms ("constant",
    "linear", "broken_constant@AT", "broken_linear@AT", a DriftFunction such
    as ``mirvo.broken_linear(0.5)``), ``exogenous`` series by name, p-values
    from the cached tables of each r's design at ``N`` repetitions (made on
    first use) and ``bootstrap`` samples of the bootstrap of Cavaliere,
    Rahbek and Taylor. Runs without the GIL on every core (or ``threads``);
    Ctrl+C stops it with KeyboardInterrupt. Data or a model that cannot be
    estimated raise ValueError with the reason."""
    names = None
    labels: list = []
    values = data
    if hasattr(data, "columns") and hasattr(data, "index"):
        names = [str(c) for c in data.columns]
        index = data.index
        kind = type(index).__name__
        if kind in ("DatetimeIndex", "PeriodIndex") or str(getattr(index, "name", "")).lower() in (
            "date", "time", "obs", "period"):
            labels = [str(v) for v in index] if kind == "PeriodIndex" else [_label(v) for v in index]
        values = data.to_numpy(dtype=float)
    values = np.asarray(values, dtype=float)
    if values.ndim != 2:
        raise ValueError("the data must be a 2-D array: observations by series")
    if names is None:
        names = [f"y{j + 1}" for j in range(values.shape[1])]
    request = _mirvo.RankRequest()
    request.lags = int(lags)
    request.case = "" if case is None else str(case)
    request.unrestricted = _terms(unrestricted)
    request.restricted = _terms(restricted)
    request.exogenous = [exogenous] if isinstance(exogenous, str) else [str(e) for e in exogenous]
    request.rank = -1 if rank is None else int(rank)
    request.N = int(N)
    request.lengths = [int(t) for t in T]
    request.cache = "" if cache is None else os.fspath(cache)
    request.bootstrap = int(bootstrap)
    request.bootstrap_kind = bootstrap_kind
    request.seed = int(seed)
    report, csv_text, json_text, notes = _mirvo.rank_test(values, names, labels, request, threads)
    for line in notes:
        print(line, file=sys.stderr)
    return RankTest(report, csv_text, json_text, as_frame)
