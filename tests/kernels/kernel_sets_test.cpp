// The kernel sets themselves: a build with vector kernels runs them on this
// machine (so the comparisons of tests/kernels/ are not empty), a scalar-only
// build has the scalar tables only.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernels/kernel_inputs.h"
#include "simd/simd.h"

namespace aacout {
namespace {

// A build with SSE2 runs it here (the x86-64 baseline), so the comparisons
// below are not empty; a scalar-only build has the scalar tables only.
TEST(KernelSets, HostRunsTheBuiltKernels) {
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

}  // namespace
}  // namespace aacout
