// Noiseless coder: band bit counts and codewords, escapes, codebook selection
// (admissibility, ties, section penalty, optimality against brute force) and
// the channel price against what the writer emits.
#include <gtest/gtest.h>

#include "api/frame_writer.h"

#include <memory>
#include <random>
#include <vector>

#include "coding/huffman_tables.h"
#include "support/aac_reader.h"
#include "writer_fixtures.h"
#include "support/kernel_sets.h"
#include "support/reference_coder.h"

namespace aacout {
namespace {

using test::makeEncoder;

std::unique_ptr<QuantChannel> channelWithBands(const std::vector<int>& widths, int sequence) {
    auto q = std::make_unique<QuantChannel>();
    q->windowSequence = sequence;
    q->groupCount = 1;
    q->groupLength[0] = sequence == EIGHT_SHORT_SEQUENCE ? 8 : 1;
    q->maxSfb = static_cast<int32_t>(widths.size());
    q->totalBands = q->maxSfb;
    int32_t offset = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        q->bandStart[i] = offset;
        offset += widths[i];
    }
    q->bandStart[widths.size()] = offset;
    return q;
}

int32_t bandBits(const QuantChannel& q, const int32_t* v, int32_t band, int32_t cb) {
    return countBandBits(cb, v, q.bandStart[band], q.bandStart[band + 1] - q.bandStart[band]);
}

int32_t smallestAdmissible(int32_t m) {
    if (m == 0) return 0;
    if (m == 1) return 1;
    if (m == 2) return 3;
    if (m <= 4) return 5;
    if (m <= 7) return 7;
    if (m <= 12) return 9;
    return 11;
}

// Cheapest admissible codebook of one band, ties to the smaller number.
int32_t cheapest(const QuantChannel& q, const int32_t* v, int32_t band, int32_t m) {
    int32_t best = smallestAdmissible(m);
    for (int32_t c = best + 1; c <= 11; ++c) {
        if (bandBits(q, v, band, c) < bandBits(q, v, band, best)) best = c;
    }
    return best;
}

TEST(Noiseless, EscapeOfLargestMagnitudeIs21Bits) {
    const int32_t v[2] = {-8191, 0};
    const int32_t expected = SPECTRAL_CODEBOOK[11][17 * 16].length + 1 + 21;
    EXPECT_EQ(countBandBits(11, v, 0, 2), expected);
    const int32_t w[2] = {16, 17};  // two escapes of 5 bits, two sign bits
    EXPECT_EQ(countBandBits(11, w, 0, 2), SPECTRAL_CODEBOOK[11][17 * 16 + 16].length + 2 + 10);
    const int32_t z[4] = {0, 0, 0, 0};
    EXPECT_EQ(countBandBits(0, z, 0, 4), 0);
}

TEST(Noiseless, EncodeBandCodewordsListsCodewordSignsAndEscapes) {
    auto list = std::make_unique<CodewordList>();
    const int32_t v[4] = {-20, 3, 0, 0};
    EXPECT_EQ(encodeBandCodewords(*list, 0, v, 2, 2), 0);  // codebook 0: one placeholder
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->length[0], 0);
    const int32_t bits = encodeBandCodewords(*list, 11, v, 0, 4);
    EXPECT_EQ(bits, countBandBits(11, v, 0, 4));
    // pair (-20, 3): codeword, sign -, sign +, escape of 20; pair (0, 0): codeword.
    ASSERT_EQ(list->count, 1 + 5);
    EXPECT_EQ(list->value[1], SPECTRAL_CODEBOOK[11][17 * 16 + 3].codeword);
    EXPECT_EQ(list->length[2], 1);
    EXPECT_EQ(list->value[2], 1u);
    EXPECT_EQ(list->value[3], 0u);
    EXPECT_EQ(list->value[4], ESCAPE_CODE[20].codeword);
    EXPECT_EQ(list->length[4], ESCAPE_CODE[20].length);
    EXPECT_EQ(list->value[5], SPECTRAL_CODEBOOK[11][0].codeword);
    int32_t sum = 0;
    for (int32_t i = 0; i < list->count; ++i) sum += list->length[i];
    EXPECT_EQ(sum, bits);
}

// A single band takes the cheapest admissible codebook for its largest magnitude.
TEST(Noiseless, SingleBandTakesCheapestAdmissibleCodebook) {
    const int32_t magnitudes[] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 13, 15, 16, 100, 8191};
    for (int32_t m : magnitudes) {
        auto q = channelWithBands({8}, ONLY_LONG_SEQUENCE);
        int32_t v[8] = {0, m, 0, 0, -1 * (m > 0), 0, 0, 0};
        selectCodebooks(hostKernels().noiseless, *q, v);
        EXPECT_EQ(q->codebook[0], cheapest(*q, v, 0, m)) << "m " << m;
        EXPECT_GE(q->codebook[0], smallestAdmissible(m)) << "m " << m;
    }
    auto q = channelWithBands({4}, ONLY_LONG_SEQUENCE);
    const int32_t v13[4] = {13, 0, 0, 0};
    selectCodebooks(hostKernels().noiseless, *q, v13);
    EXPECT_EQ(q->codebook[0], 11);
}

