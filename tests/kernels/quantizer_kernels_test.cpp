// The quantizer's kernel table (QuantizerKernels: the quantizer's and the
// perceptual entropy's kernels) against their scalar references, bit for bit,
// in every kernel set this machine runs, on inputs that stress rounding and
// zero signs, and the line quantization against the extended-precision
// expression it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "coding/perceptual_entropy.h"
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

// Band layouts with empty bands and widths that leave 4-, 8- and 1..3-line
// remainders for the vector forms.
const std::vector<int32_t> AWKWARD_BAND_WIDTHS = {4, 0, 1, 8, 12, 3, 16, 0, 5, 20, 7, 32, 36, 2, 64, 4, 9};

std::vector<int32_t> bandStarts(const std::vector<int32_t>& widths) {
    std::vector<int32_t> start(1, 0);
    for (int32_t w : widths) start.push_back(start.back() + w);
    return start;
}

// Also with runs of zero lines (+0 and -0), as cleared bands leave them, which
// the vector forms skip four or eight at a time; the signs of +0 and -0 are
// +1; the band peaks are those of x34.
TEST(QuantizerKernels, PowerThreeQuartersMatchesScalar) {
    const QuantizerKernels& ref = scalarKernels().quantizer;
    const std::vector<int32_t> start = bandStarts(AWKWARD_BAND_WIDTHS);
    const int32_t bands = static_cast<int32_t>(AWKWARD_BAND_WIDTHS.size());
    const int32_t lines = start.back();
    for (const KernelSet& set : kernelSets()) {
        for (uint32_t seed : {5u, 6u, 7u}) {
            auto x = awkwardValues(static_cast<size_t>(lines), seed);
            for (int32_t k = lines / 3; k < lines / 2; ++k) x[static_cast<size_t>(k)] = (k & 1) ? -0.0f : 0.0f;
            if (seed == 7u) x[static_cast<size_t>(start[3])] = std::numeric_limits<float>::denorm_min();
            std::vector<float> a(x.size()), b(x.size()), peakA(AWKWARD_BAND_WIDTHS.size()), peakB(peakA.size(), -1.0f);
            std::vector<int8_t> signA(x.size()), signB(x.size());
            const float largestA =
                ref.powerThreeQuarters(x.data(), start.data(), bands, a.data(), signA.data(), peakA.data());
            const float largestB = set.kernels.quantizer.powerThreeQuarters(x.data(), start.data(), bands, b.data(),
                                                                            signB.data(), peakB.data());
            EXPECT_EQ(largestA, largestB) << set.name << " " << seed;
            EXPECT_EQ(largestB, ref.peakMagnitude(x.data(), lines)) << set.name << " " << seed;
            EXPECT_TRUE(sameBits(a.data(), b.data(), x.size())) << set.name << " " << seed;
            EXPECT_TRUE(sameBits(peakA.data(), peakB.data(), peakA.size())) << set.name << " " << seed;
            for (int32_t band = 0; band < bands; ++band) {
                float expected = 0.0f;
                for (int32_t k = start[band]; k < start[band + 1]; ++k) expected = std::max(expected, b[k]);
                EXPECT_EQ(peakB[band], expected) << set.name << " " << seed << " band " << band;
            }
            for (int32_t k = 0; k < lines; ++k) {
                ASSERT_EQ(signB[k], x[k] < 0.0f ? -1 : 1) << set.name << " " << seed << " line " << k;
            }
        }
    }
}

