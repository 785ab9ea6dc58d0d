#!/usr/bin/env bash
# Times the aacout command-line encoder side by side with FFmpeg's native AAC
# encoder (a black-box peer) on the same 60 s input, and measures the peak
# memory of aacout.
#
#   scripts/bench-vs-ffmpeg.sh [BUILD_DIR] [RUNS]     (defaults: build, 7)
#
# Input: samples/demo.flac looped to 60 s, written once as 16-bit WAV (44100 Hz
# stereo and a mono downmix) to $TMPDIR/aacout-bench; set AACOUT_BENCH_INPUT to
# another file to loop that instead. Modes of aacout: AAC-LC 128 kbit/s stereo
# and 64 kbit/s mono, HE-AAC 48 kbit/s stereo, HE-AAC v2 24 kbit/s stereo, all
# ADTS; FFmpeg encodes AAC-LC 128 kbit/s stereo and 64 kbit/s mono (it has no
# HE-AAC encoder). Runs alternate between the encoders so that machine load
# affects all alike. Printed: the medians of CPU time (user + system, the
# whole process) and of wall-clock time, the multiple of real time, and the
# ratio to FFmpeg: for AAC-LC FFmpeg's time in the same mode over ours (above 1
# means aacout is faster), for HE-AAC ours over FFmpeg's AAC-LC 128k stereo (a
# share of the peer's time). Both encoders run single-threaded.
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

# "cpu wall" seconds of one command (its output discarded), from the shell's
# own timing in milliseconds (/usr/bin/time reports only hundredths).
measure() {
  local TIMEFORMAT='%3U %3S %3R' line
  line=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.4f %.4f\n", $1 + $2, $3 }' <<<"$line"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# name|command...  (aacout modes first, then the peer's)
jobs=(
  "lc128|$cli --quiet $stereo -b 128 -o $tmp/aacout-lc128.aac"
  "lc64|$cli --quiet $mono -b 64 -o $tmp/aacout-lc64.aac"
  "he48|$cli --quiet $stereo --profile he -b 48 -o $tmp/aacout-he48.aac"
  "hev2-24|$cli --quiet $stereo --profile hev2 -b 24 -o $tmp/aacout-hev2.aac"
  "ffmpeg-lc128|ffmpeg -hide_banner -loglevel error -y -threads 1 -i $stereo -c:a aac -b:a 128k -f adts $tmp/ffmpeg-lc128.aac"
  "ffmpeg-lc64|ffmpeg -hide_banner -loglevel error -y -threads 1 -i $mono -c:a aac -b:a 64k -f adts $tmp/ffmpeg-lc64.aac"
)
declare -A cpu wall
for ((i = 0; i < runs; i++)); do
  for job in "${jobs[@]}"; do
    name=${job%%|*}
    # shellcheck disable=SC2086
    read -r c w < <(measure ${job#*|})
    cpu[$name]+="$c "
    wall[$name]+="$w "
  done
done
declare -A cpuMedian wallMedian
for job in "${jobs[@]}"; do
  name=${job%%|*}
  cpuMedian[$name]=$(tr ' ' '\n' <<<"${cpu[$name]}" | grep . | median)
  wallMedian[$name]=$(tr ' ' '\n' <<<"${wall[$name]}" | grep . | median)
done

printf "%-14s %10s %10s %10s %26s\n" mode "cpu s" "wall s" "x rt" "ratio to ffmpeg (cpu)"
for name in lc128 lc64 he48 hev2-24 ffmpeg-lc128 ffmpeg-lc64; do
  c=${cpuMedian[$name]} w=${wallMedian[$name]}
  case $name in
    lc128|lc64) ratio=$(awk -v a="$c" -v f="${cpuMedian[ffmpeg-$name]}" 'BEGIN { printf "%.2f (ffmpeg / ours)", f / a }') ;;
    he48|hev2-24) ratio=$(awk -v a="$c" -v f="${cpuMedian[ffmpeg-lc128]}" 'BEGIN { printf "%.3f (ours / ffmpeg lc128)", a / f }') ;;
    *) ratio="" ;;
  esac
  awk -v m="$name" -v c="$c" -v w="$w" -v s="$seconds" -v r="$ratio" \
    'BEGIN { printf "%-14s %10.4f %10.4f %10.1f %26s\n", m, c, w, s / c, r }'
done
echo "(medians of $runs alternating runs; x rt = seconds of audio per CPU second)"

# Peak memory (maximum resident set size) of the command-line encoder.
for job in "${jobs[@]:0:4}"; do
  name=${job%%|*}
  # shellcheck disable=SC2086
  rss=$(/usr/bin/time -f "%M" -o "$tmp/rss.txt" ${job#*|} >/dev/null 2>&1; cat "$tmp/rss.txt")
  echo "aacout peak memory, $name: ${rss} KB"
done
