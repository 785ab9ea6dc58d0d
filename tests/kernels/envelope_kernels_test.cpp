// The SBR envelope's kernel table (EnvelopeKernels: the slot energies and
// tonality of a QMF frame and, in its grid table, the FIXFIX quarter energies
// and ratio sums and the transient detector's high band sums), in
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

#include "sbr/envelope.h"
#include "sbr/grid_kernels.h"
#include "sbr/qmf.h"
#include "sbr/transient_detector.h"
#include "kernels/kernel_inputs.h"

namespace aacout {
namespace {

// Whether two frame analyses agree in every bit: quotas and slot energies.
::testing::AssertionResult sameAnalysis(const SbrEnvelopeState& a, const float (*Ea)[64], const SbrEnvelopeState& b,
                                        const float (*Eb)[64]) {
    if (!sameBits(&a.quota[0][0], &b.quota[0][0], 4 * 64)) return ::testing::AssertionFailure() << "quota";
    if (!sameBits(&Ea[0][0], &Eb[0][0], SBR_ENERGY_SLOTS * 64)) return ::testing::AssertionFailure() << "slot energies";
    return ::testing::AssertionSuccess();
}

// QMF frame analysis (slot energies and tonality) over frames with ordinary
// content, exact silence (the zero-energy and zero-determinant branches) and
// a stationary sine, for band limits that are and are not multiples of four
// and eight; the older rows of both carry over.
TEST(EnvelopeKernels, QmfFrameAnalysisGivesTheScalarBits) {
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
TEST(EnvelopeKernels, QmfFrameAnalysisGivesTheScalarBitsOnAwkwardMatrices) {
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
                ASSERT_TRUE(sameAnalysis(scalar, Escalar, simd, Esimd)) << set.name << " seed " << seed << " k2 " << k2;
            }
        }
    }
}

// Quarter energies of awkward slot energies on band tables of narrow and
// wide bands, one band, none, and bands reaching subband 63.
TEST(EnvelopeKernels, QuarterEnergiesGiveTheScalarBits) {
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
            ASSERT_TRUE(sameBits(&scalar[0][0], &simd[0][0], SBR_MAX_BORDERS * 4)) << set.name << " " << t.name;
        }
    }
}

// Ratio sums of the FIXFIX decision over quarter energies of 1 + awkward
// magnitudes (as quarterEnergies gives them), for band counts 0 to 64.
TEST(EnvelopeKernels, QuarterRatiosGiveTheScalarBits) {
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
TEST(EnvelopeKernels, HighBandSumsGiveTheScalarBits) {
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
