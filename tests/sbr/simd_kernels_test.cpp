// The SSE2 kernels of the SBR front end (down-sampler, QMF analysis,
// tonality) and the down-sampler's AVX kernel against their scalar twins: the
// same input must give the same bits, frame after frame, including the
// carried state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "sbr/downsampler.h"
#include "sbr/envelope.h"
#include "sbr/qmf.h"
#include "sbr/simd.h"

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

bool sameBits(const float* a, const float* b, size_t count) {
    return std::memcmp(a, b, sizeof(float) * count) == 0;
}

#if AACOUT_HE_SSE2

TEST(SimdKernels, DownsamplerGivesTheScalarBits) {
    for (int32_t coreRate : {8000, 22050, 24000}) {
        std::vector<float> h(downsamplerLength(coreRate, 2));
        DownsamplerFilter filter{};
        designDownsampler(filter, h.data(), static_cast<int32_t>(h.size()), coreRate, 2);
        const std::vector<float> x = testSignal(6 * 2048 + 256, 7);
        for (int frame = 0; frame < 6; ++frame) {
            const float* in = x.data() + 256 + 2048 * frame;
            float scalar[1024], simd[1024];
            downsampleFrameScalar(filter, in, scalar);
            downsampleFrameSse2(filter, in, simd);
            ASSERT_TRUE(sameBits(scalar, simd, 1024)) << coreRate << " frame " << frame;
#if AACOUT_HE_AVX
            if (heFrontEndAvx()) {
                float avx[1024];
                downsampleFrameAvx(filter, in, avx);
                ASSERT_TRUE(sameBits(scalar, avx, 1024)) << "AVX " << coreRate << " frame " << frame;
            }
#endif
        }
    }
}

TEST(SimdKernels, QmfAnalysisGivesTheScalarBitsAndDelayLine) {
    const std::vector<float> x = testSignal(8 * 2048, 11);
    using Kernel = void (*)(float*, const float*, float (*)[QMF_BANDS], float (*)[QMF_BANDS]);
    std::vector<std::pair<const char*, Kernel>> kernels = {{"SSE2", qmfAnalyzeFrameSse2}};
    for (const auto& [name, kernel] : kernels) {
        auto scalar = std::make_unique<QmfStore>();
        auto simd = std::make_unique<QmfStore>();
        std::memset(scalar.get(), 0, sizeof(QmfStore));
        std::memset(simd.get(), 0, sizeof(QmfStore));
        for (int frame = 0; frame < 8; ++frame) {
            const float* in = x.data() + 2048 * frame;
            qmfAnalyzeFrameScalar(scalar->delayLine, in, scalar->matrix.Re, scalar->matrix.Im);
            kernel(simd->delayLine, in, simd->matrix.Re, simd->matrix.Im);
            ASSERT_TRUE(sameBits(&scalar->matrix.Re[0][0], &simd->matrix.Re[0][0], 32 * 64))
                << name << " frame " << frame;
            ASSERT_TRUE(sameBits(&scalar->matrix.Im[0][0], &simd->matrix.Im[0][0], 32 * 64))
                << name << " frame " << frame;
            ASSERT_TRUE(sameBits(scalar->delayLine, simd->delayLine, QMF_DELAY_LENGTH))
                << name << " frame " << frame;
        }
    }
}

// Tonality over frames with ordinary content, exact silence (the zero-energy
// and zero-determinant branches) and a stationary sine, for band limits that
// are and are not multiples of four.
TEST(SimdKernels, TonalityGivesTheScalarBits) {
    std::vector<float> x = testSignal(6 * 2048, 5);
    for (size_t i = 2048; i < 3 * 2048; ++i) x[i] = 0.0f;
    for (size_t i = 4 * 2048; i < 5 * 2048; ++i) x[i] = std::round(8000.0f * std::sin(0.3f * i));
    auto store = std::make_unique<QmfStore>();
    std::memset(store.get(), 0, sizeof(QmfStore));
    for (int32_t k2 : {64, 37, 12}) {
        SbrEnvelopeState scalar{}, simd{};
        for (int frame = 0; frame < 6; ++frame) {
            qmfAnalyzeChannel(*store, x.data() + 2048 * frame);
            computeTonalityScalar(scalar, store->matrix, k2);
            computeTonalitySse2(simd, store->matrix, k2);
            ASSERT_TRUE(sameBits(&scalar.quota[0][0], &simd.quota[0][0], 4 * 64))
                << "k2 " << k2 << " frame " << frame;
        }
    }
}

#else

TEST(SimdKernels, ScalarBuild) { GTEST_SKIP() << "built without the SSE2 kernels"; }

#endif

}  // namespace
}  // namespace aacout
