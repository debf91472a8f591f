"""`pip install ./python` as a user runs it: into a fresh virtual
environment, with no package index, giving the same `import mirvo`."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

REPOSITORY = Path(__file__).resolve().parents[3]


def test_pip_installs_the_package_into_a_fresh_virtual_environment(tmp_path):
    if os.environ.get("MIRVO_PYTHON_NOT_BUILT"):
        pytest.skip(f"mirvo module not built: {os.environ['MIRVO_PYTHON_NOT_BUILT']}")
    build = os.environ.get("MIRVO_CMAKE_BUILD_DIR")
    if not build:
        pytest.skip("MIRVO_CMAKE_BUILD_DIR does not name the build whose module pip installs")
    environment = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(environment)], check=True)
    # A copy of python/, so that the in-tree build leaves the checkout as it is.
    package = tmp_path / "python"
    shutil.copytree(REPOSITORY / "python", package,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
    child_env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    child_env.update(MIRVO_SOURCE=str(REPOSITORY), MIRVO_CMAKE_BUILD_DIR=build, PIP_NO_INPUT="1",
                     PIP_DISABLE_PIP_VERSION_CHECK="1")
    python = environment / "bin" / "python"
    installed = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", str(package)],
        env=child_env, capture_output=True, text=True)
    assert installed.returncode == 0, installed.stdout + installed.stderr

    probe = ("import json, mirvo; d = mirvo.Design(unrestricted=['constant']); "
             "print(json.dumps({'file': mirvo.__file__, 'version': mirvo.__version__, "
             "'values': d.simulate(dims=2, T=60, N=300, threads=2).tolist()}))")
    answer = subprocess.run([str(python), "-c", probe], env=child_env, cwd=tmp_path, capture_output=True, text=True)
    assert answer.returncode == 0, answer.stderr
    found = json.loads(answer.stdout)
    assert Path(found["file"]).is_relative_to(environment)

    import mirvo

    assert found["version"] == mirvo.__version__
    expected = mirvo.Design(unrestricted=["constant"]).simulate(dims=2, T=60, N=300, threads=2)
    np.testing.assert_array_equal(np.array(found["values"], dtype=np.float32), expected)
