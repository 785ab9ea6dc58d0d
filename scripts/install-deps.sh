#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (idempotent).
set -euo pipefail
packages=(build-essential cmake pkg-config python3
          libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libsoxr-dev libavcodec-dev libavutil-dev libavformat-dev libfaad-dev
          ffmpeg time    # test inputs; the peer and the memory probe of scripts/bench-vs-ffmpeg.sh
          valgrind       # callgrind of scripts/perf-record.sh
          groff-base     # the manual page check (tests/tools/cli_usage_test.cpp)
          faad gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
          gstreamer1.0-libav   # players of the M4A player table (tests/tools/m4a_players_test.cpp)
                               # and of the first-frame PS test (tests/e2e/ps_first_frame_test.cpp)
          gstreamer1.0-plugins-bad  # hlssink2 of the HLS tune-in test (tests/e2e/tune_in_test.cpp)
          # GStreamer element (gst/) and its tests: headers and gstcheck (the
          # players above give aacparse, wavparse, mp4mux, avdec_aac, gst-launch-1.0)
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev)
. "$(dirname "$0")/lib/packages.sh"
install_missing_packages "${packages[@]}"
