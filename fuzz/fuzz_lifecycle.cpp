// Fuzz target: the whole stream lifecycle. The bytes choose the settings
// (corrected under AAC_CHECK_FIX, HE-AAC and HE-AAC v2 included), the PCM
// (full-scale noise, square, DC, impulses, alternating extremes, clipped sine,
// silence then full scale, anti-phase noise, the fuzzer's own bytes, silence
// passed as NULL data, or structured bursts: periodic bursts, click trains,
// square bursts and noise with silence gaps, each with fuzzed spacing, length,
// level and channel offset), the piece
// sizes handed to aacOutAudioPutBytes, the host allocator refusing one
// allocation of creation, and the bufstream refusing a request, shortening a
// confirm or failing an auxinfo at a chosen call.
//
// Properties checked:
//  - creation fails only with a refused allocation (with its message, nothing
//    left allocated) or settings the check refuses;
//  - every frame fits its buffer, nothing is written past it, the counting
//    pass matches the bytes written, and the frame parses (syntax, zero
//    alignment bits, spectral values within the escape codebook, one channel
//    stream per core channel);
//  - without injected output failures every call returns 0, the frame count
//    follows the input length and the time stamps are exact;
//  - an output failure returns 2, and later calls neither crash nor emit a
//    malformed frame; every block is released by aacOutAudioFree;
//  - every exported call returns within the per-call limit of CallWatchdog
//    (fuzz_support.h): a call that takes longer is reported as a finding.
// Input is limited to four frames, so every run stays short.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aacout.h"
#include "api/encoder.h"
#include "api/output.h"
#include "fuzz/fuzz_support.h"
#include "reliability/burst_signals.h"
#include "reliability/reliability_support.h"
#include "support/test_host.h"

