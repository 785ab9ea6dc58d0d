#!/usr/bin/env bash
# CI step: instances on concurrent threads under ThreadSanitizer. Builds the
# library and tests/reliability/threads_test.cpp with -fsanitize=thread in
# its own build directory and runs that test: a data race between instances
# (shared mutable state anywhere in the library) fails the step, and so does
# output that differs from the same encodes run one after the other.
#
#   AACOUT_TSAN_BUILD=build-tsan scripts/ci/tsan.sh   # keep the build
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-tsan.XXXXXX)
build=${AACOUT_TSAN_BUILD:-$work/build}
start=$(date +%s)

echo "tsan: configure + build (-fsanitize=thread) in $build"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACOUT_BUILD_BENCH=OFF \
  -DAACOUT_BUILD_TOOLS=OFF -DAACOUT_BUILD_FUZZ=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target reliability_threads_test >"$work/build.log" 2>&1 \
  || { tail -n 60 "$work/build.log"; exit 1; }
echo "tsan: reliability_threads_test"
# halt_on_error: the first race report ends the run with a non-zero status.
if ! TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$build/tests/reliability_threads_test" \
     >"$work/test.log" 2>&1; then
  tail -n 80 "$work/test.log"
  echo "tsan: FAILED (log in $work/test.log)"
  exit 1
fi
grep -E "^\[  (PASSED|FAILED) " "$work/test.log" | sed 's/^/  /'
echo "tsan: passed in $(( $(date +%s) - start )) s"
[ -z "${AACOUT_TSAN_BUILD:-}" ] && rm -rf "$work"
exit 0
