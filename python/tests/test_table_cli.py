"""Design.table and pvalue against the command line's table and pvalue."""

import json
import math
import os
import signal
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

import numpy as np
import pytest

from conftest import require_mirvo

mirvo = require_mirvo()

pd = pytest.importorskip("pandas")


def cli():
    binary = os.environ.get("MIRVO_BINARY")
    if not binary or not Path(binary).exists():
        pytest.skip("MIRVO_BINARY does not name the built mirvo program")
    return str(Path(binary).resolve())


def shortest_single(value):
    """A single as std::to_chars writes it: the shortest decimal that reads
    back as the same single, fixed or scientific, whichever is shorter
    (fixed on a tie)."""
    single = np.float32(value)
    fixed = np.format_float_positional(single, unique=True, trim="-")
    scientific = np.format_float_scientific(single, unique=True, trim="-", exp_digits=2)
    return scientific if len(scientific) < len(fixed) else fixed


def csv_text(table):
    """The table's rows written back as the command line writes the CSV:
    a cell's mean, variance and quantiles are singles, the asymptotic rows
    doubles to nine digits, prob to four and se to four."""
    columns = {name: np.asarray(table[name]) for name in mirvo.TABLE_COLUMNS}
    lines = [",".join(mirvo.TABLE_COLUMNS)]
    for i in range(len(columns["dims"])):
        T = columns["T"][i]
        prob, se = columns["prob"][i], columns["se"][i]
        lines.append(",".join([
            columns["statistic"][i],
            str(columns["dims"][i]),
            "inf" if math.isinf(T) else str(int(T)),
            columns["what"][i],
            "" if math.isnan(prob) else f"{prob:.4g}",
            f"{columns['value'][i]:.9g}" if math.isinf(T) else shortest_single(columns["value"][i]),
            "" if math.isnan(se) else f"{se:.4g}",
            str(columns["n"][i]),
        ]))
    return "\n".join(lines) + "\n"


# Drift functions of every kind, a conditional variable, and three
# unrestricted functions, two of whose trends the others do not absorb, so
# that p-r = 1 is refused (p-r 2 regresses the constant out of the levels);
# four sample lengths give surfaces.
DESIGN = dict(unrestricted=["constant", mirvo.broken_constant(0.4), mirvo.broken_constant(0.7)],
              restricted=["linear", mirvo.broken_linear(0.6)], conditional=1)
GRID = dict(dims=[1, 2, 3], T=[20, 33, 45, 60], N=3000)


@pytest.fixture(scope="module")
def cli_table(tmp_path_factory):
    """`mirvo table` of the design's job file: the directory and prefix."""
    directory = tmp_path_factory.mktemp("cli")
    mirvo.Design(**DESIGN).to_job_file(directory / "TAB", dims=3, N=GRID["N"])
    subprocess.run([cli(), "table", "TAB", "--dims", "1-3", "--T", ",".join(map(str, GRID["T"])),
                    "--N", str(GRID["N"])], cwd=directory, check=True, capture_output=True)
    return directory / "TAB"


def test_table_equals_the_csv_and_table_files_of_mirvo_table(cli_table, tmp_path):
    design = mirvo.Design(**DESIGN)
    with pytest.warns(UserWarning, match="p-r 1, T 20 skipped: 2 unrestricted drift functions drive trends that "
                                         "the others do not absorb"):
        frame = design.table(**GRID, threads=3)
    assert list(frame.columns) == list(mirvo.TABLE_COLUMNS)
    assert set(frame["dims"]) == {2, 3}
    assert np.isinf(frame["T"]).any()
    expected = cli_table.with_name("TAB.table.csv").read_text()
    assert csv_text(frame) == expected
    with pytest.warns(UserWarning):
        columns = design.table(**GRID, as_frame=False)
    assert isinstance(columns, dict) and csv_text(columns) == expected
    # Written where asked, the files are the command line's, to the byte.
    with pytest.warns(UserWarning):
        design.table(**GRID, threads=1, out=tmp_path / "TAB")
    for suffix in (".table.csv", ".table.json", ".table.md"):
        assert (tmp_path / f"TAB{suffix}").read_bytes() == cli_table.with_name(f"TAB{suffix}").read_bytes(), suffix


def test_read_table_of_the_json_file_gives_the_rows_of_the_csv_file(cli_table):
    from_json = mirvo.read_table(cli_table.with_name("TAB.table.json"))
    from_csv = mirvo.read_table(cli_table.with_name("TAB.table.csv"))
    pd.testing.assert_frame_equal(from_json, from_csv)
    assert csv_text(from_json) == cli_table.with_name("TAB.table.csv").read_text()


