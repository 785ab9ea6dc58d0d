// The four-lane (SSE2) lane type, Sse2Lanes: the members the kernel bodies
// written once for any lane width use, and the value operators of the
// templates on float. Included through simd/simd.h where AACOUT_SSE2;
// everything here is in an unnamed namespace, so that each file has its own
// copy and no copy built with -mavx can stand in for one elsewhere.
#pragma once
#include "simd/simd.h"

#if AACOUT_SSE2
#  include <emmintrin.h>
#  if defined(__SSE4_1__)
#    include <smmintrin.h>
#  endif

#  include <cstdint>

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

    // The operations of the quantizer's kernels (coding/quantizer_vector.h).
    // On floats: |v| (the sign bit cleared); a where a > b, else b (b where
    // either is NaN, as "a > b ? a : b"); the largest lane of lanes >= 0 that
    // are not NaN; whether every lane is zero (of either sign); the signs
    // sign[i] = -1 where v[i] < 0 (not for -0), else 1.
    static Vector abs(Vector v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    static Vector max(Vector a, Vector b) { return _mm_max_ps(a, b); }
    static float largest(Vector v) {
        v = _mm_max_ps(v, _mm_movehl_ps(v, v));
        v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
        return _mm_cvtss_f32(v);
    }
    static bool allZero(Vector v) { return _mm_movemask_ps(_mm_cmpeq_ps(v, _mm_setzero_ps())) == 0xF; }
    static void storeSigns(int8_t* sign, Vector v) {
        // The compare's 0 / -1 narrowed to bytes, or 1.
        const __m128i negative = _mm_castps_si128(_mm_cmplt_ps(v, _mm_setzero_ps()));
        const __m128i narrow = _mm_packs_epi16(_mm_packs_epi32(negative, negative), negative);
        const int32_t packed = _mm_cvtsi128_si32(_mm_or_si128(narrow, _mm_set1_epi8(1)));
        __builtin_memcpy(sign, &packed, 4);
    }
    // Doubles: a Half holds WIDTH / 2 of them, the lower or the upper lanes
    // of a Vector widened (exactly); narrowHalves rounds two back to floats.
    using Half = __m128d;
    static Half lowHalf(Vector v) { return _mm_cvtps_pd(v); }
    static Half highHalf(Vector v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
    static Vector narrowHalves(Half low, Half high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }
    static Half broadcastHalf(double v) { return _mm_set1_pd(v); }
    static Half zeroHalf() { return _mm_setzero_pd(); }
    static Half addHalf(Half a, Half b) { return _mm_add_pd(a, b); }
    static Half mulHalf(Half a, Half b) { return _mm_mul_pd(a, b); }
    static Half minHalf(Half a, Half b) { return _mm_min_pd(a, b); }
    static Half sqrtHalf(Half a) { return _mm_sqrt_pd(a); }
    static Half orHalf(Half a, Half b) { return _mm_or_pd(a, b); }
    static bool anyHalf(Half mask) { return _mm_movemask_pd(mask) != 0; }
    // All ones where w (in the int32 range) is an integer.
    static Half integral(Half w) { return _mm_cmpeq_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(w)), w); }
    // int32: an Int holds WIDTH of them; truncateHalves truncates the
    // doubles of two halves (in the int32 range) in lane order.
    using Int = __m128i;
    static Int truncateHalves(Half low, Half high) {
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    }
    static Int zeroInt() { return _mm_setzero_si128(); }
    static Int addInt(Int a, Int b) { return _mm_add_epi32(a, b); }
    static Int equalInt(Int a, Int b) { return _mm_cmpeq_epi32(a, b); }
    static void storeInt(int32_t* p, Int v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // The larger per lane and the largest lane, of lanes 0 .. 32767 (the
    // upper halves are 0, so 16-bit maxima decide).
    static Int maxSmall(Int a, Int b) { return _mm_max_epi16(a, b); }
    static int32_t largestSmall(Int m) {
        m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0x4E));
        m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0xB1));
        return _mm_cvtsi128_si32(m);
    }
    static int32_t sumInt(Int v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return _mm_cvtsi128_si32(v);
    }
    // For the codebook trellis (coding/trellis_vector.h): int32 lanes
    // loaded, set, counted up from base, compared (all ones where a > b),
    // their minimum, a where mask else b (mask lanes all ones or zero), the
    // bits of the lanes where a == b; a row's four-lane minimum (foldMin)
    // and the smallest lane in every lane. Where the file is built with
    // SSE4.1 (the AVX2 files) the minimum and the selection take its
    // instructions, with the same results.
    static Int loadInt(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Int broadcastInt(int32_t v) { return _mm_set1_epi32(v); }
    static Int countingInt(int32_t base) { return _mm_setr_epi32(base, base + 1, base + 2, base + 3); }
    static Int greaterInt(Int a, Int b) { return _mm_cmpgt_epi32(a, b); }
    static Int minInt(Int a, Int b) {
#  if defined(__SSE4_1__)
        return _mm_min_epi32(a, b);
#  else
        const __m128i greater = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
#  endif
    }
    static Int selectInt(Int mask, Int a, Int b) {
#  if defined(__SSE4_1__)
        return _mm_blendv_epi8(b, a, mask);
#  else
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
#  endif
    }
    static int32_t equalBits(Int a, Int b) { return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))); }
    static __m128i foldMin(Int v) { return v; }
    static Int spread(__m128i v) { return v; }
    static __m128i smallestEverywhere(__m128i v) {
        v = minInt(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        return minInt(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    }
    // q[i] times sign[i] (each -1 or 1): q where 1, -q where -1.
    static Int applySigns(Int q, const int8_t* sign) {
        int32_t packed;
        __builtin_memcpy(&packed, sign, 4);
        __m128i s = _mm_cvtsi32_si128(packed);
        s = _mm_unpacklo_epi8(s, s);
        s = _mm_unpacklo_epi16(s, s);
        const __m128i negative = _mm_srai_epi32(s, 31);  // all ones where sign is -1
        return _mm_sub_epi32(_mm_xor_si128(q, negative), negative);
    }
};

inline Sse2Lanes operator+(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline Sse2Lanes operator-(Sse2Lanes a, Sse2Lanes b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline Sse2Lanes operator*(Sse2Lanes a, float b) {
    return {_mm_mul_ps(a.v, _mm_set1_ps(b))};
}
inline Sse2Lanes operator-(Sse2Lanes a) {
    return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))};
}

}  // namespace
}  // namespace aacout
#endif
