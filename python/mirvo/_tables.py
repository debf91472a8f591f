"""Tables of critical values as the program writes them (PREFIX.table.csv)."""

from __future__ import annotations

import csv
import math
import os
from typing import Dict, Union

import numpy as np

#: The header of a table's CSV file, in order.
TABLE_COLUMNS = ("dims", "T", "what", "prob", "value", "se", "n")


def _real(text: str) -> float:
    # An empty cell (prob of a mean, se where there is none) is no number.
    return math.nan if text == "" else float(text)


def read_table(path: Union[str, os.PathLike], *, as_frame: bool = True):
    """Reads a table's CSV file (header ``dims,T,what,prob,value,se,n``):
    one row per mean, variance or quantile of a cell, T ``inf`` for the
    asymptotic quantiles. Gives a pandas DataFrame when pandas is installed
    and ``as_frame`` is true, else a dict of numpy arrays by column. Empty
    prob and se cells read as NaN. A file of another form raises
    ValueError naming the line."""
    with open(path, newline="", encoding="ascii") as source:
        rows = csv.reader(source)
        header = next(rows, None)
        if header is None or tuple(header) != TABLE_COLUMNS:
            raise ValueError(f"{path}: line 1 is not the header {','.join(TABLE_COLUMNS)}")
        columns: Dict[str, list] = {name: [] for name in TABLE_COLUMNS}
        for line, row in enumerate(rows, start=2):
            if len(row) != len(TABLE_COLUMNS):
                raise ValueError(f"{path}: line {line} has {len(row)} fields, not {len(TABLE_COLUMNS)}")
            dims, T, what, prob, value, se, n = row
            try:
                columns["dims"].append(int(dims))
                columns["T"].append(float(T))
                columns["prob"].append(_real(prob))
                columns["value"].append(float(value))
                columns["se"].append(_real(se))
                columns["n"].append(int(n))
            except ValueError:
                raise ValueError(f"{path}: line {line} holds a field that is no number: {','.join(row)}") from None
            if what not in ("mean", "variance", "quantile"):
                raise ValueError(f"{path}: line {line}: what = {what!r} is none of mean, variance, quantile")
            columns["what"].append(what)
    arrays = {
        "dims": np.array(columns["dims"], dtype=np.int64),
        "T": np.array(columns["T"], dtype=np.float64),
        "what": np.array(columns["what"], dtype=object),
        "prob": np.array(columns["prob"], dtype=np.float64),
        "value": np.array(columns["value"], dtype=np.float64),
        "se": np.array(columns["se"], dtype=np.float64),
        "n": np.array(columns["n"], dtype=np.int64),
    }
    if as_frame:
        try:
            import pandas as pd
        except ImportError:
            return arrays
        return pd.DataFrame(arrays, columns=list(TABLE_COLUMNS))
    return arrays
