// The vector kernels of the SBR front end (down-sampler, QMF analysis, the
// slot energies and tonality of a QMF frame, FIXFIX quarter energies and
// ratio sums, the transient detector's high band sums), in
// every kernel set this machine runs (SSE2, AVX and AVX2 where it has them),
// against their scalar references: the same input must give the same bits,
// frame after frame, including the carried state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "sbr/downsampler.h"
#include "sbr/envelope.h"
#include "sbr/frame_grid.h"
#include "sbr/qmf.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// Input samples in the 16-bit range: a sine with noise, a silent stretch, a
// full-scale click and a quiet passage.
std::vector<float> testSignal(size_t length, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i) {
        const double s = 12000.0 * std::sin(0.0713 * static_cast<double>(i));
        x[i] = static_cast<float>(std::lround(s) + noise(rng));
        if (i % 6000 > 4000 && i % 6000 < 4800) x[i] = 0.0f;
        if (i % 6000 > 5200) x[i] = static_cast<float>(noise(rng) / 1000);
        if (i % 9000 == 777) x[i] = -32768.0f;
    }
    return x;
}

// The sets compared with the scalar references (the first set).
std::vector<KernelSet> vectorSets() {
    std::vector<KernelSet> sets = kernelSets();
    sets.erase(sets.begin());
    return sets;
}

// The designed filters of three core rates (213 taps) and filters of other
// lengths with wide-range coefficients: one and two taps, an even count and
// the longest the vector kernels take, which the tap-pair loop, its unrolled
// remainder and the odd last tap see in other combinations. Frames of the
// 16-bit test signal, then of wide-range values with signed zeros.
TEST(SimdKernels, DownsamplerGivesTheScalarBits) {
    const DownsamplerKernels& ref = scalarKernels().downsampler;
    std::vector<std::vector<float>> coefficients;
    for (int32_t coreRate : {8000, 22050, 24000}) {
        coefficients.emplace_back(downsamplerLength(coreRate, 2));
        DownsamplerFilter designed{};
        designDownsampler(designed, coefficients.back().data(),
                          static_cast<int32_t>(coefficients.back().size()), coreRate, 2);
    }
    for (int32_t taps : {1, 2, 200, DOWNSAMPLER_MAX_TAPS}) coefficients.push_back(awkwardValues(taps, 40 + taps));
    std::vector<float> x = testSignal(3 * 2048 + 256, 7);
    const std::vector<float> awkward = awkwardValues(3 * 2048, 8);
    x.insert(x.end(), awkward.begin(), awkward.end());
    for (const KernelSet& set : vectorSets()) {
        for (std::vector<float>& h : coefficients) {
            const DownsamplerFilter filter{static_cast<int32_t>(h.size()), h.data()};
            for (int frame = 0; frame < 6; ++frame) {
                const float* in = x.data() + 256 + 2048 * frame;
                float scalar[1024], simd[1024];
                ref.downsampleFrame(filter, in, scalar);
                set.kernels.downsampler.downsampleFrame(filter, in, simd);
                ASSERT_TRUE(sameBits(scalar, simd, 1024))
                    << set.name << " " << h.size() << " taps, frame " << frame;
            }
        }
    }
}

// The delay line and the core samples of prepareCoreChannel across frames.
TEST(SimdKernels, CoreChannelGivesTheScalarBitsAndDelayLine) {
    std::vector<float> h(downsamplerLength(22050, 2));
    DownsamplerFilter filter{};
    designDownsampler(filter, h.data(), static_cast<int32_t>(h.size()), 22050, 2);
    const int32_t d = heDelayLength(filter);
    const std::vector<float> x = testSignal(5 * 2048, 3);
    for (const KernelSet& set : vectorSets()) {
        std::vector<float> lineA(d + 2048, 0.0f), lineB(d + 2048, 0.0f);
        for (int frame = 0; frame < 5; ++frame) {
            std::vector<float> blockA(x.begin() + 2048 * frame, x.begin() + 2048 * (frame + 1));
            std::vector<float> blockB = blockA;
            float coreA[1024], coreB[1024];
            prepareCoreChannel(filter, scalarKernels().downsampler, lineA.data(), blockA.data(), coreA);
            prepareCoreChannel(filter, set.kernels.downsampler, lineB.data(), blockB.data(), coreB);
            ASSERT_TRUE(sameBits(coreA, coreB, 1024)) << set.name << " frame " << frame;
            ASSERT_TRUE(sameBits(blockA.data(), blockB.data(), 2048)) << set.name << " frame " << frame;
            ASSERT_TRUE(sameBits(lineA.data(), lineB.data(), lineA.size())) << set.name << " frame " << frame;
        }
    }
}

