"""Builds the extension _mirvo through the project's CMake build, so the
module pip installs is compiled exactly as the program is (the same flags,
the same static layers), and puts it into the wheel beside the package.

MIRVO_SOURCE names the source tree when this folder is not inside it (a
copy of python/), MIRVO_CMAKE_BUILD_DIR a configured build directory to
reuse instead of a fresh one, and MIRVO_BUILD_JOBS the parallel jobs."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent


def source_tree() -> Path:
    given = os.environ.get("MIRVO_SOURCE")
    tree = Path(given).resolve() if given else HERE.parent
    cmake_lists = tree / "CMakeLists.txt"
    if not cmake_lists.is_file() or "project(mirvo " not in cmake_lists.read_text(encoding="utf-8"):
        sys.exit(f"setup.py: {tree} is not Mirvo's source tree; set MIRVO_SOURCE to the folder that holds CMakeLists.txt")
    return tree


def project_version() -> str:
    text = (source_tree() / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(mirvo VERSION ([0-9.]+)", text)
    if not found:
        sys.exit("setup.py: the project's version is not in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        given = os.environ.get("MIRVO_CMAKE_BUILD_DIR")
        build = Path(given).resolve() if given else Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("MIRVO_BUILD_JOBS", str(os.cpu_count() or 1))
        if not given:
            subprocess.run(
                ["cmake", "-S", str(source_tree()), "-B", str(build), "-DMIRVO_TESTS=OFF", "-DMIRVO_BENCH=OFF",
                 "-DMIRVO_R=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
                check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_mirvo", "-j", jobs], check=True)
        built = sorted((build / "python" / "mirvo").glob("_mirvo*.so"))
        if not built:
            sys.exit(f"setup.py: the build in {build} made no _mirvo module (see CMake's notice for the reason)")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("mirvo._mirvo", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