// Form factors over band layouts with empty bands and 1..7-line remainders,
// active and inactive bands (energy above, equal to or below the threshold,
// NaN), against the scalar set and, for the active bands, against the root
// sum in ascending order.
TEST(QuantizerKernels, FormFactorsMatchScalar) {
    const QuantizerKernels& ref = scalarKernels().quantizer;
    const std::vector<int32_t> start = bandStarts(AWKWARD_BAND_WIDTHS);
    const int32_t bands = static_cast<int32_t>(AWKWARD_BAND_WIDTHS.size());
    constexpr float START = 1.1754944e-38f;
    for (uint32_t seed : {70u, 71u, 72u}) {
        const auto x = awkwardValues(static_cast<size_t>(start.back()), seed);
        std::vector<float> energy(static_cast<size_t>(bands)), threshold(static_cast<size_t>(bands));
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t kind = static_cast<int32_t>((static_cast<uint32_t>(b) + seed) % 5);
            energy[b] = kind == 4 ? std::numeric_limits<float>::quiet_NaN() : 2.0f;
            threshold[b] = kind == 1 ? 2.0f : (kind == 2 ? 3.0f : 1.0f);
        }
        std::vector<float> a(static_cast<size_t>(bands), -1.0f);
        ref.formFactors(x.data(), start.data(), bands, energy.data(), threshold.data(), START, a.data());
        for (int32_t b = 0; b < bands; ++b) {
            float expected = START;
            if (energy[b] > threshold[b]) {
                for (int32_t k = start[b]; k < start[b + 1]; ++k) expected += std::sqrt(std::fabs(x[k]));
            }
            ASSERT_TRUE(sameBits(&a[b], &expected, 1)) << seed << " band " << b;
        }
        for (const KernelSet& set : kernelSets()) {
            std::vector<float> form(static_cast<size_t>(bands) + 1, -1.0f);
            set.kernels.quantizer.formFactors(x.data(), start.data(), bands, energy.data(), threshold.data(), START,
                                              form.data());
            EXPECT_TRUE(sameBits(a.data(), form.data(), a.size())) << set.name << " " << seed;
            EXPECT_EQ(form.back(), -1.0f) << set.name << " " << seed;
        }
    }
}

