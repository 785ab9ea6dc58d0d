// The command line's padding meter against the test parser: the fill
// elements it reads back from the END of each frame are the padding fill
// elements of the frame, for ADTS and raw frames, padded or not, LC and HE.
#include <gtest/gtest.h>

#include "aacout/padding_meter.h"
#include "support/aac_reader.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"

namespace aacout::test {
namespace {

constexpr int EXT_FILL = 0;

int parsedPaddingBits(const ParsedFrame& p) {
    int bits = 0;
    for (const ParsedElement& el : p.elements)
        if (el.id == ID_FIL && (el.extensionType == EXT_FILL || el.payload.empty())) bits += el.bits;
    return bits;
}

TEST(PaddingMeter, ReadsTheFillElementsOfEveryFrame) {
    struct Case {
        const char* name;
        int heAacType, index;
        std::vector<int16_t> pcm;
    };
    const int rate = 44100, n = rate * 2;
    const Case cases[] = {
        {"silence 320k", 0, 24, std::vector<int16_t>(2 * n, 0)},
        {"tone 192k", 0, 21, sinePcm(rate, 2, n, 440, 8000)},
        {"noise 128k", 0, 19, noisePcm(2, n, 12000, 3)},
        {"HE silence 64k", 1, 15, std::vector<int16_t>(2 * n, 0)},
    };
    for (const Case& c : cases)
        for (int header : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (header ? " ADTS" : " raw"));
            const AacSettings s = heSettings(2, c.index, c.heAacType, header);
            const Encoded e = encodePcm(s, rate, c.pcm);
            ASSERT_TRUE(e.created);
            const int coreIndex = isoSampleRateIndex(c.heAacType ? rate / 2 : rate);
            int64_t metered = 0, parsed = 0;
            for (const auto& f : e.stream->frames) {
                const ParsedFrame p = header ? parseAdtsFrame(f) : parseRawDataBlock(f, coreIndex);
                ASSERT_TRUE(p.ok) << p.error;
                const int64_t m = cli::framePaddingBits(f.data(), f.size(), header == 1);
                EXPECT_EQ(m, parsedPaddingBits(p));
                metered += m;
                parsed += parsedPaddingBits(p);
            }
            if (c.heAacType == 0 && c.index == 24) EXPECT_GT(metered, 0);
            EXPECT_EQ(metered, parsed);
        }
}

}  // namespace
}  // namespace aacout::test
