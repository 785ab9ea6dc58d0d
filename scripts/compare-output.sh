#!/usr/bin/env bash
# Byte comparison of two builds' command-line encoders on the corpus: encodes
# every item of a corpus directory in a set of modes (AAC-LC CBR and VBR,
# HE-AAC, HE-AAC v2, ADTS and M4A) with both encoders and reports every
# output that differs. A speed-up or a refactor that must not change the
# output runs it against a build of the commit before it.
#
#   scripts/compare-output.sh REFERENCE_BUILD CANDIDATE_BUILD [CORPUS_DIR]
#
# CORPUS_DIR defaults to ../shared/corpus beside the project root, else
# samples/. Exits 0 when every output is identical, 1 otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { sed -n '2,10p' "$0" >&2; exit 2; }
ref="$1/tools/aacout"
cand="$2/tools/aacout"
corpus="${3:-$root/../shared/corpus}"
[ -d "$corpus" ] || corpus="$root/samples"
for cli in "$ref" "$cand"; do
  [ -x "$cli" ] || { echo "no encoder at $cli" >&2; exit 2; }
done
export SOURCE_DATE_EPOCH=0   # M4A creation time
work=$(mktemp -d "${TMPDIR:-/tmp}/aacout-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

modes=(
  "lc128|-b 128"
  "lc64|-b 64"
  "lc320|-b 320"
  "lc24|-b 24"
  "vbr3|-q 3"
  "vbr7|-q 7"
  "he48|--profile he -b 48 --fallback"
  "he32|--profile he -b 32 --fallback"
  "hev2-24|--profile hev2 -b 24 --fallback"
  "hev2-16|--profile hev2 -b 16 --fallback"
  "m4a-lc|-b 96 --m4a"
  "m4a-he|--profile he -b 64 --m4a --fallback"
)
jobs=()
for item in "$corpus"/*.flac "$corpus"/*.wav; do
  [ -e "$item" ] || continue
  for entry in "${modes[@]}"; do
    jobs+=("$item|$entry")
  done
done

run_one() {
  local item=$1 mode=$2 args=$3 ext=aac
  [[ "$args" == *--m4a* ]] && ext=m4a
  local base
  base=$(basename "$item" | sed 's/\.[^.]*$//')
  # shellcheck disable=SC2086
  "$ref" --silent $args "$item" -o "$work/$base.$mode.ref.$ext" >/dev/null 2>&1 || echo "ref-failed"
  # shellcheck disable=SC2086
  "$cand" --silent $args "$item" -o "$work/$base.$mode.cand.$ext" >/dev/null 2>&1 || echo "cand-failed"
  if cmp -s "$work/$base.$mode.ref.$ext" "$work/$base.$mode.cand.$ext"; then
    echo "same $base $mode"
  else
    echo "DIFFERS $base $mode"
  fi
}
export -f run_one
export ref cand work

printf '%s\n' "${jobs[@]}" | xargs -P "$(nproc 2>/dev/null || echo 2)" -I{} bash -c \
  'IFS="|" read -r item mode args <<<"{}"; run_one "$item" "$mode" "$args"' >"$work/results.txt"
total=$(grep -c . "$work/results.txt" || true)
bad=$(grep -v '^same ' "$work/results.txt" || true)
if [ -n "$bad" ]; then
  echo "$bad" | sort
  echo "compare-output: $(echo "$bad" | grep -c .) of $total outputs differ"
  exit 1
fi
echo "compare-output: all $total outputs identical"
