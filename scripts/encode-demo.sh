#!/usr/bin/env bash
# Encodes the bundled sample recording to out/demo.m4a (tags and gapless
# playback kept) and prints the summary.
# Installs only what the command-line encoder needs to build and builds only
# that target (quietly: both go to out/demo-setup.log, shown on failure).
# The program is then build-demo/tools/aacout.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p out
log=out/demo-setup.log
. scripts/lib/packages.sh
if ! install_missing_packages --no-recommends build-essential cmake pkg-config libsndfile1-dev libsoxr-dev \
    >"$log" 2>&1; then
  cat "$log"
  echo "encode-demo: installing the build packages failed" >&2
  exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
if ! { cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DAACOUT_BUILD_TESTS=OFF -DAACOUT_BUILD_BENCH=OFF \
         -DAACOUT_BUILD_FUZZ=OFF &&
       cmake --build build-demo -j"$jobs" --target aacout-cli; } >>"$log" 2>&1; then
  cat "$log"
  echo "encode-demo: the build failed" >&2
  exit 1
fi
build-demo/tools/aacout samples/demo.flac -o out/demo.m4a "$@"
echo "encode-demo: the encoder is build-demo/tools/aacout (build-demo/tools/aacout --help lists its options)" >&2
