import os
import subprocess
from pathlib import Path

import pytest

NOT_BUILT = os.environ.get("MIRVO_PYTHON_NOT_BUILT")
if NOT_BUILT is None:
    try:
        import mirvo  # noqa: F401
    except ImportError as problem:
        NOT_BUILT = f"import mirvo failed ({problem}); build the target _mirvo and put build/python on PYTHONPATH"

REPOSITORY = Path(__file__).resolve().parents[2]


def require_mirvo():
    """The mirvo package, or a skip of the calling test file with the reason
    it was not built (which ctest looks for)."""
    if NOT_BUILT:
        pytest.skip(f"mirvo module not built: {NOT_BUILT}", allow_module_level=True)
    import mirvo

    return mirvo


@pytest.fixture
def run_cli(tmp_path):
    """Runs `mirvo run NAME` on the design's job file in a directory of its
    own and gives (ERASE.ME, NAME.OUT) as bytes."""
    binary = os.environ.get("MIRVO_BINARY")
    if not binary or not Path(binary).exists():
        pytest.skip("MIRVO_BINARY does not name the built mirvo program")

    def run(design, dims, T, N, name="PYJOB"):
        design.to_job_file(tmp_path / name, dims=dims, T=T, N=N)
        subprocess.run([str(Path(binary).resolve()), "run", name], cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
        return (tmp_path / "ERASE.ME").read_bytes(), (tmp_path / f"{name}.OUT").read_bytes()

    return run
