// Kernel tables for the kernel benchmarks: level 0 the scalar references,
// 1 SSE2, 2 SSE2 with AVX, 3 with AVX and AVX2; null where the build or the processor lacks them.
#pragma once

#include "api/kernels.h"
#include "simd/cpu.h"

namespace aacout::bench {

inline const Kernels* kernelsAt(int level) {
    static const struct Sets {
        Kernels table[4];
        bool present[4];
        Sets() : table(), present() {
            const CpuFeatures host = detectCpuFeatures();
            const CpuFeatures wanted[4] = {SCALAR_CPU, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}};
            for (int i = 0; i < 4; ++i) {
                present[i] = (wanted[i].sse2 == 0 || host.sse2 != 0) && (wanted[i].avx == 0 || host.avx != 0) &&
                             (wanted[i].avx2 == 0 || host.avx2 != 0);
                initKernels(table[i], wanted[i]);
            }
        }
    } sets;
    return sets.present[level] ? &sets.table[level] : nullptr;
}

// The host's kernels (as an instance created here chooses them).
inline const Kernels& hostKernels() {
    static const Kernels kernels = [] {
        Kernels k{};
        initKernels(k, detectCpuFeatures());
        return k;
    }();
    return kernels;
}

}  // namespace aacout::bench
