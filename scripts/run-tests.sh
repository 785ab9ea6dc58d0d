#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the default test suite.
# Longer suites carry the ctest label "long" and run with: ctest -L long
# AACOUT_WERROR=ON (as CI sets it) makes compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
# apt's progress goes to a log, shown only when the installation fails.
mkdir -p out
log=out/run-tests-setup.log
if ! scripts/install-deps.sh >"$log" 2>&1; then
  cat "$log"
  echo "run-tests: installing the packages failed (log: $log)" >&2
  exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACOUT_WERROR="${AACOUT_WERROR:-OFF}"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE long
