// The header's bit-rate helpers against the library's own table: the rate of
// every index is the library's; every table rate maps to its index, any other
// rate to the nearest
// (the lower on a tie), and the index it gives is one the settings check takes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "aacout.h"
#include "common/rates.h"

namespace aacout::test {
namespace {

TEST(BitrateIndexTest, NearestTableRate) {
    for (int32_t i = 1; i <= BITRATE_COUNT; ++i) EXPECT_EQ(aacOutBitrateIndex(BitrateTable[i - 1] / 1000), i);
    for (int32_t kbps = 1; kbps <= 1200; ++kbps) {
        const int32_t got = aacOutBitrateIndex(kbps);
        ASSERT_GE(got, 1);
        ASSERT_LE(got, BITRATE_COUNT);
        const int32_t d = std::abs(BitrateTable[got - 1] / 1000 - kbps);
        for (int32_t i = 1; i <= BITRATE_COUNT; ++i) {
            const int32_t other = std::abs(BitrateTable[i - 1] / 1000 - kbps);
            EXPECT_TRUE(other > d || (other == d && i >= got)) << kbps << " kbit/s gave index " << got;
        }
    }
    for (int32_t i = 1; i <= BITRATE_COUNT; ++i) EXPECT_EQ(aacOutBitrateOfIndex(i), BitrateTable[i - 1]);
    EXPECT_EQ(aacOutBitrateOfIndex(0), 0);
    EXPECT_EQ(aacOutBitrateOfIndex(32), 0);
    EXPECT_EQ(aacOutBitrateIndex(144), 19);  // between 128 and 160: the lower
    EXPECT_EQ(aacOutBitrateIndex(0), 0);
    EXPECT_EQ(aacOutBitrateIndex(-5), 0);

    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    s.bitrateIndex = aacOutBitrateIndex(128);
    EXPECT_EQ(aacOutAudioChkSettings(nullptr, &s, 0, 44100, AAC_CHECK_SKIP_VIDEO), 0u);
}

}  // namespace
}  // namespace aacout::test