namespace {

using aacout::fuzz::ByteReader;
using namespace aacout::test;

// The eight adversarial signals, the fuzzer's own bytes, digital silence
// handed over as NULL data, and four generators of structured bursts with
// fuzzed parameters (the signals that drive the transient detector to
// block-energy ratios of 1e8): periodic bursts of noise, alternation or
// square; click trains of fuzzed spacing and level; square bursts; and noise
// with silence gaps.
constexpr int kSignals = 14;
constexpr int kRawBytes = 8;
constexpr int kNullSilence = 9;
constexpr int kPeriodicBursts = 10;
constexpr int kClickTrain = 11;
constexpr int kSquareBursts = 12;
constexpr int kSilenceGaps = 13;
static_assert(kSilenceGaps == kSignals - 1, "the burst generators are the last signals");

// A level of 1 .. 32767, most often full scale.
int fuzzedLevel(ByteReader& in) {
    const uint16_t v = in.u16();
    return (v & 0x8000) ? 32767 : 1 + (v % 32767);
}

BurstPattern burstPattern(ByteReader& in, int choice) {
    BurstPattern p;
    switch (choice) {
        case kPeriodicBursts: {
            static constexpr BurstShape kShapes[] = {BurstShape::Noise, BurstShape::Alternating, BurstShape::Square,
                                                     BurstShape::Impulse};
            p.shape = kShapes[in.below(4)];
            p.period = 2 + static_cast<int>(in.below(8192));
            p.length = 1 + static_cast<int>(in.below(static_cast<uint32_t>(p.period)));
            p.squareHalf = 1 + static_cast<int>(in.below(64));
            break;
        }
        case kClickTrain:
            p.shape = BurstShape::Impulse;
            p.period = 1 + static_cast<int>(in.below(8192));
            p.length = 1;
            break;
        case kSquareBursts:
            p.shape = BurstShape::Square;
            p.squareHalf = 1 + static_cast<int>(in.below(32));
            p.period = 2 + static_cast<int>(in.below(8192));
            p.length = 1 + static_cast<int>(in.below(static_cast<uint32_t>(p.period)));
            break;
        default: {  // kSilenceGaps: noise, silent for `gap` samples of every period
            p.shape = BurstShape::Noise;
            const int gap = 1 + static_cast<int>(in.below(4096));
            p.period = gap + 1 + static_cast<int>(in.below(16384));
            p.length = p.period - gap;
            break;
        }
    }
    p.onset = static_cast<int>(in.below(4096));
    p.level = fuzzedLevel(in);
    p.channelShift = in.flag() ? static_cast<int>(in.below(1024)) : 0;
    return p;
}

std::vector<uint8_t> makePcm(ByteReader& in, int choice, int channels, int sampleFrames, int rate) {
    if (choice < kRawBytes) {
        const uint32_t seed = in.u32();
        return pcmBytes(adversarialPcm(kAllSignals[choice], channels, sampleFrames, rate, seed));
    }
    if (choice >= kPeriodicBursts) {
        const BurstPattern p = burstPattern(in, choice);
        return burstBytes(p, channels, sampleFrames, in.u32());
    }
    // The remaining input bytes, repeated to the length needed.
    std::vector<uint8_t> b(static_cast<size_t>(sampleFrames) * channels * 2);
    const uint8_t* src = in.rest();
    const size_t n = in.restSize();
    for (size_t i = 0; i < b.size(); ++i) b[i] = n ? src[i % n] : 0;
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    TestHost host;

    // Settings, corrected into a valid record where the check can.
    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    s.heAacType = static_cast<int32_t>(in.below(3));
    s.channels = 1 + static_cast<int32_t>(in.below(6));
    const int32_t rate = kAcceptedRates[in.below(12)];
    s.bitrateIndex = static_cast<int32_t>(in.below(33));
    const uint8_t vbr = in.u8();
    s.bitrateType = vbr < 160 ? 0 : vbr % 10;
    s.headerType = in.flag() ? 1 : 0;
    s.mpegVersion = in.flag() ? 7 : 6;
    static constexpr int32_t kCutOffs[] = {0, 0, 0, 1, 1000, 3000, 8000, 16000, 24000, 48000};
    s.cutOffFrequency = kCutOffs[in.below(10)];
    if (FUZZ_TIMED("aacOutAudioChkSettings", 0, aacOutAudioChkSettings(host.lookup(), &s, 0, rate, AAC_CHECK_FIX)) != 0)
        return 0;

    const int signal = static_cast<int>(in.below(kSignals));
    const int inputFrames = static_cast<int>(in.below(5));  // 0 .. 4 frames
    const int extraSamples = static_cast<int>(in.below(2048));
    const bool discard = in.flag();
    const uint8_t faults = in.u8();
    const int failAllocation = (faults & 0x01) ? static_cast<int>(in.below(8)) : -1;
    const int failRequest = (faults & 0x02) ? static_cast<int>(in.below(8)) : -1;
    const int failConfirm = (faults & 0x04) ? static_cast<int>(in.below(8)) : -1;
    const int failAux = (faults & 0x08) ? static_cast<int>(in.below(8)) : -1;
    uint32_t pieceSizes[4];
    for (uint32_t& p : pieceSizes) p = 1 + in.below(20000);

    host.failAllocationAt(failAllocation);
    AacEncoder* enc = FUZZ_TIMED("aacOutAudioNew", 0, aacOutAudioNew(host.lookup(), &s, 0, 0, rate));
    if (enc == nullptr) {
        FUZZ_CHECK(failAllocation >= 0 && host.failedAllocations() == 1);
        FUZZ_CHECK(!host.errors().empty() && host.errors().back() == "Cannot allocate memory for encoder instance");
        FUZZ_CHECK(host.liveBlocks() == 0);
        return 0;
    }
    const int liveAfterCreation = host.liveBlocks();
    const int frameLength = enc->frameLength;
    const int coreRate = enc->coreRate;
    const int coreChannels = enc->coreChannels;

    CheckingStream out;
    out.encoder = enc;
    out.failRequestAt = failRequest;
    out.failConfirmAt = failConfirm;
    out.failFrameAuxinfoAt = failAux;
    FUZZ_CHECK(FUZZ_TIMED("aacOutAudioInit", 0, aacOutAudioInit(enc, out.stream())) == 0);

    const int sampleFrames = inputFrames * frameLength + extraSamples;
    const std::vector<uint8_t> pcm = makePcm(in, signal, s.channels, sampleFrames, rate);

    bool failed = false;
    size_t pos = 0;
    for (int call = 0; pos < pcm.size(); ++call) {
        const size_t n = std::min<size_t>(pieceSizes[call % 4], pcm.size() - pos);
        const uint8_t* piece = signal == kNullSilence ? nullptr : pcm.data() + pos;
        const int32_t status =
            FUZZ_TIMED("aacOutAudioPutBytes", n, aacOutAudioPutBytes(enc, piece, static_cast<uint32_t>(n)));
        FUZZ_CHECK(status == 0 || status == 2);
        failed = failed || status != 0;
        pos += n;
    }
    const int32_t done = FUZZ_TIMED("aacOutAudioDone", discard, aacOutAudioDone(enc, discard ? 1 : 0));
    FUZZ_CHECK(done == 0 || done == 2);
    failed = failed || done != 0;
    FUZZ_CHECK(host.liveBlocks() == liveAfterCreation);  // nothing allocated per frame
    FUZZ_TIMED("aacOutAudioFree", 0, aacOutAudioFree(enc));
    FUZZ_CHECK(host.liveBlocks() == 0);

    FUZZ_CHECK_MSG(out.violations.empty(), out.violations.empty() ? "" : out.violations.front());
    const std::string problem = checkFrames(out.frames, s.headerType, coreRate, coreChannels);
    FUZZ_CHECK_MSG(problem.empty(), problem);

    const bool injected = failRequest >= 0 || failConfirm >= 0 || failAux >= 0;
    FUZZ_CHECK(out.streamInfoCalls <= 1);
    if (std::getenv("AACOUT_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "  he %d, %d ch, %d Hz, index %d, vbr %d, signal %d: %zu frames%s\n", s.heAacType,
                     s.channels, rate, s.bitrateIndex, s.bitrateType, signal, out.frames.size(),
                     failed ? ", output failure" : "");
    if (!injected) {
        FUZZ_CHECK(!failed);
        // The stream carries every input sample (the pending part frame unless
        // discarded) past the delay: ceil((samples + delay) / frame length).
        const int whole = sampleFrames / frameLength;
        const int64_t carried = discard ? int64_t{whole} * frameLength : int64_t{sampleFrames};
        const size_t expected = streamFrameCount(s.heAacType, carried);
        FUZZ_CHECK(out.frames.size() == expected);
        FUZZ_CHECK(out.stamps.size() == out.frames.size());
        for (size_t k = 0; k < out.stamps.size(); ++k)
            FUZZ_CHECK(out.stamps[k] == aacout::frameTimestamp(static_cast<int64_t>(k), coreRate));
        // Every stream has a frame with output, and the stream record comes
        // once before its first frame record, also when Done emits it.
        FUZZ_CHECK(out.streamInfoCalls == 1);
    }
    return 0;
}
