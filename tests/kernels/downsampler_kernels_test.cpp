// The down-sampler's kernel table (DownsamplerKernels) in every kernel set
// this machine runs, against the scalar reference: the same input must give
// the same bits, frame after frame, including the delay line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kernels/kernel_inputs.h"
#include "sbr/downsampler.h"

namespace aacout {
namespace {

// The designed filters of three core rates (213 taps) and filters of other
// lengths with wide-range coefficients: one and two taps, an even count and
// the longest the vector kernels take, which the tap-pair loop, its unrolled
// remainder and the odd last tap see in other combinations. Frames of the
// 16-bit test signal, then of wide-range values with signed zeros.
TEST(DownsamplerKernels, DownsamplerGivesTheScalarBits) {
    const DownsamplerKernels& ref = scalarKernels().downsampler;
    std::vector<std::vector<float>> coefficients;
    for (int32_t coreRate : {8000, 22050, 24000}) {
        coefficients.emplace_back(downsamplerLength(coreRate, 2));
        DownsamplerFilter designed{};
        designDownsampler(designed, coefficients.back().data(), static_cast<int32_t>(coefficients.back().size()),
                          coreRate, 2);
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
                ASSERT_TRUE(sameBits(scalar, simd, 1024)) << set.name << " " << h.size() << " taps, frame " << frame;
            }
        }
    }
}

// The delay line and the core samples of prepareCoreChannel across frames.
TEST(DownsamplerKernels, CoreChannelGivesTheScalarBitsAndDelayLine) {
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

}  // namespace
}  // namespace aacout
