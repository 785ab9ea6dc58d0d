// Sweep of SBR payloads through real decoders: generated music and speech
// (support/music_signals.h) encoded as HE-AAC or HE-AAC v2 ADTS and decoded
// by libavcodec, whose log must stay free of warnings (a misparsed SBR
// payload shows as "Expected to read N SBR bytes actually read M" or an
// unknown SBR extension), and by faad2, which must decode every frame.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/decoders.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/music_signals.h"

namespace aacout::test {

struct SweepConfig {
    int heAacType;  // 1 HE-AAC, 2 HE-AAC v2
    int rate;
    int channels;
};

// Every bit rate the settings check accepts for the configuration, each
// signal of kMusicSignals, `seconds` long; one failure line per stream.
inline void expectCleanPayloads(const SweepConfig& c, double seconds, uint32_t seed = 1) {
    AacSettings base = heSettings(c.channels, 1, c.heAacType, 1);
    const std::vector<int> indices = acceptedBitrateIndices(base, c.rate);
    ASSERT_FALSE(indices.empty());
    for (const MusicSignal& sig : kMusicSignals) {
        const std::vector<int16_t> stereo = musicPcm(sig.kind, c.rate, seconds, seed);
        const std::vector<int16_t> pcm = c.channels == 1 ? leftOf(stereo) : stereo;
        for (int index : indices) {
            const AacSettings s = heSettings(c.channels, index, c.heAacType, 1);
            const std::string what = std::string(sig.name) + " at " + std::to_string(bitrateOfIndex(index)) + " bit/s";
            const Encoded e = encodePcm(s, c.rate, pcm);
            ASSERT_TRUE(e.created) << what;
            const std::vector<uint8_t> adts = e.stream->bytes();
            const DecodedAudio av = decodeAdtsWithAvcodec(adts);
            EXPECT_TRUE(av.ok && av.warnings == 0)
                << what << ": libavcodec " << av.warnings << " warnings, first: " << av.error;
            const DecodedAudio fa = decodeAdtsWithFaad(adts);
            EXPECT_TRUE(fa.ok) << what << ": faad2: " << fa.error;
        }
    }
}

inline std::string sweepName(const SweepConfig& c) {
    return std::string(c.heAacType == 2 ? "hev2_" : "he_") + std::to_string(c.rate) +
           (c.channels == 1 ? "_mono" : "_stereo");
}

}  // namespace aacout::test
