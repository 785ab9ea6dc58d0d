// The one switch between the scalar kernels of the HE-AAC front end and their
// SSE2 forms (down-sampler, QMF analysis, tonality, parametric stereo hybrid
// filters, downmix and synthesis) and the down-sampler's AVX form. Each vector
// kernel performs, lane by lane, exactly the float operations of its scalar
// twin in the same order (vector lanes run over independent outputs, never
// over the terms of one sum), so all give identical bits; the tests compare
// them. Building with -DAACOUT_NO_SIMD selects the scalar kernels.
#pragma once

#if defined(__SSE2__) && !defined(AACOUT_NO_SIMD)
#define AACOUT_HE_SSE2 1
#else
#define AACOUT_HE_SSE2 0
#endif

// The down-sampler also has an AVX form (eight lanes, the same operations),
// built on 64-bit x86 with GCC or Clang outside Windows and chosen at run time
// when the processor and the operating system support AVX.
#if AACOUT_HE_SSE2 && defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define AACOUT_HE_AVX 1
#else
#define AACOUT_HE_AVX 0
#endif

#if AACOUT_HE_SSE2
#include <emmintrin.h>
#endif
#if AACOUT_HE_AVX
#include <cpuid.h>
#endif

namespace aacout {

// True when the AVX kernels are built and this processor and the operating
// system can run them: CPUID reports AVX and OSXSAVE, and XCR0 shows that the
// system saves the SSE and AVX registers. Asked once per instance at set-up
// (CPUID is slow under virtual machines); no load-time initialisation.
inline bool heFrontEndAvx() {
#if AACOUT_HE_AVX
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

#if AACOUT_HE_SSE2
// Four independent copies of one float computation side by side, one per lane
// (four QMF slots): kernels written once as templates on float run on Lanes4
// with the same operations in every lane.
struct Lanes4 {
    __m128 v;
};
inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes4 operator*(Lanes4 a, float b) { return {_mm_mul_ps(a.v, _mm_set1_ps(b))}; }
inline Lanes4 operator-(Lanes4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
#endif

}  // namespace aacout
