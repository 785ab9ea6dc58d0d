#!/usr/bin/env bash
# CI step: memory and undefined-behaviour checks.
#  1. The whole test suite (library, tools, fuzz corpus replay) built with
#     -fsanitize=address,undefined -fno-sanitize-recover=all in its own build
#     directory, and `ctest -LE long` run on it: any report fails the test.
#  2. End-to-end encodes under valgrind memcheck (--error-exitcode): the
#     command-line encoder on samples/demo.flac (LC, HE, HE v2) from a plain
#     build (valgrind cannot run sanitized binaries); without the command-line
#     encoder (no libsndfile), the lifecycle fuzz target's corpus replay.
#
#   AACOUT_SANITIZE_BUILD=build-asan scripts/ci/sanitizers.sh   # keep the builds
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-sanitizers.XXXXXX)
asan_build=${AACOUT_SANITIZE_BUILD:-$work/asan}
plain_build=${AACOUT_SANITIZE_BUILD:+$AACOUT_SANITIZE_BUILD-plain}
plain_build=${plain_build:-$work/plain}
fail() { echo "sanitizers: FAILED: $*" >&2; echo "sanitizers: logs in $work" >&2; exit 1; }
step() { echo "sanitizers: $*"; }
start=$(date +%s)

. scripts/lib/packages.sh
install_missing_packages valgrind

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
step "configure + build (ASan + UBSan) in $asan_build"
cmake -S "$src" -B "$asan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACOUT_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >"$work/asan-configure.log" 2>&1 \
  || { cat "$work/asan-configure.log"; fail "configure"; }
cmake --build "$asan_build" -j"$jobs" >"$work/asan-build.log" 2>&1 || { tail -n 60 "$work/asan-build.log"; fail "build"; }
step "built in $(( $(date +%s) - start )) s; ctest -LE long"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# api_exports is left out: the sanitizer runtimes add their own imports to the
# shared library, which that test (rightly) refuses.
if ! ctest --test-dir "$asan_build" --output-on-failure -j"$jobs" -LE long -E '^api_exports$' \
     >"$work/asan-ctest.log" 2>&1; then
  grep -E "tests passed|Failed|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error" \
    "$work/asan-ctest.log" >"$work/asan-failures.log" || true
  head -n 60 "$work/asan-failures.log"
  fail "ctest under ASan/UBSan (full log: $work/asan-ctest.log)"
fi
grep -E "tests passed" "$work/asan-ctest.log" | sed 's/^/  /'
unset ASAN_OPTIONS UBSAN_OPTIONS
step "sanitized suite done at $(( $(date +%s) - start )) s"

step "configure + build (plain) in $plain_build"
cmake -S "$src" -B "$plain_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACOUT_BUILD_BENCH=OFF \
  >"$work/plain-configure.log" 2>&1 || { cat "$work/plain-configure.log"; fail "configure (plain)"; }
vg=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect
    --track-origins=yes --quiet)
help=$(cmake --build "$plain_build" --target help 2>/dev/null || true)
if [[ "$help" == *aacout-cli* ]]; then
  cmake --build "$plain_build" -j"$jobs" --target aacout-cli >"$work/plain-build.log" 2>&1 \
    || { tail -n 60 "$work/plain-build.log"; fail "build (plain)"; }
  # AAC-LC, HE-AAC and HE-AAC v2 over the whole 16.5 s recording.
  for run in "lc 128" "he 64" "hev2 32"; do
    set -- $run
    profile=$1
    step "valgrind: aacout --profile $1 -b $2 samples/demo.flac"
    "${vg[@]}" "$plain_build/tools/aacout" --quiet --profile "$1" -b "$2" "$src/samples/demo.flac" \
      -o "$work/demo-$profile.aac" >"$work/valgrind-$profile.log" 2>&1 \
      || { tail -n 60 "$work/valgrind-$profile.log"; fail "valgrind on the command-line encoder ($profile)"; }
    [ -s "$work/demo-$profile.aac" ] || fail "no output from the command-line encoder ($profile)"
  done
else
  cmake --build "$plain_build" -j"$jobs" --target fuzz_lifecycle >"$work/plain-build.log" 2>&1 \
    || { tail -n 60 "$work/plain-build.log"; fail "build (plain)"; }
  step "valgrind: fuzz_lifecycle corpus replay"
  "${vg[@]}" "$plain_build/fuzz/fuzz_lifecycle" "$src/fuzz/corpus/fuzz_lifecycle" >"$work/valgrind.log" 2>&1 \
    || { tail -n 60 "$work/valgrind.log"; fail "valgrind on the lifecycle corpus"; }
fi
step "passed in $(( $(date +%s) - start )) s"
[ -z "${AACOUT_SANITIZE_BUILD:-}" ] && rm -rf "$work"
exit 0
