#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (idempotent).
set -euo pipefail
packages=(build-essential cmake pkg-config python3
          libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libsoxr-dev libavcodec-dev libavutil-dev libavformat-dev libfaad-dev
          ffmpeg time)   # test inputs; the peer and the memory probe of scripts/bench-vs-ffmpeg.sh
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
