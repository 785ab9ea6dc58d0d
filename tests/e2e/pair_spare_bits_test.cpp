// A channel pair whose side is 10 dB below its mid, at 22.05 kHz: the pair
// split gives the mid most of the pair's bits, more than it can spend; what it
// leaves must reach the side in the same frame rather than go out as padding.
// Decoded by libavcodec and faad2: L/R SNR grows with the rate from 128 to
// 256 kbit/s, and at 256 kbit/s under 5 % of the stream is padding.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/cbr_signals.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "support/require.h"

namespace aacout::test {
namespace {

constexpr int RATE = 22050;

TEST(PairSpareBits, SideGetsWhatTheMidLeaves) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const std::vector<int16_t> pcm = sideTenDecibelsBelowMidPcm(RATE, RATE * 6);
    double previousAvcodec = 0, previousFaad = 0;
    for (int index : {19, 21, 23}) {  // 128, 192, 256 kbit/s
        SCOPED_TRACE(bitrateOfIndex(index));
        const Encoded e = encodePcm(lcSettings(2, index), RATE, pcm);
        const DecodedAudio a = decodeAdtsWithAvcodec(e.stream->bytes());
        const DecodedAudio f = decodeAdtsWithFaad(e.stream->bytes());
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_TRUE(f.ok) << f.error;
        // faad2 keeps the first frame back as its overlap: one frame less delay.
        const double snrAvcodec = decodedSnrDb(pcm, 2, a, 1024), snrFaad = decodedSnrDb(pcm, 2, f, 0);
        EXPECT_NEAR(snrAvcodec, snrFaad, 0.5);
        if (index > 19) {
            EXPECT_GE(snrAvcodec, previousAvcodec + 3.0);
            EXPECT_GE(snrFaad, previousFaad + 3.0);
        }
        previousAvcodec = snrAvcodec;
        previousFaad = snrFaad;
        if (index == 23) EXPECT_LT(paddingShare(e.stream->frames), 0.05);
    }
}

}  // namespace
}  // namespace aacout::test
