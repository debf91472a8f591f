"""Tables of critical values and p-values, as ``mirvo table`` and ``mirvo
pvalue`` make them."""

from __future__ import annotations

import csv
import functools
import io
import math
import os
from pathlib import Path
from typing import Dict, NamedTuple, Optional, Union

import numpy as np

from . import _mirvo

#: The header of a table's CSV file, in order.
TABLE_COLUMNS = ("statistic", "dims", "T", "what", "prob", "value", "se", "n")

#: The statistics a table may hold: the trace statistic, and the largest
#: eigenvalue of the matrix whose trace it is.
STATISTICS = ("trace", "maxeig")

# The header of the CSV files of older versions, which held the trace alone.
_TRACE_ONLY_COLUMNS = TABLE_COLUMNS[1:]

# Where a table keeps the text of its table file, which p-values need: the
# CSV's columns hold the quantiles of the sample lengths but not the
# response surfaces between them.
_JSON_ATTRIBUTE = "mirvo_table_json"


class TableColumns(dict):
    """A table as a dict of numpy arrays by column, where pandas is not
    installed; ``table_json`` is the text of its table file, if known."""

    table_json: Optional[str] = None


def _real(text: str) -> float:
    # An empty cell (prob of a mean, se where there is none) is no number.
    return math.nan if text == "" else float(text)


def _columns_of_csv(source: io.TextIOBase, name: str) -> Dict[str, np.ndarray]:
    rows = csv.reader(source)
    header = next(rows, None)
    trace_only = header is not None and tuple(header) == _TRACE_ONLY_COLUMNS
    if header is None or (tuple(header) != TABLE_COLUMNS and not trace_only):
        raise ValueError(f"{name}: line 1 is not the header {','.join(TABLE_COLUMNS)}")
    columns: Dict[str, list] = {column: [] for column in TABLE_COLUMNS}
    for line, row in enumerate(rows, start=2):
        if trace_only:
            row = ["trace"] + row
        if len(row) != len(TABLE_COLUMNS):
            raise ValueError(f"{name}: line {line} has {len(row) - trace_only} fields, "
                             f"not {len(TABLE_COLUMNS) - trace_only}")
        statistic, dims, T, what, prob, value, se, n = row
        if statistic not in STATISTICS:
            raise ValueError(f"{name}: line {line}: statistic = {statistic!r} is neither trace nor maxeig")
        columns["statistic"].append(statistic)
        try:
            columns["dims"].append(int(dims))
            columns["T"].append(float(T))
            columns["prob"].append(_real(prob))
            columns["value"].append(float(value))
            columns["se"].append(_real(se))
            columns["n"].append(int(n))
        except ValueError:
            raise ValueError(f"{name}: line {line} holds a field that is no number: {','.join(row)}") from None
        if what not in ("mean", "variance", "quantile"):
            raise ValueError(f"{name}: line {line}: what = {what!r} is none of mean, variance, quantile")
        columns["what"].append(what)
    return {
        "statistic": np.array(columns["statistic"], dtype=object),
        "dims": np.array(columns["dims"], dtype=np.int64),
        "T": np.array(columns["T"], dtype=np.float64),
        "what": np.array(columns["what"], dtype=object),
        "prob": np.array(columns["prob"], dtype=np.float64),
        "value": np.array(columns["value"], dtype=np.float64),
        "se": np.array(columns["se"], dtype=np.float64),
        "n": np.array(columns["n"], dtype=np.int64),
    }


def _table(arrays: Dict[str, np.ndarray], table_json: Optional[str], as_frame: bool):
    if as_frame:
        try:
            import pandas as pd
        except ImportError:
            pass
        else:
            frame = pd.DataFrame(arrays, columns=list(TABLE_COLUMNS))
            if table_json is not None:
                frame.attrs[_JSON_ATTRIBUTE] = table_json
            return frame
    columns = TableColumns(arrays)
    columns.table_json = table_json
    return columns


def _table_of_json_text(text: str, name: str, as_frame: bool):
    try:
        csv_text = _mirvo.table_csv_text(text)
    except ValueError as problem:
        raise ValueError(f"{name}: {problem}") from None
    return _table(_columns_of_csv(io.StringIO(csv_text), name), text, as_frame)


def read_table(path: Union[str, os.PathLike], *, as_frame: bool = True):
    """Reads a table that ``mirvo table`` wrote: PREFIX.table.json (checked
    as ``mirvo pvalue`` checks it; a damaged file raises ValueError saying
    what is wrong) or PREFIX.table.csv (header
    ``statistic,dims,T,what,prob,value,se,n``; the header of older versions,
    without ``statistic``, reads as the trace's). Either gives the columns of
    the CSV file, one row per statistic (trace or maxeig) and mean, variance
    or quantile of a cell, T ``inf`` for the asymptotic rows of the response
    surfaces, empty prob and se cells as NaN: a pandas DataFrame when pandas
    is installed and ``as_frame`` is true, else a dict of numpy arrays by
    column. Only a table read from its .json file can give p-values at
    sample lengths between those of its grid."""
    source = Path(path)
    if source.suffix.lower() == ".json":
        return _table_of_json_text(source.read_text(encoding="utf-8"), str(source), as_frame)
    with open(source, newline="", encoding="ascii") as text:
        return _table(_columns_of_csv(text, str(source)), None, as_frame)


