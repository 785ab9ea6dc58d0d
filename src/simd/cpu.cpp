// CPU feature detection for the kernel tables.
#include "simd/cpu.h"

#include "simd/simd.h"

#if AACOUT_AVX
#include <cpuid.h>
#endif

namespace aacout {

namespace {

bool avxUsable() {
#if AACOUT_AVX
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((c & (osxsave | avx)) != (osxsave | avx)) return false;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u;
#else
    return false;
#endif
}

bool avx2Present() {
#if AACOUT_AVX
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
#else
    return false;
#endif
}

}  // namespace

CpuFeatures detectCpuFeatures() {
    CpuFeatures cpu = SCALAR_CPU;
    cpu.sse2 = AACOUT_SSE2 ? 1 : 0;
    cpu.avx = avxUsable() ? 1 : 0;
    cpu.avx2 = cpu.avx != 0 && avx2Present() ? 1 : 0;
    return cpu;
}

}  // namespace aacout
