import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

from conftest import REPOSITORY, require_mirvo

mirvo = require_mirvo()

BAD_DESIGNS = [
    pytest.param(dict(unrestricted=["constant"] * 4), "4 drift functions with UnRestricted parameter, at most 3 fit",
                 id="four unrestricted"),
    pytest.param(dict(restricted=["linear"] * 4), "4 drift functions with Restricted parameter, at most 3 fit",
                 id="four restricted"),
    pytest.param(dict(unrestricted=["constant", "linear"], dims=1),
                 "2 drift functions with UnRestricted parameter exceed p-r = 1", id="more unrestricted than p-r"),
    pytest.param(dict(restricted=[[(0, 50, 0), (100, 40, 100)]]),
                 "the first drift function with Restricted parameter, piece 2: x2 = 40 lies before the end of "
                 "the piece before, 50", id="a piece ending before the one before"),
    pytest.param(dict(restricted=["linear", [(0, 0.5, 0)]]),
                 "the second drift function with Restricted parameter ends at 50, not at 100",
                 id="a function that stops short"),
    pytest.param(dict(conditional=17), "p-r plus the conditional variables make 18 random walks, at most 17 fit",
                 id="too many walks"),
    pytest.param(dict(conditional=3, dims=15), "p-r plus the conditional variables make 18 random walks",
                 id="too many walks with p-r"),
    pytest.param(dict(T=1), "T = 1 lies outside 2 to 800", id="T too small"),
    pytest.param(dict(T=801), "T = 801 lies outside 2 to 800", id="T too large"),
    pytest.param(dict(dims=0), "p-r = 0 lies outside 1 to 17", id="p-r zero"),
    pytest.param(dict(N=-1), "N = -1 lies outside 0 to 1000000", id="negative N"),
    # Beyond what 32 bits hold: the same kind of reason, never the binding's.
    pytest.param(dict(conditional=10**20), f"conditional = {10**20} lies outside 0 to 16", id="huge conditional"),
    pytest.param(dict(N=2**64), f"N = {2**64} lies outside 0 to 1000000", id="N of 2^64"),
    pytest.param(dict(dims=-2**70), f"p-r = {-2**70} lies outside 1 to 17", id="hugely negative p-r"),
    # 300 would reach the run as the byte 44.
    pytest.param(dict(unrestricted=[[(300, 100, 100)]]),
                 "the first drift function with UnRestricted parameter, piece 1: y1 = 300 lies outside -100 to 100",
                 id="a value beyond a byte"),
    pytest.param(dict(unrestricted=[[(0, 1.5, 1)]]),
                 "piece 1: x2 = 150 lies outside 0 to 100", id="a break point beyond the end"),
    pytest.param(dict(restricted=[[(0, 10, 0)] * 7 + [(0, 100, 0)]]),
                 "the first drift function with Restricted parameter has 8 pieces, at most 7 fit", id="eight pieces"),
    pytest.param(dict(unrestricted=["constant", [(50, 100, 50)]], dims=2),
                 "the drift functions with UnRestricted parameter are linearly dependent", id="dependent functions"),
    pytest.param(dict(unrestricted=["quadratic"]), "unknown drift function 'quadratic'", id="unknown name"),
    pytest.param(dict(unrestricted=[[(0, 0.333, 1.0)]]), "x2 = 0.333 is not a whole number of hundredths",
                 id="a fraction between hundredths"),
    pytest.param(dict(unrestricted=[[(0, 100)]]), "a piece is (y1, x2, y2)", id="a piece of two numbers"),
]


@pytest.mark.parametrize("args, reason", BAD_DESIGNS)
def test_a_design_that_would_not_run_raises_value_error_with_the_reason(args, reason):
    with pytest.raises(ValueError) as raised:
        mirvo.Design(**args)
    assert reason in str(raised.value)


@pytest.mark.parametrize("call, reason", [
    (lambda d: d.simulate(dims=1), "2 drift functions with UnRestricted parameter exceed p-r = 1"),
    (lambda d: d.summary(2, 900, 10), "T = 900 lies outside 2 to 800"),
    (lambda d: d.simulate(2, 50, 10, threads=0), "threads = 0 lies outside 1 to 256"),
    (lambda d: d.simulate(2, 50, 10, threads=2**40), f"threads = {2**40} lies outside 1 to 256"),
    (lambda d: d.summary(2, 50, 2**64), f"N = {2**64} lies outside 0 to 1000000"),
    (lambda d: d.table(dims=[2], T=[50], N=2**64), f"N = {2**64} lies outside 0 to 1000000"),
    (lambda d: d.table(dims=[10**20], T=[50], N=10), f"p-r = {10**20} lies outside 1 to 17"),
    (lambda d: d.table(dims=[2], T=[50], N=10, threads=-2**40), f"threads = {-2**40} lies outside 1 to 256"),
    (lambda d: d.to_job_file("X.IN", dims=18), "p-r = 18 lies outside 1 to 17"),
])
def test_a_job_that_would_not_run_is_refused_before_it_runs(tmp_path, call, reason, monkeypatch):
    monkeypatch.chdir(tmp_path)
    design = mirvo.Design(unrestricted=["constant", "linear"])
    with pytest.raises(ValueError, match=reason):
        call(design)
    assert list(tmp_path.iterdir()) == []


def test_the_default_design_writes_the_programs_default_job_file(tmp_path):
    written = mirvo.Design().to_job_file(tmp_path / "SIM")
    assert written.name == "SIM.IN"
    assert written.read_bytes() == (REPOSITORY / "tests/golden/files/SIM.IN").read_bytes()
    assert [p.name for p in tmp_path.iterdir()] == ["SIM.IN"]


