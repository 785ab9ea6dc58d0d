#!/usr/bin/env bash
# Performance record in instructions: runs the command-line encoder under
# valgrind's callgrind in the four modes over one fixed 60 s input and prints
# the instructions of the whole process and of each stage (inclusive, by the
# functions the frame driver calls), so that a change shows its effect as a
# stable count rather than as noisy seconds.
#
#   scripts/perf-record.sh [BUILD_DIR] [MODE...]     (default: build, all modes)
#
# Modes: lc128 (AAC-LC 128 kbit/s stereo), lc64 (AAC-LC 64 kbit/s mono),
# he48 (HE-AAC 48 kbit/s stereo), hev2-24 (HE-AAC v2 24 kbit/s stereo), and
# empty (AAC-LC 128 kbit/s of a WAV file of one stereo sample: the fixed
# costs of start-up, creation, reading and writing; the command line refuses
# a file without samples).
# Input: samples/demo.flac looped to 60 s, written once as 16-bit WAV
# (44100 Hz stereo and a mono downmix) to $TMPDIR/aacout-perf. The callgrind
# files stay there (callgrind-MODE.out) for callgrind_annotate.
# AACOUT_PERF_PARALLEL (default 4) modes run at once.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[ $# -gt 0 ] && shift
[[ "$build" = /* ]] || build="$root/$build"
cli="$build/tools/aacout"
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(lc128 lc64 he48 hev2-24 empty)
tmp="${TMPDIR:-/tmp}/aacout-perf"
mkdir -p "$tmp"

command -v valgrind >/dev/null || { echo "valgrind not found (scripts/install-deps.sh installs it)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found (scripts/install-deps.sh installs it)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 not found" >&2; exit 2; }
[ -x "$cli" ] || { echo "no encoder at $cli (build the aacout-cli target)" >&2; exit 2; }

stereo="$tmp/input-60s-stereo.wav"
mono="$tmp/input-60s-mono.wav"
empty="$tmp/input-one-sample.wav"
source_file="$root/samples/demo.flac"
if [ ! -s "$stereo" ] || [ "$source_file" -nt "$stereo" ]; then
  ffmpeg -hide_banner -loglevel error -y -stream_loop -1 -i "$source_file" -t 60 \
    -ar 44100 -ac 2 -c:a pcm_s16le "$stereo"
  ffmpeg -hide_banner -loglevel error -y -i "$stereo" -ac 1 -c:a pcm_s16le "$mono"
fi
if [ ! -s "$empty" ]; then
  # Canonical 44-byte header of a 44100 Hz stereo 16-bit WAV file, one sample of silence.
  printf 'RIFF\x28\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00data\x04\x00\x00\x00\x00\x00\x00\x00' >"$empty"
fi

args_of() {
  case "$1" in
    lc128) echo "$stereo -b 128" ;;
    lc64) echo "$mono -b 64" ;;
    he48) echo "$stereo --profile he -b 48" ;;
    hev2-24) echo "$stereo --profile hev2 -b 24" ;;
    empty) echo "$empty -b 128" ;;
    *) echo "unknown mode $1" >&2; return 1 ;;
  esac
}

run_mode() {
  local mode=$1 args
  args=$(args_of "$mode")
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind-$mode.out" \
    "$cli" --quiet $args -o "$tmp/out-$mode.aac" >"$tmp/valgrind-$mode.log" 2>&1 ||
    { echo "callgrind run of $mode failed (see $tmp/valgrind-$mode.log)" >&2; return 1; }
}

parallel="${AACOUT_PERF_PARALLEL:-4}"
pids=()
for mode in "${modes[@]}"; do
  args_of "$mode" >/dev/null
  run_mode "$mode" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || exit 1

files=()
for mode in "${modes[@]}"; do files+=("$mode=$tmp/callgrind-$mode.out"); done
python3 - "${files[@]}" <<'EOF'
import re
import sys
from collections import defaultdict

def short(name):
    # "aacout::(anonymous namespace)::runPass(RateLoop&, int) [clone .part.0]" -> "runPass"
    name = re.sub(r"\[clone [^]]*\]", "", name).strip()
    depth, cut = 0, len(name)
    for i, c in enumerate(name):
        if c == "(" and depth == 0 and not name.startswith("(anonymous", i):
            cut = i
            break
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
    base = name[:cut]
    return base.rsplit("::", 1)[-1] if "::" in base else base

def load(path):
    """Self cost per function and inclusive cost of the calls between functions,
    keyed by short name (file splits of inlined code folded together)."""
    names, self_cost = {}, defaultdict(int)
    calls = defaultdict(int)
    total = 0
    fn = cfn = None
    pending_call = False
    def resolve(token):
        m = re.match(r"\((\d+)\)(?: (.*))?", token)
        if not m:
            return short(token)
        if m.group(2) is not None:
            names[m.group(1)] = short(m.group(2))
        return names[m.group(1)]
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            c = line[0]
            if c.isdigit() or c in "+-*":
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                if pending_call:
                    if cfn != fn:
                        calls[(fn, cfn)] += cost
                    pending_call = False
                else:
                    self_cost[fn] += cost
                continue
            if line.startswith("fn="):
                fn = resolve(line[3:])
            elif line.startswith("cfn="):
                cfn = resolve(line[4:])
            elif line.startswith("calls="):
                pending_call = True
            elif line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    inclusive = defaultdict(int)
    for name, cost in self_cost.items():
        inclusive[name] += cost
    callees = defaultdict(dict)
    for (a, b), cost in calls.items():
        inclusive[a] += cost
        callees[a][b] = callees[a].get(b, 0) + cost
    return total, inclusive, callees

# Driver stages: the stage functions of the frame driver (some of them are
# inlined into encodeFrame; they are known here by the functions they call).
STAGES = [
    ("HE front end", ["runHeFrontEnd"]),
    ("window decision", ["decideWindows"]),
    ("filterbank", ["filterbankAnalyze"]),
    ("psychoacoustics", ["psyAnalyzeChannel"]),
    ("TNS", ["tnsEncodeLines"]),
    ("mid/side", ["computeMsEnergies", "msDecide"]),
    ("short grouping", ["groupShortWindows"]),
    ("perceptual entropy", ["computePerceptualEntropy"]),
    ("bit distribution", ["distributeFrameBits"]),
    ("quantization", ["quantizeChannel"]),
    ("bitstream writing", ["writeRawDataBlock"]),
]

runs = []
for arg in sys.argv[1:]:
    mode, path = arg.split("=", 1)
    runs.append((mode, load(path)))

def fmt(v):
    return f"{v / 1e6:9.2f}"

def row(label, values, total_row=None):
    cells = []
    for i, v in enumerate(values):
        if total_row is None or not total_row[i]:
            cells.append(f"{fmt(v)}       ")
        else:
            cells.append(f"{fmt(v)} {100.0 * v / total_row[i]:5.1f}%")
    print(f"{label:34s}" + " ".join(cells))

print("instructions in millions (share of the whole process)")
print(f"{'':34s}" + " ".join(f"{m:>16s}" for m, _ in runs))
totals = [r[0] for _, r in runs]
row("whole process", totals, totals)
def inc(r, name):
    return r[1].get(name, 0)
def call(r, a, b):
    return r[2].get(a, {}).get(b, 0)
encode = [inc(r, "aacOutAudioPutBytes") + inc(r, "aacOutAudioDone") for _, r in runs]
row("  start-up (before main)", [t - inc(r, "main") for t, (_, r) in zip(totals, runs)], totals)
row("  library: put bytes + done", encode, totals)
row("    intake: 16-bit to float", [call(r, "prepareFrame", "fillIntake") for _, r in runs], totals)
row("    intake: HE down-sampler", [call(r, "prepareFrame", "prepareCoreChannel") + inc(r, "prepareCoreInput") for _, r in runs], totals)
row("    host stream callbacks (output)", [sum(call(r, "emitFrame", f) for f in ("confirm", "request", "auxinfo")) for _, r in runs], totals)
frame = [inc(r, "encodeFrame") for _, r in runs]
row("    encodeFrame", frame, totals)
named = [0] * len(runs)
for label, funcs in STAGES:
    vals = [sum(call(r, "encodeFrame", f) for f in funcs) for _, r in runs]
    named = [a + b for a, b in zip(named, vals)]
    row("      " + label, vals, totals)
row("      driver's own work (copies, clearing)", [f - n for f, n in zip(frame, named)], totals)
row("  library: creation, settings", [inc(r, "aacOutAudioNew") + inc(r, "aacOutAudioInit") + inc(r, "aacOutAudioChkSettings") + inc(r, "aacOutAudioDefaults") for _, r in runs], totals)
row("  command line: options, files, I/O", [inc(r, "main") - e - inc(r, "aacOutAudioNew") - inc(r, "aacOutAudioInit") - inc(r, "aacOutAudioChkSettings") - inc(r, "aacOutAudioDefaults") for e, (_, r) in zip(encode, runs)], totals)
print()
print("largest callees of the heaviest stages (inclusive, millions)")
for parent in ["runHeFrontEnd", "psEncodeFrame", "prepareCoreChannel", "decideWindows", "filterbankAnalyze", "tnsEncodeLines", "computePerceptualEntropy", "quantizeChannel", "writeRawDataBlock"]:
    merged = defaultdict(lambda: [0] * len(runs))
    for i, (_, r) in enumerate(runs):
        for k, v in r[2].get(parent, {}).items():
            merged[k][i] += v
    if not merged:
        continue
    print(f"{parent}:")
    for k, vals in sorted(merged.items(), key=lambda kv: -max(kv[1]))[:6]:
        if max(vals) < 0.005 * max(totals):
            break
        row("    " + k[:30], vals, totals)
EOF

# Checksums of the outputs, to compare before and after a change that must
# not alter them.
echo
for mode in "${modes[@]}"; do
  printf "%-8s %s\n" "$mode" "$(md5sum <"$tmp/out-$mode.aac" | cut -d' ' -f1)"
done