// Find a band of values in -1..1 that costs the same under codebooks 1 and 2
// and no more under any other: it must get codebook 1.
TEST(Noiseless, EqualCostResolvesToSmallerCodebook) {
    bool found = false;
    for (int a = 0; a < 81 && !found; ++a) {
        for (int b = 0; b < 81 && !found; ++b) {
            int32_t v[8];
            for (int i = 0; i < 4; ++i) {
                v[i] = (a / (i == 0 ? 27 : i == 1 ? 9 : i == 2 ? 3 : 1)) % 3 - 1;
                v[4 + i] = (b / (i == 0 ? 27 : i == 1 ? 9 : i == 2 ? 3 : 1)) % 3 - 1;
            }
            auto q = channelWithBands({8}, ONLY_LONG_SEQUENCE);
            const int32_t c1 = bandBits(*q, v, 0, 1);
            if (c1 != bandBits(*q, v, 0, 2)) continue;
            bool cheapestTie = true;
            for (int c = 3; c <= 11; ++c) cheapestTie = cheapestTie && bandBits(*q, v, 0, c) >= c1;
            if (!cheapestTie || (a == 40 && b == 40)) continue;
            found = true;
            selectCodebooks(hostKernels().noiseless, *q, v);
            EXPECT_EQ(q->codebook[0], 1) << a << " " << b;
        }
    }
    EXPECT_TRUE(found);
}

// Back pointer tie: keeping band 0 at codebook 0 and switching costs 9, exactly
// what coding its 36 zero lines with codebook 1 costs; the smaller p wins.
TEST(Noiseless, EqualCostBackPointerKeepsSmallerCodebook) {
    auto q = channelWithBands({36, 4}, ONLY_LONG_SEQUENCE);
    int32_t v[40] = {};
    v[39] = 1;  // (0, 0, 0, 1): 5 bits under codebooks 1, 2, 3, 5, 7 and 9 alike
    ASSERT_EQ(bandBits(*q, v, 0, 1), 9);
    for (int c = 2; c <= 11; ++c) ASSERT_LE(bandBits(*q, v, 1, 1), bandBits(*q, v, 1, c)) << c;
    selectCodebooks(hostKernels().noiseless, *q, v);
    EXPECT_EQ(q->codebook[0], 0);
    EXPECT_EQ(q->codebook[1], 1);
}

// Bands 1, all-zero, 1: the zero band joins the codebook 1 section when its
// lines cost less than two switches (2 x 9 long, 2 x 7 short).
TEST(Noiseless, ZeroBandBetweenEqualSectionsMergesWhenCheaper) {
    struct Case {
        int zeroWidth;
        int sequence;
        int expectedMiddle;
    };
    const Case cases[] = {
        {4, ONLY_LONG_SEQUENCE, 1},     // 1 bit < 18
        {68, ONLY_LONG_SEQUENCE, 1},    // 17 bits < 18
        {76, ONLY_LONG_SEQUENCE, 0},    // 19 bits > 18
        {60, ONLY_LONG_SEQUENCE, 1},    // 15 bits < 18
        {60, EIGHT_SHORT_SEQUENCE, 0},  // 15 bits > 14
        {52, EIGHT_SHORT_SEQUENCE, 1},  // 13 bits < 14
    };
    for (const Case& c : cases) {
        auto q = channelWithBands({4, c.zeroWidth, 4}, c.sequence);
        std::vector<int32_t> v(static_cast<size_t>(8 + c.zeroWidth), 0);
        v[3] = 1;  // (0, 0, 0, +-1) costs 5 bits under codebook 1 and no less elsewhere
        v[static_cast<size_t>(7 + c.zeroWidth)] = -1;
        ASSERT_EQ(bandBits(*q, v.data(), 1, 1), c.zeroWidth / 4);
        selectCodebooks(hostKernels().noiseless, *q, v.data());
        EXPECT_EQ(q->codebook[0], 1) << c.zeroWidth;
        EXPECT_EQ(q->codebook[1], c.expectedMiddle) << c.zeroWidth << " seq " << c.sequence;
        EXPECT_EQ(q->codebook[2], 1) << c.zeroWidth;
    }
}

