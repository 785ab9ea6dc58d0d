// The vector kernels of the quantizer and the perceptual entropy against
// their scalar references, bit for bit, in every kernel set this machine runs,
// on inputs that stress rounding and zero signs, and the line quantization
// against the extended-precision expression it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "coding/codebook_trellis.h"
#include "coding/noiseless.h"
#include "coding/quantizer.h"
#include "coding/quantizer_kernels.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

TEST(QuantizerKernels, PeakMagnitudeMatchesScalar) {
    const QuantizerKernels& ref = scalarKernels().quantizer;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t count : {0, 1, 4, 9, 96, 1024}) {
            const auto x = awkwardValues(static_cast<size_t>(count) + 1, 50 + count);
            EXPECT_EQ(ref.peakMagnitude(x.data(), count), set.kernels.quantizer.peakMagnitude(x.data(), count))
                << set.name << " " << count;
        }
    }
}

// Also with runs of zero lines (+0 and -0), as cleared bands leave them, which
// the vector form skips four at a time.
TEST(QuantizerKernels, PowerThreeQuartersMatchesScalar) {
    const QuantizerKernels& ref = scalarKernels().quantizer;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t lines : {0, 3, 4, 1024, 1023}) {
            auto x = awkwardValues(static_cast<size_t>(lines) + 1, 5 + lines);
            for (int32_t k = lines / 3; k < lines / 2; ++k) x[static_cast<size_t>(k)] = (k & 1) ? -0.0f : 0.0f;
            std::vector<float> a(x.size()), b(x.size());
            const float peakA = ref.powerThreeQuarters(x.data(), lines, a.data());
            const float peakB = set.kernels.quantizer.powerThreeQuarters(x.data(), lines, b.data());
            EXPECT_EQ(peakA, peakB) << set.name << " " << lines;
            EXPECT_TRUE(sameBits(a.data(), b.data(), static_cast<size_t>(lines))) << set.name << " " << lines;
        }
    }
}

TEST(QuantizerKernels, RootSumMatchesScalar) {
    const QuantizerKernels& ref = scalarKernels().quantizer;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t count : {0, 1, 4, 7, 32, 1023}) {
            const auto x = awkwardValues(static_cast<size_t>(count) + 1, 70 + count);
            const float a = ref.rootSum(x.data(), count, 1.1754944e-38f);
            const float b = set.kernels.quantizer.rootSum(x.data(), count, 1.1754944e-38f);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << set.name << " " << count;
        }
    }
}

// Line quantization: every set and the extended expression agree, also where
// x34 x factor + 0.4054 is an exact integer (x34 = k - 0.4054 rounded, scaled
// by the factor) and above 8191; the running largest magnitude carries over.
TEST(QuantizerKernels, QuantizeLinesMatchesExtendedPrecision) {
    for (const KernelSet& set : kernelSets()) {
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
            std::vector<int32_t> q(x34.size());
            int32_t largest = 5;   // carried in from an earlier band
            int32_t expectedLargest = 5, expectedZeros = 0;
            const int32_t zeros = set.kernels.quantizer.quantizeLines(x34.data(), sign.data(), 1003, factor,
                                                                      q.data(), &largest);
            for (size_t k = 0; k < x34.size(); ++k) {
                const long double w = static_cast<long double>(x34[k]) * quantizerFactor(exponent) +
                                      static_cast<long double>(0.4054);
                const int32_t expected = w < 8192.0L ? static_cast<int32_t>(w) : 8191;
                if (expected == 0) ++expectedZeros;
                if (expected > expectedLargest) expectedLargest = expected;
                ASSERT_EQ(q[k], expected * sign[k]) << set.name << " exponent " << exponent << " line " << k;
            }
            EXPECT_EQ(zeros, expectedZeros) << set.name;
            EXPECT_EQ(largest, expectedLargest) << set.name;
        }
    }
}