def cli_pvalues(prefix, stats, dims, T=None, statistic=None):
    args = [cli(), "pvalue", prefix.name, *[repr(float(s)) for s in stats], "--dims", str(dims), "--csv"]
    if T is not None:
        args += ["--T", str(T)]
    if statistic is not None:
        args += ["--statistic", statistic]
    run = subprocess.run(args, cwd=prefix.parent, check=True, capture_output=True, text=True)
    return run.stdout


@pytest.mark.parametrize("dims, T", [(2, 33), (3, 60), (3, 40), (2, 1000), (3, "inf"), (2, None)],
                         ids=["a cell", "the last cell", "between cells", "beyond the grid", "asymptotic",
                              "the default T"])
def test_pvalue_equals_mirvo_pvalue(cli_table, dims, T):
    table = mirvo.read_table(cli_table.with_name("TAB.table.json"))
    low, high = np.quantile(table.loc[(table["statistic"] == "trace") & (table["dims"] == dims) &
                                      (table["what"] == "quantile"), "value"], [0.0, 1.0])
    # Inside the range, on its edges and beyond it on both sides.
    stats = np.array([[low - 1.0, low, 0.5 * (low + high)], [0.9 * high, high, high + 5.0]])
    result = mirvo.pvalue(table, stats, dims=dims, T=T)
    assert result.p.shape == stats.shape == result.se.shape == result.method.shape
    rows = ["stat,p,se,method"] + [f"{s:.10g},{p:.6g},{se:.3g},{m}" for s, p, se, m in
                                   zip(stats.ravel(), result.p.ravel(), result.se.ravel(), result.method.ravel())]
    assert "\n".join(rows) + "\n" == cli_pvalues(cli_table, stats.ravel(), dims, T)
    # The path finds the same table, and a single statistic gives numbers.
    one = mirvo.pvalue(cli_table, stats[0, 2], dims=dims, T=T)
    assert (one.p, one.se, one.method) == (result.p[0, 2], result.se[0, 2], result.method[0, 2])
    assert isinstance(one.p, float) and 0 < one.p < 1


@pytest.mark.parametrize("dims, T", [(2, 33), (3, "inf")], ids=["a cell", "asymptotic"])
def test_pvalue_of_the_maximum_eigenvalue_equals_mirvo_pvalue(cli_table, dims, T):
    table = mirvo.read_table(cli_table.with_name("TAB.table.json"))
    rows = table[(table["dims"] == dims) & (table["what"] == "quantile") & (table["T"] == 60)]
    maxeig = rows[rows["statistic"] == "maxeig"]["value"].to_numpy()
    trace = rows[rows["statistic"] == "trace"]["value"].to_numpy()
    # Of the same repetitions, the largest of the eigenvalues is below their
    # sum, so each order statistic is too.
    assert len(maxeig) == len(trace) == 221 and (maxeig < trace).all()
    stats = np.array([0.5 * maxeig[100], maxeig[200], maxeig[-1] + 3.0])
    result = mirvo.pvalue(table, stats, dims=dims, T=T, statistic="maxeig")
    lines = ["stat,p,se,method"] + [f"{s:.10g},{p:.6g},{se:.3g},{m}" for s, p, se, m in
                                    zip(stats, result.p, result.se, result.method)]
    assert "\n".join(lines) + "\n" == cli_pvalues(cli_table, stats, dims, T, "maxeig")
    assert (result.p != mirvo.pvalue(table, stats, dims=dims, T=T).p).all()


def test_pvalue_refuses_what_the_table_cannot_give(cli_table, tmp_path):
    table_json = cli_table.with_name("TAB.table.json")
    with pytest.raises(ValueError, match="the table holds no p-r 5"):
        mirvo.pvalue(table_json, 3.0, dims=5)
    with pytest.raises(ValueError, match="the cell p-r 1, T 20 was skipped"):
        mirvo.pvalue(table_json, 3.0, dims=1, T=20)
    with pytest.raises(ValueError, match="holds no table file"):
        mirvo.pvalue(mirvo.read_table(cli_table.with_name("TAB.table.csv")), 3.0, dims=2)
    with pytest.raises(ValueError, match="neither a sample length"):
        mirvo.pvalue(table_json, 3.0, dims=2, T="forever")
    with pytest.raises(ValueError, match="neither trace nor maxeig"):
        mirvo.pvalue(table_json, 3.0, dims=2, statistic="lambda")
    trace_only = mirvo.Design(unrestricted=["constant"]).table(dims=[2], T=[40], N=200, statistic="trace")
    assert set(trace_only["statistic"]) == {"trace"}
    with pytest.raises(ValueError, match="holds the trace statistic only"):
        mirvo.pvalue(trace_only, 3.0, dims=2, statistic="maxeig")
    damaged = json.loads(table_json.read_text())
    del damaged["surfaces"][0]["quantiles"][7]
    (tmp_path / "BAD.table.json").write_text(json.dumps(damaged))
    with pytest.raises(ValueError, match="BAD.table.json"):
        mirvo.read_table(tmp_path / "BAD.table.json")
    with pytest.raises(ValueError):
        mirvo.pvalue(tmp_path / "BAD", 3.0, dims=2)


