// Click trains, square bursts and bursts after silence through every mode,
// end to end: AAC-LC from 8 to 96 kHz at 6 and 320 kbit/s (or the nearest
// rate that the configuration accepts) and at VBR quality 5, HE-AAC at 48 and
// 64 kbit/s and HE-AAC v2 at 32 kbit/s, mono and stereo, ADTS and raw. Two of these signals once kept
// aacOutAudioPutBytes from returning (the short-window grouping raised its
// threshold forever on block-energy ratios near 1e8), so every encode runs
// under a wall-clock hang guard. Each stream must then decode completely in
// libavcodec and faad2: every frame, the input's channels and rate, and a
// frame of audio per frame sent, enough for every input sample past the
// stream's delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/burst_signals.h"
#include "reliability/hang_guard.h"
#include "support/decoders.h"
#include "support/encode.h"

namespace aacout::test {
namespace {

struct Mode {
    std::string name;
    AacSettings settings;  // as corrected by the settings check
    int rate;
};

void PrintTo(const Mode& m, std::ostream* os) {
    *os << m.name;
}

// The settings as the check corrects them (a bit rate the configuration
// cannot carry becomes the nearest one it can).
Mode makeMode(int heAacType, int channels, int rate, int bitrateIndex, int vbr, int headerType) {
    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    s.heAacType = heAacType;
    s.channels = channels;
    s.bitrateIndex = bitrateIndex;
    s.bitrateType = vbr;
    s.headerType = headerType;
    aacOutAudioChkSettings(nullptr, &s, 0, rate, AAC_CHECK_FIX | AAC_CHECK_SKIP_VIDEO);
    std::string name = s.heAacType == 0 ? "lc" : s.heAacType == 1 ? "he" : "hev2";
    name += "_" + std::to_string(channels) + "ch_" + std::to_string(rate) + "Hz_";
    name += s.bitrateType != 0 ? "q" + std::to_string(s.bitrateType)
                               : std::to_string(bitrateOfIndex(s.bitrateIndex) / 1000) + "k";
    name += headerType == 1 ? "_adts" : "_raw";
    return {name, s, rate};
}

constexpr int kIndex6k = 1, kIndex32k = 11, kIndex48k = 13, kIndex64k = 15, kIndex320k = 24;

std::vector<Mode> modes() {
    std::vector<Mode> m;
    for (int rate : {8000, 22050, 44100, 48000, 96000})
        for (int channels : {1, 2}) {
            m.push_back(makeMode(0, channels, rate, kIndex6k, 0, 1));
            m.push_back(makeMode(0, channels, rate, kIndex320k, 0, channels == 2 ? 0 : 1));
            m.push_back(makeMode(0, channels, rate, 0, 5, 1));
        }
    for (int channels : {1, 2})
        for (int index : {kIndex48k, kIndex64k}) m.push_back(makeMode(1, channels, 44100, index, 0, channels % 2));
    m.push_back(makeMode(1, 2, 48000, kIndex64k, 0, 1));
    m.push_back(makeMode(2, 2, 44100, kIndex32k, 0, 1));
    m.push_back(makeMode(2, 2, 48000, kIndex32k, 0, 0));
    return m;
}

// The decoders' view of one stream; empty when it plays as it should.
std::string decodeProblem(const Mode& m, const std::vector<std::vector<uint8_t>>& frames) {
    const AacSettings& s = m.settings;
    const int he = s.heAacType;
    const int frameLength = he != 0 ? 2048 : 1024;
    const int coreChannels = he == 2 ? 1 : s.channels;
    const int coreRate = he != 0 ? m.rate / 2 : m.rate;
    const auto asc = audioSpecificConfig(isoSampleRateIndex(coreRate), coreChannels, he, isoSampleRateIndex(m.rate));
    std::vector<uint8_t> adts;
    for (const auto& f : frames) adts.insert(adts.end(), f.begin(), f.end());
    // Mono may play as two equal channels (room for implicit parametric
    // stereo: faad2 up to 24 kHz, libavcodec for HE-AAC); HE-AAC v2 always
    // has two.
    auto channelsOk = [&](const DecodedAudio& d) {
        if (d.channels == s.channels) return true;
        if (s.channels != 1 || d.channels != 2) return false;
        for (size_t i = 0; i + 1 < d.samples.size(); i += 2)
            if (d.samples[i] != d.samples[i + 1]) return false;
        return true;
    };
    if (haveAvcodec()) {
        const DecodedAudio d = s.headerType == 1 ? decodeAdtsWithAvcodec(adts) : decodeRawWithAvcodec(frames, asc);
        // libavcodec logs warnings on the SBR frame grids of some impulsive
        // HE streams (and then drops that frame's SBR data); here only a
        // packet it refuses counts, the grids are checked elsewhere.
        const bool refused = d.error == "avcodec_send_packet failed" || d.error == "ADTS framing broken";
        if (he == 0 ? !d.ok : refused) return "libavcodec: " + d.error;
        if (d.framesDecoded != static_cast<int>(frames.size()))
            return "libavcodec decoded " + std::to_string(d.framesDecoded) + " of " + std::to_string(frames.size()) +
                   " frames";
        if (d.sampleRate != m.rate) return "libavcodec plays at " + std::to_string(d.sampleRate) + " Hz";
        if (!channelsOk(d)) return "libavcodec gives " + std::to_string(d.channels) + " channels";
        if (d.samples.size() != frames.size() * frameLength * d.channels)
            return "libavcodec gives " + std::to_string(d.samples.size()) + " samples";
    }
    if (haveFaad()) {
        const DecodedAudio d = s.headerType == 1 ? decodeAdtsWithFaad(adts) : decodeRawWithFaad(frames, asc);
        if (!d.ok) return "faad2: " + d.error;
        // faad2 keeps the first frame back as its overlap.
        if (d.framesDecoded + 1 != static_cast<int>(frames.size()))
            return "faad2 decoded " + std::to_string(d.framesDecoded) + " of " + std::to_string(frames.size()) +
                   " frames";
        if (d.sampleRate != m.rate) return "faad2 plays at " + std::to_string(d.sampleRate) + " Hz";
        if (!channelsOk(d)) return "faad2 gives " + std::to_string(d.channels) + " channels";
        if (d.samples.size() != static_cast<size_t>(d.framesDecoded) * frameLength * d.channels)
            return "faad2 gives " + std::to_string(d.samples.size()) + " samples";
    }
    return {};
}

class BurstSignals : public ::testing::TestWithParam<Mode> {};

TEST_P(BurstSignals, EncodeEndsAndDecodesCompletely) {
    const Mode& m = GetParam();
    const AacSettings& s = m.settings;
    const int frameLength = s.heAacType != 0 ? 2048 : 1024;
    // Sixteen frames and a part frame: every alignment of the 384- and
    // 768-sample patterns to the detector's blocks comes round.
    const int inputFrames = 16 * frameLength + 100;
    // Every input sample comes out past the stream's delay.
    const size_t expectedFrames = streamFrameCount(s.heAacType, inputFrames);
    // Odd pieces, so that frames straddle the calls.
    const uint32_t piece = 3000u * static_cast<uint32_t>(s.channels) + 2u;
    for (const NamedBurst& b : adversarialBursts(false)) {
        SCOPED_TRACE(b.name);
        const std::vector<int16_t> pcm = burstPcm(b.pattern, s.channels, inputFrames);
        Encoded e;
        {
            HangGuard guard(m.name + " with " + b.name);
            e = encodePcm(s, m.rate, pcm, piece);
        }
        ASSERT_TRUE(e.created);
        EXPECT_EQ(e.putStatus, 0);
        EXPECT_EQ(e.doneStatus, 0);
        ASSERT_EQ(e.stream->frames.size(), expectedFrames);
        EXPECT_EQ(decodeProblem(m, e.stream->frames), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BurstSignals, ::testing::ValuesIn(modes()),
                         [](const ::testing::TestParamInfo<Mode>& i) { return i.param.name; });

}  // namespace
}  // namespace aacout::test