def test_a_job_file_reads_back_as_the_design_that_wrote_it(tmp_path):
    design = mirvo.Design(
        unrestricted=[mirvo.broken_linear(0.3), [(-25, 40, 60), (0, 40, 0), (10, 100, -100)]],
        restricted=["constant"], conditional=2, fixed_start=False, dims=4, T=123, N=20000,
    )
    path = design.to_job_file(tmp_path / "BROKEN.IN")
    again = mirvo.Design.from_job_file(tmp_path / "BROKEN")
    assert again == design
    assert again.to_job_file(tmp_path / "AGAIN.IN").read_bytes() == path.read_bytes()


def job_file(counts, pieces, piece_count="7"):
    """A job file's text: counts N, T, p-r, unrestricted, restricted,
    conditional; six lines of pieces."""
    names = ["N", "T", "# non stationary directions", "# drift functions with UnRestricted parameter",
             "# drift functions with Restricted parameter", "# conditional variables in a partial system"]
    titles = ["first  drift function with UnRestricted", "second drift function with UnRestricted",
              "third  drift function with UnRestricted", "first  drift function with Restricted",
              "second drift function with Restricted", "third  drift function with Restricted"]
    lines = ["93.8.12 is the input file version. Be careful with the format of this file.",
             piece_count + "   Note that DimLinepiece has been changed in the Source Code !",
             "1          = Fixed Random Start, 1=True, 0=False"]
    lines += [f"{c}          = {n}" for c, n in zip(counts, names)]
    for title, line in zip(titles, pieces):
        lines += [f"The {title} parameter:", line]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


ZERO = "0 " * 21


# Values the run would cut to their low bits are refused as written.
@pytest.mark.parametrize("contents, reason", [
    pytest.param(job_file([100, 65636, 1, 0, 0, 0], [ZERO] * 6), "T = 65636 lies outside 2 to 800",
                 id="T that the run cuts to 100"),
    pytest.param(job_file([100, 70000, 1, 0, 0, 0], [ZERO] * 6), "T = 70000 lies outside 2 to 800",
                 id="T that the run cuts to 4464"),
    pytest.param(job_file([100, 50, 1, 257, 0, 0], [ZERO] * 6),
                 "257 drift functions with UnRestricted parameter, at most 3 fit", id="a count that the run cuts to 1"),
    pytest.param(job_file([100, 50, 1, 1, 0, 0], ["100 100 x " + "0 " * 18] + [ZERO] * 5),
                 "the pieces of the first drift function with UnRestricted parameter cannot be read",
                 id="a piece that is no number"),
    pytest.param(job_file([100, 50, 1, 0, 0, 0], [ZERO] * 6, piece_count="9"),
                 "line 2 begins with neither", id="a piece count of 9"),
    pytest.param(b"", "line 2 begins with neither", id="an empty file"),
])
def test_a_job_file_that_would_not_run_raises_value_error_with_the_reason_of_mirvo_run(tmp_path, contents, reason):
    path = tmp_path / "BAD.IN"
    path.write_bytes(contents)
    with pytest.raises(ValueError, match=reason) as raised:
        mirvo.Design.from_job_file(path)
    assert str(path) in str(raised.value)
    binary = os.environ.get("MIRVO_BINARY")
    if binary and Path(binary).exists():
        run = subprocess.run([str(Path(binary).resolve()), "run", "BAD"], cwd=tmp_path, capture_output=True, text=True)
        assert run.returncode == 1
        assert f'Job "BAD.IN" skipped: {str(raised.value).split(": ", 1)[1]}' in run.stderr + run.stdout


def test_a_job_file_of_three_pieces_reads_as_the_run_reads_it(tmp_path):
    pieces = ["0 30 0 100 100 100 0 0 0 "] + ["0 0 0 0 0 0 0 0 0 "] * 5
    path = tmp_path / "OLD.IN"
    path.write_bytes(job_file([500, 60, 2, 1, 0, 1], pieces, piece_count="*"))
    design = mirvo.Design.from_job_file(path)
    assert design.unrestricted == (mirvo.broken_constant(0.3),)
    assert (design.dims, design.T, design.N, design.conditional) == (2, 60, 500, 1)


@pytest.mark.parametrize("pieces, kind", [
    ([(50, 100, 50)], "constant"),
    ([(0, 100, 0)], "mixed"),
    ([(-50, 100, -50)], "mixed"),
    ([(0, 100, 50)], "mixed"),
    ([(0, 100, 100), (20, 100, 30)], "linear"),
    ([], "none"),
])
def test_drift_kind_is_named_from_the_first_piece(pieces, kind):
    assert mirvo.DriftFunction(pieces).kind == kind


def test_pieces_in_fractions_and_in_hundredths_are_the_same_function():
    assert mirvo.DriftFunction([(0, 0.35, 0.0), (1.0, 1.0, -0.07)]) == mirvo.DriftFunction([(0, 35, 0), (100, 100, -7)])
    assert mirvo.Design(restricted=[[(0.0, 0.5, 0.0), (1.0, 1.0, 1.0)]]) == mirvo.Design(
        restricted=[mirvo.broken_constant(0.5)])
    assert np.array_equal(mirvo.Design(unrestricted="constant").simulate(1, 20, 50),
                          mirvo.Design(unrestricted=[[(1.0, 1.0, 1.0)]]).simulate(1, 20, 50))