def test_pvalue_keeps_a_table_loaded_until_its_file_changes(cli_table, tmp_path):
    source = cli_table.with_name("TAB.table.json")
    copy = tmp_path / "COPY.table.json"
    copy.write_text(source.read_text())
    first = mirvo.pvalue(copy, 3.0, dims=2)
    assert mirvo.pvalue(tmp_path / "COPY", 3.0, dims=2) == first
    damaged = json.loads(source.read_text())
    del damaged["surfaces"][0]["quantiles"][7]
    copy.write_text(json.dumps(damaged))
    with pytest.raises(ValueError, match="damaged"):
        mirvo.pvalue(copy, 3.0, dims=2)
    copy.write_text(source.read_text())
    assert mirvo.pvalue(copy, 3.0, dims=2) == first


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals reach the main thread")
def test_ctrl_c_stops_a_table_with_keyboard_interrupt_and_leaves_whole_cells(tmp_path, monkeypatch):
    # Minutes of work on every core, had the sweep gone on.
    design = mirvo.Design(unrestricted=["constant"], restricted=["linear"], conditional=2)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            design.table(dims=range(1, 16), T=[400, 600, 800], N=1_000_000, out=tmp_path / "LONG")
    finally:
        timer.cancel()
        timer.join()
    names = sorted(p.name for p in tmp_path.rglob("*"))
    assert not [n for n in names if n.startswith("LONG.table")], names
    assert not [n for n in names if n.endswith(".tmp")], names
    for cell in (tmp_path / "LONG.cells").glob("*.json"):
        json.loads(cell.read_text())
    # Without out, nothing is left anywhere. The table's temporary folder
    # goes where tempfile puts folders, here one of this test's own, so that
    # other programs' tables in /tmp cannot count.
    own_temporary = tmp_path / "temporary"
    own_temporary.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(own_temporary))
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            design.table(dims=range(1, 16), T=[400, 600, 800], N=1_000_000)
    finally:
        timer.cancel()
        timer.join()
    assert not list(own_temporary.iterdir())


@pytest.mark.parametrize("out, reason", [
    ("", 'the prefix "" of the table files names no file'),
    ("nosuchdir/x", 'the directory "nosuchdir/" of the prefix "nosuchdir/x" is not there'),
    ("sub/", 'the prefix "sub/" of the table files names no file'),
])
def test_out_needs_its_directory_and_a_file_name(tmp_path, monkeypatch, out, reason):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    design = mirvo.Design(unrestricted=["constant"])
    with pytest.raises(ValueError) as raised:
        design.table(dims=[1], T=[20], N=50, out=out)
    assert str(raised.value) == reason
    assert sorted(p.name for p in tmp_path.iterdir()) == ["sub"]


def test_a_table_without_room_for_threads_runs_on_the_calling_thread(tmp_path):
    # In a child whose address space has no room for another thread's stack:
    # the table is the same, with a warning, and the interpreter lives on.
    script = f"""
import resource, warnings, numpy, mirvo
def same(a, b):
    return numpy.array_equal(a, b, equal_nan=a.dtype.kind == "f")
design = mirvo.Design(unrestricted=["constant"], fixed_start=True)
alone = design.table(dims=[1, 2], T=[20, 40], N=300, threads=1, as_frame=False)
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (4 << 20), resource.RLIM_INFINITY))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    squeezed = design.table(dims=[1, 2], T=[20, 40], N=300, threads=8, as_frame=False)
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
assert all(same(alone[k], squeezed[k]) for k in alone), "the tables differ"
print("\\n".join(sorted({{str(w.message) for w in caught}})))
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert run.returncode == 0, run.stderr
    assert "could be started" in run.stdout, run.stdout
