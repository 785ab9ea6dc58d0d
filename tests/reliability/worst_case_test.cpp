// Worst-case signals through every mode: full-scale noise, squares, clipped
// sines, DC, impulses, silence followed by full scale, alternating extremes
// and anti-phase noise, at the lowest and highest accepted bit rates of each
// channel count. Every frame must fit its buffer (no wrap inside the ring),
// its counting pass must equal its writing pass, it must parse with spectral
// values inside the codebooks, and both reference decoders must accept the
// stream. The full matrix over all sample rates runs under the "long" label.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reliability/reliability_support.h"

namespace aacout::test {
namespace {

struct Config {
    int heAacType, channels, rate, bitrateIndex, vbr, headerType;
};

std::string configName(const Config& c) {
    std::string s = c.heAacType == 0 ? "lc" : c.heAacType == 1 ? "he" : "hev2";
    s += "_" + std::to_string(c.channels) + "ch_" + std::to_string(c.rate);
    s += c.vbr ? "_vbr" + std::to_string(c.vbr) : "_idx" + std::to_string(c.bitrateIndex);
    s += c.headerType ? "_adts" : "_raw";
    return s;
}

// The lowest and highest accepted CBR rate of one mode, channel count and rate.
void addExtremes(std::vector<Config>& out, int he, int channels, int rate, int header) {
    const BitrateRange r = acceptedBitrates(channels, he, rate);
    if (r.lowest == 0) return;
    out.push_back({he, channels, rate, r.lowest, 0, header});
    if (r.highest != r.lowest) out.push_back({he, channels, rate, r.highest, 0, header});
}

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

std::vector<Config> longMatrix() {
    std::vector<Config> m;
    if (std::getenv("AACOUT_LONG_TESTS") == nullptr) return m;
    for (int rate : kAcceptedRates)
        for (int ch = 1; ch <= 6; ++ch) {
            for (int he = 0; he <= 2; ++he) addExtremes(m, he, ch, rate, (rate / 1000 + ch) % 2);
            m.push_back({0, ch, rate, 0, 1, 1});
            m.push_back({0, ch, rate, 0, 9, 0});
        }
    return m;
}

// Encodes one signal and returns the first problem found, empty if none.
std::string encodeAndCheck(const Config& c, Signal signal, int framesOfInput) {
    const AacSettings s = settingsFor(c.channels, c.heAacType, c.bitrateIndex, c.vbr, c.headerType);
    CheckingStream out;
    AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, c.rate);
    if (enc == nullptr) return "creation failed";
    out.encoder = enc;
    aacOutAudioInit(enc, out.stream());
    const int frameLength = c.heAacType ? 2048 : 1024;
    const auto pcm = adversarialPcm(signal, c.channels, framesOfInput * frameLength + 123, c.rate,
                                    static_cast<uint32_t>(c.rate + c.channels));
    const auto bytes = pcmBytes(pcm);
    // Pieces of an odd size, so that frames straddle the calls.
    const size_t piece = 3000 * static_cast<size_t>(c.channels) + 2;
    int32_t status = 0;
    for (size_t pos = 0; pos < bytes.size() && status == 0; pos += piece)
        status = aacOutAudioPutBytes(enc, bytes.data() + pos,
                                     static_cast<uint32_t>(std::min(piece, bytes.size() - pos)));
    if (status == 0) status = aacOutAudioDone(enc, 0);
    const int coreChannels = enc->coreChannels;
    aacOutAudioFree(enc);
    if (status != 0) return "stream status " + std::to_string(status);
    if (!out.violations.empty()) return out.violations.front();
    if (out.frames.size() != static_cast<size_t>(framesOfInput + 2))
        return std::to_string(out.frames.size()) + " frames";
    if (out.largestFrame > 768u * static_cast<uint32_t>(coreChannels)) return "frame beyond 768 bytes per channel";
    std::string p = checkFrames(out.frames, c.headerType, c.heAacType ? c.rate / 2 : c.rate, coreChannels);
    if (!p.empty()) return p;
    return decodeProblems(out.frames, c.headerType, c.rate, c.channels, c.heAacType, coreChannels);
}

class WorstCase : public ::testing::TestWithParam<Config> {};

void runAllSignals(const Config& c, int framesOfInput) {
    for (Signal sig : kAllSignals) {
        const std::string problem = encodeAndCheck(c, sig, framesOfInput);
        EXPECT_EQ(problem, "") << configName(c) << " with " << signalName(sig);
    }
}

TEST_P(WorstCase, EveryFrameFitsParsesAndDecodes) { runAllSignals(GetParam(), 10); }

INSTANTIATE_TEST_SUITE_P(Default, WorstCase, ::testing::ValuesIn(defaultMatrix()),
                         [](const ::testing::TestParamInfo<Config>& i) { return configName(i.param); });

class LongWorstCase : public ::testing::TestWithParam<Config> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LongWorstCase);

TEST_P(LongWorstCase, EveryFrameFitsParsesAndDecodes) { runAllSignals(GetParam(), 40); }

INSTANTIATE_TEST_SUITE_P(Long, LongWorstCase, ::testing::ValuesIn(longMatrix()),
                         [](const ::testing::TestParamInfo<Config>& i) { return configName(i.param); });

}  // namespace
}  // namespace aacout::test