// The trellis total (band bits + penalty per switch) equals the minimum over
// every admissible codebook sequence.
TEST(Noiseless, SelectionIsOptimalAgainstBruteForce) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const int n = 1 + static_cast<int>(rng() % 4);
        const int sequence = rng() % 2 ? EIGHT_SHORT_SEQUENCE : ONLY_LONG_SEQUENCE;
        const int32_t penalty = sequence == EIGHT_SHORT_SEQUENCE ? 7 : 9;
        std::vector<int> widths;
        for (int i = 0; i < n; ++i) widths.push_back(4 * (1 + static_cast<int>(rng() % 4)));
        auto q = channelWithBands(widths, sequence);
        std::vector<int32_t> v(1024, 0);
        int32_t first[4];
        for (int b = 0; b < n; ++b) {
            const int32_t limit = test::codebookLimit(static_cast<int32_t>(rng() % 12));
            int32_t m = 0;
            for (int k = q->bandStart[b]; k < q->bandStart[b + 1]; ++k) {
                v[static_cast<size_t>(k)] = test::randomValue(rng, limit);
                m = std::max(m, std::abs(v[static_cast<size_t>(k)]));
            }
            first[b] = smallestAdmissible(m);
        }
        auto total = [&](const int32_t* cb) {
            int32_t t = 0;
            for (int b = 0; b < n; ++b) {
                t += bandBits(*q, v.data(), b, cb[b]) + (b > 0 && cb[b] != cb[b - 1] ? penalty : 0);
            }
            return t;
        };
        int32_t best = INT32_MAX;
        int32_t cb[4] = {0, 0, 0, 0};
        for (int code = 0; code < 12 * 12 * 12 * 12; ++code) {
            bool ok = true;
            for (int b = 0, c = code; b < 4; ++b, c /= 12) {
                cb[b] = b < n ? c % 12 : 0;
                ok = ok && (b >= n ? c % 12 == 0 : cb[b] >= first[b]);
            }
            if (ok) best = std::min(best, total(cb));
        }
        selectCodebooks(hostKernels().noiseless, *q, v.data());
        for (int b = 0; b < n; ++b) ASSERT_GE(q->codebook[b], first[b]) << "seed " << seed;
        EXPECT_EQ(total(q->codebook), best) << "seed " << seed;
    }
}

TEST(Noiseless, CountMsInfo) {
    MsInfo ms{};
    EXPECT_EQ(countMsInfo(ms, 3, 14), 2);
    ms.msMaskPresent = 1;
    EXPECT_EQ(countMsInfo(ms, 3, 14), 2 + 42);
    ms.msMaskPresent = 2;
    EXPECT_EQ(countMsInfo(ms, 3, 14), 2);
}

// countChannelBits = written individual_channel_stream - ics_info + mid/side
// charge + sbrBits + adtsBitsPerChannel, and the written stream parses back
// to the record's codebooks, scalefactors and spectrum.
TEST(Noiseless, ChannelPriceMatchesWrittenStream) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        auto enc = makeEncoder();
        const int iso = static_cast<int>(rng() % 12);
        const int channels = 1 + static_cast<int>(rng() % 6);
        test::setStream(*enc, channels, iso, static_cast<int32_t>(rng() % 2));
        test::randomFrame(rng, *enc, channels, iso, true);
        const int32_t ch = static_cast<int32_t>(rng() % channels);
        enc->sbrBits[ch] = static_cast<int32_t>(rng() % 300);
        QuantChannel& q = enc->quant[ch];
        const int32_t price = countChannelBits(channelPricing(*enc, ch), q, enc->quantized[ch]);

        std::vector<uint8_t> area(4096);
        BitBuffer buffer{area.data(), static_cast<int32_t>(area.size()), 0};
        const int32_t ics = writeIndividualChannelStream(codedChannels(*enc), &buffer, ch, 1);
        ASSERT_EQ(ics, buffer.bitPosition) << "seed " << seed;
        const int32_t icsInfo = enc->commonWindow[ch] == 1 ? 0 : writeIcsInfo(enc->quant[ch], nullptr, 0);
        const int32_t charges =
            countMsInfo(enc->msInfo[ch], q.groupCount, q.maxSfb) + enc->sbrBits[ch] + enc->headerBitsPerChannel;
        EXPECT_EQ(price, ics - icsInfo + charges) << "seed " << seed;

        // Parse back (with the ics_info of the record when it is not in the stream).
        test::BitReader reader(area.data(), area.size());
        test::ParsedIcsInfo common;
        std::string error;
        const bool own = enc->commonWindow[ch] != 1;
        if (!own) {
            std::vector<uint8_t> info(8);
            BitBuffer infoBuffer{info.data(), 8, 0};
            writeIcsInfo(enc->quant[ch], &infoBuffer, 1);
            test::BitReader infoReader(info.data(), info.size());
            ASSERT_TRUE(test::parseIcsInfo(infoReader, iso, common, &error)) << error;
        }
        test::ParsedChannelStream parsed;
        ASSERT_TRUE(test::parseChannelStream(reader, own ? nullptr : &common, iso, parsed, &error))
            << "seed " << seed << ": " << error;
        EXPECT_EQ(parsed.bits, ics);
        EXPECT_EQ(parsed.globalGain, q.globalGain & 0xFF);
        for (int32_t i = 0; i < q.totalBands; ++i) {
            ASSERT_EQ(parsed.codebook[i], q.codebook[i]) << "seed " << seed << " band " << i;
            if (q.codebook[i] != 0) ASSERT_EQ(parsed.scalefactor[i], q.scalefactor[i]) << "seed " << seed;
        }
        for (int32_t k = 0; k < 1024; ++k) {
            const int32_t expected = k < q.bandStart[q.totalBands] ? enc->quantized[ch][k] : 0;
            ASSERT_EQ(parsed.spectrum[k], expected) << "seed " << seed << " line " << k;
        }
    }
}