// The codebook trellis on random prices, with smallest admissible codebooks
// that rise and fall from band to band, many equal prices (ties between
// staying and switching, and between predecessors) and both penalties: the
// path values, the switch sources and the predecessors of every admissible
// codebook agree.
TEST(NoiselessKernels, TrellisMatchesScalar) {
    const NoiselessKernels& ref = scalarKernels().noiseless;
    for (const KernelSet& set : kernelSets()) {
        std::mt19937 rng(17);
        for (int32_t round = 0; round < 40; ++round) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % MAX_CODED_BANDS);
            const int32_t penalty = round % 2 == 0 ? 9 : 7;
            auto a = std::make_unique<CodebookTrellis>();
            for (int32_t b = 0; b < n; ++b) {
                a->first[b] = static_cast<int32_t>(rng() % (round % 4 == 0 ? 2 : CODEBOOK_COUNT));
                for (int32_t c = 0; c < CODEBOOK_COUNT; ++c)
                    a->cost[b][c] = round % 3 == 0 ? static_cast<int32_t>(rng() % 3) * 4
                                                   : static_cast<int32_t>(rng() % 400);
            }
            auto b = std::make_unique<CodebookTrellis>(*a);
            ref.runTrellis(*a, n, penalty);
            set.kernels.noiseless.runTrellis(*b, n, penalty);
            for (int32_t band = 0; band < n; ++band) {
                if (band > 0) ASSERT_EQ(a->switchFrom[band], b->switchFrom[band]) << set.name << " band " << band;
                for (int32_t c = a->first[band]; c < CODEBOOK_COUNT; ++c) {
                    ASSERT_EQ(a->best[band][c], b->best[band][c])
                        << set.name << " round " << round << " band " << band << " codebook " << c;
                    if (band > 0) {
                        ASSERT_EQ(trellisPredecessor(*a, band, c, penalty), trellisPredecessor(*b, band, c, penalty))
                            << set.name << " round " << round << " band " << band << " codebook " << c;
                    }
                }
            }
        }
    }
}

// Band prices of every kernel set against the codeword count of each
// admissible codebook: bands of 4 to 96 lines (whole vector steps, steps with
// a last 4, 8 or 12 lines, and bands shorter than one step), each magnitude
// class at its bounds (0, 1, 2, 3, 4, 5, 7, 8, 12, 13, 16 and the largest
// escape), signs mixed, lines of zero among them, and a band ending at the
// array's end (the masked last step must not read past it).
TEST(NoiselessKernels, BandPricesMatchCodewordCounts) {
    const int32_t limits[] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 13, 16, 8191};
    for (const KernelSet& set : kernelSets()) {
        std::mt19937 rng(29);
        for (int32_t round = 0; round < 60; ++round) {
            int32_t bandStart[MAX_CODED_BANDS + 1];
            int32_t bandMax[MAX_CODED_BANDS];
            const int32_t n = 1 + static_cast<int32_t>(rng() % 40);
            bandStart[0] = 0;
            for (int32_t b = 0; b < n; ++b) bandStart[b + 1] = bandStart[b] + 4 * (1 + static_cast<int32_t>(rng() % 24));
            // Exactly as long as the bands: a read past the last line would
            // leave the heap block (and be caught by the sanitiser builds).
            std::vector<int32_t> q(static_cast<size_t>(bandStart[n]));
            for (int32_t b = 0; b < n; ++b) {
                const int32_t limit = limits[rng() % std::size(limits)];
                int32_t m = 0;
                for (int32_t k = bandStart[b]; k < bandStart[b + 1]; ++k) {
                    const int32_t kind = static_cast<int32_t>(rng() % 4);
                    int32_t v = kind == 0 ? 0 : (kind == 1 ? limit : static_cast<int32_t>(rng() % (limit + 1)));
                    if (rng() % 2 == 0) v = -v;
                    q[static_cast<size_t>(k)] = v;
                    m = std::max(m, v < 0 ? -v : v);
                }
                bandMax[b] = m;
            }
            auto t = std::make_unique<CodebookTrellis>();
            set.kernels.noiseless.priceBands(*t, bandStart, q.data(), bandMax, n);
            for (int32_t b = 0; b < n; ++b) {
                const int32_t width = bandStart[b + 1] - bandStart[b];
                ASSERT_GE(t->first[b], 0);
                for (int32_t c = t->first[b]; c < CODEBOOK_COUNT; ++c) {
                    ASSERT_EQ(t->cost[b][c], countBandBits(c, q.data(), bandStart[b], width))
                        << set.name << " round " << round << " band " << b << " width " << width
                        << " largest " << bandMax[b] << " codebook " << c;
                }
                const int32_t m = bandMax[b];
                const int32_t smallest = m == 0 ? 0 : m == 1 ? 1 : m == 2 ? 3 : m <= 4 ? 5 : m <= 7 ? 7 : m <= 12 ? 9 : 11;
                ASSERT_EQ(t->first[b], smallest) << set.name << " largest " << m;
            }
        }
    }
}

}  // namespace
}  // namespace aacout
