// The transient detector's kernel table (TransientKernels) in every kernel
// set this machine runs, against the scalar reference, bit for bit, with the
// filter state carried from run to run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/transient.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

bool sameState(const TransientState& a, const TransientState& b) {
    return aacout::sameBits(&a.hpX, &b.hpX, 1) && aacout::sameBits(&a.hpY, &b.hpY, 1) &&
           aacout::sameBits(&a.lastEnergy, &b.lastEnergy, 1);
}

// Every vector form of the high-pass filter, alone and for a pair, against the
// scalar reference over consecutive runs (the state carried on): wide-range
// values with zeros of both signs, full-scale integers, and values so small
// that the state is flushed at the end of some runs. The vector forms compute
// the first differences of each side of the split on their own, so the
// samples around it are set apart.
TEST(TransientKernels, HighPassMatchesScalarAcrossRuns) {
    const aacout::TransientKernels& ref = aacout::scalarKernels().transient;
    struct Input {
        const char* name;
        float scale;
    };
    for (const aacout::KernelSet& set : aacout::kernelSets()) {
        for (Input input : {Input{"wide", 1.0f}, Input{"full scale", 32768.0f}, Input{"tiny", 1e-12f}}) {
            const uint32_t seed = 31 + static_cast<uint32_t>(input.scale);
            std::vector<float> stream[2];
            for (int c = 0; c < 2; ++c) {
                stream[c] = aacout::awkwardValues(6 * 1024, seed + c);
                for (float& x : stream[c]) x *= input.scale;
                stream[c][1024 + 575] = 1e-6f;           // flushes x at the end of the first run
                stream[c][2 * 1024 + 1023] = -32768.0f;  // the older sample across the split
                stream[c][3 * 1024 + 576] = 32767.0f;    // the first sample against the state
            }
            TransientState a0{0.25f, -3.0e-11f, 0.0001f}, b0 = a0;  // reference, one by one
            TransientState a1 = a0, b1 = b0, a2 = a0, b2 = b0;      // vector alone, vector pair
            for (int run = 0; run < 5; ++run) {
                const float* current[2] = {stream[0].data() + 1024 * run, stream[1].data() + 1024 * run};
                const float* lookahead[2] = {current[0] + 1024, current[1] + 1024};
                float e0[2][8], e1[2][8], e2[2][8];
                ref.highPass(a0, current[0], lookahead[0], e0[0]);
                ref.highPass(b0, current[1], lookahead[1], e0[1]);
                set.kernels.transient.highPass(a1, current[0], lookahead[0], e1[0]);
                set.kernels.transient.highPass(b1, current[1], lookahead[1], e1[1]);
                set.kernels.transient.highPassPair(a2, b2, current[0], lookahead[0], current[1], lookahead[1], e2);
                const std::string where = set.name + " " + input.name + " run " + std::to_string(run);
                EXPECT_TRUE(aacout::sameBits(e0[0], e1[0], 16)) << where << " alone";
                EXPECT_TRUE(aacout::sameBits(e0[0], e2[0], 16)) << where << " pair";
                EXPECT_TRUE(sameState(a0, a1) && sameState(b0, b1)) << where << " alone";
                EXPECT_TRUE(sameState(a0, a2) && sameState(b0, b2)) << where << " pair";
            }
        }
    }
}

}  // namespace
}  // namespace aacout
