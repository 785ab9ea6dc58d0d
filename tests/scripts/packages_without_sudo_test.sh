#!/usr/bin/env bash
# scripts/lib/packages.sh for a user without root and without sudo: the
# missing packages are named with the advice to run as root or have them
# installed, status 1, and no "sudo: command not found".
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(mktemp -d /tmp/aacout-packages.XXXXXX)
trap 'rm -rf "$bin"' EXIT
# A PATH that holds what the function needs, but no sudo.
for tool in dpkg-query grep; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
out=$(PATH="$bin" "$BASH" -c '
  id() { echo 1000; }   # not root
  . "$1/scripts/lib/packages.sh"
  install_missing_packages aacout-no-such-package-a aacout-no-such-package-b' _ "$src" 2>&1)
status=$?
fail() { echo "FAILED: $*"; echo "output was:"; echo "$out"; exit 1; }
[ "$status" -eq 1 ] || fail "status $status, expected 1"
grep -q "these Debian packages are missing: aacout-no-such-package-a aacout-no-such-package-b" <<<"$out" \
  || fail "the missing packages are not named"
grep -q "run this script as root" <<<"$out" || fail "no advice to run as root"
grep -q "command not found" <<<"$out" && fail "a shell error instead of a message"
echo "ok"
