// The SSE2 kernels against their scalar forms, bit for bit, on inputs that
// stress rounding and zero signs: random values over a wide range, exact
// zeros of both signs, integers and values that quantize to exact integers.
// On builds without SSE2 both names run the scalar code and the tests are
// trivially true.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/filterbank.h"
#include "analysis/simd_kernels.h"
#include "coding/quantizer.h"

namespace aacout {
namespace {

bool sameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// Wide-range values with a share of +0, -0 and small integers.
std::vector<float> awkwardValues(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 9), exponent(-20, 15);
    std::vector<float> v(n);
    for (float& x : v) {
        switch (kind(rng)) {
            case 0: x = 0.0f; break;
            case 1: x = -0.0f; break;
            case 2: x = static_cast<float>(static_cast<int>(unit(rng) * 100.0f)); break;
            default: x = std::ldexp(unit(rng), exponent(rng));
        }
    }
    return v;
}

TEST(SimdKernels, AutocorrelationSweepMatchesScalar) {
    for (int32_t count : {1, 7, 16, 500, 1009}) {
        const auto x = awkwardValues(static_cast<size_t>(count) + 15, 11 + count);
        float a[16] = {}, b[16] = {};
        autocorrelationSweepScalar(x.data(), count, a);
        autocorrelationSweepSse2(x.data(), count, b);
        EXPECT_TRUE(sameBits(a, b, 16)) << count;
    }
}

TEST(SimdKernels, FftStagesMatchScalar) {
    TransformTables tables;
    buildTransformTables(tables);
    for (int32_t M : {4, 8, 64, 512}) {
        for (int32_t span = 2; span <= M; span <<= 1) {
            auto a = awkwardValues(2 * static_cast<size_t>(M), 100 + span + M);
            auto b = a;
            const float* wr = tables.fftStage[0] + span / 2 - 1;
            const float* wi = tables.fftStage[1] + span / 2 - 1;
            fftStageScalar(a.data(), M, span, wr, wi);
            fftStageSse2(b.data(), M, span, wr, wi);
            EXPECT_TRUE(sameBits(a.data(), b.data(), a.size())) << "M " << M << " span " << span;
        }
    }
}

// Two stages at once against two single scalar stages.
TEST(SimdKernels, FftStagePairsMatchTwoScalarStages) {
    TransformTables tables;
    buildTransformTables(tables);
    for (int32_t M : {8, 32, 64, 256}) {
        for (int32_t span = 4; 2 * span <= M; span <<= 1) {
            auto a = awkwardValues(2 * static_cast<size_t>(M), 300 + span + M);
            auto b = a;
            const float* wr = tables.fftStage[0] + span / 2 - 1;
            const float* wi = tables.fftStage[1] + span / 2 - 1;
            const float* wr2 = tables.fftStage[0] + span - 1;
            const float* wi2 = tables.fftStage[1] + span - 1;
            fftStageScalar(a.data(), M, span, wr, wi);
            fftStageScalar(a.data(), M, 2 * span, wr2, wi2);
            fftStagePairSse2(b.data(), M, span, wr, wi, wr2, wi2);
            EXPECT_TRUE(sameBits(a.data(), b.data(), a.size())) << "M " << M << " span " << span;
        }
    }
}

TEST(SimdKernels, MdctTwiddlesMatchScalar) {
    TransformTables tables;
    buildTransformTables(tables);
    for (int32_t N : {2048, 256}) {
        const float* c = N == 2048 ? tables.twiddleLong[0] : tables.twiddleShort[0];
        const float* s = N == 2048 ? tables.twiddleLong[1] : tables.twiddleShort[1];
        const auto x = awkwardValues(static_cast<size_t>(N), 7 + N);
        std::vector<float> a(N / 2), b(N / 2);
        mdctPreTwiddleScalar(x.data(), N, c, s, a.data());
        mdctPreTwiddleSse2(x.data(), N, c, s, b.data());
        EXPECT_TRUE(sameBits(a.data(), b.data(), a.size())) << "pre " << N;
        std::vector<float> tra(N / 4), tia(N / 4), trb(N / 4), tib(N / 4);
        mdctPostTwiddleScalar(x.data(), N, c, s, tra.data(), tia.data());
        mdctPostTwiddleSse2(x.data(), N, c, s, trb.data(), tib.data());
        EXPECT_TRUE(sameBits(tra.data(), trb.data(), tra.size())) << "post " << N;
        EXPECT_TRUE(sameBits(tia.data(), tib.data(), tia.size())) << "post " << N;
    }
}

TEST(SimdKernels, PeakMagnitudeMatchesScalar) {
    for (int32_t count : {0, 1, 4, 9, 96, 1024}) {
        const auto x = awkwardValues(static_cast<size_t>(count) + 1, 50 + count);
        EXPECT_EQ(peakMagnitudeScalar(x.data(), count), peakMagnitudeSse2(x.data(), count)) << count;
    }
}

// Also with runs of zero lines (+0 and -0), as cleared bands leave them, which
// the vector form skips four at a time.
TEST(SimdKernels, PowerThreeQuartersMatchesScalar) {
    for (int32_t lines : {0, 3, 4, 1024, 1023}) {
        auto x = awkwardValues(static_cast<size_t>(lines) + 1, 5 + lines);
        for (int32_t k = lines / 3; k < lines / 2; ++k) x[static_cast<size_t>(k)] = (k & 1) ? -0.0f : 0.0f;
        std::vector<float> a(x.size()), b(x.size());
        const float peakA = powerThreeQuartersScalar(x.data(), lines, a.data());
        const float peakB = powerThreeQuartersSse2(x.data(), lines, b.data());
        EXPECT_EQ(peakA, peakB) << lines;
        EXPECT_TRUE(sameBits(a.data(), b.data(), static_cast<size_t>(lines))) << lines;
    }
}

TEST(SimdKernels, RootSumMatchesScalar) {
    for (int32_t count : {0, 1, 4, 7, 32, 1023}) {
        const auto x = awkwardValues(static_cast<size_t>(count) + 1, 70 + count);
        const float a = rootSumScalar(x.data(), count, 1.1754944e-38f);
        const float b = rootSumSse2(x.data(), count, 1.1754944e-38f);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << count;
    }
}

// Line quantization: the vector form, the scalar form and the extended
// expression agree, also where x34 x factor + 0.4054 is an exact integer
// (x34 = k - 0.4054 rounded, scaled by the factor) and above 8191.
TEST(SimdKernels, QuantizeLinesMatchesExtendedPrecision) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t exponent : {-40, -8, 0, 5, 37, 90}) {
        const double factor = static_cast<double>(quantizerFactor(exponent));
        std::vector<float> x34(1003);
        std::vector<int8_t> sign(x34.size());
        for (size_t k = 0; k < x34.size(); ++k) {
            const int pick = static_cast<int>(k % 5);
            const double target = pick == 0 ? (static_cast<double>(k % 40) - 0.4054) / factor
                                            : unit(rng) * (pick == 4 ? 20000.0 : 300.0) / factor;
            x34[k] = static_cast<float>(target > 0 ? target : 0.0);
            sign[k] = (k * 7) % 3 == 0 ? -1 : 1;
        }
        std::vector<int32_t> a(x34.size()), b(x34.size());
        int32_t largestA = 0, largestB = 0;
        const int32_t zerosA = quantizeLinesScalar(x34.data(), sign.data(), 1003, factor, a.data(), &largestA);
        const int32_t zerosB = quantizeLinesSse2(x34.data(), sign.data(), 1003, factor, b.data(), &largestB);
        EXPECT_EQ(zerosA, zerosB);
        EXPECT_EQ(largestA, largestB);
        EXPECT_EQ(a, b) << exponent;
        for (size_t k = 0; k < x34.size(); ++k) {
            const long double w = static_cast<long double>(x34[k]) * quantizerFactor(exponent) +
                                  static_cast<long double>(0.4054);
            const int32_t expected = w < 8192.0L ? static_cast<int32_t>(w) : 8191;
            ASSERT_EQ(a[k], expected * sign[k]) << "exponent " << exponent << " line " << k;
        }
    }
}

}  // namespace
}  // namespace aacout
