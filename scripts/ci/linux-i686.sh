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
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-i686.XXXXXX)
fail() { echo "linux-i686: FAILED: $*" >&2; echo "linux-i686: work files kept in $work" >&2; exit 1; }
trap 'echo "linux-i686: FAILED: command \"$BASH_COMMAND\" (line $LINENO) exited with $?" >&2; echo "linux-i686: work files kept in $work" >&2' ERR
step() { echo "linux-i686: $* ($(date -u +%H:%M:%S))"; }
toolchain=$src/cmake/toolchain-linux-i686.cmake

step "packages"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
packages=(cmake pkg-config googletest g++-multilib libfaad-dev:i386 libavcodec-dev:i386 libavutil-dev:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
  fi
  $sudo_cmd apt-get update -qq || fail "apt-get update"
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$work/apt.log" 2>&1 \
    || { tail -n 40 "$work/apt.log"; fail "apt-get install ${missing[*]}"; }
fi
echo 'int main(void) { return sizeof(void *) == 4 ? 0 : 1; }' >"$work/probe.c"
cc -m32 "$work/probe.c" -o "$work/probe" && "$work/probe" || fail "cc -m32 does not build and run 32-bit programs"

step "GoogleTest for -m32"
cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$work/gtest" \
  >"$work/gtest.log" 2>&1 || { cat "$work/gtest.log"; fail "configure GoogleTest"; }
cmake --build "$work/gtest-build" -j"$jobs" >>"$work/gtest.log" 2>&1 || { tail -n 40 "$work/gtest.log"; fail "build GoogleTest"; }
cmake --install "$work/gtest-build" >>"$work/gtest.log" 2>&1 || { tail -n 40 "$work/gtest.log"; fail "install GoogleTest"; }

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
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE long >"$work/ctest.log" 2>&1 \
  || { grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$work/ctest.log" | tail -n 150; fail "tests"; }
grep -E 'tests passed|tests failed|Total Test time' "$work/ctest.log" | sed 's/^/  /'
echo "  $(grep -cE '\*\*\*Skipped' "$work/ctest.log" || true) tests skipped"

rm -rf "$work"
trap - ERR
echo "linux-i686: all checks passed"