// Scalefactors follow gain - offset + 100, global_gain is band 0's, and a
// jump beyond +-60 is limited in the record already by the pricing.
TEST(Noiseless, ScalefactorsAndLimitFromPricing) {
    auto enc = makeEncoder();
    QuantChannel& q = enc->quant[0];
    q.windowSequence = ONLY_LONG_SEQUENCE;
    q.groupCount = 1;
    q.groupLength[0] = 1;
    q.maxSfb = q.totalBands = 3;
    for (int i = 0; i <= 3; ++i) q.bandStart[i] = 4 * i;
    q.gain = 10;
    q.bandGainOffset[0] = 5;
    q.bandGainOffset[1] = -70;
    q.bandGainOffset[2] = -60;
    int32_t* v = enc->quantized[0];
    v[0] = 1;
    v[4] = 2;
    v[8] = -3;
    countChannelBits(channelPricing(*enc, 0), q, v);
    EXPECT_EQ(q.globalGain, 105);
    EXPECT_EQ(q.scalefactor[0], 105);
    EXPECT_EQ(q.scalefactor[1], 165);  // 180 limited to 105 + 60
    EXPECT_EQ(q.scalefactor[2], 170);  // difference to the limited value: +5
}

// The channel's packed codeword list against one entry per field: for every
// codebook (each band's values spread over all that the codebook holds: the
// largest, zeros, both signs, escapes from 16 to 8191), encodeChannelSpectrum
// writes the same bits as the bands' encodeBandCodewords lists one after the
// other, and returns their count.
TEST(Noiseless, PackedSpectrumEqualsFieldByFieldCodewords) {
    const int32_t largest[12] = {0, 1, 1, 2, 2, 4, 4, 7, 7, 12, 12, 8191};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::vector<int> widths;
        int32_t lines = 0;
        while (widths.size() < 40) {
            const int w = 4 * (1 + static_cast<int>(rng() % 12));
            if (lines + w > 1024) break;
            widths.push_back(w);
            lines += w;
        }
        auto q = channelWithBands(widths, ONLY_LONG_SEQUENCE);
        std::vector<int32_t> v(1024, 0);
        for (size_t b = 0; b < widths.size(); ++b) {
            const int32_t cb = static_cast<int32_t>((b + seed) % 12);
            q->codebook[b] = cb;
            for (int32_t k = q->bandStart[b]; k < q->bandStart[b + 1]; ++k) {
                const int32_t kind = static_cast<int32_t>(rng() % 4);
                int32_t a = kind == 0 ? 0 : kind == 1 ? largest[cb] : static_cast<int32_t>(rng() % (largest[cb] + 1));
                if (cb == 11 && kind == 3) a = static_cast<int32_t>(rng() % 32);  // around the escape bound
                v[static_cast<size_t>(k)] = rng() % 2 ? -a : a;
            }
        }
        auto fields = std::make_unique<CodewordList>();
        fields->count = 0;
        int32_t fieldBits = 0;
        for (size_t b = 0; b < widths.size(); ++b) {
            fieldBits += encodeBandCodewords(*fields, q->codebook[b], v.data(), q->bandStart[b], widths[b]);
        }
        const int32_t packedBits = encodeChannelSpectrum(*q, v.data());
        ASSERT_EQ(packedBits, fieldBits) << "seed " << seed;

        std::vector<uint8_t> expected(8192, 0), actual(8192, 0);
        BitBuffer a{expected.data(), static_cast<int32_t>(expected.size()), 0};
        BitBuffer b{actual.data(), static_cast<int32_t>(actual.size()), 0};
        writeBitFields(&a, fields->value, fields->length, fields->count);
        writeBitFields(&b, q->codewords.value, q->codewords.length, q->codewords.count);
        ASSERT_EQ(a.bitPosition, b.bitPosition) << "seed " << seed;
        ASSERT_EQ(expected, actual) << "seed " << seed;
    }
}

}  // namespace
}  // namespace aacout
