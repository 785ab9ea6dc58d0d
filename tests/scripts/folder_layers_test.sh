#!/usr/bin/env bash
# The library's folders include each other without cycles: every
# #include "folder/..." between two folders of src/ must point down this
# order (a folder may include itself and any folder after it).
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)/src"
order=(api sbr ps coding analysis common simd)
rank() { local i; for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
status=0
for dir in "$src"/*/; do
  from=$(basename "$dir")
  rf=$(rank "$from")
  [ "$rf" -ge 0 ] || { echo "src/$from is not in the layer order"; status=1; continue; }
  while IFS= read -r line; do
    file=${line%%:*}
    to=$(sed -n 's/.*#include "\([a-z_]*\)\/.*/\1/p' <<<"$line")
    [ -n "$to" ] && [ -d "$src/$to" ] || continue
    rt=$(rank "$to")
    if [ "$rt" -lt "$rf" ]; then
      echo "${file#"$src"/} includes $to/, a folder above $from/"
      status=1
    fi
  done < <(grep -rn '#include "[a-z_]*/' "$dir" || true)
done
[ "$status" -eq 0 ] && echo "folders: ${order[*]} (each includes only those after it)"
exit "$status"
