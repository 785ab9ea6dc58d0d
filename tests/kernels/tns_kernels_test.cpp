// The TNS kernel table (TnsKernels) in every kernel set this machine runs:
// the autocorrelation sweep against the scalar reference bit for bit, and
// the autocorrelation it serves against its defining loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "analysis/tns.h"
#include "kernels/kernel_inputs.h"

namespace aacout {
namespace {

TEST(TnsKernels, AutocorrelationSweepMatchesScalar) {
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

// The autocorrelation against its defining loops, bit for bit, in every
// kernel set: the sweep runs every lag over all lines of a zero-padded copy,
// which must add nothing (not even turn a sum's sign), also for line counts
// below the sixteen lags of a sweep, for products that underflow to -0 and
// for sums that cancel to zero.
TEST(TnsKernels, AutocorrelationMatchesPlainSums) {
    struct Input {
        const char* name;
        std::vector<float> lines;
    };
    std::vector<Input> inputs;
    for (int32_t n : {1, 2, 12, 13, 15, 16, 17, 100, 1024})
        inputs.push_back({"awkward", awkwardValues(static_cast<size_t>(n), 7 + n)});
    std::vector<float> tiny(40);
    for (size_t i = 0; i < tiny.size(); ++i) tiny[i] = (i % 3 == 0 ? -1e-30f : 1e-30f);  // products -> +-0
    inputs.push_back({"underflowing products", tiny});
    inputs.push_back({"negative zeros", std::vector<float>(20, -0.0f)});
    inputs.push_back({"cancelling", {3.0f, -3.0f, 3.0f, -3.0f, 1e-20f, 0.0f, -0.0f}});
    for (const KernelSet& set : kernelSets()) {
        for (const Input& input : inputs) {
            const int32_t n = static_cast<int32_t>(input.lines.size());
            float r[13];
            tnsAutocorrelation(12, n, input.lines.data(), r, set.kernels.tns);
            for (int32_t k = 0; k <= 12; ++k) {
                float plain = 0.0f;
                for (int32_t i = 0; i + k < n; ++i) plain += input.lines[i] * input.lines[i + k];
                EXPECT_TRUE(sameBits(&r[k], &plain, 1)) << set.name << " " << input.name << " n " << n << " lag " << k;
            }
        }
    }
}

}  // namespace
}  // namespace aacout