class PValues(NamedTuple):
    """p-values with their Monte Carlo standard errors and how each was
    found, as ``mirvo pvalue`` gives them: arrays of the shape of the
    statistics, or single numbers for a single statistic."""

    p: Union[float, np.ndarray]
    se: Union[float, np.ndarray]
    method: Union[str, np.ndarray]


def _table_path(table: Union[str, os.PathLike]) -> Path:
    # As the command line finds it: PREFIX.table.json, or PREFIX.
    path = Path(table)
    if path.suffix.lower() != ".json":
        path = path.with_name(path.name + ".table.json")
    return path


def _table_json_of(table) -> str:
    if isinstance(table, (str, os.PathLike)):
        return _table_path(table).read_text(encoding="utf-8")
    attrs = getattr(table, "attrs", None)
    text = attrs.get(_JSON_ATTRIBUTE) if isinstance(attrs, dict) else getattr(table, "table_json", None)
    if text is None:
        raise ValueError("the table holds no table file (it was read from a CSV file or changed); "
                         "give PREFIX.table.json, or a table from Design.table or read_table of a .json file")
    return text


# Tables read and checked once for many look-ups: by their text (a string
# keeps its hash, so the same table's text is found at once), and files by
# their name, time and size, so that a changed file is read again.
@functools.lru_cache(maxsize=4)
def _loaded_text(text: str, statistic: str):
    return _mirvo.LoadedTable(text, statistic)


@functools.lru_cache(maxsize=4)
def _loaded_file(path: str, mtime_ns: int, size: int, statistic: str):
    return _mirvo.LoadedTable(Path(path).read_text(encoding="utf-8"), statistic)


def _loaded_table(table, statistic: str):
    if isinstance(table, (str, os.PathLike)):
        path = _table_path(table)
        stat = path.stat()
        return _loaded_file(str(path.resolve()), stat.st_mtime_ns, stat.st_size, statistic)
    return _loaded_text(_table_json_of(table), statistic)


def pvalue(table, stat, dims, T: Union[None, float, str] = None, statistic: str = "trace",
           cell: bool = False) -> PValues:
    """The p-value of each observed statistic ``stat`` (a number or an
    array) for p-r = ``dims`` (a number, or a list or array of p-r values
    matched with the statistics element by element, as a rank test's
    statistics for r = 0, 1, ... have p-r = p - r), with its Monte Carlo
    standard error, from ``table``: PREFIX.table.json (or PREFIX), or a
    table that ``Design.table`` or ``read_table`` of a .json file gave. By
    default asymptotically (``T=math.inf`` or "inf", where the table has a
    response surface for p-r): the distribution for a statistic computed
    from data. At a finite T, a sample length of the grid included, from the
    surfaces' quantiles at T, so that p is continuous in T; ``cell=True``
    takes the cell of that sample length instead. A finite-T distribution is
    that of the random walk of length T, not a small-sample correction for
    an estimated model. A T outside the grid's sample lengths warns
    (UserWarning) and its methods end in "+extrapolated-T". The arithmetic
    is ``mirvo pvalue``'s: the numerical distribution function on a Gamma
    reference, beyond the well-estimated quantiles a Gamma matched to the
    upper ones (method ending in "tail"). ``statistic`` is "trace" or
    "maxeig" (``mirvo pvalue --statistic``): which of the table's statistics
    ``stat`` is. A table without what is asked raises ValueError with the
    reason."""
    if isinstance(T, str):
        if T != "inf":
            raise ValueError(f"T = {T!r} is neither a sample length nor \"inf\"")
        T = math.inf
    if statistic not in STATISTICS:
        raise ValueError(f"statistic = {statistic!r} is neither trace nor maxeig")
    loaded = _loaded_table(table, statistic)
    given_T = None if T is None else float(T)
    stats = np.asarray(stat, dtype=np.float64)
    if np.ndim(dims) == 0:
        p, se, method = _mirvo.pvalue(loaded, stats.ravel(), _whole_dims(dims), given_T, bool(cell))
        if stats.ndim == 0:
            return PValues(float(p[0]), float(se[0]), str(method[0]))
        return PValues(p.reshape(stats.shape), se.reshape(stats.shape),
                       np.array(method, dtype=object).reshape(stats.shape))
    each = np.asarray(dims)
    try:
        stats, each = np.broadcast_arrays(stats, each)
    except ValueError:
        raise ValueError(f"the statistics (shape {stats.shape}) and p-r values (shape {each.shape}) do not match") from None
    flat_stats, flat_dims = stats.ravel(), each.ravel()
    p = np.empty(flat_stats.shape)
    se = np.empty(flat_stats.shape)
    method = np.empty(flat_stats.shape, dtype=object)
    for d in dict.fromkeys(_whole_dims(v) for v in flat_dims):
        at = np.array([_whole_dims(v) == d for v in flat_dims])
        p[at], se[at], found = _mirvo.pvalue(loaded, flat_stats[at], d, given_T, bool(cell))
        method[at] = found
    return PValues(p.reshape(stats.shape), se.reshape(stats.shape), method.reshape(stats.shape))


def _whole_dims(value) -> int:
    if isinstance(value, bool) or not float(value).is_integer():
        raise ValueError(f"p-r must be whole numbers, not {value!r}")
    return int(value)
