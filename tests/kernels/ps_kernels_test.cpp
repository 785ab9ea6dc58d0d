// The parametric stereo kernel table (PsKernels: hybrid filters, downmix, band
// sums, 32-band synthesis), in every kernel set this machine runs, against their scalar
// references: the same input must give the same bits, including the
// synthesis state carried from frame to frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ps/ps_analysis.h"
#include "ps/ps_synthesis.h"
#include "ps/ps_tables.h"
#include "kernels/kernel_inputs.h"

namespace aacout {
namespace {

// Ordinary work buffers and awkward ones (signed zeros, which the products
// of the zero taps and zero modulation values pass on, wide exponents); the
// two prototypes of the encoder, and for the real modulation a copy of the
// 2-band one and a prototype without zeros (the vector forms leave out the
// zero taps of PS_HYBRID_PROTOTYPE_2 itself only).
TEST(PsKernels, HybridFiltersGiveTheScalarBits) {
    float copy2[13], dense[13];
    std::memcpy(copy2, PS_HYBRID_PROTOTYPE_2, sizeof copy2);
    for (int32_t i = 0; i < 13; ++i) dense[i] = PS_HYBRID_PROTOTYPE_8[i] * (i % 3 == 0 ? -1.0f : 1.0f);
    struct Input {
        std::vector<float> re, im;
    };
    const Input inputs[] = {{randomValues(44, 3e4f, 1), randomValues(44, 3e4f, 2)},
                            {awkwardValues(44, 11), awkwardValues(44, 12)}};
    struct Case {
        int32_t split, complexModulation;
        const float* prototype;
    };
    const PsKernels& ref = scalarKernels().ps;
    for (const KernelSet& set : vectorSets()) {
        for (const Input& in : inputs) {
            for (const Case& c : {Case{8, 1, PS_HYBRID_PROTOTYPE_8}, Case{2, 0, PS_HYBRID_PROTOTYPE_2},
                                  Case{2, 0, copy2}, Case{2, 0, dense}}) {
                float sRe[8][PS_SLOTS] = {}, sIm[8][PS_SLOTS] = {}, vRe[8][PS_SLOTS] = {}, vIm[8][PS_SLOTS] = {};
                ref.hybridFilter(in.re.data(), in.im.data(), sRe, sIm, c.split, c.complexModulation, c.prototype);
                set.kernels.ps.hybridFilter(in.re.data(), in.im.data(), vRe, vIm, c.split, c.complexModulation,
                                            c.prototype);
                EXPECT_TRUE(sameBits(&sRe[0][0], &vRe[0][0], 8 * PS_SLOTS)) << set.name << " " << c.split;
                EXPECT_TRUE(sameBits(&sIm[0][0], &vIm[0][0], 8 * PS_SLOTS)) << set.name << " " << c.split;
            }
        }
    }
}

// Rows with ordinary pairs, anti-phase pairs (gain limited to 2), silence,
// awkward values (signed zeros, wide exponents) and a row length that leaves
// a scalar tail; the outputs and the four products of every pair.
TEST(PsKernels, DownmixGivesTheScalarBits) {
    constexpr int32_t N = 67;
    std::vector<float> lr = randomValues(N, 1e4f, 3), li = randomValues(N, 1e4f, 4);
    std::vector<float> rr = randomValues(N, 1e4f, 5), ri = randomValues(N, 1e4f, 6);
    for (int32_t k = 10; k < 20; ++k) {
        rr[k] = -lr[k];
        ri[k] = -li[k] * 1.001f;
    }
    for (int32_t k = 30; k < 36; ++k) lr[k] = li[k] = rr[k] = ri[k] = 0.0f;
    const std::vector<float> awkward = awkwardValues(4 * 24, 7);
    for (int32_t k = 40; k < 64; ++k) {
        lr[k] = awkward[4 * (k - 40)];
        li[k] = awkward[4 * (k - 40) + 1];
        rr[k] = awkward[4 * (k - 40) + 2];
        ri[k] = awkward[4 * (k - 40) + 3];
    }
    std::vector<float> sRe(N), sIm(N), sSums(4 * N);
    scalarKernels().ps.downmixRow(lr.data(), li.data(), rr.data(), ri.data(), sRe.data(), sIm.data(), sSums.data(), N);
    // The scalar reference forms the gain of psDownmixGain and the products
    // lr lr + li li, rr rr + ri ri, lr rr + li ri, lr ri - li rr.
    for (int32_t k = 0; k < N; ++k) {
        const float expected[4] = {lr[k] * lr[k] + li[k] * li[k], rr[k] * rr[k] + ri[k] * ri[k],
                                   lr[k] * rr[k] + li[k] * ri[k], lr[k] * ri[k] - li[k] * rr[k]};
        ASSERT_TRUE(sameBits(expected, &sSums[4 * k], 4)) << k;
        const float gain = psDownmixGain(lr[k], li[k], rr[k], ri[k]);
        const float downmix[2] = {(lr[k] + rr[k]) * gain, (li[k] + ri[k]) * gain};
        const float scalar[2] = {sRe[k], sIm[k]};
        ASSERT_TRUE(sameBits(downmix, scalar, 2)) << k;
    }
    for (const KernelSet& set : vectorSets()) {
        std::vector<float> vRe(N), vIm(N), vSums(4 * N);
        set.kernels.ps.downmixRow(lr.data(), li.data(), rr.data(), ri.data(), vRe.data(), vIm.data(), vSums.data(), N);
        EXPECT_TRUE(sameBits(sRe.data(), vRe.data(), N)) << set.name;
        EXPECT_TRUE(sameBits(sIm.data(), vIm.data(), N)) << set.name;
        EXPECT_TRUE(sameBits(sSums.data(), vSums.data(), 4 * N)) << set.name;
        // In place, as the encoder calls it.
        std::vector<float> inRe = lr, inIm = li;
        set.kernels.ps.downmixRow(inRe.data(), inIm.data(), rr.data(), ri.data(), inRe.data(), inIm.data(),
                                  vSums.data(), N);
        EXPECT_TRUE(sameBits(sRe.data(), inRe.data(), N)) << set.name;
        EXPECT_TRUE(sameBits(sIm.data(), inIm.data(), N)) << set.name;
    }
}

// The band sums of a frame from awkward products and starting values, which
// make the order of the additions visible in the bits.
TEST(PsKernels, BandSumsGiveTheScalarBits) {
    // The products in 16-byte aligned arrays, as the kernel requires.
    alignas(16) static float hybridSums[PS_SLOTS * PS_HYBRID_BANDS * 4];
    alignas(16) static float qmfSums[PS_SLOTS * PS_QMF_BANDS * 4];
    const std::vector<float> hybrid = awkwardValues(PS_SLOTS * PS_HYBRID_BANDS * 4, 8);
    const std::vector<float> qmf = awkwardValues(PS_SLOTS * PS_QMF_BANDS * 4, 9);
    std::memcpy(hybridSums, hybrid.data(), sizeof hybridSums);
    std::memcpy(qmfSums, qmf.data(), sizeof qmfSums);
    const std::vector<float> start = awkwardValues(PS_PARAMETER_BANDS * 4, 10);
    float scalar[PS_PARAMETER_BANDS][4];
    std::memcpy(scalar, start.data(), sizeof scalar);
    scalarKernels().ps.accumulateBands(scalar, hybridSums, qmfSums);
    for (const KernelSet& set : vectorSets()) {
        float vector[PS_PARAMETER_BANDS][4];
        std::memcpy(vector, start.data(), sizeof vector);
        set.kernels.ps.accumulateBands(vector, hybridSums, qmfSums);
        for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b)
            EXPECT_TRUE(sameBits(scalar[b], vector[b], 4)) << set.name << " band " << b;
    }
}

TEST(PsKernels, SynthesisGivesTheScalarBitsAndState) {
    for (const KernelSet& set : vectorSets()) {
        float scalarState[PS_SYNTHESIS_STATE] = {}, simdState[PS_SYNTHESIS_STATE] = {};
        for (int frame = 0; frame < 5; ++frame) {
            std::vector<float> re = randomValues(32 * 64, 2e3f, 10 + frame);
            std::vector<float> im = randomValues(32 * 64, 2e3f, 20 + frame);
            if (frame == 2) std::fill(re.begin(), re.end(), 0.0f);
            float scalar[1024], simd[1024];
            scalarKernels().ps.synthesizeDownmix(scalarState, scalar, re.data(), im.data());
            set.kernels.ps.synthesizeDownmix(simdState, simd, re.data(), im.data());
            ASSERT_TRUE(sameBits(scalar, simd, 1024)) << set.name << " " << frame;
            ASSERT_TRUE(sameBits(scalarState, simdState, PS_SYNTHESIS_STATE)) << set.name << " " << frame;
        }
    }
}

}  // namespace
}  // namespace aacout
