// Worst-case signals through every mode: full-scale noise, squares, clipped
// sines, DC, impulses, silence followed by full scale, alternating extremes
// and anti-phase noise, at the lowest and highest accepted bit rates of each
// channel count. Every frame must fit its buffer (no wrap inside the ring),
// its counting pass must equal its writing pass, it must parse with spectral
// values inside the codebooks, and both reference decoders must accept the
// stream. The full matrix over all sample rates is tests/long/worst_case_matrix_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/reliability_support.h"

namespace aacout::test {
namespace {

std::vector<Config> defaultMatrix() {
    std::vector<Config> m;
    for (int ch = 1; ch <= 6; ++ch) {
        addExtremes(m, 0, ch, 48000, ch % 2);
        addExtremes(m, 1, ch, 44100, (ch + 1) % 2);
    }
    addExtremes(m, 2, 2, 44100, 1);
    addExtremes(m, 2, 2, 16000, 0);
    addExtremes(m, 0, 1, 8000, 1);
    addExtremes(m, 0, 6, 96000, 1);
    m.push_back({0, 2, 44100, 0, 9, 1});
    m.push_back({0, 6, 8000, 0, 1, 0});
    return m;
}

// Every adversarial signal through one configuration.
void runAllSignals(const Config& c, int framesOfInput) {
    for (Signal sig : kAllSignals) {
        const std::string problem = encodeAndCheck(c, sig, framesOfInput);
        EXPECT_EQ(problem, "") << configName(c) << " with " << signalName(sig);
    }
}

class WorstCase : public ::testing::TestWithParam<Config> {};

TEST_P(WorstCase, EveryFrameFitsParsesAndDecodes) {
    runAllSignals(GetParam(), 10);
}

INSTANTIATE_TEST_SUITE_P(Default, WorstCase, ::testing::ValuesIn(defaultMatrix()),
                         [](const ::testing::TestParamInfo<Config>& i) { return configName(i.param); });

// The safety net behind the bit distribution: with the output buffer shrunk
// below what the rate loop spends on full-scale noise, every frame that would
// not fit goes out with its spectra silenced (codebook 0 throughout) instead
// of wrapping over its own start; the stream still parses and decodes.
TEST(WorstCaseSafetyNet, OversizedFramesAreSilencedNotWrapped) {
    struct Case {
        int heAacType, channels, rate, bufferBytes;
    };
    for (const Case c :
         {Case{0, 2, 44100, 160}, Case{1, 2, 44100, 160}, Case{2, 2, 44100, 96}, Case{0, 6, 48000, 320}}) {
        const int index = acceptedBitrates(c.channels, c.heAacType, c.rate).highest;
        const std::string name = configName({c.heAacType, c.channels, c.rate, index, 0, 1});
        const AacSettings s = settingsFor(c.channels, c.heAacType, index, 0, 1);
        AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, c.rate);
        ASSERT_NE(enc, nullptr) << name;
        enc->outputBufferSize = c.bufferBytes;
        enc->bitBuffer.size = c.bufferBytes;
        const int coreChannels = enc->coreChannels;
        const int64_t samples = 6 * int64_t{enc->frameLength};
        CheckingStream out;
        out.encoder = enc;
        aacOutAudioInit(enc, out.stream());
        const auto pcm = pcmBytes(adversarialPcm(Signal::WhiteNoise, c.channels, 6 * enc->frameLength, c.rate, 5));
        EXPECT_EQ(aacOutAudioPutBytes(enc, pcm.data(), static_cast<uint32_t>(pcm.size())), 0) << name;
        EXPECT_EQ(aacOutAudioDone(enc, 0), 0) << name;
        aacOutAudioFree(enc);
        EXPECT_EQ(out.violations, std::vector<std::string>{}) << name;
        ASSERT_EQ(out.frames.size(), streamFrameCount(c.heAacType, samples)) << name;
        EXPECT_EQ(checkFrames(out.frames, 1, c.heAacType ? c.rate / 2 : c.rate, coreChannels), "") << name;
        // Noise frames do not fit: they carry no spectral values at all.
        int silenced = 0;
        for (const auto& f : out.frames) {
            const ParsedFrame p = parseAdtsFrame(f);
            bool allZero = true;
            for (const ParsedElement& e : p.elements)
                for (const ParsedChannelStream& ch : e.channels)
                    for (int v : ch.spectrum) allZero = allZero && v == 0;
            silenced += allZero;
        }
        EXPECT_GE(silenced, 4) << name;
        EXPECT_EQ(decodeProblems(out.frames, 1, c.rate, c.channels, c.heAacType, coreChannels), "") << name;
    }
}

}  // namespace
}  // namespace aacout::test
