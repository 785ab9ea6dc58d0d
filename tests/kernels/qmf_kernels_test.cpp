// The QMF analysis kernel table (QmfKernels) in every kernel set this machine
// runs, against the scalar reference: the same input must give the same bits,
// frame after frame, including the delay line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernels/kernel_inputs.h"
#include "sbr/qmf.h"

namespace aacout {
namespace {

// Eight frames of the 16-bit test signal, then eight of wide-range values
// with signed zeros (the AVX kernel takes eight slots per lane group, the
// SSE2 one four), the delay line carried over.
TEST(QmfKernels, QmfAnalysisGivesTheScalarBitsAndDelayLine) {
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

}  // namespace
}  // namespace aacout
