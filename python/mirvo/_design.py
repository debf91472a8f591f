"""Designs: the deterministic terms and conditional variables of a job."""

from __future__ import annotations

import io
import math
import numbers
import os
import tempfile
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable, Optional, Sequence, Tuple, Union

import numpy as np

from . import _mirvo
from ._tables import _columns_of_csv, _table

Piece = Tuple[int, int, int]
PieceLike = Sequence[Union[int, float]]
DriftLike = Union[str, "DriftFunction", Iterable[PieceLike]]

# The job record's defaults, which the program starts from.
DEFAULT_DIMS = 1
DEFAULT_T = 400
DEFAULT_N = 10000

_KINDS = ("none", "constant", "linear", "mixed")


def _hundredths(name: str, value: Union[int, float], fraction: bool) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {value!r}")
    if not fraction:
        return int(value)
    scaled = float(value) * 100.0
    whole = round(scaled) if math.isfinite(scaled) else None
    # A fraction read from text (0.35) is a hair off its hundredths.
    if whole is None or abs(scaled - whole) > 1e-6:
        raise ValueError(f"{name} = {value!r} is not a whole number of hundredths")
    return int(whole)


def _piece(piece: PieceLike) -> Piece:
    values = tuple(piece)
    if len(values) != 3:
        raise ValueError(f"a piece is (y1, x2, y2), not {piece!r}")
    # A piece with a float in it is in fractions (1.0 is the end of the
    # sample), one of whole numbers in the job file's hundredths.
    fraction = any(isinstance(v, numbers.Real) and not isinstance(v, numbers.Integral) for v in values)
    y1, x2, y2 = (_hundredths(n, v, fraction) for n, v in zip(("y1", "x2", "y2"), values))
    return (y1, x2, y2)


@dataclass(frozen=True)
class DriftFunction:
    """A drift function of time over the sample, 0 its start and 1 its end:
    up to seven straight pieces (y1, x2, y2), each running from the end x2
    of the piece before (0 for the first) to its own x2, from the value y1
    to the value y2. Values and break points are held in the job file's
    hundredths (100 stands for 1.00).

    Pieces may be given in hundredths, as whole numbers, or as fractions:
    ``DriftFunction([(0, 0.5, 0), (1.0, 1.0, 1.0)])`` equals
    ``DriftFunction([(0, 50, 0), (100, 100, 100)])``.
    """

    pieces: Tuple[Piece, ...]

    def __init__(self, pieces: Iterable[PieceLike]) -> None:
        object.__setattr__(self, "pieces", tuple(_piece(p) for p in pieces))

    @property
    def kind(self) -> str:
        """"constant", "linear", "mixed" or "none", named from the first piece as the program's pages name it."""
        return _KINDS[_mirvo.drift_kind([list(p) for p in self.pieces])]

    def __repr__(self) -> str:
        return f"DriftFunction({list(self.pieces)!r})"


def constant() -> DriftFunction:
    """The constant 1.00 over the whole sample."""
    return DriftFunction([(100, 100, 100)])


def linear() -> DriftFunction:
    """The line from 0 at the start of the sample to 1.00 at its end."""
    return DriftFunction([(0, 100, 100)])


def _break_point(at: float) -> int:
    hundredths = _hundredths("at", at, True)
    if not 1 <= hundredths <= 99:
        raise ValueError(f"at = {at!r} must lie strictly between 0 and 1")
    return hundredths


def broken_constant(at: float) -> DriftFunction:
    """A shift at the fraction ``at`` of the sample: 0 before, 1.00 after."""
    b = _break_point(at)
    return DriftFunction([(0, b, 0), (100, 100, 100)])


def broken_linear(at: float) -> DriftFunction:
    """A trend that starts at the fraction ``at`` of the sample: 0 up to
    there, then rising by 1.00 over the whole sample's length."""
    b = _break_point(at)
    return DriftFunction([(0, b, 0), (0, 100, 100 - b)])


def _drift(given: DriftLike) -> DriftFunction:
    if isinstance(given, DriftFunction):
        return given
    if isinstance(given, str):
        makers = {"constant": constant, "linear": linear}
        maker = makers.get(given.lower())
        if maker is None:
            raise ValueError(f"unknown drift function {given!r}: give \"constant\", \"linear\" or pieces (y1, x2, y2)")
        return maker()
    return DriftFunction(given)


