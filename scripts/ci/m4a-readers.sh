#!/usr/bin/env bash
# CI step: M4A files in AAC-LC, HE-AAC and HE-AAC v2 read by the usual tools.
# The files come from the muxer test's writer (tools_mp4_muxer_test) and,
# when the command-line encoder writes M4A, from `aacout` too. Each file is
# checked with ffprobe (profile, rate, channels, duration, tags), mediainfo
# (SBR/PS signalling), AtomicParsley (box tree, iTunes tags, iTunSMPB) and
# TagLib (tags), and played by ffmpeg and by GStreamer (qtdemux ! aacparse !
# avdec_aac, and decodebin): every input sample in place, the edit list
# trimming both ends. Any failure names the file, the tool and the field.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

# --- tools -------------------------------------------------------------------
. scripts/lib/packages.sh
install_missing_packages ffmpeg mediainfo atomicparsley python3-taglib \
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav >/dev/null

# --- build -------------------------------------------------------------------
build="${AACOUT_BUILD_DIR:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  scripts/install-deps.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j"$jobs" --target tools_mp4_muxer_test aacout-cli >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- files -------------------------------------------------------------------
# The muxer test writes 88237 samples at 44.1 kHz stereo with fixed tags.
mkdir -p "$work/muxer"
if ! AACOUT_M4A_SAMPLE_DIR="$work/muxer" "$build/tests/tools_mp4_muxer_test" \
    --gtest_filter='Mp4ReaderSamples.*' >"$work/muxer.log" 2>&1; then
  cat "$work/muxer.log"
  echo "FAIL: tools_mp4_muxer_test could not write the sample files"
  exit 1
fi

# The same length and tags through the command-line encoder, when it writes M4A.
cli="$build/tools/aacout"
samples=88237
# Hann-windowed 700 Hz bursts at 64, n/2 and n-600, as the muxer test writes
# them; the encoder's input adds a quiet 6.1 kHz tone for the SBR band.
burst_signal='
import math
def signal(n, rate=44100, tone=True):
    x = [1000.0 * math.sin(2 * math.pi * 6100 * i / rate) if tone else 0.0 for i in range(n)]
    for start in (64, n // 2, n - 512 - 88):
        for i in range(512):
            w = 0.5 - 0.5 * math.cos(2 * math.pi * i / 512)
            x[start + i] += 12000.0 * w * math.sin(2 * math.pi * 700 * (start + i) / rate)
    return x
'
/usr/bin/python3 - "$work/in.wav" "$samples" <<EOF
import struct, sys, wave
$burst_signal
path, n = sys.argv[1], int(sys.argv[2])
with wave.open(path, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", round(v), round(v)) for v in signal(n)))
EOF
# A 2x2 PNG for the cover art of the encoder's files (the playback checks then
# also prove that the picture's stream does not take the audio's priming).
/usr/bin/python3 - "$work/cover.png" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
raw = b"".join(b"\x00" + b"\xff\x00\x00" * 2 for _ in range(2))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) + \
      chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
cli_modes=""
if [ -x "$cli" ] && "$cli" --help 2>&1 | grep -qi m4a; then
  mkdir -p "$work/cli"
  for mode in "lc 128" "he 48" "hev2 24"; do
    set -- $mode
    if ! "$cli" --quiet --profile "$1" -b "$2" --title "Gapless été" --artist "Test Artist" \
        --album "Test Album" --track 3/12 --date 2024 --comment "synthetic bursts" --genre Test \
        --album-artist "Test Band" --composer "Test Composer" --disc 1/2 --cover "$work/cover.png" \
        -o "$work/cli/$1.m4a" "$work/in.wav" >"$work/cli-$1.log" 2>&1; then
      cat "$work/cli-$1.log"
      fail "aacout --profile $1 -b $2 -o $1.m4a exited non-zero"
      continue
    fi
    cli_modes="$cli_modes $1"
  done
else
  echo "note: the command-line encoder does not offer M4A output; checking the muxer's files only"
fi

# The timing every reader must find: the track is timed at the output rate
# (2048 samples per frame with SBR, 1024 without); iTunSMPB holds the priming
# as the delay in core samples (half the output rate with SBR), rounded down
# (HE-AAC's odd 3117 leaves one output sample: "lead"), and the input length
# in core samples. AAC-LC has
# the same as an edit list; HE-AAC and HE-AAC v2 have none (GStreamer would
# start decoding at the edit's frame and lose the SBR header and the first
# input samples), so their track lasts all frames.
timing() {
  case $1 in
    lc) delay=1024 k=1 ;;
    he) delay=3117 k=2 ;;
    hev2) delay=3970 k=2 ;;
  esac
  media_time=$((delay / k))
  lead=$((delay - k * media_time))
  smpb_samples=$(((samples + lead + k - 1) / k))
  frames=$(((samples + delay + 1024 * k - 1) / (1024 * k)))
  if [ "$k" = 1 ]; then track_ts=$samples; else track_ts=$((frames * 1024 * k)); fi
}

