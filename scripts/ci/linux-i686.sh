#!/usr/bin/env bash
# CI step: 32-bit x86 Linux. Builds the library and its tests with -m32
# (cmake/toolchain-linux-i686.cmake) against a GoogleTest built from
# /usr/src/googletest for -m32 (libgtest-dev ships x86-64 libraries only),
# with the i386 builds of libavcodec and faad2 as the decoder oracles, and runs
# the default suite (ctest -LE long). The
# command-line encoder is not built (no 32-bit libsndfile). The output
# checksum test skips off x86-64: float rounding may differ there.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
. scripts/lib/packages.sh
. scripts/lib/googletest.sh
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-i686.XXXXXX)
fail() { echo "linux-i686: FAILED: $*" >&2; echo "linux-i686: work files kept in $work" >&2; exit 1; }
trap 'echo "linux-i686: FAILED: command \"$BASH_COMMAND\" (line $LINENO) exited with $?" >&2; echo "linux-i686: work files kept in $work" >&2' ERR
step() { echo "linux-i686: $* ($(date -u +%H:%M:%S))"; }
toolchain=$src/cmake/toolchain-linux-i686.cmake

step "packages"
packages=(cmake pkg-config googletest g++-multilib libfaad-dev:i386 libavcodec-dev:i386 libavutil-dev:i386)
install_missing_packages --no-recommends "${packages[@]}" >"$work/apt.log" 2>&1 \
  || { tail -n 40 "$work/apt.log"; fail "apt-get install ${packages[*]}"; }
echo 'int main(void) { return sizeof(void *) == 4 ? 0 : 1; }' >"$work/probe.c"
cc -m32 "$work/probe.c" -o "$work/probe" && "$work/probe" || fail "cc -m32 does not build and run 32-bit programs"

step "GoogleTest for -m32"
build_googletest "$toolchain" "$work" "$jobs" || fail "GoogleTest"

step "configure + build the library and the tests"
build=$work/build
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$work/gtest" -DAACOUT_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; fail "configure"; }
grep -iE 'not found|libsndfile|avcodec|faad' "$work/configure.log" | sed 's/^/  /' || true
grep -q 'FAAD_LIBRARY:FILEPATH=/usr/lib/i386-linux-gnu/' "$build/CMakeCache.txt" || fail "faad2 for i386 not found"
grep -q 'AVCODEC_FOUND:INTERNAL=1' "$build/CMakeCache.txt" || fail "libavcodec for i386 not found"
cmake --build "$build" -j"$jobs" >"$work/build.log" 2>&1 || { grep -B2 -A12 -E 'error|Error' "$work/build.log" | head -n 80; fail "build"; }
lib=$(readlink -f "$build/libaacout.so")
file -L "$lib" 2>/dev/null | sed 's/^/  /' || true
[ "$(od -An -tx1 -j4 -N1 "$lib" | tr -d ' ')" = "01" ] || fail "$lib is not a 32-bit ELF file"

step "tests (ctest -LE long)"
AACOUT_PREREQUISITES_OPTIONAL=1 ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE long >"$work/ctest.log" 2>&1 \
  || { grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$work/ctest.log" | tail -n 150; fail "tests"; }
grep -E 'tests passed|tests failed|Total Test time' "$work/ctest.log" | sed 's/^/  /'
echo "  $(grep -cE '\*\*\*Skipped' "$work/ctest.log" || true) tests skipped"

rm -rf "$work"
trap - ERR
echo "linux-i686: all checks passed"
