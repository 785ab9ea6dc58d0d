/*
 * Builds kernel tables for the CPU feature levels the host supports, so that vector code can be
 * run beside the scalar reference, and generates input values for it. Each table comes from
 * initKernels with a chosen feature set. The scalar and host tables are built once and shared,
 * while kernelSets builds its list anew on each call.
 */
#include "support/kernel_sets.h"

#include <cmath>
#include <random>

namespace aacout {

std::vector<KernelSet> kernelSets() {
    const CpuFeatures host = detectCpuFeatures();
    std::vector<CpuFeatures> features{SCALAR_CPU};
    // Each level also demands the lower ones, so a host reporting sse2 and avx2 without avx stops
    // at sse2.
    if (host.sse2 != 0) features.push_back(CpuFeatures{1, 0, 0});
    if (host.sse2 != 0 && host.avx != 0) features.push_back(CpuFeatures{1, 1, 0});
    if (host.sse2 != 0 && host.avx != 0 && host.avx2 != 0) features.push_back(CpuFeatures{1, 1, 1});
    std::vector<KernelSet> sets;
    for (const CpuFeatures& cpu : features) {
        KernelSet set{cpu.avx2 != 0 ? "avx2" : cpu.avx != 0 ? "avx" : cpu.sse2 != 0 ? "sse2" : "scalar", cpu, {}};
        initKernels(set.kernels, cpu);
        sets.push_back(set);
    }
    return sets;
}

const Kernels& scalarKernels() {
    static const Kernels kernels = [] {
        Kernels k{};
        initKernels(k, SCALAR_CPU);
        return k;
    }();
    return kernels;
}

const Kernels& hostKernels() {
    static const Kernels kernels = [] {
        Kernels k{};
        initKernels(k, detectCpuFeatures());
        return k;
    }();
    return kernels;
}

std::vector<float> awkwardValues(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 9), exponent(-20, 15);
    std::vector<float> v(count);
    for (float& x : v) {
        switch (kind(rng)) {
            case 0: x = 0.0f; break;
            case 1: x = -0.0f; break;
            // The inner cast truncates to a whole number: 0.378 becomes 37.
            case 2: x = static_cast<float>(static_cast<int>(unit(rng) * 100.0f)); break;
            default: x = std::ldexp(unit(rng), exponent(rng));
        }
    }
    return v;
}

}  // namespace aacout
