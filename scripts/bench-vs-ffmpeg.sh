#!/usr/bin/env bash
# Times the aacout command-line encoder side by side with FFmpeg's native AAC
# encoder (a black-box peer) on the same 60 s input, and measures the peak
# memory of aacout.
#
#   scripts/bench-vs-ffmpeg.sh [BUILD_DIR] [RUNS]     (defaults: build, 7)
#
# Input: samples/demo.flac looped to 60 s, written once as 16-bit WAV (44100 Hz
# stereo and a mono downmix) to /tmp; set AACOUT_BENCH_INPUT to another file to
# loop that instead. Modes: AAC-LC 128 kbit/s stereo and 64 kbit/s mono, ADTS.
# Runs alternate between the two encoders so that machine load affects both
# alike; the medians of wall-clock time, the multiple of real time and the
# ratio are printed. Both encoders run single-threaded.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
runs="${2:-7}"
[[ "$build" = /* ]] || build="$root/$build"
cli="$build/tools/aacout"
source_file="${AACOUT_BENCH_INPUT:-$root/samples/demo.flac}"
seconds=60
tmp="${TMPDIR:-/tmp}/aacout-bench"
mkdir -p "$tmp"

command -v ffmpeg >/dev/null || { echo "ffmpeg not found (scripts/install-deps.sh installs it)" >&2; exit 2; }
[ -x "$cli" ] || { echo "no encoder at $cli (build the aacout-cli target)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (scripts/install-deps.sh installs it)" >&2; exit 2; }

stereo="$tmp/input-60s-stereo.wav"
mono="$tmp/input-60s-mono.wav"
if [ ! -s "$stereo" ] || [ "$source_file" -nt "$stereo" ]; then
  ffmpeg -hide_banner -loglevel error -y -stream_loop -1 -i "$source_file" -t "$seconds" \
    -ar 44100 -ac 2 -c:a pcm_s16le "$stereo"
  ffmpeg -hide_banner -loglevel error -y -i "$stereo" -ac 1 -c:a pcm_s16le "$mono"
fi

# Wall-clock seconds of one command (its output discarded).
elapsed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }' 
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%-22s %12s %10s %12s %10s %8s\n" mode "aacout s" "x rt" "ffmpeg s" "x rt" ratio
for mode in "stereo 128" "mono 64"; do
  set -- $mode
  input=$stereo; [ "$1" = mono ] && input=$mono
  ours=(); theirs=()
  for ((i = 0; i < runs; i++)); do
    ours+=("$(elapsed "$cli" --quiet "$input" -b "$2" -o "$tmp/aacout.aac")")
    theirs+=("$(elapsed ffmpeg -hide_banner -loglevel error -y -threads 1 -i "$input" \
                -c:a aac -b:a "${2}k" -f adts "$tmp/ffmpeg.aac")")
  done
  a=$(printf "%s\n" "${ours[@]}" | median)
  f=$(printf "%s\n" "${theirs[@]}" | median)
  awk -v m="LC $2 kbit/s $1" -v a="$a" -v f="$f" -v s="$seconds" \
    'BEGIN { printf "%-22s %12.4f %10.1f %12.4f %10.1f %8.2f\n", m, a, s / a, f, s / f, f / a }' 
done
echo "(ratio = ffmpeg time / aacout time; above 1 means aacout is faster)"

# Peak memory (maximum resident set size) of the command-line encoder.
for mode in "$stereo 128" "$mono 64"; do
  set -- $mode
  rss=$(/usr/bin/time -v "$cli" --quiet "$1" -b "$2" -o "$tmp/aacout.aac" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
  echo "aacout peak memory, LC $2 kbit/s $(basename "$1" .wav): ${rss} KB"
done
