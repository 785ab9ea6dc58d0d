// CPU level detection for the kernel tables.
#include "simd/cpu.h"

#include "simd/simd.h"

#if AACOUT_AVX
#  include <cpuid.h>
#endif

namespace aacout {

namespace {

#if AACOUT_AVX
// Asks the processor and then the operating system, because AVX code needs the system to keep its
// registers across task switches. The level is built up in steps: the AVX2 bit is looked at only
// after AVX has proved usable, and any failed step falls back to the level below.
bool avxUsable() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((c & (osxsave | avx)) != (osxsave | avx)) return false;
    unsigned lo = 0, hi = 0;
    // Without OSXSAVE this instruction faults, so the test above must stay ahead of it.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u;
}

bool avx2Present() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // A leaf above the reported maximum returns unrelated data, so the maximum is checked first.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
}
#endif

}  // namespace

CpuLevel detectCpuLevel() {
#if AACOUT_AVX
    if (!avxUsable()) return CpuLevel::Sse2;
    return avx2Present() ? CpuLevel::Avx2 : CpuLevel::Avx;
#elif AACOUT_SSE2
    return CpuLevel::Sse2;
#else
    return CpuLevel::Scalar;
#endif
}

const char* cpuLevelName(CpuLevel level) {
    switch (level) {
        case CpuLevel::Scalar:
            return "scalar";
        case CpuLevel::Sse2:
            return "sse2";
        case CpuLevel::Avx:
            return "avx";
        case CpuLevel::Avx2:
            return "avx2";
    }
    return "?";
}

}  // namespace aacout