// Per-band entropy steps: every set gives the scalar bits and offsets, on
// bands built to reach each hand-over of the fast paths (log ratios of about
// 0.001 to 0.002, where float32 midpoints lie closer than the tolerance;
// offsets on or next to integers; active lines on or next to k - 0.5), on
// inactive and empty bands, degenerate values (zero, negative and infinite
// thresholds, NaN, subnormal, zero and negative form factors, the last with
// a positive quotient of negative terms) and band counts that
// leave 1 to 3 bands after the groups of four.
TEST(QuantizerKernels, EntropyBandsMatchScalar) {
    const QuantizerKernels& ref = scalarKernels().quantizer;
    const EntropyCurve curve = entropyCurve();
    constexpr int32_t BANDS = 120;
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
    constexpr float TINY = std::numeric_limits<float>::denorm_min();
    struct Degenerate {
        float energy, threshold, form;
    };
    const Degenerate degenerate[] = {{1.0f, 0.0f, 3.0f},   {INF, 1.0f, 2.0f},       {NOT_A_NUMBER, 1.0f, 2.0f},
                                     {1.0f, -1.0f, 2.0f},  {-1.0f, -2.0f, 1.0f},    {1.0f, TINY, 1.0f},
                                     {1.0f, 0.5f, TINY},   {1.0f, 0.5f, 0.0f},      {1.0f, 0.5f, INF},
                                     {INF, INF, 1.0f},     {1e30f, 1e-30f, 1e-30f}, {1.0f, 1.0f, 1.0f},
                                     {1.0f, -1.0f, -2.0f}, {-1.0f, -3.0f, -0.5f}};
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto wide = [&](int lo, int hi) {
        return static_cast<float>(std::ldexp(0.5 + 0.5 * unit(rng), lo + static_cast<int>(rng() % (hi - lo + 1))));
    };
    auto nudged = [&](float v) {
        const int step = static_cast<int>(rng() % 3);
        return step == 0 ? v : std::nextafter(v, step == 1 ? 0.0f : INF);
    };
    int32_t active = 0;
    for (int32_t round = 0; round < 300; ++round) {
        std::vector<float> energy(BANDS), threshold(BANDS), form(BANDS);
        std::vector<int32_t> start(BANDS + 1, 0);
        for (int32_t b = 0; b < BANDS; ++b) {
            const int32_t kind = (b + round) % 9;
            int32_t width = kind == 8 ? 0 : 4 << (rng() % 5);
            threshold[b] = wide(-60, 60);
            energy[b] = threshold[b] * wide(1, 40);
            form[b] = wide(-20, 20);
            if (kind == 0) {
                energy[b] = static_cast<float>(threshold[b] * (1.0023 + 0.003 * unit(rng)));
            } else if (kind == 1) {
                form[b] = static_cast<float>(1.0 + unit(rng));
                const double q = std::pow(10.0, static_cast<int>(rng() % 600 - 300) / static_cast<double>(8.8585f));
                threshold[b] = nudged(static_cast<float>((q * (form[b] + 1e-11f) - 1e-11f) / 6.75f));
                energy[b] = threshold[b] * 10.0f;
            } else if (kind == 2) {
                energy[b] = wide(-100, 100);
                threshold[b] = energy[b] * 0.01f;
                const double lines = static_cast<double>(rng() % 200);
                form[b] =
                    nudged(static_cast<float>((lines - 0.5) / std::pow(static_cast<double>(energy[b]) / width, -0.25)));
            } else if (kind == 3) {
                energy[b] = b % 2 ? threshold[b] : threshold[b] * 0.5f;
            } else if (kind == 4) {
                const Degenerate& d = degenerate[rng() % std::size(degenerate)];
                energy[b] = d.energy;
                threshold[b] = d.threshold;
                form[b] = d.form;
            }
            start[b + 1] = start[b] + width;
            active += energy[b] > threshold[b];
        }
        const int32_t n = round % 3 == 0 ? BANDS : 1 + round % 23;
        std::vector<float> bitsA(BANDS, -1.0f);
        std::vector<int32_t> offsetA(BANDS, -1);
        ref.entropyBands(energy.data(), threshold.data(), form.data(), start.data(), n, curve, bitsA.data(),
                         offsetA.data());
        for (const KernelSet& set : kernelSets()) {
            std::vector<float> bitsB(BANDS, -1.0f);
            std::vector<int32_t> offsetB(BANDS, -1);
            set.kernels.quantizer.entropyBands(energy.data(), threshold.data(), form.data(), start.data(), n, curve,
                                               bitsB.data(), offsetB.data());
            ASSERT_TRUE(sameBits(bitsA.data(), bitsB.data(), BANDS)) << set.name << " round " << round;
            ASSERT_EQ(offsetA, offsetB) << set.name << " round " << round;
        }
    }
    EXPECT_GT(active, 10000);
}

