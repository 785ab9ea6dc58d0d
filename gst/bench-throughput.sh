#!/usr/bin/env bash
# Throughput of the GStreamer element against the command-line encoder on the
# same settings and the same input (pink noise from audiotestsrc, stereo
# 44.1 kHz). Prints the best of three runs, in seconds and times real time.
#   gst/bench-throughput.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-120}
export GST_PLUGIN_PATH="$build/gst"
cli="$build/tools/aacout"
buffers=$(( seconds * 44100 / 1024 ))
src="audiotestsrc wave=pink-noise num-buffers=$buffers samplesperbuffer=1024 ! audio/x-raw,format=S16LE,rate=44100,channels=2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gst-launch-1.0 -q $src ! wavenc ! filesink location="$work/in.wav"

best() {  # best of three wall-clock times of "$@"
  local b="" t
  for _ in 1 2 3; do
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1
    t=$(tail -1 "$work/time")
    if [ -z "$b" ] || awk -v a="$t" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$t; fi
  done
  echo "$b"
}
report() {  # name seconds
  awk -v n="$1" -v t="$2" -v s="$seconds" 'BEGIN { printf "%-58s %7.2f s %7.0fx real time\n", n, t, s / t }'
}

report "audiotestsrc ! fakesink (source alone)" "$(best gst-launch-1.0 -q $src ! fakesink)"
for mode in "lc 128000 lc 128" "he-aac-v1 48000 he 48" "he-aac-v2 32000 hev2 32"; do
  set -- $mode
  report "audiotestsrc ! aacoutenc profile=$1 ! fakesink" \
    "$(best gst-launch-1.0 -q $src ! aacoutenc profile=$1 bitrate=$2 ! fakesink)"
  report "filesrc WAV ! wavparse ! aacoutenc ($1)" \
    "$(best gst-launch-1.0 -q filesrc location="$work/in.wav" ! wavparse ! aacoutenc profile=$1 bitrate=$2 ! fakesink)"
  report "aacout --profile $3 -b $4 WAV -o ADTS" \
    "$(best "$cli" --quiet --profile "$3" -b "$4" "$work/in.wav" -o "$work/out.aac")"
done
