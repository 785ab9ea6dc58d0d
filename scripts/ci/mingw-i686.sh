#!/usr/bin/env bash
# CI step: 32-bit Windows. Cross-builds aacout.dll with MinGW-w64
# (cmake/toolchain-mingw-i686.cmake), checks that it exports exactly the
# seven functions under plain undecorated names and needs only the C runtime,
# builds GoogleTest and the library's tests with the cross compiler (the
# decoder-based checks skip: libavcodec and faad2 are not there) and runs
# them under Wine, then installs the package and runs the C host of
# tests/install against the installed DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
. scripts/lib/packages.sh
. scripts/lib/googletest.sh
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-mingw.XXXXXX)
fail() { echo "mingw-i686: FAILED: $*" >&2; echo "mingw-i686: work files kept in $work" >&2; exit 1; }
trap 'echo "mingw-i686: FAILED: command \"$BASH_COMMAND\" (line $LINENO) exited with $?" >&2; echo "mingw-i686: work files kept in $work" >&2' ERR
step() { echo "mingw-i686: $* ($(date -u +%H:%M:%S))"; }
toolchain=$src/cmake/toolchain-mingw-i686.cmake
triplet=i686-w64-mingw32

# Cross compiler, Wine (32-bit Windows programs need wine32 from i386), and the
# GoogleTest sources.
step "packages"
packages=(cmake pkg-config googletest g++-mingw-w64-i686 wine wine32:i386)
install_missing_packages --no-recommends "${packages[@]}" >"$work/apt.log" 2>&1 \
  || { tail -n 40 "$work/apt.log"; fail "apt-get install ${packages[*]}"; }
command -v $triplet-g++-posix >/dev/null || fail "no $triplet-g++-posix"
command -v wine >/dev/null || fail "wine is not installed"

# A private Wine prefix, quiet, without the Mono/Gecko installers and without
# a display.
export WINEPREFIX=$work/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
unset DISPLAY
# Wine's server sockets (and every other temporary file) go to the work dir.
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
step "wine prefix"
timeout 300 wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot --init"; }
# One persistent wineserver for the whole step: programs started in parallel
# (test discovery, ctest -j) then never race a server that is shutting down.
timeout 120 wineserver -w || true
wineserver -p || fail "wineserver -p"
trap 'wineserver -k 2>/dev/null || true' EXIT
# The first program on a fresh server also starts Wine's own services; let
# that settle before programs run in parallel.
timeout 120 wine cmd.exe /c echo wine ready || fail "wine cmd.exe"
sleep 2

step "GoogleTest for $triplet"
build_googletest "$toolchain" "$work" "$jobs" || fail "GoogleTest"

step "configure + build the library and the tests"
build=$work/build
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$work/gtest" -DAACOUT_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; fail "configure"; }
grep -iE 'skip|not found|libsndfile|avcodec|faad' "$work/configure.log" | sed 's/^/  /' || true
# Test discovery runs each test program under Wine during the build. Wine's
# own process start-up or exit can, rarely, crash or hang under load: a build
# that fails only there is continued once (a compile error fails again).
if ! cmake --build "$build" -j"$jobs" >"$work/build.log" 2>&1; then
  if grep -qE 'error:|Error [0-9]+$' "$work/build.log" && ! grep -q 'Error running test executable' "$work/build.log"; then
    grep -B2 -A12 -E 'error|Error' "$work/build.log" | head -n 80
    fail "build"
  fi
  grep -A4 'Error running test executable' "$work/build.log" | sed 's/^/  /'
  echo "  test discovery failed under Wine: continuing the build once"
  cmake --build "$build" -j"$jobs" >"$work/build2.log" 2>&1 || { grep -B2 -A12 -E 'error|Error' "$work/build2.log" | head -n 80; fail "build"; }
fi

dll=$build/aacout.dll
[ -f "$dll" ] || fail "no aacout.dll"
step "exports of aacout.dll"
$triplet-objdump -p "$dll" >"$work/objdump.txt"
sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/objdump.txt" | sed 's/^/  /'
grep 'DLL Name' "$work/objdump.txt" | sed 's/^/  /'
cmake -DLIBRARY="$dll" -DMAP="$src/src/api/aacout.map" -DFORMAT=pe -DOBJDUMP="$(command -v $triplet-objdump)" \
  -P "$src/cmake/aacout_check_exports.cmake" || fail "aacout.dll's export table"
if grep -q "^[[:space:]]*\[ *[0-9]*\] .*@" "$work/objdump.txt" || grep -Eq "^[[:space:]]*\[ *[0-9]*\] _aacOut" "$work/objdump.txt"; then
  fail "decorated export names in aacout.dll"
fi
[ -f "$build/libaacout.dll.a" ] || fail "no import library libaacout.dll.a"

step "tests under Wine (ctest -LE long)"
show_failures() { grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* (Passed|Skipped)|^ +Start ' "$1" | tail -n 150; }
if ! AACOUT_PREREQUISITES_OPTIONAL=1 ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE long --timeout 300 >"$work/ctest.log" 2>&1; then
  # A failed check fails the step. A test whose Wine process crashed or hung
  # (rarely, at process exit, after the test itself has finished) is run once
  # more, and must pass then.
  if grep -qE '\*\*\*Failed|Not Run|No tests were found' "$work/ctest.log"; then
    show_failures "$work/ctest.log"
    fail "tests under Wine"
  fi
  echo "  crashed or hung under Wine, run again:"
  grep -E '\*\*\*(Exception|Timeout)' "$work/ctest.log" | sed 's/^/    /'
  AACOUT_PREREQUISITES_OPTIONAL=1 ctest --test-dir "$build" --output-on-failure --rerun-failed --timeout 300 >"$work/ctest-rerun.log" 2>&1 \
    || { show_failures "$work/ctest-rerun.log"; fail "tests under Wine (second run of the crashed tests)"; }
  grep -E 'tests passed|tests failed' "$work/ctest-rerun.log" | sed 's/^/  second run: /'
fi
grep -E 'tests passed|tests failed|Total Test time' "$work/ctest.log" | sed 's/^/  first run: /'
skipped=$(grep -cE '\*\*\*Skipped' "$work/ctest.log" || true)
echo "  $skipped tests skipped (decoder oracles absent in the cross build)"

step "install + C host against the installed DLL"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
for f in bin/aacout.dll lib/libaacout.dll.a lib/aacout.def include/aacout.h include/aacout_version.h \
         lib/cmake/aacout/aacoutConfig.cmake lib/pkgconfig/aacout.pc; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
cmake -S "$src/tests/install" -B "$work/host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$prefix" >"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "configure the host"; }
cmake --build "$work/host" >>"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "build the host"; }
host_imports=$($triplet-objdump -p "$work/host/aacout_install_host.exe" | grep 'DLL Name' || true)
grep -q 'DLL Name: aacout.dll' <<<"$host_imports" || fail "the host does not import aacout.dll"
sed 's/^/  host /' <<<"$host_imports"
version=$(sed -n 's/^#define AACOUT_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/aacout_version.h")
run_host() { WINEPATH="$(winepath -w "$prefix/bin")" timeout 300 wine "$work/host/aacout_install_host.exe" "$version"; }
rc=0
run_host || rc=$?
if [ "$rc" -ge 124 ]; then
  echo "  the host's Wine process crashed or hung (status $rc): run again"
  rc=0
  run_host || rc=$?
fi
[ "$rc" -eq 0 ] || fail "the host against aacout.dll under Wine (status $rc)"

wineserver -k 2>/dev/null || true
trap - EXIT
rm -rf "$work"
trap - ERR
echo "mingw-i686: all checks passed"
