// Gapless arithmetic of the M4A writer: the library's framing (delay, frame
// count, padding) and the timing of the track at the output rate (media and
// movie durations, edit list, iTunSMPB values) for AAC-LC and HE-AAC, as pure
// functions.
#pragma once
#include <cstdint>
#include <string>

namespace aacout::cli {

// ---------------------------------------------------------------------------
// Gapless layout of an aacout stream.
//
// The library holds one frame of look-ahead, zero-pads the last partial frame
// and ends with closing frames of silence until every input sample has come
// out: for M input sample frames it writes ceil((M + delay) / F) frames, F =
// 1024 input samples per frame for AAC-LC and 2048 for HE-AAC. A decoder that
// outputs every frame puts input sample 0 at output sample `delay`
// (AACOUT_DELAY_LC / _HE / _HEV2 in aacout.h: 1024, 3117, 3970), the same at
// every sample rate and channel count.
// ---------------------------------------------------------------------------
struct GaplessLayout {
    int64_t originalSamples = 0;  // input sample frames (per channel)
    int64_t extraSilence = 0;     // silent sample frames to feed after the input: 0, the
                                  // library's closing frames reach the last input sample
    int64_t frames = 0;           // AAC frames the library then produces
    int32_t frameSamples = 0;     // decoded samples per AAC frame (1024 LC, 2048 HE)
    int32_t delay = 0;            // leading decoded samples before the first input sample
    int64_t padding = 0;          // decoded samples after the last input sample (>= 0)
};

// Decoder delay in output samples for heAacType 0 (LC), 1 (HE), 2 (HE v2).
int32_t encoderDelay(int32_t sampleRate, int32_t heAacType);

// Decoded samples per frame: 1024 for LC, 2048 for HE and HE v2.
int32_t frameSamplesFor(int32_t heAacType);

// Frames the library writes for `inputSamples` sample frames (look-ahead,
// zero-padded last frame and closing frames included).
int64_t libraryFrameCount(int64_t inputSamples, int32_t heAacType);

// The layout for `inputSamples` sample frames at `sampleRate` (the input rate).
GaplessLayout gaplessLayout(int64_t inputSamples, int32_t sampleRate, int32_t heAacType);

// ---------------------------------------------------------------------------
// Timing boxes of the track, chosen from what players do with them
// (libavformat/libavcodec 5.1, GStreamer 1.22 qtdemux and decodebin, faad2
// 2.10's MP4 input):
// - The media time scale is the output rate, and a frame lasts the samples
//   it decodes to: 1024 for AAC-LC, 2048 with SBR. faad2 takes the track's
//   length from the media timing: at the core rate with 1024-sample deltas
//   (as before) it reported half the duration of an SBR file and "excess
//   frame detected" for about half of its frames.
// - iTunSMPB carries the priming (the delay in core samples, rounded down:
//   HE-AAC's odd 3117 leaves one output sample in), the input length and the
//   padding, in core samples: libavcodec doubles an SBR stream's iTunSMPB
//   priming whatever the media time scale. libavformat prefers it to an edit
//   list.
// - AAC-LC has an edit list from the first input sample (media_time = 1024)
//   to the last. The movie duration (mvhd) runs to the edit's end on the
//   media timeline (media_time + segment): GStreamer stops at the first
//   frame whose media time reaches the movie duration, and would drop the
//   last frame if it were the segment alone.
//   No layout was found that gives libavformat a movie duration of the
//   input's length and still has GStreamer decode every sample: GStreamer
//   drops the last frame unless the movie duration exceeds that frame's
//   decode time on the media timeline (an edit list to the input's end, a
//   shortened last sample delta or composition offsets do not change that).
// - HE-AAC and HE-AAC v2 have no edit list: GStreamer starts decoding at the
//   frame that holds an edit's media_time (here the second frame), without
//   the frame before it, whose overlap that frame needs: it loses input
//   samples 0..978 of HE-AAC (0..125 of HE-AAC v2), even with an SBR header
//   in that frame. Without an edit list it decodes from the first frame: the
//   priming stays, nothing is lost.
// - faad2 reads neither: it drops the first decoded frame and plays the rest
//   (priming left in: delay - F samples; none for AAC-LC).
// ---------------------------------------------------------------------------
struct TrackTiming {
    uint32_t mediaTimeScale = 0;   // mdhd: the output rate
    uint32_t sampleDelta = 1024;   // stts: output samples per frame
    uint64_t mediaDuration = 0;    // mdhd: frames * sampleDelta
    uint32_t movieTimeScale = 0;   // mvhd: the output rate
    bool editList = false;         // an edts/elst box is written
    int64_t mediaTime = 0;         // elst media_time, media units
    uint64_t segmentDuration = 0;  // elst segment, movie units
    uint64_t trackDuration = 0;    // tkhd: the segment, or the whole media without an edit list
    uint64_t movieDuration = 0;    // mvhd, movie units
    int64_t smpbPriming = 0;       // iTunSMPB words, core samples
    int64_t smpbPadding = 0;
    int64_t smpbSamples = 0;
};

// The timing of `frames` frames holding `originalSamples` input samples
// (`sampleRate` = input = output rate); needs frames * F >= delay + samples.
TrackTiming trackTiming(int32_t sampleRate, int32_t heAacType, int64_t frames, int64_t originalSamples);

// The iTunSMPB comment: " 00000000 DDDDDDDD PPPPPPPP NNNNNNNNNNNNNNNN" and
// eight more zero words (upper-case hexadecimal).
std::string iTunSmpb(int32_t delay, int64_t padding, int64_t originalSamples);

}  // namespace aacout::cli
