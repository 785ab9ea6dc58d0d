// The eight-lane (AVX) lane type, AvxLanes: the members of Sse2Lanes
// (simd/sse2_lanes.h) on eight floats, for the kernel bodies written once for
// any lane width, and as a value eight independent copies of one float
// computation for the templates on float (the DCTs of ps/ps_dct4.h and
// sbr/qmf_dct.h).
// Included only by the files compiled with -mavx or -mavx2 (*_avx*.cpp);
// everything here is in an unnamed namespace, so that no copy of it built
// for AVX can stand in for code of the rest of the library.
#pragma once
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include <cstdint>

namespace aacout {
namespace {

// Rows r[0..7] of eight floats become columns: r[i][j] takes r[j][i] (moves only).
inline void transpose8(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

struct AvxLanes {
    using Vector = __m256;
    static constexpr int32_t WIDTH = 8;
    Vector v;
    static Vector zero() { return _mm256_setzero_ps(); }
    static Vector broadcast(float v) { return _mm256_set1_ps(v); }
    static Vector load(const float* p) { return _mm256_loadu_ps(p); }
    static Vector loadAligned(const float* p) { return _mm256_load_ps(p); }
    static void store(float* p, Vector v) { _mm256_storeu_ps(p, v); }
    static void storeAligned(float* p, Vector v) { _mm256_store_ps(p, v); }
    static Vector add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm256_sub_ps(a, b); }
    static Vector mul(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    static Vector div(Vector a, Vector b) { return _mm256_div_ps(a, b); }
    static Vector sqrt(Vector a) { return _mm256_sqrt_ps(a); }
    static Vector bitAnd(Vector a, Vector b) { return _mm256_and_ps(a, b); }
    static Vector bitOr(Vector a, Vector b) { return _mm256_or_ps(a, b); }
    static Vector bitAndNot(Vector a, Vector b) { return _mm256_andnot_ps(a, b); }
    static Vector bitXor(Vector a, Vector b) { return _mm256_xor_ps(a, b); }
    // Ordered equality and unordered inequality, as _mm_cmpeq_ps and _mm_cmpneq_ps.
    static Vector equal(Vector a, Vector b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static Vector notEqual(Vector a, Vector b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
    // a where p <= q (ordered, false for NaN as the scalar comparison), else b.
    static Vector selectLessEqual(Vector p, Vector q, Vector a, Vector b) {
        const Vector m = _mm256_cmp_ps(p, q, _CMP_LE_OS);
        return _mm256_or_ps(_mm256_and_ps(m, a), _mm256_andnot_ps(m, b));
    }
    // The groups {w[k], x[k], y[k], z[k]} of the eight lanes k, in lane order.
    static void storeGroups(float* out, Vector w, Vector x, Vector y, Vector z) {
        const Vector t0 = _mm256_unpacklo_ps(w, x);  // w0 x0 w1 x1 | w4 x4 w5 x5
        const Vector t1 = _mm256_unpackhi_ps(w, x);  // w2 x2 w3 x3 | w6 x6 w7 x7
        const Vector t2 = _mm256_unpacklo_ps(y, z);
        const Vector t3 = _mm256_unpackhi_ps(y, z);
        const Vector g04 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const Vector g15 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const Vector g26 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const Vector g37 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(g04, g15, 0x20));
        _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(g26, g37, 0x20));
        _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(g04, g15, 0x31));
        _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(g26, g37, 0x31));
    }
    // odd[0..7] = s[0], s[2], .., s[14] and even[0..7] = s[1], s[3], .., s[15]:
    // the 128-bit halves regrouped, then the samples picked within them.
    static void deinterleave(const float* s, float* odd, float* even) {
        const __m256 a = _mm256_loadu_ps(s);
        const __m256 b = _mm256_loadu_ps(s + 8);
        const __m256 lo = _mm256_permute2f128_ps(a, b, 0x20);  // s[0..3], s[8..11]
        const __m256 hi = _mm256_permute2f128_ps(a, b, 0x31);  // s[4..7], s[12..15]
        _mm256_storeu_ps(odd, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(even, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    // out[2 i] = a[i], out[2 i + 1] = b[i] for the eight lanes i: the unpacks
    // pair lanes 0, 1, 4, 5 and 2, 3, 6, 7 within the 128-bit halves; the
    // permutes put the halves in order.
    static void storeInterleaved(float* out, Vector a, Vector b) {
        const Vector low = _mm256_unpacklo_ps(a, b), high = _mm256_unpackhi_ps(a, b);
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    // Lanes 2 i and 2 i + 1 exchanged (re and im of interleaved complex values).
    static Vector swapPairs(Vector v) { return _mm256_permute_ps(v, 0xB1); }
    // Rows r[0..7] of eight floats become columns.
    static void transpose(Vector* r) { transpose8(r); }
    // The lanes in reverse order: the 128-bit halves exchanged, then each reversed.
    static Vector reverse(Vector v) {
        return _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 1), _MM_SHUFFLE(0, 1, 2, 3));
    }
    // The sign bit in the odd lanes, zero in the even ones (bitXor negates the odd lanes).
    static Vector oddSigns() {
        return _mm256_castsi256_ps(_mm256_set_epi32(INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0));
    }
    // The operations of the quantizer's kernels (coding/quantizer_vector.h),
    // as Sse2Lanes has them; the int32 ones only where built with -mavx2.
    static Vector abs(Vector v) { return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
    static Vector max(Vector a, Vector b) { return _mm256_max_ps(a, b); }
    static float largest(Vector v) {
        __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        m = _mm_max_ps(m, _mm_movehl_ps(m, m));
        m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
        return _mm_cvtss_f32(m);
    }
    static bool allZero(Vector v) {
        return _mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_EQ_OQ)) == 0xFF;
    }
    static void storeSigns(int8_t* sign, Vector v) {
        const __m256i negative = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ));
        const __m128i narrow16 =
            _mm_packs_epi32(_mm256_castsi256_si128(negative), _mm256_extractf128_si256(negative, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sign),
                         _mm_or_si128(_mm_packs_epi16(narrow16, narrow16), _mm_set1_epi8(1)));
    }
    using Half = __m256d;
    static Half lowHalf(Vector v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
    static Half highHalf(Vector v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }
    static Vector narrowHalves(Half low, Half high) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
    }
    static Half broadcastHalf(double v) { return _mm256_set1_pd(v); }
    static Half zeroHalf() { return _mm256_setzero_pd(); }
    static Half addHalf(Half a, Half b) { return _mm256_add_pd(a, b); }
    static Half mulHalf(Half a, Half b) { return _mm256_mul_pd(a, b); }
    static Half minHalf(Half a, Half b) { return _mm256_min_pd(a, b); }
    static Half sqrtHalf(Half a) { return _mm256_sqrt_pd(a); }
    static Half orHalf(Half a, Half b) { return _mm256_or_pd(a, b); }
    static bool anyHalf(Half mask) { return _mm256_movemask_pd(mask) != 0; }
    // All ones where w is an integer (w truncated equals w).
    static Half integral(Half w) {
        return _mm256_cmp_pd(_mm256_round_pd(w, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), w, _CMP_EQ_OQ);
    }
#  if defined(__AVX2__)
    using Int = __m256i;
    static Int truncateHalves(Half low, Half high) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(low)), _mm256_cvttpd_epi32(high), 1);
    }
    static Int zeroInt() { return _mm256_setzero_si256(); }
    static Int addInt(Int a, Int b) { return _mm256_add_epi32(a, b); }
    static Int equalInt(Int a, Int b) { return _mm256_cmpeq_epi32(a, b); }
    static void storeInt(int32_t* p, Int v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Int maxSmall(Int a, Int b) { return _mm256_max_epi32(a, b); }
    static int32_t largestSmall(Int m) {
        __m128i h = _mm_max_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
        h = _mm_max_epi32(h, _mm_shuffle_epi32(h, 0x4E));
        h = _mm_max_epi32(h, _mm_shuffle_epi32(h, 0xB1));
        return _mm_cvtsi128_si32(h);
    }
    static int32_t sumInt(Int v) {
        __m128i h = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
        h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
        return _mm_cvtsi128_si32(h);
    }
    static Int loadInt(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Int broadcastInt(int32_t v) { return _mm256_set1_epi32(v); }
    static Int countingInt(int32_t base) {
        return _mm256_add_epi32(_mm256_set1_epi32(base), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static Int greaterInt(Int a, Int b) { return _mm256_cmpgt_epi32(a, b); }
    static Int minInt(Int a, Int b) { return _mm256_min_epi32(a, b); }
    static Int selectInt(Int mask, Int a, Int b) { return _mm256_blendv_epi8(b, a, mask); }
    static int32_t equalBits(Int a, Int b) { return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))); }
    static __m128i foldMin(Int v) { return _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }
    static Int spread(__m128i v) { return _mm256_broadcastd_epi32(v); }
    static Int applySigns(Int q, const int8_t* sign) {
        return _mm256_sign_epi32(q, _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sign))));
    }
#  endif
};

inline AvxLanes operator+(AvxLanes a, AvxLanes b) {
    return {_mm256_add_ps(a.v, b.v)};
}
inline AvxLanes operator-(AvxLanes a, AvxLanes b) {
    return {_mm256_sub_ps(a.v, b.v)};
}
inline AvxLanes operator*(AvxLanes a, float b) {
    return {_mm256_mul_ps(a.v, _mm256_set1_ps(b))};
}
inline AvxLanes operator-(AvxLanes a) {
    return {_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))};
}

}  // namespace
}  // namespace aacout
#endif
