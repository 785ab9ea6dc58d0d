#!/usr/bin/env bash
# CI step: the README's own words for an install into a prefix of one's own
# work as they stand. The lines between <!-- own-prefix:begin --> and
# <!-- own-prefix:end --> in README.md run unchanged (bash -eu, pipefail) in a
# folder whose `build` is a fresh Release build of this tree and whose `tests`
# is the tree's, with HOME in a scratch folder: the program, the host built
# through pkg-config, and gst-inspect-1.0 must all work from those lines alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
jobs=${AACOUT_CI_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/aacout-ci-readme.XXXXXX)
fail() { echo "readme-install: FAILED: $*" >&2; echo "readme-install: work files kept in $work" >&2; exit 1; }

block=$(sed -n '/<!-- own-prefix:begin -->/,/<!-- own-prefix:end -->/p' README.md | sed '1d;$d' | sed 's/^    //')
[ -n "$block" ] || fail "README.md has no own-prefix block"

echo "readme-install: Release build in $work/run/build"
mkdir -p "$work/run" "$work/home"
ln -s "$src/tests" "$work/run/tests"
cmake -S "$src" -B "$work/run/build" -DCMAKE_BUILD_TYPE=Release -DAACOUT_BUILD_TESTS=OFF -DAACOUT_BUILD_BENCH=OFF \
  -DAACOUT_BUILD_FUZZ=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/run/build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; fail "build"; }

echo "readme-install: the README's lines:"
printf '%s\n' "$block" | sed 's/^/  | /'
(cd "$work/run" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH -u GST_PLUGIN_PATH HOME="$work/home" \
   bash -euo pipefail -c "$block") >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "the README's lines"; }
sed 's/^/  /' "$work/run.log" | tail -n 20
grep -q "^aacout " "$work/run.log" || fail "aacout --version printed nothing"
grep -qi "MIT" "$work/run.log" || fail "gst-inspect-1.0 did not show the plugin's licence"
rm -rf "$work"
echo "readme-install: all checks passed"
