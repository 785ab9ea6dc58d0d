#!/usr/bin/env bash
# Installs what is missing, builds the command-line encoder and encodes the
# bundled sample recording to out/demo.aac, printing the summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs" --target aacout-cli
mkdir -p out
build/tools/aacout samples/demo.flac -o out/demo.aac "$@"
