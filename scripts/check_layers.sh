#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a layer above its own. The
# build refuses such an include already for every layer made with
# mirvo_layer(); this also covers a folder whose target sees all of src/.
set -euo pipefail
cd "$(dirname "$0")/../src"

layers=(platform model engine summary formats cluster tables run toolkit pages charts app)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"${rest#*:}")
  from=${file%%/*}
  [ -n "${rank[$from]:-}" ] && [ -n "${rank[$target]:-}" ] || continue
  if [ "${rank[$target]}" -gt "${rank[$from]}" ]; then
    echo "src/$file:$line: $from includes the higher layer $target" >&2
    status=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "[a-z_]*/' .  | sed 's#^\./##')
[ "$status" -eq 0 ] && echo "layers: no upward include"
exit "$status"
