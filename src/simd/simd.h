// The one compile-time switch of the vector kernels. AACOUT_SSE2 is 1 where
// the SSE2 kernels are built (x86-64, where SSE2 is the baseline, and 32-bit
// x86 built with SSE2); AACOUT_AVX is 1 where the AVX and AVX2 kernels are
// built besides them. Which builds those are is decided in one place,
// CMakeLists.txt: 64-bit x86 with GCC or Clang outside Windows (where 32-byte
// stack alignment is not assured), which compiles the *_avx.cpp files with
// -mavx and the *_avx2.cpp files with -mavx2 (never -mfma) and then defines
// AACOUT_AVX_FILES. Building with AACOUT_NO_SIMD (the CMake option
// AACOUT_SIMD=OFF) builds the scalar kernels only.
//
// Whether a kernel runs is decided at run time, once per instance, from the
// processor's level (simd/cpu.h): every stage with vector kernels has a table
// of kernel pointers filled at creation by a step-up cascade (the scalar
// references, then `if (level >= CpuLevel::Sse2)`, `>= Avx`, `>= Avx2`).
// Each vector kernel performs, lane by lane, exactly the float operations of
// its scalar reference in the same order (lanes run over independent outputs,
// never over the terms of one sum; no fused multiply-add), so every choice
// gives the same bits.
#pragma once

#if !defined(AACOUT_NO_SIMD) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define AACOUT_SSE2 1
#else
#define AACOUT_SSE2 0
#endif

#if AACOUT_SSE2 && defined(AACOUT_AVX_FILES)
#define AACOUT_AVX 1
#else
#define AACOUT_AVX 0
#endif

#if AACOUT_SSE2
#include <emmintrin.h>

#include <cstdint>

namespace aacout {

// Everything here is in an unnamed namespace, so that each file has its own
// copy and no copy built with -mavx can stand in for one elsewhere.
namespace {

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

// Four floats per vector, for the kernel bodies written once for any lane
// width (ps/ps_vector.h, sbr/downsampler_vector.h, sbr/envelope_vector.h);
// simd/avx_lanes.h holds the eight-lane form with the same members.
struct Sse2Lanes {
    using Vector = __m128;
    static constexpr int32_t WIDTH = 4;
    static Vector zero() { return _mm_setzero_ps(); }
    static Vector broadcast(float v) { return _mm_set1_ps(v); }
    static Vector load(const float* p) { return _mm_loadu_ps(p); }
    static Vector loadAligned(const float* p) { return _mm_load_ps(p); }
    static void store(float* p, Vector v) { _mm_storeu_ps(p, v); }
    static void storeAligned(float* p, Vector v) { _mm_store_ps(p, v); }
    static Vector add(Vector a, Vector b) { return _mm_add_ps(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm_sub_ps(a, b); }
    static Vector mul(Vector a, Vector b) { return _mm_mul_ps(a, b); }
    static Vector div(Vector a, Vector b) { return _mm_div_ps(a, b); }
    static Vector sqrt(Vector a) { return _mm_sqrt_ps(a); }
    static Vector bitAnd(Vector a, Vector b) { return _mm_and_ps(a, b); }
    static Vector bitOr(Vector a, Vector b) { return _mm_or_ps(a, b); }
    static Vector bitAndNot(Vector a, Vector b) { return _mm_andnot_ps(a, b); }
    static Vector bitXor(Vector a, Vector b) { return _mm_xor_ps(a, b); }
    // Ordered equality (false for NaN) and unordered inequality (true for NaN),
    // as the scalar == and !=.
    static Vector equal(Vector a, Vector b) { return _mm_cmpeq_ps(a, b); }
    static Vector notEqual(Vector a, Vector b) { return _mm_cmpneq_ps(a, b); }
    // a where p <= q (false for NaN, as the scalar comparison), else b.
    static Vector selectLessEqual(Vector p, Vector q, Vector a, Vector b) {
        const Vector m = _mm_cmple_ps(p, q);
        return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
    }
    // The groups {w[k], x[k], y[k], z[k]} of the WIDTH lanes k, in lane order.
    static void storeGroups(float* out, Vector w, Vector x, Vector y, Vector z) {
        _MM_TRANSPOSE4_PS(w, x, y, z);
        _mm_storeu_ps(out, w);
        _mm_storeu_ps(out + 4, x);
        _mm_storeu_ps(out + 8, y);
        _mm_storeu_ps(out + 12, z);
    }
    // out[2 i] = a[i], out[2 i + 1] = b[i] for the WIDTH lanes i.
    static void storeInterleaved(float* out, Vector a, Vector b) {
        _mm_storeu_ps(out, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(out + 4, _mm_unpackhi_ps(a, b));
    }
    // Lanes 2 i and 2 i + 1 exchanged (re and im of interleaved complex values).
    static Vector swapPairs(Vector v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); }
    // Rows r[0..3] of four floats become columns: r[i][j] takes r[j][i].
    static void transpose(Vector* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
    // The lanes in reverse order.
    static Vector reverse(Vector v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
    // The sign bit in the odd lanes, zero in the even ones (bitXor negates the odd lanes).
    static Vector oddSigns() { return _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0)); }
    // odd[0..3] = s[0], s[2], s[4], s[6] and even[0..3] = s[1], s[3], s[5], s[7].
    static void deinterleave(const float* s, float* odd, float* even) {
        const __m128 a = _mm_loadu_ps(s);
        const __m128 b = _mm_loadu_ps(s + 4);
        _mm_storeu_ps(odd, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(even, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
};

}  // namespace
}  // namespace aacout
#endif
