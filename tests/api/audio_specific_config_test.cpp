// The header's AudioSpecificConfig helper: raw frames of every mode, decoded
// by libavcodec and faad2 with only the helper's configuration to go on, come
// out at the input rate with the input's channels and (libavcodec) the
// profile; both SBR signalling forms; the records it refuses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "aacout.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"
#include "support/require.h"

namespace aacout::test {
namespace {

struct AscCase {
    const char* name;
    int heAacType;
    int channels;
    int rate;
    int bitrateIndex;
    int signalling;
    int expectBytes;
    friend std::ostream& operator<<(std::ostream& os, const AscCase& c) { return os << c.name; }
};

class AudioSpecificConfigTest : public ::testing::TestWithParam<AscCase> {};

TEST_P(AudioSpecificConfigTest, DecodersPlayRawFramesWithIt) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const AscCase& c = GetParam();
    AacSettings s = c.heAacType == 0 ? lcSettings(c.channels, c.bitrateIndex, 0)
                                     : heSettings(c.channels, c.bitrateIndex, c.heAacType, 0);
    AacSettings checked = s;
    ASSERT_EQ(aacOutAudioChkSettings(nullptr, &checked, 0, c.rate, AAC_CHECK_SKIP_VIDEO), 0u) << c.name;
    uint8_t asc[AACOUT_ASC_MAX_BYTES];
    const uint32_t n = aacOutAudioSpecificConfig(&s, c.rate, c.signalling, asc);
    ASSERT_EQ(n, static_cast<uint32_t>(c.expectBytes));
    const std::vector<uint8_t> config(asc, asc + n);
    const int frames = c.rate / 2;
    const Encoded e = encodePcm(s, c.rate, sinePcm(c.rate, c.channels, frames, 1000.0, 8000.0));
    ASSERT_TRUE(e.created);
    const DecodedAudio av = decodeRawWithAvcodec(e.stream->frames, config);
    const DecodedAudio fa = decodeRawWithFaad(e.stream->frames, config);
    for (const DecodedAudio* d : {&av, &fa}) {
        ASSERT_TRUE(d->ok) << d->error;
        EXPECT_EQ(d->sampleRate, c.rate);
        const int expectChannels = c.heAacType == 2 ? 2 : c.channels;
        // Both decoders may play mono (HE) as two equal channels: implicit parametric stereo.
        EXPECT_TRUE(d->channels == expectChannels || (expectChannels == 1 && d->channels == 2)) << d->channels;
        EXPECT_GE(static_cast<int>(d->samples.size()) / d->channels, frames);
    }
    EXPECT_EQ(av.profile, c.heAacType == 0 ? kAvProfileLc : c.heAacType == 1 ? kAvProfileHe : kAvProfileHeV2);
    EXPECT_EQ(fa.sbr, c.heAacType != 0);
    EXPECT_EQ(fa.ps, c.heAacType == 2);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AudioSpecificConfigTest,
    ::testing::Values(AscCase{"lc_mono_48k", 0, 1, 48000, 13, AACOUT_ASC_HIERARCHICAL, 2},
                      AscCase{"lc_5_1_44k", 0, 6, 44100, 24, AACOUT_ASC_BACKWARD_COMPATIBLE, 2},
                      AscCase{"he_stereo_hierarchical", 1, 2, 44100, 13, AACOUT_ASC_HIERARCHICAL, 4},
                      AscCase{"he_stereo_compatible", 1, 2, 48000, 13, AACOUT_ASC_BACKWARD_COMPATIBLE, 5},
                      AscCase{"he_mono_32k", 1, 1, 32000, 11, AACOUT_ASC_HIERARCHICAL, 4},
                      AscCase{"hev2_hierarchical", 2, 2, 44100, 11, AACOUT_ASC_HIERARCHICAL, 4},
                      AscCase{"hev2_compatible", 2, 2, 44100, 11, AACOUT_ASC_BACKWARD_COMPATIBLE, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioSpecificConfigHelperTest, BytesAndRefusals) {
    AacSettings s{};
    s.channels = 2;
    uint8_t asc[AACOUT_ASC_MAX_BYTES];
    // AAC-LC stereo at 44.1 kHz: object 2, index 4, configuration 2.
    ASSERT_EQ(aacOutAudioSpecificConfig(&s, 44100, AACOUT_ASC_HIERARCHICAL, asc), 2u);
    EXPECT_EQ(asc[0], 0x12);
    EXPECT_EQ(asc[1], 0x10);
    s.heAacType = 1;
    // HE-AAC stereo at 48 kHz, hierarchical: object 5, core index 6 (24 kHz),
    // configuration 2, extension index 3 (48 kHz), object 2.
    ASSERT_EQ(aacOutAudioSpecificConfig(&s, 48000, AACOUT_ASC_HIERARCHICAL, asc), 4u);
    EXPECT_EQ(std::vector<uint8_t>(asc, asc + 4), (std::vector<uint8_t>{0x2B, 0x11, 0x88, 0x00}));
    EXPECT_EQ(aacOutAudioSpecificConfig(&s, 8000, AACOUT_ASC_HIERARCHICAL, asc), 0u);   // 4 kHz core has no index
    EXPECT_EQ(aacOutAudioSpecificConfig(&s, 44000, AACOUT_ASC_HIERARCHICAL, asc), 0u);  // no index
    s.heAacType = 3;
    EXPECT_EQ(aacOutAudioSpecificConfig(&s, 44100, AACOUT_ASC_HIERARCHICAL, asc), 0u);
    s.heAacType = 0;
    s.channels = 7;
    EXPECT_EQ(aacOutAudioSpecificConfig(&s, 44100, AACOUT_ASC_HIERARCHICAL, asc), 0u);
    EXPECT_EQ(aacOutAudioSpecificConfig(nullptr, 44100, AACOUT_ASC_HIERARCHICAL, asc), 0u);
    EXPECT_EQ(aacOutSamplingFrequencyIndex(7350), 12);
    EXPECT_EQ(aacOutSamplingFrequencyIndex(96000), 0);
}

}  // namespace
}  // namespace aacout::test