// Line quantization: every set and the extended expression agree, also where
// x34 x factor + 0.4054 is an exact integer (x34 = k - 0.4054 rounded, scaled
// by the factor) or above 8191 (up to beyond the 32-bit range), in some bands
// and not in their neighbours; a band marked CLEAR_BAND becomes 0 whatever
// its lines.
TEST(QuantizerKernels, QuantizeLinesMatchesExtendedPrecision) {
    const std::vector<int32_t> start = bandStarts(AWKWARD_BAND_WIDTHS);
    const int32_t bands = static_cast<int32_t>(AWKWARD_BAND_WIDTHS.size());
    const size_t lines = static_cast<size_t>(start.back());
    for (const KernelSet& set : kernelSets()) {
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int32_t exponent : {-40, -8, 0, 5, 37, 90}) {
            std::vector<double> factor(AWKWARD_BAND_WIDTHS.size());
            std::vector<float> x34(lines);
            std::vector<int8_t> sign(lines);
            for (int32_t band = 0; band < bands; ++band) {
                const int32_t kind = (band + exponent) % 4;  // 0: plain, 1: integral sums, 2: large, 3: mixed
                factor[band] = quantizerFactor(exponent + band % 3);
                for (int32_t k = start[band]; k < start[band + 1]; ++k) {
                    const int pick = kind == 3 ? k % 5 : (kind == 1 ? 0 : (kind == 2 ? 4 : 1));
                    const double target = pick == 0 ? (static_cast<double>(k % 40) - 0.4054) / factor[band]
                                                    : unit(rng) * (pick == 4 ? 20000.0 : 300.0) / factor[band];
                    x34[k] = static_cast<float>(target > 0 ? target : 0.0);
                    sign[k] = (k * 7) % 3 == 0 ? -1 : 1;
                }
                // A sum beyond the 32-bit range in some of the large bands.
                if (kind == 2 && band % 2 == 0 && start[band + 1] > start[band]) x34[start[band + 1] - 1] = 1e30f;
            }
            factor[12] = CLEAR_BAND;
            std::vector<int32_t> q(lines + 1, 777), bandMax(factor.size(), -5);
            const int32_t zeros = set.kernels.quantizer.quantizeLines(x34.data(), sign.data(), start.data(), bands,
                                                                      factor.data(), q.data(), bandMax.data());
            int32_t expectedZeros = 0;
            for (int32_t band = 0; band < bands; ++band) {
                int32_t expectedMax = 0;
                for (int32_t k = start[band]; k < start[band + 1]; ++k) {
                    const long double w =
                        static_cast<long double>(x34[k]) * factor[band] + static_cast<long double>(0.4054);
                    const int32_t expected = factor[band] < 0.0 ? 0 : (w < 8192.0L ? static_cast<int32_t>(w) : 8191);
                    if (expected == 0) ++expectedZeros;
                    if (expected > expectedMax) expectedMax = expected;
                    ASSERT_EQ(q[k], expected * sign[k]) << set.name << " exponent " << exponent << " line " << k;
                }
                EXPECT_EQ(bandMax[band], expectedMax) << set.name << " exponent " << exponent << " band " << band;
            }
            EXPECT_EQ(zeros, expectedZeros) << set.name;
            EXPECT_EQ(q[lines], 777) << set.name;
        }
    }
}

// Every kernel set's rescaleOffsets gives rescaleBandOffsets, on the cases
// of BandOffsets.RescaleCapsAtLoPlus60AndMirrors (perceptual_entropy_test.cpp) placed at every position of 0..19 bands (the 8-lane groups and the
// remainder) among filler offsets of one sign, and on random offsets of
// 0..120 bands with runs of zeros.
TEST(QuantizerKernels, RescaleOffsetsMatchScalar) {
    std::mt19937 rng(8);
    std::vector<std::vector<int32_t>> inputs;
    const std::vector<int32_t> patterns[] = {{5, 12, 0, 90}, {-3, -7, 0}, {8}, {-50, 30, 0, 4}, {-60, 5, 0, -61}};
    for (const auto& pattern : patterns) {
        for (int32_t n = 0; n < 20; ++n) {
            for (int32_t at = 0; at + static_cast<int32_t>(pattern.size()) <= n; at += 3) {
                std::vector<int32_t> v(static_cast<size_t>(n), n % 2 ? 0 : (n % 4 ? -2 : 7));
                std::copy(pattern.begin(), pattern.end(), v.begin() + at);
                inputs.push_back(v);
            }
        }
    }
    for (int32_t i = 0; i < 300; ++i) {
        std::vector<int32_t> v(rng() % 121);
        for (int32_t& x : v) x = rng() % 3 == 0 ? 0 : static_cast<int32_t>(rng() % 400) - 200;
        inputs.push_back(v);
    }
    for (const auto& input : inputs) {
        std::vector<int32_t> expected = input;
        rescaleBandOffsets(expected.data(), static_cast<int32_t>(expected.size()));
        for (const KernelSet& set : kernelSets()) {
            std::vector<int32_t> v = input;
            v.push_back(12345);
            set.kernels.quantizer.rescaleOffsets(v.data(), static_cast<int32_t>(input.size()));
            ASSERT_EQ(v.back(), 12345) << set.name;
            v.pop_back();
            ASSERT_EQ(v, expected) << set.name << " n " << input.size();
        }
    }
}

}  // namespace
}  // namespace aacout
