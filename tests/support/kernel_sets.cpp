#include "support/kernel_sets.h"

namespace aacout {

std::vector<KernelSet> kernelSets() {
    const CpuFeatures host = detectCpuFeatures();
    std::vector<CpuFeatures> features{SCALAR_CPU};
    if (host.sse2 != 0) features.push_back(CpuFeatures{1, 0});
    if (host.sse2 != 0 && host.avx != 0) features.push_back(CpuFeatures{1, 1});
    std::vector<KernelSet> sets;
    for (const CpuFeatures& cpu : features) {
        KernelSet set{cpu.avx != 0 ? "avx" : cpu.sse2 != 0 ? "sse2" : "scalar", cpu, {}};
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

}  // namespace aacout
