// The vector kernels of parametric stereo (hybrid filters, downmix, 32-band
// synthesis), in every kernel set this machine runs, against their scalar
// references: the same input must give the same bits, including the
// synthesis state carried from frame to frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ps/ps_analysis.h"
#include "ps/ps_synthesis.h"
#include "ps/ps_tables.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

std::vector<float> randomValues(size_t count, float scale, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(count);
    for (float& x : v) x = dist(rng);
    return v;
}

// The sets compared with the scalar references (the first set).
std::vector<KernelSet> vectorSets() {
    std::vector<KernelSet> sets = kernelSets();
    sets.erase(sets.begin());
    return sets;
}

TEST(PsSimdKernels, HybridFiltersGiveTheScalarBits) {
    const std::vector<float> re = randomValues(44, 3e4f, 1), im = randomValues(44, 3e4f, 2);
    struct Case {
        int32_t split, complexModulation;
        const float* prototype;
    };
    const PsKernels& ref = scalarKernels().ps;
    for (const KernelSet& set : vectorSets()) {
        for (const Case& c : {Case{8, 1, PS_HYBRID_PROTOTYPE_8}, Case{2, 0, PS_HYBRID_PROTOTYPE_2}}) {
            float sRe[8][PS_SLOTS] = {}, sIm[8][PS_SLOTS] = {}, vRe[8][PS_SLOTS] = {},
                  vIm[8][PS_SLOTS] = {};
            ref.hybridFilter(re.data(), im.data(), sRe, sIm, c.split, c.complexModulation, c.prototype);
            set.kernels.ps.hybridFilter(re.data(), im.data(), vRe, vIm, c.split, c.complexModulation,
                                        c.prototype);
            EXPECT_TRUE(sameBits(&sRe[0][0], &vRe[0][0], 8 * PS_SLOTS)) << set.name << " " << c.split;
            EXPECT_TRUE(sameBits(&sIm[0][0], &vIm[0][0], 8 * PS_SLOTS)) << set.name << " " << c.split;
        }
    }
}

// Rows with ordinary pairs, anti-phase pairs (gain limited to 2), silence and
// a row length that leaves a scalar tail.
TEST(PsSimdKernels, DownmixGivesTheScalarBits) {
    constexpr int32_t N = 67;
    std::vector<float> lr = randomValues(N, 1e4f, 3), li = randomValues(N, 1e4f, 4);
    std::vector<float> rr = randomValues(N, 1e4f, 5), ri = randomValues(N, 1e4f, 6);
    for (int32_t k = 10; k < 20; ++k) {
        rr[k] = -lr[k];
        ri[k] = -li[k] * 1.001f;
    }
    for (int32_t k = 30; k < 36; ++k) lr[k] = li[k] = rr[k] = ri[k] = 0.0f;
    std::vector<float> sRe(N), sIm(N);
    scalarKernels().ps.downmixRow(lr.data(), li.data(), rr.data(), ri.data(), sRe.data(), sIm.data(), N);
    for (const KernelSet& set : vectorSets()) {
        std::vector<float> vRe(N), vIm(N);
        set.kernels.ps.downmixRow(lr.data(), li.data(), rr.data(), ri.data(), vRe.data(), vIm.data(), N);
        EXPECT_TRUE(sameBits(sRe.data(), vRe.data(), N)) << set.name;
        EXPECT_TRUE(sameBits(sIm.data(), vIm.data(), N)) << set.name;
        // In place, as the encoder calls it.
        std::vector<float> inRe = lr, inIm = li;
        set.kernels.ps.downmixRow(inRe.data(), inIm.data(), rr.data(), ri.data(), inRe.data(), inIm.data(), N);
        EXPECT_TRUE(sameBits(sRe.data(), inRe.data(), N)) << set.name;
        EXPECT_TRUE(sameBits(sIm.data(), inIm.data(), N)) << set.name;
    }
}

TEST(PsSimdKernels, SynthesisGivesTheScalarBitsAndState) {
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
