// The MDCT filterbank's kernel table (TransformKernels) against its scalar
// references, bit for bit, in every kernel set this machine runs (SSE2, and
// AVX where it has it), on inputs that stress rounding and zero signs: random
// values over a wide range, exact zeros of both signs and integers. In a
// scalar-only build the host's tables are the scalar ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/filterbank.h"
#include "analysis/tns.h"
#include "simd/simd.h"
#include "kernels/kernel_inputs.h"

namespace aacout {
namespace {

TEST(TransformKernels, FftStagesMatchScalar) {
    TransformTables tables;
    buildTransformTables(tables);
    const TransformKernels& ref = scalarKernels().transform;
    for (const KernelSet& set : vectorSets()) {
        for (int32_t M : {2, 4, 8, 16, 64, 512}) {
            for (int32_t span = 2; span <= M; span <<= 1) {
                auto a = awkwardValues(2 * static_cast<size_t>(M), 100 + span + M);
                auto b = a;
                ref.fftStage(a.data(), M, span, tables);
                set.kernels.transform.fftStage(b.data(), M, span, tables);
                EXPECT_TRUE(sameBits(a.data(), b.data(), a.size())) << set.name << " M " << M << " span " << span;
            }
        }
    }
}

// Two stages at once against two single scalar stages.
TEST(TransformKernels, FftStagePairsMatchTwoScalarStages) {
    TransformTables tables;
    buildTransformTables(tables);
    const TransformKernels& ref = scalarKernels().transform;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t M : {8, 16, 32, 64, 256, 512}) {
            for (int32_t span = 4; 2 * span <= M; span <<= 1) {
                auto a = awkwardValues(2 * static_cast<size_t>(M), 300 + span + M);
                auto b = a;
                ref.fftStage(a.data(), M, span, tables);
                ref.fftStage(a.data(), M, 2 * span, tables);
                set.kernels.transform.fftStagePair(b.data(), M, span, tables);
                EXPECT_TRUE(sameBits(a.data(), b.data(), a.size())) << set.name << " M " << M << " span " << span;
            }
        }
    }
}

// Three stages at once against three single scalar stages.
TEST(TransformKernels, FftStageTriplesMatchThreeScalarStages) {
    TransformTables tables;
    buildTransformTables(tables);
    const TransformKernels& ref = scalarKernels().transform;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t M : {16, 64, 128, 512}) {
            for (int32_t span = 4; 4 * span <= M; span <<= 1) {
                auto a = awkwardValues(2 * static_cast<size_t>(M), 700 + span + M);
                auto b = a;
                for (int32_t s = span; s <= 4 * span; s <<= 1) ref.fftStage(a.data(), M, s, tables);
                set.kernels.transform.fftStageTriple(b.data(), M, span, tables);
                EXPECT_TRUE(sameBits(a.data(), b.data(), a.size())) << set.name << " M " << M << " span " << span;
            }
        }
    }
}

// The bit-reversed read and the first three stages against the reversal by
// the table and three single scalar stages.
TEST(TransformKernels, FftFirstStagesMatchReversalAndThreeScalarStages) {
    TransformTables tables;
    buildTransformTables(tables);
    const TransformKernels& ref = scalarKernels().transform;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t M : {64, 512}) {
            const int16_t* reversed = M == 512 ? tables.bitReversed512 : tables.bitReversed64;
            const auto in = awkwardValues(2 * static_cast<size_t>(M), 500 + M);
            std::vector<float> a(in.size()), b(in.size());
            for (int32_t p = 0; p < M; ++p) {
                a[2 * p] = in[2 * reversed[p]];
                a[2 * p + 1] = in[2 * reversed[p] + 1];
            }
            for (int32_t span = 2; span <= 8; span <<= 1) ref.fftStage(a.data(), M, span, tables);
            set.kernels.transform.fftFirstStages(in.data(), b.data(), M, reversed, tables);
            EXPECT_TRUE(sameBits(a.data(), b.data(), a.size())) << set.name << " M " << M;
        }
    }
}

// The quarters of a block in separate buffers, each with its own window
// quarter, or without windows.
struct QuarteredInput {
    std::vector<float> samples[4], window[4];
    MdctBlock block(bool windowed) const {
        MdctBlock b{};
        for (int j = 0; j < 4; ++j) {
            b.samples[j] = samples[j].data();
            b.window[j] = windowed ? window[j].data() : nullptr;
        }
        return b;
    }
};

QuarteredInput quarteredInput(int32_t N, uint32_t seed) {
    QuarteredInput in;
    for (int j = 0; j < 4; ++j) {
        in.samples[j] = awkwardValues(static_cast<size_t>(N) / 4, seed + j);
        in.window[j] = awkwardValues(static_cast<size_t>(N) / 4, seed + 10 + j);
    }
    return in;
}

TEST(TransformKernels, MdctTwiddlesMatchScalar) {
    TransformTables tables;
    buildTransformTables(tables);
    const TransformKernels& ref = scalarKernels().transform;
    for (const KernelSet& set : vectorSets()) {
        for (int32_t N : {2048, 256}) {
            const QuarteredInput in = quarteredInput(N, 7 + N);
            for (bool windowed : {true, false}) {
                std::vector<float> a(N / 2), b(N / 2);
                ref.mdctPreTwiddle(in.block(windowed), N, tables, a.data());
                set.kernels.transform.mdctPreTwiddle(in.block(windowed), N, tables, b.data());
                EXPECT_TRUE(sameBits(a.data(), b.data(), a.size()))
                    << set.name << " pre " << N << " windowed " << windowed;
            }
            const auto x = awkwardValues(static_cast<size_t>(N) / 2, 9 + N);
            std::vector<float> outA(N / 2), outB(N / 2);
            ref.mdctPostTwiddle(x.data(), N, tables, outA.data());
            set.kernels.transform.mdctPostTwiddle(x.data(), N, tables, outB.data());
            EXPECT_TRUE(sameBits(outA.data(), outB.data(), outA.size())) << set.name << " post " << N;
        }
    }
}

// The whole transform in every set equals the one with the scalar kernels.
TEST(TransformKernels, MdctEqualsScalarMdct) {
    TransformTables tables;
    buildTransformTables(tables);
    for (const KernelSet& set : vectorSets()) {
        for (int N : {2048, 256}) {
            auto a = awkwardValues(static_cast<size_t>(N), 3 + N);
            auto b = a;
            mdctForward(a.data(), N, tables, scalarKernels().transform);
            mdctForward(b.data(), N, tables, set.kernels.transform);
            EXPECT_TRUE(sameBits(a.data(), b.data(), static_cast<size_t>(N) / 2)) << set.name << " " << N;
        }
    }
}

}  // namespace
}  // namespace aacout
