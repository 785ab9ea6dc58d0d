#!/usr/bin/env bash
# CI step: no code built with -mavx/-mavx2 can stand in for plain code. The
# kernels in *_avx.cpp and *_avx2.cpp share headers with the plain files; an
# inline function of external linkage compiled into both (a shared helper, a
# std:: template) leaves weak copies that the linker merges, and the AVX copy
# may then run in the plain files on a processor without AVX. Shared helpers
# therefore live in unnamed namespaces. An unoptimised build inlines nothing,
# so every such copy shows: its AVX objects must define no weak code symbol.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-avx-linkage.XXXXXX)
fail() { echo "avx-linkage: FAILED: $*" >&2; echo "avx-linkage: work files kept in $work" >&2; exit 1; }

echo "avx-linkage: unoptimised build of the library objects ($(date -u +%H:%M:%S))"
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug -DAACOUT_BUILD_TESTS=OFF \
  -DAACOUT_BUILD_BENCH=OFF -DAACOUT_BUILD_TOOLS=OFF -DAACOUT_BUILD_GST=OFF >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" -j"$jobs" --target aacout_objects >"$work/build.log" 2>&1 \
  || { grep -B2 -A12 -E 'error|Error' "$work/build.log" | head -n 80; fail "build"; }

objects=$(find "$work/build" -name '*_avx*.cpp.o' | sort)
[ -n "$objects" ] || { echo "avx-linkage: no AVX objects in this build (not x86-64 Linux): nothing to check"; rm -rf "$work"; exit 0; }
found=0
for o in $objects; do
  if nm -C --defined-only "$o" | grep -E ' W ' >"$work/weak.txt"; then
    echo "$(basename "$o"):"
    sed 's/^/  /' "$work/weak.txt"
    found=1
  fi
done
[ $found -eq 0 ] || fail "weak code symbols in AVX objects (give those helpers internal linkage)"
echo "avx-linkage: $(echo "$objects" | wc -l) AVX objects, no weak code symbols"
rm -rf "$work"