# The limits of the numbers a design takes. A number the program's 32 bits
# cannot hold is refused here, with them, before the extension sees it; the
# program's own check gives the reason for any other.
_LIMITS = {"dims": ("p-r", 1, 17), "T": ("T", 2, 800), "N": ("N", 0, 1_000_000),
           "conditional": ("conditional", 0, 16), "threads": ("threads", 1, 256)}


def _whole(name: str, value) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    number = int(value)
    if not -2**31 <= number < 2**31:
        label, low, high = _LIMITS[name]
        raise ValueError(f"{label} = {number} lies outside {low} to {high}")
    return number


def _threads(threads: Optional[int]) -> Optional[int]:
    return None if threads is None else _whole("threads", threads)


def _group(specs: Union[DriftLike, Iterable[DriftLike]]) -> Tuple[DriftFunction, ...]:
    if isinstance(specs, (str, DriftFunction)):
        specs = [specs]
    return tuple(_drift(s) for s in specs)


@dataclass(frozen=True)
class Summary:
    """What the result file holds for a job: mean, variance (divisor N),
    twice the standard error of the mean, and the quantiles at the 25
    probabilities ``probs`` (NaN where the result file shows a star: N above
    10,000 and not a multiple of 10,000). Values are single precision."""

    dims: int
    T: int
    N: int
    unrestricted_kept: int  # drift functions kept after zero ones were dropped
    restricted_kept: int
    mean: float
    variance: float
    mean_se2: float
    probs: np.ndarray
    quantiles: np.ndarray


