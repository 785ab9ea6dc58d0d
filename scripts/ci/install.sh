#!/usr/bin/env bash
# CI step: the installed package works the way a user consumes it.
#  - Release build, `cmake --install` into a temporary prefix (not the one the
#    build was configured with, so that every installed path must follow it);
#  - the installed files, the SONAME and its symlink chain, the exported names;
#  - a C host (tests/install) built against the package through
#    find_package(aacout) -> aacout::aacout, and through pkg-config, run
#    against the installed library;
#  - the CMake package still works after the prefix is moved;
#  - the Runtime component alone is the versioned library and nothing else.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-install.XXXXXX)
fail() { echo "install: FAILED: $*" >&2; echo "install: work files kept in $work" >&2; exit 1; }
trap 'echo "install: FAILED: command \"$BASH_COMMAND\" (line $LINENO) exited with $?" >&2; echo "install: work files kept in $work" >&2' ERR
step() { echo "install: $*"; }

for tool in cmake pkg-config cc readelf objdump nm; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done

step "configure + build (Release) in $work/build"
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/nonexistent/aacout \
  -DAACOUT_BUILD_TESTS=OFF -DAACOUT_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; fail "build"; }

prefix=$work/prefix
step "cmake --install --prefix $prefix"
cmake --install "$work/build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
sed 's/^/  /' "$work/install.log"
if grep -rl /nonexistent/aacout "$prefix" >/dev/null 2>&1; then
  grep -rl /nonexistent/aacout "$prefix" >&2
  fail "installed files name the configured prefix instead of the install prefix"
fi

# Version from the installed header; the library file names follow it.
version_h=$prefix/include/aacout_version.h
[ -f "$prefix/include/aacout.h" ] || fail "include/aacout.h not installed"
[ -f "$version_h" ] || fail "include/aacout_version.h not installed"
version=$(sed -n 's/^#define AACOUT_VERSION_STRING "\(.*\)"$/\1/p' "$version_h")
[ -n "$version" ] || fail "no AACOUT_VERSION_STRING in $version_h"
major=${version%%.*}
pcfile=$(find "$prefix" -name aacout.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pcfile" ] || fail "aacout.pc not installed"
libdir=$(dirname "$(dirname "$pcfile")")
step "version $version, libdir ${libdir#"$prefix"/}"
for f in cmake/aacout/aacoutConfig.cmake cmake/aacout/aacoutConfigVersion.cmake cmake/aacout/aacoutTargets.cmake; do
  [ -f "$libdir/$f" ] || fail "$f not installed in $libdir"
done

# libaacout.so -> libaacout.so.MAJOR -> libaacout.so.VERSION (a regular file
# whose SONAME is libaacout.so.MAJOR).
real=$libdir/libaacout.so.$version
[ -f "$real" ] && [ ! -L "$real" ] || fail "$real is not a regular file"
[ -L "$libdir/libaacout.so.$major" ] || fail "libaacout.so.$major is not a symlink"
[ "$(readlink "$libdir/libaacout.so.$major")" = "libaacout.so.$version" ] \
  || fail "libaacout.so.$major -> $(readlink "$libdir/libaacout.so.$major"), expected libaacout.so.$version"
[ -L "$libdir/libaacout.so" ] || fail "libaacout.so is not a symlink"
[ "$(readlink "$libdir/libaacout.so")" = "libaacout.so.$major" ] \
  || fail "libaacout.so -> $(readlink "$libdir/libaacout.so"), expected libaacout.so.$major"
soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
[ "$soname" = "libaacout.so.$major" ] || fail "SONAME is '$soname', expected libaacout.so.$major"
dynamic=$(readelf -d "$real")
if grep -Eq '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
  fail "the installed library carries an RPATH/RUNPATH"
fi
step "exports of the installed library"
cmake -DLIBRARY="$real" -DMAP="$src/src/api/aacout.map" -DFORMAT=elf -DOBJDUMP="$(command -v objdump)" \
  -DNM="$(command -v nm)" -DSONAME="libaacout.so.$major" -P "$src/cmake/aacout_check_exports.cmake" \
  || fail "the installed library's dynamic interface"

# The installed command-line encoder finds the installed library through its RPATH.
if [ -x "$prefix/bin/aacout" ]; then
  resolved=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/aacout" | awk '$1 == "libaacout.so.'"$major"'" {print $3}')
  [ "$(readlink -f "$resolved")" = "$(readlink -f "$real")" ] \
    || fail "installed bin/aacout resolves libaacout.so.$major to '$resolved'"
  env -u LD_LIBRARY_PATH "$prefix/bin/aacout" --help >/dev/null || fail "installed bin/aacout --help"
  step "bin/aacout runs against the installed library"
fi

run_host() {  # label, executable, extra env...
  local label=$1 exe=$2
  shift 2
  step "run host ($label)"
  env "$@" "$exe" "$version" || fail "host built with $label"
}

step "host through find_package(aacout)"
cmake -S "$src/tests/install" -B "$work/host-cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/host-cmake.log" 2>&1 || { cat "$work/host-cmake.log"; fail "configure the host with find_package"; }
grep 'aacout .* from' "$work/host-cmake.log" | sed 's/^/  /'
cmake --build "$work/host-cmake" >>"$work/host-cmake.log" 2>&1 || { cat "$work/host-cmake.log"; fail "build the host with find_package"; }
resolved=$(env -u LD_LIBRARY_PATH ldd "$work/host-cmake/aacout_install_host" | awk '$1 == "libaacout.so.'"$major"'" {print $3}')
[ "$(readlink -f "$resolved")" = "$(readlink -f "$real")" ] \
  || fail "the find_package host resolves libaacout.so.$major to '$resolved', not the installed library"
run_host "find_package" "$work/host-cmake/aacout_install_host" -u LD_LIBRARY_PATH

step "host through pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion aacout)" = "$version" ] || fail "pkg-config --modversion aacout: $(pkg-config --modversion aacout)"
pkg-config --exists --print-errors aacout || fail "pkg-config aacout"
echo "  pkg-config aacout: cflags '$(pkg-config --cflags aacout)', libs '$(pkg-config --libs aacout)'"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags aacout) "$src/tests/install/host.c" \
  $(pkg-config --libs aacout) -lm -o "$work/host-pc" || fail "compile the host with pkg-config flags"
