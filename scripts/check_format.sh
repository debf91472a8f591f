#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it
# under .clang-format, and names those files. Nothing is rewritten; to format
# a file: clang-format-14 -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
  echo "check_format.sh: $format not found (set CLANG_FORMAT)" >&2
  exit 2
fi

# RcppExports.cpp is written by Rcpp::compileAttributes, as it writes it.
mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.cc' ':!r/src/RcppExports.cpp')
# One clang-format per file, several at once; each prints the file's name
# when it would change it.
mapfile -t differ < <(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -I{} \
  sh -c '"$1" --style=file --dry-run --Werror "$2" >/dev/null 2>&1 || echo "$2"' sh "$format" {} | sort)

if [ ${#differ[@]} -gt 0 ]; then
  printf '%s\n' "${differ[@]}"
  echo "check_format.sh: ${#differ[@]} of ${#files[@]} files are not formatted" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
