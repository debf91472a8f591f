#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a layer above its own. The
# build refuses such an include already for every layer made with
# mirvo_layer(); this also covers a folder whose target sees all of src/,
# and the Python binding in python/src/, which sits at the top beside the
# app: it may include any layer, app's thread count among them, and no layer
# may include it.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform model engine summary formats cluster tables rank run toolkit pages charts app python)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"${rest#*:}")
  case $file in
    python/src/*) from=python ;;
    src/*) from=${file#src/}; from=${from%%/*} ;;
    *) continue ;;
  esac
  [ -n "${rank[$from]:-}" ] && [ -n "${rank[$target]:-}" ] || continue
  if [ "${rank[$target]}" -gt "${rank[$from]}" ]; then
    echo "$file:$line: $from includes the higher layer $target" >&2
    status=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "[a-z_]*/' src python/src)
[ "$status" -eq 0 ] && echo "layers: no upward include"
exit "$status"
