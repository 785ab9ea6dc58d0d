// Conversion to the library's 16-bit samples: exact for 16-bit input, TPDF
// dither otherwise, and the count of clipped samples.
#include "aacout/dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "aacout/sample_format.h"

namespace aacout::test {
namespace {

using cli::Dither16;
using cli::toSixteenBits;

TEST(DitherTest, SixteenBitValuesPassExactlyWithoutDither) {
    std::vector<float> in;
    for (int v = -32768; v <= 32767; v += 7) in.push_back(static_cast<float>(v) / 32768.0f);
    std::vector<int16_t> out(in.size());
    Dither16 d;
    d.enabled = false;
    toSixteenBits(d, in.data(), in.size(), out.data());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], static_cast<int16_t>(-32768 + 7 * static_cast<int>(i)));
    EXPECT_EQ(d.clipped, 0);
}

// TPDF of +-1 LSB: the error stays within 1.5 LSB, has no mean, the variance
// of a triangular density (1/6 LSB^2) plus rounding (1/12), and no correlation
// with the signal's sub-LSB position.
TEST(DitherTest, TriangularDitherStatistics) {
    const size_t n = 200000;
    std::vector<float> in(n);
    for (size_t i = 0; i < n; ++i) in[i] = static_cast<float>(0.3 * std::sin(0.001 * static_cast<double>(i)));
    std::vector<int16_t> out(n);
    Dither16 d;
    toSixteenBits(d, in.data(), n, out.data());
    double sum = 0, sum2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double e = out[i] - static_cast<double>(in[i]) * 32768.0;
        ASSERT_LE(std::fabs(e), 1.5) << i;
        sum += e;
        sum2 += e * e;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sum2 / n, 0.25, 0.01);
    EXPECT_EQ(d.clipped, 0);
}

// A constant half-way value: rounding alone gives one value for ever; dither
// keeps the average at the true level.
TEST(DitherTest, DitherPreservesSubLsbLevel) {
    const size_t n = 100000;
    std::vector<float> in(n, 100.25f / 32768.0f);
    std::vector<int16_t> out(n);
    Dither16 d;
    toSixteenBits(d, in.data(), n, out.data());
    double mean = 0;
    for (int16_t v : out) mean += v;
    EXPECT_NEAR(mean / n, 100.25, 0.02);
}

TEST(DitherTest, ClippedSamplesAreCountedBothWays) {
    const std::vector<float> in = {1.0f, -1.0f, 1.5f, -1.2f, 0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    std::vector<int16_t> out(in.size());
    Dither16 d;
    d.enabled = false;
    toSixteenBits(d, in.data(), in.size(), out.data());
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], -32768);
    EXPECT_EQ(out[5], 32767);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(d.clipped, 4);  // +1.0 is one step above the largest value: clipped too
}

TEST(DitherTest, SameSeedSameOutput) {
    std::vector<float> in(1000, 0.123456f);
    std::vector<int16_t> a(in.size()), b(in.size());
    Dither16 d1, d2;
    toSixteenBits(d1, in.data(), in.size(), a.data());
    toSixteenBits(d2, in.data(), in.size(), b.data());
    EXPECT_EQ(a, b);
}

// The decoders of the reader's sample formats: full scale and sign extension,
// little-endian and (raw input) big-endian.
TEST(SampleFormatTest, DecodesEachFormat) {
    struct Case {
        cli::SampleFormat format;
        std::vector<uint8_t> bytes;
        float expected;
    };
    const float f = -0.75f;
    uint8_t fb[4];
    std::memcpy(fb, &f, 4);
    const Case cases[] = {
        {cli::SampleFormat::U8, {0x00}, -1.0f},
        {cli::SampleFormat::U8, {0xC0}, 0.5f},
        {cli::SampleFormat::S16LE, {0x00, 0x80}, -1.0f},
        {cli::SampleFormat::S16LE, {0x01, 0x00}, 1.0f / 32768.0f},
        {cli::SampleFormat::S24LE, {0x00, 0x00, 0xC0}, -0.5f},
        {cli::SampleFormat::S24LE, {0x01, 0x00, 0x00}, 1.0f / 8388608.0f},
        {cli::SampleFormat::S32LE, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {cli::SampleFormat::F32LE, {fb[0], fb[1], fb[2], fb[3]}, -0.75f},
        {cli::SampleFormat::S16BE, {0x80, 0x00}, -1.0f},
        {cli::SampleFormat::S16BE, {0x00, 0x01}, 1.0f / 32768.0f},
        {cli::SampleFormat::S24BE, {0xC0, 0x00, 0x00}, -0.5f},
        {cli::SampleFormat::S32BE, {0x40, 0x00, 0x00, 0x00}, 0.5f},
        {cli::SampleFormat::F32BE, {fb[3], fb[2], fb[1], fb[0]}, -0.75f},
    };
    for (const auto& c : cases) {
        float out = 99.0f;
        cli::decodeSamples(c.format, c.bytes.data(), 1, &out);
        EXPECT_EQ(out, c.expected) << cli::sampleFormatName(c.format);
    }
}

// The spellings of raw formats that users bring from other tools.
TEST(SampleFormatTest, NamesInOtherSpellings) {
    const std::pair<const char*, cli::SampleFormat> cases[] = {
        {"s16le", cli::SampleFormat::S16LE},  {"S16L", cli::SampleFormat::S16LE},  {"s16", cli::SampleFormat::S16LE},
        {"S16_LE", cli::SampleFormat::S16LE}, {"s16be", cli::SampleFormat::S16BE}, {"s16b", cli::SampleFormat::S16BE},
        {"S24BE", cli::SampleFormat::S24BE},  {"float", cli::SampleFormat::F32LE}, {"f32b", cli::SampleFormat::F32BE},
        {"u8", cli::SampleFormat::U8},        {"s8", cli::SampleFormat::None},     {"s20le", cli::SampleFormat::None},
    };
    for (const auto& [name, format] : cases) EXPECT_EQ(cli::sampleFormatFromName(name), format) << name;
}

}  // namespace
}  // namespace aacout::test
