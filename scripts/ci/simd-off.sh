#!/usr/bin/env bash
# CI step: the scalar-only build. Configures with -DAACOUT_SIMD=OFF (no SSE2
# or AVX kernels, simd/simd.h), checks that no vector kernel was built, runs
# the default suite (ctest -LE long) and requires the output checksum test to
# have run and passed: the scalar kernels give the same bytes as the vector
# ones whose checksums tests/e2e/output_checksum_test.cpp holds.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-simd-off.XXXXXX)
fail() { echo "simd-off: FAILED: $*" >&2; echo "simd-off: work files kept in $work" >&2; exit 1; }
step() { echo "simd-off: $* ($(date -u +%H:%M:%S))"; }

step "configure + build with -DAACOUT_SIMD=OFF"
build=$work/build
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACOUT_SIMD=OFF \
  -DAACOUT_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$build" -j"$jobs" >"$work/build.log" 2>&1 \
  || { grep -B2 -A12 -E 'error|Error' "$work/build.log" | head -n 80; fail "build"; }

step "no vector kernel in the library"
if nm -C "$build/libaacout_static.a" 2>/dev/null | grep -E ' [tT] .*(Sse2|Avx)' >"$work/vector-symbols.txt"; then
  head -n 20 "$work/vector-symbols.txt"
  fail "the scalar-only build contains SSE2 or AVX kernels"
fi

step "tests (ctest -LE long)"
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE long >"$work/ctest.log" 2>&1 \
  || { grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$work/ctest.log" | tail -n 150; fail "tests"; }
grep -E 'tests passed|tests failed|Total Test time' "$work/ctest.log" | sed 's/^/  /'

step "output checksums (same bytes as the vector kernels)"
ctest --test-dir "$build" --output-on-failure -R '^OutputChecksum\.' -V >"$work/checksum.log" 2>&1 \
  || { tail -n 60 "$work/checksum.log"; fail "output checksum test"; }
grep -q '\[  PASSED  \] 1 test' "$work/checksum.log" || { tail -n 40 "$work/checksum.log"; fail "output checksum test did not run"; }
grep -q '\[  SKIPPED' "$work/checksum.log" && { tail -n 40 "$work/checksum.log"; fail "output checksum test skipped"; }

rm -rf "$work"
echo "simd-off: all checks passed"
