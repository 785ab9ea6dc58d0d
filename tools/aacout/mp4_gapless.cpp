// Gapless arithmetic: the library's framing and the track's timing.
#include "aacout/mp4_gapless.h"

#include "aacout.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace aacout::cli {

// ---------------------------------------------------------------------------
// Gapless layout.
// ---------------------------------------------------------------------------
int32_t encoderDelay(int32_t /*sampleRate*/, int32_t heAacType) {
    return aacOutDelaySamples(heAacType);
}

int32_t frameSamplesFor(int32_t heAacType) {
    return aacOutFrameSamples(heAacType);
}

int64_t libraryFrameCount(int64_t inputSamples, int32_t heAacType) {
    return aacOutStreamFrames(std::max<int64_t>(inputSamples, 0), heAacType);
}

GaplessLayout gaplessLayout(int64_t inputSamples, int32_t sampleRate, int32_t heAacType) {
    GaplessLayout g;
    g.originalSamples = std::max<int64_t>(inputSamples, 0);
    g.frameSamples = frameSamplesFor(heAacType);
    g.delay = encoderDelay(sampleRate, heAacType);
    g.frames = libraryFrameCount(g.originalSamples, heAacType);
    g.padding = g.frames * g.frameSamples - g.delay - g.originalSamples;
    return g;
}

TrackTiming trackTiming(int32_t sampleRate, int32_t heAacType, int64_t frames, int64_t originalSamples) {
    TrackTiming t;
    // Core samples per output sample: 2 when SBR doubles the core's rate.
    const int64_t k = heAacType == 0 ? 1 : 2;
    const int64_t delay = encoderDelay(sampleRate, heAacType);
    const int64_t n = std::max<int64_t>(originalSamples, 0);
    const uint64_t count = static_cast<uint64_t>(std::max<int64_t>(frames, 0));
    // Media time in output samples: a frame lasts what it decodes to.
    t.mediaTimeScale = static_cast<uint32_t>(sampleRate);
    t.sampleDelta = static_cast<uint32_t>(frameSamplesFor(heAacType));
    t.mediaDuration = count * t.sampleDelta;
    t.movieTimeScale = static_cast<uint32_t>(sampleRate);
    // iTunSMPB counts core samples, the priming rounded down so that no input
    // sample is skipped; the input then lasts `presented` output samples.
    const int64_t priming = delay / k;
    const uint64_t presented = static_cast<uint64_t>(delay - k * priming + n);
    t.editList = heAacType == 0;
    if (t.editList) {
        t.mediaTime = priming;
        t.segmentDuration = presented;
        t.trackDuration = presented;
        t.movieDuration = static_cast<uint64_t>(k * priming) + presented;
    } else {
        t.trackDuration = t.mediaDuration;
        t.movieDuration = t.trackDuration;
    }
    t.smpbPriming = priming;
    t.smpbSamples = (static_cast<int64_t>(presented) + k - 1) / k;
    t.smpbPadding = static_cast<int64_t>(count * t.sampleDelta / k) - t.smpbPriming - t.smpbSamples;
    return t;
}

std::string iTunSmpb(int32_t delay, int64_t padding, int64_t originalSamples) {
    char text[160];
    std::snprintf(text, sizeof text, " 00000000 %08" PRIX32 " %08" PRIX32 " %016" PRIX64, static_cast<uint32_t>(delay),
                  static_cast<uint32_t>(padding), static_cast<uint64_t>(originalSamples));
    std::string s = text;
    for (int i = 0; i < 8; ++i) s += " 00000000";
    return s;
}

}  // namespace aacout::cli
