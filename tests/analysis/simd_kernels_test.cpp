// The vector kernels of the MDCT filterbank and TNS against their scalar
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
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// The sets that are compared with the scalar references (the first set).
std::vector<KernelSet> vectorSets() {
    std::vector<KernelSet> sets = kernelSets();
    sets.erase(sets.begin());
    return sets;
}

// A build with SSE2 runs it here (the x86-64 baseline), so the comparisons
// below are not empty; a scalar-only build has the scalar tables only.
TEST(SimdKernels, HostRunsTheBuiltKernels) {
    const Kernels& scalar = scalarKernels();
    const Kernels& host = hostKernels();
#if AACOUT_SSE2
    ASSERT_FALSE(vectorSets().empty());
    EXPECT_NE(host.transform.fftStage, scalar.transform.fftStage);
    EXPECT_NE(host.quantizer.quantizeLines, scalar.quantizer.quantizeLines);
    EXPECT_NE(host.ps.synthesizeDownmix, scalar.ps.synthesizeDownmix);
#else
    EXPECT_TRUE(vectorSets().empty());
    EXPECT_EQ(std::memcmp(&host, &scalar, sizeof host), 0);
#endif
}

TEST(SimdKernels, AutocorrelationSweepMatchesScalar) {
    const TnsKernels& ref = scalarKernels().tns;
    for (const KernelSet& set : vectorSets()) {
        for (int32_t count : {1, 7, 16, 500, 1009}) {
            const auto x = awkwardValues(static_cast<size_t>(count) + 15, 11 + count);
            float a[16] = {}, b[16] = {};
            ref.autocorrelationSweep(x.data(), count, a);
            set.kernels.tns.autocorrelationSweep(x.data(), count, b);
            EXPECT_TRUE(sameBits(a, b, 16)) << set.name << " " << count;
        }
    }
}

TEST(SimdKernels, FftStagesMatchScalar) {
    TransformTables tables;
    buildTransformTables(tables);
    const TransformKernels& ref = scalarKernels().transform;
    for (const KernelSet& set : vectorSets()) {
        for (int32_t M : {4, 8, 64, 512}) {
            for (int32_t span = 2; span <= M; span <<= 1) {
                auto a = awkwardValues(2 * static_cast<size_t>(M), 100 + span + M);
                auto b = a;
                const float* wr = tables.fftStage[0] + span / 2 - 1;
                const float* wi = tables.fftStage[1] + span / 2 - 1;
                ref.fftStage(a.data(), M, span, wr, wi);
                set.kernels.transform.fftStage(b.data(), M, span, wr, wi);
                EXPECT_TRUE(sameBits(a.data(), b.data(), a.size()))
                    << set.name << " M " << M << " span " << span;
            }
        }
    }
}

// Two stages at once against two single scalar stages.
TEST(SimdKernels, FftStagePairsMatchTwoScalarStages) {
    TransformTables tables;
    buildTransformTables(tables);
    const TransformKernels& ref = scalarKernels().transform;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t M : {8, 32, 64, 256}) {
            for (int32_t span = 4; 2 * span <= M; span <<= 1) {
                auto a = awkwardValues(2 * static_cast<size_t>(M), 300 + span + M);
                auto b = a;
                const float* wr = tables.fftStage[0] + span / 2 - 1;
                const float* wi = tables.fftStage[1] + span / 2 - 1;
                const float* wr2 = tables.fftStage[0] + span - 1;
                const float* wi2 = tables.fftStage[1] + span - 1;
                ref.fftStage(a.data(), M, span, wr, wi);
                ref.fftStage(a.data(), M, 2 * span, wr2, wi2);
                set.kernels.transform.fftStagePair(b.data(), M, span, wr, wi, wr2, wi2);
                EXPECT_TRUE(sameBits(a.data(), b.data(), a.size()))
                    << set.name << " M " << M << " span " << span;
            }
        }
    }
}

TEST(SimdKernels, MdctTwiddlesMatchScalar) {
    TransformTables tables;
    buildTransformTables(tables);
    const TransformKernels& ref = scalarKernels().transform;
    for (const KernelSet& set : vectorSets()) {
        for (int32_t N : {2048, 256}) {
            const float* c = N == 2048 ? tables.twiddleLong[0] : tables.twiddleShort[0];
            const float* s = N == 2048 ? tables.twiddleLong[1] : tables.twiddleShort[1];
            const auto x = awkwardValues(static_cast<size_t>(N), 7 + N);
            std::vector<float> a(N / 2), b(N / 2);
            ref.mdctPreTwiddle(x.data(), N, c, s, a.data());
            set.kernels.transform.mdctPreTwiddle(x.data(), N, c, s, b.data());
            EXPECT_TRUE(sameBits(a.data(), b.data(), a.size())) << set.name << " pre " << N;
            std::vector<float> tra(N / 4), tia(N / 4), trb(N / 4), tib(N / 4);
            ref.mdctPostTwiddle(x.data(), N, c, s, tra.data(), tia.data());
            set.kernels.transform.mdctPostTwiddle(x.data(), N, c, s, trb.data(), tib.data());
            EXPECT_TRUE(sameBits(tra.data(), trb.data(), tra.size())) << set.name << " post " << N;
            EXPECT_TRUE(sameBits(tia.data(), tib.data(), tia.size())) << set.name << " post " << N;
        }
    }
}

// The whole transform in every set equals the one with the scalar kernels.
TEST(SimdKernels, MdctEqualsScalarMdct) {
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