// Eight frames of the 16-bit test signal, then eight of wide-range values
// with signed zeros (the AVX kernel takes eight slots per lane group, the
// SSE2 one four), the delay line carried over.
TEST(SimdKernels, QmfAnalysisGivesTheScalarBitsAndDelayLine) {
    std::vector<float> x = testSignal(8 * 2048, 11);
    const std::vector<float> awkward = awkwardValues(8 * 2048, 12);
    x.insert(x.end(), awkward.begin(), awkward.end());
    for (const KernelSet& set : vectorSets()) {
        auto scalar = std::make_unique<QmfStore>();
        auto simd = std::make_unique<QmfStore>();
        std::memset(scalar.get(), 0, sizeof(QmfStore));
        std::memset(simd.get(), 0, sizeof(QmfStore));
        for (int frame = 0; frame < 16; ++frame) {
            const float* in = x.data() + 2048 * frame;
            qmfAnalyzeChannel(scalarKernels().qmf, *scalar, in);
            qmfAnalyzeChannel(set.kernels.qmf, *simd, in);
            ASSERT_TRUE(sameBits(&scalar->matrix.Re[0][0], &simd->matrix.Re[0][0], 32 * 64))
                << set.name << " frame " << frame;
            ASSERT_TRUE(sameBits(&scalar->matrix.Im[0][0], &simd->matrix.Im[0][0], 32 * 64))
                << set.name << " frame " << frame;
            ASSERT_TRUE(sameBits(scalar->delayLine, simd->delayLine, QMF_DELAY_LENGTH))
                << set.name << " frame " << frame;
        }
    }
}

// Whether two frame analyses agree in every bit: quotas and slot energies.
::testing::AssertionResult sameAnalysis(const SbrEnvelopeState& a, const float (*Ea)[64],
                                        const SbrEnvelopeState& b, const float (*Eb)[64]) {
    if (!sameBits(&a.quota[0][0], &b.quota[0][0], 4 * 64)) return ::testing::AssertionFailure() << "quota";
    if (!sameBits(&Ea[0][0], &Eb[0][0], SBR_ENERGY_SLOTS * 64))
        return ::testing::AssertionFailure() << "slot energies";
    return ::testing::AssertionSuccess();
}

// QMF frame analysis (slot energies and tonality) over frames with ordinary
// content, exact silence (the zero-energy and zero-determinant branches) and
// a stationary sine, for band limits that are and are not multiples of four
// and eight; the older rows of both carry over.
TEST(SimdKernels, QmfFrameAnalysisGivesTheScalarBits) {
    std::vector<float> x = testSignal(6 * 2048, 5);
    for (size_t i = 2048; i < 3 * 2048; ++i) x[i] = 0.0f;
    for (size_t i = 4 * 2048; i < 5 * 2048; ++i) x[i] = std::round(8000.0f * std::sin(0.3f * i));
    for (const KernelSet& set : vectorSets()) {
        auto store = std::make_unique<QmfStore>();
        std::memset(store.get(), 0, sizeof(QmfStore));
        for (int32_t k2 : {64, 43, 37, 12}) {
            SbrEnvelopeState scalar{}, simd{};
            float Escalar[SBR_ENERGY_SLOTS][64] = {}, Esimd[SBR_ENERGY_SLOTS][64] = {};
            for (int frame = 0; frame < 6; ++frame) {
                qmfAnalyzeChannel(scalarKernels().qmf, *store, x.data() + 2048 * frame);
                scalarKernels().envelope.analyzeQmfFrame(scalar, Escalar, store->matrix, k2);
                set.kernels.envelope.analyzeQmfFrame(simd, Esimd, store->matrix, k2);
                ASSERT_TRUE(sameAnalysis(scalar, Escalar, simd, Esimd))
                    << set.name << " k2 " << k2 << " frame " << frame;
            }
        }
    }
}

// QMF frame analysis of matrices filled with awkward values (signed zeros,
// small integers, magnitudes from 2^-20 to 2^15) and with whole subbands of
// zeros or of one repeated value (a zero or vanishing determinant), for band
// limits around the vector widths, none included; the slot energies start
// from awkward rows, whose newer half moves down.
TEST(SimdKernels, QmfFrameAnalysisGivesTheScalarBitsOnAwkwardMatrices) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        auto qmf = std::make_unique<QmfMatrix>();
        const std::vector<float> re = awkwardValues(QMF_SLOTS * QMF_BANDS, seed);
        const std::vector<float> im = awkwardValues(QMF_SLOTS * QMF_BANDS, seed + 100);
        std::memcpy(qmf->Re, re.data(), sizeof qmf->Re);
        std::memcpy(qmf->Im, im.data(), sizeof qmf->Im);
        for (int32_t n = 0; n < QMF_SLOTS; ++n) {
            qmf->Re[n][5] = qmf->Im[n][5] = 0.0f;
            qmf->Re[n][9] = 3.0f;
            qmf->Im[n][9] = -0.0f;
            qmf->Re[n][20 + static_cast<int32_t>(seed)] = n < 16 ? 0.0f : 1e-20f;
        }
        const std::vector<float> start = awkwardValues(SBR_ENERGY_SLOTS * 64, seed + 200);
        for (int32_t k2 : {64, 63, 33, 8, 7, 1, 0}) {
            SbrEnvelopeState scalar{};
            float Escalar[SBR_ENERGY_SLOTS][64];
            std::memcpy(Escalar, start.data(), sizeof Escalar);
            scalarKernels().envelope.analyzeQmfFrame(scalar, Escalar, *qmf, k2);
            for (const KernelSet& set : vectorSets()) {
                SbrEnvelopeState simd{};
                float Esimd[SBR_ENERGY_SLOTS][64];
                std::memcpy(Esimd, start.data(), sizeof Esimd);
                set.kernels.envelope.analyzeQmfFrame(simd, Esimd, *qmf, k2);
                ASSERT_TRUE(sameAnalysis(scalar, Escalar, simd, Esimd))
                    << set.name << " seed " << seed << " k2 " << k2;
            }
        }
    }
}

