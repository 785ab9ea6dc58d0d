// Every channel survives the lowest AAC-LC rate that the settings check
// accepts: 3 to 6 channels at every sample rate, input channel c carrying its
// own tone (220 Hz x (c + 1), up to 1320 Hz) over quiet noise of its own,
// decoded by libavcodec and faad2, each tone within 3 dB of its level. (At
// rates whose automatic bandwidth is 1000 to 1250 Hz the tones of the
// surround channels were lost.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/cbr_signals.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/require.h"
#include "support/signals.h"

namespace aacout::test {
namespace {

TEST(LowestRateChannels, EveryChannelKeepsItsOwnTone) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    for (int channels = 3; channels <= 6; ++channels)
        for (int rate : rates) {
            const std::vector<int> accepted = acceptedBitrateIndices(heSettings(channels, 1, 0, 1), rate);
            ASSERT_FALSE(accepted.empty());
            const int index = accepted.front();
            SCOPED_TRACE(std::to_string(channels) + " ch, " + std::to_string(rate) + " Hz, " +
                         std::to_string(bitrateOfIndex(index)) + " bps");
            const Encoded e = encodePcm(heSettings(channels, index, 0, 1), rate, ownTonesPcm(rate, channels, 3 * rate));
            ASSERT_TRUE(e.created);
            const DecodedAudio a = decodeAdtsWithAvcodec(e.stream->bytes());
            DecodedAudio f = decodeAdtsWithFaad(e.stream->bytes());
            ASSERT_TRUE(a.ok) << a.error;
            ASSERT_TRUE(f.ok) << f.error;
            reorderFaadToInputOrder(f);
            for (int c = 0; c < channels; ++c) {
                if (channels == 6 && c == 3) continue;  // the LFE codes 160 Hz at most
                for (const DecodedAudio* d :
                     {static_cast<const DecodedAudio*>(&a), static_cast<const DecodedAudio*>(&f)}) {
                    const double level =
                        toneAmplitude(d->samples, d->channels, c, rate, ownToneHz(c), rate, rate) / OWN_TONE_AMPLITUDE;
                    EXPECT_NEAR(20 * std::log10(std::max(level, 1e-6)), 0.0, 3.0)
                        << "input channel " << c << (d == &a ? ", libavcodec" : ", faad2");
                }
            }
        }
}

}  // namespace
}  // namespace aacout::test