# Burst alignment of a decoded WAV file: played_check PLAYED.wav LEAD_MIN
# LEAD_MAX TAIL_MAX SOURCE; the bursts at one offset in [LEAD_MIN, LEAD_MAX],
# at most TAIL_MAX samples after the input, none of it lost.
played_check() {
  /usr/bin/python3 - "$@" "$samples" <<EOF
import struct, sys
$burst_signal
path, lo, hi, tail, source, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6])
b = open(path, "rb").read()
at, ch, y = 12, 0, None
while at + 8 <= len(b):
    cid, size = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
    if cid == b"fmt ":
        ch = struct.unpack("<H", b[at + 10:at + 12])[0]
    if cid == b"data":
        size = min(size, len(b) - at - 8)
        size -= size % (2 * ch)
        y = list(struct.unpack("<%dh" % (size // 2), b[at + 8:at + 8 + size]))[0::ch]
        break
    at += 8 + size + (size & 1)
if y is None:
    sys.exit("no PCM data in the decoded file")
x = signal(n, tone=(source == "aacout"))
def corr(start, lag):
    return sum(x[i] * y[i + lag] for i in range(start, start + 512) if 0 <= i + lag < len(y))
lags = [max(range(lo - 48, hi + 49), key=lambda l: corr(start, l)) for start in (64, n // 2, n - 512 - 88)]
if len(set(lags)) != 1 or not lo <= lags[0] <= hi:
    sys.exit(f"bursts decoded at offsets {lags}, expected one offset in [{lo}, {hi}]")
if len(y) < n + lags[0]:
    sys.exit(f"{n + lags[0] - len(y)} input samples lost at the end ({len(y)} decoded)")
if len(y) > n + lags[0] + tail:
    sys.exit(f"{len(y) - n - lags[0]} samples after the input ({len(y)} decoded)")
EOF
}

# --- checks ------------------------------------------------------------------
# check FILE MODE SOURCE
check() {
  local f=$1 mode=$2 source=$3 name="$3/$2.m4a"
  local delay k media_time lead smpb_samples frames track_ts
  timing "$mode"
  if [ "$(head -c 8 "$f" | tail -c 4)" != "ftyp" ]; then
    fail "$name: not an ISO base media file (no ftyp box first)"
    return
  fi

  # ffprobe: stream parameters, duration from the edit list, tags.
  local probe
  if ! probe=$(ffprobe -v error -show_entries \
      stream=codec_name,profile,sample_rate,channels,duration_ts,time_base:format=duration:format_tags \
      -of default=noprint_wrappers=1 "$f" 2>&1); then
    fail "$name: ffprobe cannot read it: $probe"
    return
  fi
  field() { printf '%s\n' "$probe" | sed -n "s/^$1=//p" | head -n 1; }
  local profile
  profile=$(field profile)
  [ "$(field codec_name)" = aac ] || fail "$name: ffprobe codec '$(field codec_name)', expected aac"
  [ "$(field sample_rate)" = 44100 ] || fail "$name: ffprobe sample rate '$(field sample_rate)', expected 44100"
  [ "$(field channels)" = 2 ] || fail "$name: ffprobe channels '$(field channels)', expected 2"
  # The edit's duration (or the whole track's) in the stream's time base.
  [ "$(field time_base)" = "1/44100" ] ||
    fail "$name: ffprobe time base $(field time_base), expected 1/44100"
  [ "$(field duration_ts)" = "$track_ts" ] ||
    fail "$name: ffprobe duration $(field duration_ts), expected $track_ts samples"
  case $mode in
    lc) [ "$profile" = LC ] || fail "$name: ffprobe profile '$profile', expected LC" ;;
    he) [ "$profile" = HE-AAC ] || fail "$name: ffprobe profile '$profile', expected HE-AAC" ;;
    # ffprobe takes the profile from the first decoded frame; HE-AAC v2 shows
    # as HE-AAC when that frame holds no PS data. mediainfo checks PS below.
    hev2) [ "$profile" = HE-AACv2 ] || [ "$profile" = HE-AAC ] ||
            fail "$name: ffprobe profile '$profile', expected HE-AACv2" ;;
  esac
  local tag
  for tag in "title=Gapless été" "artist=Test Artist" "album=Test Album" "track=3/12" "date=2024" \
             "comment=synthetic bursts" "genre=Test"; do
    [ "$(field "TAG:${tag%%=*}")" = "${tag#*=}" ] ||
      fail "$name: ffprobe tag ${tag%%=*} '$(field "TAG:${tag%%=*}")', expected '${tag#*=}'"
  done
  [ -n "$(field TAG:encoder)" ] || fail "$name: ffprobe finds no encoder tag (©too)"
  if [ "$source" = aacout ]; then
    for tag in "album_artist=Test Band" "composer=Test Composer" "disc=1/2"; do
      [ "$(field "TAG:${tag%%=*}")" = "${tag#*=}" ] ||
        fail "$name: ffprobe tag ${tag%%=*} '$(field "TAG:${tag%%=*}")', expected '${tag#*=}'"
    done
  fi

  # The whole file decodes without a decoder complaint.
  local decode
  decode=$(ffmpeg -v error -nostdin -i "$f" -f null - 2>&1 || echo "ffmpeg exited non-zero")
  [ -z "$decode" ] || fail "$name: ffmpeg decode: $(printf '%s' "$decode" | head -n 3)"

  # Gapless: every decoded sample (no decoder-side skipping), trimmed by the
  # edit list as ISO/IEC 14496-12 defines it (media_time in the mdhd time
  # scale, the segment in the mvhd one) or without one by iTunSMPB (core
  # samples, k output samples each), gives the input with the bursts in place, behind HE-AAC's one
  # priming sample (iTunSMPB's whole core samples may add one at the end).
  local gap
  if ! gap=$(ffmpeg -v error -nostdin -flags2 +skip_manual -i "$f" -f s16le -y "$work/decoded.pcm" 2>&1); then
    fail "$name: ffmpeg cannot decode it to PCM: $gap"
  elif ! gap=$(/usr/bin/python3 - "$f" "$work/decoded.pcm" "$samples" "$source" "$lead" "$k" <<EOF 2>&1
import struct, sys
$burst_signal
path, pcm, n, source, lead, k = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
d = open(path, "rb").read()
def scale(box):
    at = d.find(box)
    if at < 0:
        sys.exit(f"no {box.decode()} box")
    return struct.unpack(">I", d[at + 16:at + 20] if d[at + 4] == 0 else d[at + 24:at + 28])[0]
movie_scale, media_scale = scale(b"mvhd"), scale(b"mdhd")
at = d.find(b"elst")
if at >= 0:
    if d[at + 4] == 0:
        count, segment, media_time = struct.unpack(">IIi", d[at + 8:at + 20])
    else:
        count, segment, media_time = struct.unpack(">IQq", d[at + 8:at + 28])
    skip = media_time * 44100 // media_scale
    keep = segment * 44100 // movie_scale
    extra = 0
else:
    at = d.find(b"data", d.find(b"iTunSMPB"))
    size = struct.unpack(">I", d[at - 4:at])[0]
    words = d[at + 12:at - 4 + size].split()
    skip = int(words[1], 16) * k
    keep = int(words[3], 16) * k
    extra = 1
raw = open(pcm, "rb").read()
left = list(struct.unpack("<%dh" % (len(raw) // 2), raw))[0::2]
if skip + keep > len(left):
    sys.exit(f"{len(left)} decoded samples end before the edit's end {skip} + {keep}")
y = left[skip:skip + keep]
if not n + lead <= len(y) <= n + lead + extra:
    sys.exit(f"trimmed length {len(y)}, expected {n} + {lead}")
x = signal(n, tone=(source == "aacout"))
for start in (64, n // 2, n - 512 - 88):
    def corr(lag):
        return sum(x[i] * y[i + lag] for i in range(start, start + 512) if 0 <= i + lag < len(y))
    best = max(range(lead - 48, lead + 49), key=corr)
    if best != lead:
        sys.exit(f"burst at {start} decoded {best - lead} samples off")
EOF
  ); then
    fail "$name: gapless: $gap"
  fi

  # Playback as players do it. ffmpeg skips the priming (iTunSMPB / edit
  # list) and keeps the last frame whole. GStreamer trims AAC-LC at both ends
  # by the edit list (its nanosecond rounding may keep one sample more) and
  # plays every decoded sample of the SBR modes (no edit list).
  local play
  if ! play=$(ffmpeg -v error -nostdin -i "$f" -y "$work/ffmpeg.wav" 2>&1); then
    fail "$name: ffmpeg playback: $play"
  elif ! play=$(played_check "$work/ffmpeg.wav" "$lead" "$lead" "$((1024 * k - 1))" "$source" 2>&1); then
    fail "$name: ffmpeg playback: $play"
  fi
  local pipeline gst_lo=$delay gst_hi=$delay gst_tail=$((1024 * k - 1))
  if [ "$k" = 1 ]; then gst_lo=0 gst_hi=1 gst_tail=1; fi
  for pipeline in "qtdemux ! aacparse ! avdec_aac" "decodebin"; do
    # shellcheck disable=SC2086
    if ! play=$(gst-launch-1.0 -q filesrc location="$f" ! $pipeline ! audioconvert ! \
        audio/x-raw,format=S16LE ! wavenc ! filesink location="$work/gst.wav" 2>&1); then
      fail "$name: GStreamer $pipeline: $(printf '%s' "$play" | tail -n 2)"
    elif ! play=$(played_check "$work/gst.wav" "$gst_lo" "$gst_hi" "$gst_tail" "$source" 2>&1); then
      fail "$name: GStreamer $pipeline: $play"
    fi
  done

  # mediainfo: format and the SBR / PS signalling of the esds configuration.
  local mi
  mi=$(mediainfo --Inform='Audio;%Format%|%Format_AdditionalFeatures%|%Channel(s)%|%SamplingRate%' "$f")
  local features=LC
  [ "$mode" = he ] && features="LC SBR"
  [ "$mode" = hev2 ] && features="LC SBR PS"
  [ "$mi" = "AAC|$features|2|44100" ] || fail "$name: mediainfo reads '$mi', expected 'AAC|$features|2|44100'"
  local mig
  mig=$(mediainfo --Inform='General;%Format%|%Title%|%Performer%|%Album%|%Track/Position%' "$f")
  [ "$mig" = "MPEG-4|Gapless été|Test Artist|Test Album|3" ] || fail "$name: mediainfo general '$mig'"

  # AtomicParsley: the box tree (moov before mdat), the tags and iTunSMPB.
  local tree
  # (AtomicParsley starts its output with a byte order mark.)
  if ! tree=$(AtomicParsley "$f" -T 1 2>&1 | sed '1s/^\xEF\xBB\xBF//'; exit "${PIPESTATUS[0]}"); then
    fail "$name: AtomicParsley cannot parse the box tree: $(printf '%s' "$tree" | tail -n 2)"
  else
    local order
    order=$(printf '%s\n' "$tree" | sed -n 's/^Atom \([a-z]\{4\}\) @.*/\1/p' | tr '\n' ' ')
    [ "$order" = "ftyp moov mdat " ] || fail "$name: AtomicParsley top level '$order', expected 'ftyp moov mdat '"
    for box in stsd esds stts stsc stsz stco ilst; do
      printf '%s\n' "$tree" | grep -q "Atom $box @" || fail "$name: AtomicParsley finds no $box box"
    done
    if [ "$k" = 1 ]; then
      printf '%s\n' "$tree" | grep -q "Atom elst @" || fail "$name: AtomicParsley finds no elst box"
    elif printf '%s\n' "$tree" | grep -q "Atom elst @"; then
      fail "$name: an edit list in an SBR track"
    fi
  fi
  local tags
  tags=$(AtomicParsley "$f" -t 2>&1 | sed '1s/^\xEF\xBB\xBF//' || true)
  printf '%s\n' "$tags" | grep -q 'Atom "trkn" contains: 3 of 12' || fail "$name: AtomicParsley trkn: $tags"
  printf '%s\n' "$tags" | grep -q 'Atom "©nam" contains: Gapless été' || fail "$name: AtomicParsley ©nam"
  if [ "$source" = aacout ]; then
    printf '%s\n' "$tags" | grep -q 'Atom "aART" contains: Test Band' || fail "$name: AtomicParsley aART: $tags"
    printf '%s\n' "$tags" | grep -q 'Atom "©wrt" contains: Test Composer' || fail "$name: AtomicParsley ©wrt"
    printf '%s\n' "$tags" | grep -q 'Atom "disk" contains: 1 of 2' || fail "$name: AtomicParsley disk"
  fi
  local smpb
  smpb=$(printf '%s\n' "$tags" | sed -n 's/.*iTunSMPB\] contains: //p')
  local words
  read -r -a words <<<"$smpb" || true
  if [ "${#words[@]}" -ne 12 ] || [ "${words[1]:-}" != "$(printf '%08X' "$media_time")" ] ||
     [ "${words[3]:-}" != "$(printf '%016X' "$smpb_samples")" ]; then
    fail "$name: iTunSMPB '$smpb', expected priming $media_time and $smpb_samples core samples"
  fi

  # TagLib, as music libraries read it.
  local tl
  if ! tl=$(/usr/bin/python3 - "$f" "$source" <<'EOF' 2>&1
import sys, taglib
f = taglib.File(sys.argv[1])
t = f.tags
want = {"TITLE": "Gapless été", "ARTIST": "Test Artist", "ALBUM": "Test Album",
        "TRACKNUMBER": "3/12", "DATE": "2024", "COMMENT": "synthetic bursts", "GENRE": "Test"}
if sys.argv[2] == "aacout":
    want.update({"ALBUMARTIST": "Test Band", "COMPOSER": "Test Composer", "DISCNUMBER": "1/2"})
bad = [f"{k}={t.get(k)}" for k, v in want.items() if t.get(k) != [v]]
if f.sampleRate != 44100 or f.channels != 2:
    bad.append(f"rate={f.sampleRate} channels={f.channels}")
if bad:
    print("; ".join(bad))
    sys.exit(1)
EOF
  ); then
    fail "$name: TagLib: $tl"
  fi
}

for mode in lc he hev2; do
  check "$work/muxer/$mode.m4a" "$mode" muxer
done
for mode in $cli_modes; do
  check "$work/cli/$mode.m4a" "$mode" aacout
done

# Cover art (covr) from --cover on its own: ffprobe's attached picture, AtomicParsley, the bytes.
if [ -n "$cli_modes" ]; then
  cover="$work/cli/cover.m4a"
  if ! "$cli" --quiet --profile he -b 48 --cover "$work/cover.png" -o "$cover" "$work/in.wav" >"$work/cli-cover.log" 2>&1; then
    cat "$work/cli-cover.log"
    fail "aacout --cover exited non-zero"
  else
    pic=$(ffprobe -v error -select_streams v -show_entries stream=codec_name:stream_disposition=attached_pic \
      -of default=noprint_wrappers=1 "$cover" 2>&1)
    { printf '%s\n' "$pic" | grep -q '^codec_name=png' && printf '%s\n' "$pic" | grep -q 'attached_pic=1'; } ||
      fail "aacout/cover.m4a: ffprobe finds no PNG cover (covr): $pic"
    AtomicParsley "$cover" -t 2>&1 | grep -q 'Atom "covr" contains: 1 piece of artwork' ||
      fail "aacout/cover.m4a: AtomicParsley finds no covr artwork"
    cmp -s <(ffmpeg -v error -nostdin -i "$cover" -map 0:v -c copy -f image2 - 2>/dev/null) "$work/cover.png" ||
      fail "aacout/cover.m4a: the covr picture differs from the --cover file"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "m4a-readers: $failures check(s) failed"
  exit 1
fi
echo "m4a-readers: muxer files${cli_modes:+ and aacout files ($cli_modes )} read correctly by ffprobe, ffmpeg, GStreamer, mediainfo, AtomicParsley and TagLib"