run_host "pkg-config, cc" "$work/host-pc" LD_LIBRARY_PATH="$libdir"
cmake -S "$src/tests/install" -B "$work/host-pkgconfig" -DCMAKE_BUILD_TYPE=Release -DAACOUT_HOST_PKGCONFIG=ON \
  >"$work/host-pkgconfig.log" 2>&1 || { cat "$work/host-pkgconfig.log"; fail "configure the host with pkg_check_modules"; }
cmake --build "$work/host-pkgconfig" >>"$work/host-pkgconfig.log" 2>&1 \
  || { cat "$work/host-pkgconfig.log"; fail "build the host with pkg_check_modules"; }
run_host "pkg-config, CMake" "$work/host-pkgconfig/aacout_install_host" LD_LIBRARY_PATH="$libdir"
unset PKG_CONFIG_PATH

# The CMake package finds its files relative to itself: move the prefix.
step "CMake package after moving the prefix"
mv "$prefix" "$work/moved"
cmake -S "$src/tests/install" -B "$work/host-moved" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/moved" \
  >"$work/host-moved.log" 2>&1 || { cat "$work/host-moved.log"; fail "configure the host against the moved prefix"; }
cmake --build "$work/host-moved" >>"$work/host-moved.log" 2>&1 || { cat "$work/host-moved.log"; fail "build the host against the moved prefix"; }
run_host "find_package, moved prefix" "$work/host-moved/aacout_install_host" -u LD_LIBRARY_PATH

step "Runtime component alone"
cmake --install "$work/build" --prefix "$work/runtime" --component Runtime >/dev/null || fail "install the Runtime component"
runtime_files=$(cd "$work/runtime" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort | tr '\n' ' ')
expected="${libdir#"$prefix"/}/libaacout.so.$major ${libdir#"$prefix"/}/libaacout.so.$version "
[ "$runtime_files" = "$expected" ] || fail "Runtime component holds '$runtime_files', expected '$expected'"

rm -rf "$work"
trap - ERR
echo "install: all checks passed"
