// The four-lane (SSE2) lane type, Sse2Lanes: the members the kernel bodies
// written once for any lane width use, and the value operators of the
// templates on float. Included through simd/simd.h where AACOUT_SSE2;
// everything here is in an unnamed namespace, so that each file has its own
// copy and no copy built with -mavx can stand in for one elsewhere.
#pragma once
#include "simd/simd.h"

#if AACOUT_SSE2
#include <emmintrin.h>

#include <cstdint>

namespace aacout {
namespace {

// The four-lane type. Its static members are the operations on a Vector of
// four floats, for the kernel bodies written once for any lane width
// (ps/ps_vector.h, sbr/downsampler_vector.h, sbr/envelope_vector.h,
// analysis/fft_vector.h); simd/avx_lanes.h holds the eight-lane AvxLanes with
// the same members. A value of it is four independent copies of one float
// computation side by side, one per lane (four QMF slots): the templates on
// float (the DCTs of ps/ps_dct4.h and sbr/qmf_dct.h) run on it through the
// operators below with the same operations in every lane.
struct Sse2Lanes {
    using Vector = __m128;
    static constexpr int32_t WIDTH = 4;
    Vector v;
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

inline Sse2Lanes operator+(Sse2Lanes a, Sse2Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline Sse2Lanes operator-(Sse2Lanes a, Sse2Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Sse2Lanes operator*(Sse2Lanes a, float b) { return {_mm_mul_ps(a.v, _mm_set1_ps(b))}; }
inline Sse2Lanes operator-(Sse2Lanes a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }

}  // namespace
}  // namespace aacout
#endif
