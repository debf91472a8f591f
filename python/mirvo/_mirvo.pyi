# The extension module behind the mirvo package.
from typing import List, Optional, Tuple, TypedDict, overload

import numpy as np
import numpy.typing as npt

version: str
quantile_probs: npt.NDArray[np.float32]

class JobParts:
    fixed_start: bool
    N: int
    T: int
    dims: int
    conditional: int
    # Each drift function: its pieces [y1, x2, y2] in hundredths.
    unrestricted: List[List[List[int]]]
    restricted: List[List[List[int]]]
    def __init__(self) -> None: ...

class JobSummary(TypedDict):
    N: int
    unrestricted_kept: int
    restricted_kept: int
    mean: float
    variance: float
    mean_se2: float
    probs: npt.NDArray[np.float32]
    quantiles: npt.NDArray[np.float32]

def check_job(job: JobParts) -> None: ...
def job_file_text(job: JobParts) -> bytes: ...
def read_job_text(contents: bytes) -> JobParts: ...
def drift_kind(pieces: List[List[int]]) -> int: ...
def simulate(job: JobParts, threads: Optional[int] = None) -> npt.NDArray[np.float32]: ...
def summarize(job: JobParts, threads: Optional[int] = None) -> JobSummary: ...
def run_table(job: JobParts, name: str, dims: List[int], lengths: List[int], threads: Optional[int],
              prefix: str, statistic: str = "both") -> Tuple[str, str, List[str]]: ...
def table_csv_text(table_json: str) -> str: ...
class LoadedTable:
    def __init__(self, table_json: str, statistic: str = "trace") -> None: ...

@overload
def pvalue(table_json: str, stats: npt.ArrayLike, dims: int,
           T: Optional[float] = None, statistic: str = "trace") -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], List[str]]: ...
@overload
def pvalue(table: LoadedTable, stats: npt.ArrayLike, dims: int,
           T: Optional[float] = None) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], List[str]]: ...

class RankRequest:
    lags: int
    case: str
    unrestricted: List[str]
    restricted: List[str]
    exogenous: List[str]
    rank: int
    N: int
    lengths: List[int]
    cache: str
    bootstrap: int
    bootstrap_kind: str
    seed: int
    def __init__(self) -> None: ...

def rank_test(values: npt.ArrayLike, names: List[str], time_index: List[str], request: RankRequest,
              threads: Optional[int] = None) -> Tuple[str, str, str, List[str]]: ...