class Design:
    """The deterministic terms and conditional variables of a job.

    ``unrestricted`` and ``restricted``: up to three drift functions each,
    each given as "constant", "linear", a ``DriftFunction`` or its pieces.
    ``conditional``: the number of conditional variables of a partial
    system. ``fixed_start``: the generator starts from its fixed state, so
    that a job's values are the same at every run. ``dims`` (p-r), ``T`` and
    ``N`` are the job's own values, which ``simulate``, ``summary`` and
    ``to_job_file`` take where they are not given (the program's defaults 1,
    400 and 10,000 where the design has none).

    A design that would not run raises ValueError with the reason that
    ``mirvo run`` gives for its job file.
    """

    def __init__(
        self,
        *,
        unrestricted: Union[DriftLike, Iterable[DriftLike]] = (),
        restricted: Union[DriftLike, Iterable[DriftLike]] = (),
        conditional: int = 0,
        fixed_start: bool = True,
        dims: Optional[int] = None,
        T: Optional[int] = None,
        N: Optional[int] = None,
    ) -> None:
        self._unrestricted = _group(unrestricted)
        self._restricted = _group(restricted)
        self._conditional = conditional
        self._fixed_start = bool(fixed_start)
        self._dims = dims
        self._T = T
        self._N = N
        # Without a p-r of its own, the design is checked with the smallest
        # that its unrestricted functions allow: whatever that check refuses,
        # every p-r refuses.
        placeholder = max(1, len(self._unrestricted)) if dims is None else dims
        _mirvo.check_job(self._job(placeholder, T, N))

    @property
    def unrestricted(self) -> Tuple[DriftFunction, ...]:
        return self._unrestricted

    @property
    def restricted(self) -> Tuple[DriftFunction, ...]:
        return self._restricted

    @property
    def conditional(self) -> int:
        return self._conditional

    @property
    def fixed_start(self) -> bool:
        return self._fixed_start

    @property
    def dims(self) -> Optional[int]:
        return self._dims

    @property
    def T(self) -> Optional[int]:
        return self._T

    @property
    def N(self) -> Optional[int]:
        return self._N

    def _job(self, dims: Optional[int], T: Optional[int], N: Optional[int]) -> _mirvo.JobParts:
        def pick(name: str, given: Optional[int], own: Optional[int], default: int) -> int:
            return _whole(name, given if given is not None else own if own is not None else default)

        conditional = _whole("conditional", self._conditional)
        job = _mirvo.JobParts()
        job.fixed_start = self._fixed_start
        job.dims = pick("dims", dims, self._dims, DEFAULT_DIMS)
        job.T = pick("T", T, self._T, DEFAULT_T)
        job.N = pick("N", N, self._N, DEFAULT_N)
        job.conditional = conditional
        job.unrestricted = [[list(p) for p in f.pieces] for f in self._unrestricted]
        job.restricted = [[list(p) for p in f.pieces] for f in self._restricted]
        return job

    def _checked(self, dims: Optional[int], T: Optional[int], N: Optional[int]) -> _mirvo.JobParts:
        job = self._job(dims, T, N)
        _mirvo.check_job(job)
        return job

    def simulate(
        self,
        dims: Optional[int] = None,
        T: Optional[int] = None,
        N: Optional[int] = None,
        *,
        threads: Optional[int] = None,
    ) -> np.ndarray:
        """The N simulated values of the statistic for p-r = ``dims`` and
        sample length ``T``, as a float32 array: the values that ERASE.ME
        holds after ``mirvo run`` of the same job, each six-decimal number
        read back as a single, as the summary reads it. Runs on ``threads``
        threads (default: MIRVO_THREADS, else every core) without holding
        the GIL; Ctrl+C stops it with KeyboardInterrupt."""
        return _mirvo.simulate(self._checked(dims, T, N), _threads(threads))

    def summary(
        self,
        dims: Optional[int] = None,
        T: Optional[int] = None,
        N: Optional[int] = None,
        *,
        threads: Optional[int] = None,
    ) -> Summary:
        """Mean, variance and the 25 quantiles of the job, as its result
        file NAME.OUT holds them (there rounded to three decimals)."""
        job = self._checked(dims, T, N)
        s = _mirvo.summarize(job, _threads(threads))
        quantiles = s["quantiles"]
        # The result file prints a star for a quantile below zero: none was formed.
        quantiles = np.where(quantiles < 0, np.float32(np.nan), quantiles).astype(np.float32)
        return Summary(
            dims=job.dims,
            T=job.T,
            N=job.N,
            unrestricted_kept=s["unrestricted_kept"],
            restricted_kept=s["restricted_kept"],
            mean=s["mean"],
            variance=s["variance"],
            mean_se2=s["mean_se2"],
            probs=s["probs"],
            quantiles=quantiles,
        )

    def table(
        self,
        dims: Iterable[int] = range(1, 7),
        T: Iterable[int] = (50, 100, 200, 400, 800),
        N: int = 100_000,
        *,
        threads: Optional[int] = None,
        out: Union[None, str, os.PathLike] = None,
        as_frame: bool = True,
        statistic: str = "both",
    ):
        """The table of critical values of ``mirvo table`` for p-r in
        ``dims`` and the sample lengths ``T``, N repetitions a cell: the
        columns of PREFIX.table.csv (statistic, dims, T, what, prob, value,
        se, n; T inf for the asymptotic rows of the response surfaces, fitted where
        there are at least four sample lengths) as a pandas DataFrame, or a
        dict of numpy arrays without pandas or with ``as_frame`` false; its
        numbers are those of the CSV file, to the digit. Each cell is the
        job that ``mirvo run`` would run for this design with that p-r and
        T (a cell of fewer p-r than unrestricted functions regresses the
        surplus out of the levels, as README's "More unrestricted terms than
        p-r" says). A cell the job check refuses is left out with a warning
        that gives the reason. The table
        files are those of ``mirvo table`` on the job file that
        ``to_job_file(path, N=N)`` writes (with p-r the number of
        unrestricted functions, at least 1, where the design has none).

        With ``out`` = PREFIX (its directory must be there; an empty PREFIX
        raises ValueError) the table files PREFIX.table.md, .csv and .json
        and the finished cells in PREFIX.cells/ are written as the command
        line writes them, and a table stopped by Ctrl+C (KeyboardInterrupt)
        goes on from its finished cells at the next call; without it,
        nothing is written. Runs on ``threads`` threads (default:
        MIRVO_THREADS, else every core) without holding the GIL.

        ``statistic`` is that of ``mirvo table --statistic``: "both" (the
        trace statistic and, from the same repetitions, the maximum-eigenvalue
        statistic, the largest eigenvalue of the matrix whose trace the trace
        statistic is), "trace" or "maxeig"; the column ``statistic`` says
        which a row is."""
        if statistic not in ("trace", "maxeig", "both"):
            raise ValueError(f"statistic = {statistic!r} is none of trace, maxeig, both")
        grid_dims = sorted({_whole("dims", d) for d in dims})
        grid_T = sorted({_whole("T", t) for t in T})
        if not grid_dims or not grid_T:
            raise ValueError("the grid needs at least one p-r and one T")
        # The table is made from the design's job file; the grid replaces its
        # p-r and T, which the table files name only in the job file's text.
        job = self._job(self._dims if self._dims is not None else max(1, len(self._unrestricted)), None, _whole("N", N))
        threads = _threads(threads)
        if out is None:
            with tempfile.TemporaryDirectory(prefix="mirvo-table-") as directory:
                csv_text, json_text, skipped = _mirvo.run_table(
                    job, "DESIGN", grid_dims, grid_T, threads, os.path.join(directory, "DESIGN"), statistic)
        else:
            # As given: "" and "dir/" name no file, which the table refuses.
            prefix = os.fspath(out)
            csv_text, json_text, skipped = _mirvo.run_table(job, Path(prefix).name or "TABLE", grid_dims, grid_T,
                                                            threads, prefix, statistic)
        for line in skipped:
            warnings.warn(line, stacklevel=2)
        return _table(_columns_of_csv(io.StringIO(csv_text), "the table"), json_text, as_frame)

    def to_job_file(
        self,
        path: Union[str, os.PathLike],
        dims: Optional[int] = None,
        T: Optional[int] = None,
        N: Optional[int] = None,
    ) -> Path:
        """Writes the job file that the program would write for this design
        (21 lines ending in CR LF) to ``path``, NAME.IN or NAME (".IN" is
        added), all at once: an older file stays whole until the new one is
        complete. Gives the path written."""
        target = Path(path)
        if target.suffix.upper() != ".IN":
            target = target.with_name(target.name + ".IN")
        text = _mirvo.job_file_text(self._checked(dims, T, N))
        handle, temporary = tempfile.mkstemp(prefix="." + target.name, suffix=".tmp", dir=target.parent or ".")
        try:
            with os.fdopen(handle, "wb") as out:
                out.write(text)
            os.replace(temporary, target)
        except BaseException:
            os.unlink(temporary)
            raise
        return target

    @classmethod
    def from_job_file(cls, path: Union[str, os.PathLike]) -> "Design":
        """The design of a job file (NAME.IN, or NAME), with its p-r, T and
        N. A file that ``mirvo run`` would not run raises ValueError with
        the reason it gives (values are checked as written: T = 70000 is
        refused, not taken as its low 16 bits)."""
        source = Path(path)
        if not source.exists() and source.suffix.upper() != ".IN":
            source = source.with_name(source.name + ".IN")
        contents = source.read_bytes()
        try:
            job = _mirvo.read_job_text(contents)
        except ValueError as problem:
            raise ValueError(f"{source}: {problem}") from None
        return cls(
            unrestricted=[DriftFunction(f) for f in job.unrestricted],
            restricted=[DriftFunction(f) for f in job.restricted],
            conditional=job.conditional,
            fixed_start=job.fixed_start,
            dims=job.dims,
            T=job.T,
            N=job.N,
        )

    def _key(self) -> tuple:
        return (self._unrestricted, self._restricted, self._conditional, self._fixed_start,
                self._dims, self._T, self._N)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Design) and self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def __repr__(self) -> str:
        fields = [
            f"unrestricted={list(self._unrestricted)!r}",
            f"restricted={list(self._restricted)!r}",
            f"conditional={self._conditional!r}",
            f"fixed_start={self._fixed_start!r}",
        ]
        own = (("dims", self._dims), ("T", self._T), ("N", self._N))
        fields += [f"{name}={value!r}" for name, value in own if value is not None]
        return "Design(" + ", ".join(fields) + ")"
