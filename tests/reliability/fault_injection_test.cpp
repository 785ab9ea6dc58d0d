// Faults injected at the library's interface: the host allocator refusing
// each allocation of creation in turn (LC, HE-AAC and HE-AAC v2 at several
// channel counts), and the host bufstream refusing a buffer, confirming fewer
// bytes than written or failing the frame record at every frame position of a
// stream, including the frames aacOutAudioDone writes. Each fault must give
// its result (NULL or status 2) and its one message, leave nothing allocated,
// emit no malformed frame, and leave the instance able to carry on: the rest
// of the stream still encodes, parses and decodes, with gapless time stamps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/output.h"
#include "reliability/reliability_support.h"
#include "support/test_host.h"

namespace aacout::test {
namespace {

struct Mode {
    const char* name;
    int heAacType, channels, rate, bitrateIndex;
};

constexpr Mode kModes[] = {
    {"lc_mono", 0, 1, 44100, 15}, {"lc_stereo", 0, 2, 44100, 19}, {"lc_5.1", 0, 6, 48000, 24},
    {"he_mono", 1, 1, 44100, 8},  {"he_stereo", 1, 2, 44100, 11}, {"he_5.1", 1, 6, 48000, 20},
    {"hev2", 2, 2, 44100, 8},
};

AacSettings settingsOf(const Mode& m, int headerType = 1) {
    return settingsFor(m.channels, m.heAacType, m.bitrateIndex, 0, headerType);
}

TEST(AllocationFaults, EveryAllocationOfCreationCanFail) {
    for (const Mode& m : kModes) {
        for (bool andAfter : {false, true}) {
            const AacSettings s = settingsOf(m);
            int needed = -1;
            for (int n = 0; n < 64 && needed < 0; ++n) {
                TestHost host;
                host.failAllocationAt(n, andAfter);
                AacEncoder* enc = aacOutAudioNew(host.lookup(), &s, 0, 0, m.rate);
                if (enc != nullptr) {
                    // Past the last allocation: creation needs exactly n blocks.
                    EXPECT_EQ(host.failedAllocations(), 0) << m.name;
                    needed = n;
                    aacOutAudioFree(enc);
                    EXPECT_EQ(host.liveBlocks(), 0) << m.name;
                    break;
                }
                EXPECT_EQ(host.failedAllocations(), 1) << m.name << ": creation goes on after a refusal";
                EXPECT_EQ(host.errors(), std::vector<std::string>{"Cannot allocate memory for encoder instance"})
                    << m.name << " allocation " << n;
                EXPECT_EQ(host.liveBlocks(), 0) << m.name << ": leak when allocation " << n << " fails";
                for (int f : host.freeOrder()) EXPECT_GE(f, 0) << m.name << ": a foreign or double free";
            }
            ASSERT_GT(needed, 0) << m.name;
            // The instance itself, plus for HE-AAC the down-sampler's
            // coefficients and one delay line per core channel.
            const int core = m.heAacType == 2 ? 1 : m.channels;
            EXPECT_EQ(needed, m.heAacType == 0 ? 1 : 2 + core) << m.name;
        }
    }
}

TEST(AllocationFaults, NoMessageFunctionsStillFailsCleanly) {
    HostOffers offers;
    offers.errPrintf = offers.wrnPrintf = offers.infPrintf = false;
    for (const Mode& m : {kModes[1], kModes[4], kModes[6]}) {
        TestHost host(offers);
        host.failAllocationAt(m.heAacType == 0 ? 0 : 1);
        const AacSettings s = settingsOf(m);
        EXPECT_EQ(aacOutAudioNew(host.lookup(), &s, 0, 0, m.rate), nullptr) << m.name;
        EXPECT_EQ(host.liveBlocks(), 0) << m.name;
        EXPECT_TRUE(host.messages().empty());
    }
}

TEST(AllocationFaults, NoAllocationAfterCreation) {
    for (const Mode& m : kModes) {
        TestHost host;
        const AacSettings s = settingsOf(m);
        AacEncoder* enc = aacOutAudioNew(host.lookup(), &s, 0, 0, m.rate);
        ASSERT_NE(enc, nullptr) << m.name;
        const int calls = host.mallocCalls();
        host.failAllocationAt(calls, true);  // any later allocation would fail
        CheckingStream out;
        aacOutAudioInit(enc, out.stream());
        const auto pcm = pcmBytes(adversarialPcm(Signal::WhiteNoise, m.channels, 3 * 2048 + 5, m.rate, 1));
        EXPECT_EQ(aacOutAudioPutBytes(enc, pcm.data(), static_cast<uint32_t>(pcm.size())), 0) << m.name;
        EXPECT_EQ(aacOutAudioDone(enc, 0), 0) << m.name;
        EXPECT_EQ(host.mallocCalls(), calls) << m.name;
        aacOutAudioFree(enc);
        EXPECT_EQ(host.liveBlocks(), 0) << m.name;
    }
}

enum class Fault { Request, ShortConfirm, FrameRecord };

const char* faultName(Fault f) {
    switch (f) {
        case Fault::Request:
            return "request returns NULL";
        case Fault::ShortConfirm:
            return "confirm returns a short count";
        case Fault::FrameRecord:
            return "auxinfo fails";
    }
    return "?";
}

struct Outcome {
    std::vector<int32_t> statuses;  // every PutBytes call, then Done
    std::vector<std::string> errors;
    int failedCall = -1;  // index into statuses of the first status 2
    std::string problem;  // first violation, parse or decode problem
    size_t frames = 0;
};

constexpr int kInputFrames = 6;

// Encodes kInputFrames frames and a part frame, one PutBytes call per frame,
// with the fault at call `position` of its kind.
Outcome encodeWithFault(const Mode& m, int headerType, Fault fault, int position) {
    Outcome o;
    TestHost host;
    const AacSettings s = settingsOf(m, headerType);
    AacEncoder* enc = aacOutAudioNew(host.lookup(), &s, 0, 0, m.rate);
    if (enc == nullptr) {
        o.problem = "creation failed";
        return o;
    }
    const int live = host.liveBlocks();
    CheckingStream out;
    out.encoder = enc;
    if (fault == Fault::Request) out.failRequestAt = position;
    if (fault == Fault::ShortConfirm) out.failConfirmAt = position;
    if (fault == Fault::FrameRecord) out.failFrameAuxinfoAt = position;
    aacOutAudioInit(enc, out.stream());
    const int frameLength = enc->frameLength;
    const int coreChannels = enc->coreChannels;
    const auto pcm =
        pcmBytes(adversarialPcm(Signal::ClippedSine, m.channels, kInputFrames * frameLength + 300, m.rate, 7));
    const size_t piece = static_cast<size_t>(frameLength) * 2 * m.channels;
    for (size_t pos = 0; pos < pcm.size(); pos += piece)
        o.statuses.push_back(
            aacOutAudioPutBytes(enc, pcm.data() + pos, static_cast<uint32_t>(std::min(piece, pcm.size() - pos))));
    o.statuses.push_back(aacOutAudioDone(enc, 0));
    if (host.liveBlocks() != live) o.problem = "allocation during the stream";
    aacOutAudioFree(enc);
    if (host.liveBlocks() != 0 && o.problem.empty()) o.problem = "blocks left after aacOutAudioFree";
    o.errors = host.errors();
    for (size_t i = 0; i < o.statuses.size(); ++i)
        if (o.statuses[i] != 0 && o.failedCall < 0) o.failedCall = static_cast<int>(i);
    o.frames = out.frames.size();
    if (o.problem.empty() && !out.violations.empty()) o.problem = out.violations.front();
    if (o.problem.empty())
        o.problem = checkFrames(out.frames, headerType, m.heAacType ? m.rate / 2 : m.rate, coreChannels);
    // Frame records stay gapless: the k-th record carries frame k's time.
    const int coreRate = m.heAacType ? m.rate / 2 : m.rate;
    for (size_t k = 0; k < out.stamps.size() && o.problem.empty(); ++k)
        if (out.stamps[k] != frameTimestamp(static_cast<int64_t>(k), coreRate))
            o.problem = "time stamp of record " + std::to_string(k);
    if (o.problem.empty())
        o.problem = decodeProblems(out.frames, headerType, m.rate, m.channels, m.heAacType, coreChannels);
    return o;
}

TEST(StreamFaults, EveryFramePositionFailsCleanlyAndTheStreamGoesOn) {
    // Frames: the look-ahead call (no bytes), kInputFrames - 1 in PutBytes,
    // then the part frame and the closing frames in Done (two, or three for
    // HE-AAC v2, whose delay is longer).
    for (const Mode& m : {kModes[1], kModes[4], kModes[6], kModes[2]}) {
        const int frameLength = m.heAacType ? 2048 : 1024;
        const int framesWithoutFault =
            static_cast<int>(streamFrameCount(m.heAacType, int64_t{kInputFrames} * frameLength + 300));
        const int calls = framesWithoutFault + 1;
        for (int headerType : {1, 0}) {
            for (Fault fault : {Fault::Request, Fault::ShortConfirm, Fault::FrameRecord}) {
                // Frame records start with the first frame that has bytes.
                const int positions = fault == Fault::FrameRecord ? framesWithoutFault : calls;
                for (int p = 0; p <= positions; ++p) {
                    const Outcome o = encodeWithFault(m, headerType, fault, p);
                    const std::string at = std::string(m.name) + (headerType ? " adts, " : " raw, ") +
                                           faultName(fault) + " at " + std::to_string(p);
                    EXPECT_EQ(o.problem, "") << at;
                    if (p == positions) {  // past the last call: no fault
                        EXPECT_EQ(o.failedCall, -1) << at;
                        EXPECT_TRUE(o.errors.empty()) << at;
                        EXPECT_EQ(o.frames, static_cast<size_t>(framesWithoutFault)) << at;
                        continue;
                    }
                    // Exactly one call reports the fault, with status 2 and one message.
                    int failures = 0;
                    for (int32_t st : o.statuses) {
                        EXPECT_TRUE(st == 0 || st == 2) << at;
                        failures += st != 0;
                    }
                    EXPECT_EQ(failures, 1) << at;
                    // The call that writes the faulty frame: PutBytes call r writes
                    // frame r; aacOutAudioDone (the call after the part frame's)
                    // writes the part frame and the closing frames.
                    const int request = fault == Fault::FrameRecord ? p + 1 : p;
                    const bool inDone = request >= kInputFrames;
                    EXPECT_EQ(o.failedCall, inDone ? kInputFrames + 1 : request) << at;
                    ASSERT_EQ(o.errors.size(), 1u) << at;
                    const char* message = fault == Fault::Request        ? "Could not allocate"
                                          : fault == Fault::ShortConfirm ? "Could not confirm"
                                                                         : "Could not bufstream->auxinfo().";
                    EXPECT_EQ(o.errors[0].rfind(message, 0), 0u) << at << ": " << o.errors[0];
                    // A refused buffer or a short confirm loses that frame (the
                    // look-ahead call has none to lose); a failed record does not.
                    // aacOutAudioDone stops at its first failure.
                    size_t expected = framesWithoutFault;
                    if (inDone)
                        expected = fault == Fault::FrameRecord ? request : request - 1;
                    else if (fault != Fault::FrameRecord && p > 0)
                        expected -= 1;
                    EXPECT_EQ(o.frames, expected) << at;
                }
            }
        }
    }
}

TEST(StreamFaults, NullInstanceAndStreamAreRefused) {
    uint8_t pcm[16] = {};
    EXPECT_EQ(aacOutAudioPutBytes(nullptr, pcm, sizeof pcm), 2);
    EXPECT_EQ(aacOutAudioDone(nullptr, 0), 2);
    CheckingStream out;
    EXPECT_EQ(aacOutAudioInit(nullptr, out.stream()), 2);
    const AacSettings s = settingsOf(kModes[1]);
    AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, 44100);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(aacOutAudioInit(enc, nullptr), 2);
    EXPECT_EQ(aacOutAudioPutBytes(enc, pcm, sizeof pcm), 2);
    EXPECT_EQ(aacOutAudioInit(enc, out.stream()), 0);
    EXPECT_EQ(aacOutAudioPutBytes(enc, pcm, sizeof pcm), 0);
    EXPECT_EQ(aacOutAudioDone(enc, 0), 0);
    aacOutAudioFree(enc);
}

}  // namespace
}  // namespace aacout::test
