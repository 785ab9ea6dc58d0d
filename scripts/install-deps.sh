#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (idempotent).
set -euo pipefail
packages=(build-essential cmake pkg-config python3
          libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libsoxr-dev libavcodec-dev libavutil-dev libavformat-dev libfaad-dev
          ffmpeg time    # test inputs; the peer and the memory probe of scripts/bench-vs-ffmpeg.sh
          # GStreamer element (gst/) and its tests: headers, gstcheck, aacparse/
          # wavparse/audiotestsrc, mp4mux, avdec_aac, gst-launch-1.0/gst-inspect-1.0
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
          gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools)
. "$(dirname "$0")/lib/packages.sh"
install_missing_packages "${packages[@]}"
