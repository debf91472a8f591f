#!/usr/bin/env bash
# Installs the R package from a copy of r/ into BUILD/r/library, linking the
# core of BUILD, and runs its testthat tests. The checkout stays clean, as
# R CMD INSTALL builds inside the folder it is given.
#   tools/test_package.sh PACKAGE_DIR BUILD_DIR
set -euo pipefail
package=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$build/r
rm -rf "$work/package" "$work/library"
mkdir -p "$work/library"
cp -r "$package" "$work/package"
rm -rf "$work/package/src/"*.o "$work/package/src/"*.so "$work/package/src/Makevars"
MIRVO_CMAKE_BUILD_DIR=$build R CMD INSTALL --no-test-load --library="$work/library" "$work/package" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "test_package.sh: R CMD INSTALL failed" >&2; exit 1; }
cd "$work/package/tests"
R_LIBS="$work/library${R_LIBS:+:$R_LIBS}" Rscript -e '
  library(testthat)
  library(mirvo)
  results <- as.data.frame(test_dir("testthat", reporter = "summary", stop_on_failure = FALSE))
  quit(status = if (sum(results$failed) > 0 || any(results$error)) 1 else 0)'