// Quarter energies of awkward slot energies on band tables of narrow and
// wide bands, one band, none, and bands reaching subband 63.
TEST(SimdKernels, QuarterEnergiesGiveTheScalarBits) {
    struct Table {
        const char* name;
        std::vector<uint8_t> high;
    };
    const Table tables[] = {
        {"he48", {23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 35, 37, 39, 41, 43}},
        {"wide", {3, 10, 21, 40, 64}},
        {"one", {62, 64}},
        {"none", {13}},
        {"single subbands", {0, 1, 2, 3, 4, 5}},
    };
    float E[SBR_ENERGY_SLOTS][64];
    const std::vector<float> values = awkwardValues(SBR_ENERGY_SLOTS * 64, 31);
    for (size_t i = 0; i < values.size(); ++i) (&E[0][0])[i] = std::fabs(values[i]) * 1e4f;
    E[3][40] = -0.0f;
    for (const Table& t : tables) {
        const int32_t bands = static_cast<int32_t>(t.high.size()) - 1;
        alignas(16) float scalar[SBR_MAX_BORDERS][4], simd[SBR_MAX_BORDERS][4];
        std::memset(scalar, 0, sizeof scalar);
        scalarKernels().envelope.grid.quarterEnergies(E, t.high.data(), bands, scalar);
        for (const KernelSet& set : vectorSets()) {
            std::memset(simd, 0, sizeof simd);
            set.kernels.envelope.grid.quarterEnergies(E, t.high.data(), bands, simd);
            ASSERT_TRUE(sameBits(&scalar[0][0], &simd[0][0], SBR_MAX_BORDERS * 4))
                << set.name << " " << t.name;
        }
    }
}

// Ratio sums of the FIXFIX decision over quarter energies of 1 + awkward
// magnitudes (as quarterEnergies gives them), for band counts 0 to 64.
TEST(SimdKernels, QuarterRatiosGiveTheScalarBits) {
    alignas(16) float L[SBR_MAX_BORDERS][4];
    const std::vector<float> values = awkwardValues(SBR_MAX_BORDERS * 4, 61);
    for (size_t i = 0; i < values.size(); ++i) (&L[0][0])[i] = 1.0f + 1e6f * std::fabs(values[i]);
    L[2][1] = 1.0f;
    L[3][2] = 3e12f;
    for (int32_t bands : {0, 1, 2, 5, 15, 33, 64}) {
        float scalar[4], simd[4];
        scalarKernels().envelope.grid.quarterRatios(L, bands, scalar);
        for (const KernelSet& set : vectorSets()) {
            set.kernels.envelope.grid.quarterRatios(L, bands, simd);
            ASSERT_TRUE(sameBits(scalar, simd, 4)) << set.name << " bands " << bands;
        }
    }
}

// High band sums of the transient detector over awkward rows (signed zeros,
// wide magnitudes): one sum per row in subband order.
TEST(SimdKernels, HighBandSumsGiveTheScalarBits) {
    for (uint32_t seed = 50; seed < 53; ++seed) {
        float rows[SBR_FRAME_SLOTS][64];
        const std::vector<float> values = awkwardValues(SBR_FRAME_SLOTS * 64, seed);
        std::memcpy(rows, values.data(), sizeof rows);
        float scalar[SBR_FRAME_SLOTS], simd[SBR_FRAME_SLOTS];
        scalarKernels().envelope.grid.highBandSums(rows, scalar);
        for (const KernelSet& set : vectorSets()) {
            set.kernels.envelope.grid.highBandSums(rows, simd);
            ASSERT_TRUE(sameBits(scalar, simd, SBR_FRAME_SLOTS)) << set.name << " seed " << seed;
        }
    }
}

}  // namespace
}  // namespace aacout
