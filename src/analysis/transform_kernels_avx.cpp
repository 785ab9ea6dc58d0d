// The AVX kernels of the MDCT filterbank: eight float lanes over independent
// butterflies and independent lines i, each lane running the float operations
// of the scalar reference (transform_kernels.cpp) in the same order. This file
// alone is compiled with -mavx (see CMakeLists.txt) and runs only where the
// processor and the system support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include "analysis/fft_vector.h"
#  include "analysis/filterbank.h"
#  include "analysis/transform_kernels.h"
#  include "simd/avx_lanes.h"

namespace aacout {

namespace {

// The rotation of four interleaved (re, im) values (fft_vector.h).
inline __m256 twiddled(__m256 h, __m256 w, __m256 v) {
    return twiddledLanes<AvxLanes>(h, w, v);
}

inline __m256 load(const float* p) {
    return _mm256_loadu_ps(p);
}

// (lo, hi) <- (lo + t, lo - t), t the rotation of hi.
inline void butterfly(__m256& lo, __m256& hi, __m256 w, __m256 v) {
    const __m256 t = twiddled(hi, w, v);
    hi = _mm256_sub_ps(lo, t);
    lo = _mm256_add_ps(lo, t);
}

// The eight lanes in reverse order.
inline __m256 reversed(__m256 v) {
    const __m256 r = _mm256_permute_ps(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm256_permute2f128_ps(r, r, 0x01);
}

}  // namespace

// Spans of eight and more: butterflies k .. k + 3 of every block at once.
void fftStageAvx(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    const int32_t half = span / 2;
    if (half < 4) {
        fftStageSse2(data, M, span, tables);
        return;
    }
    fftStageBlocks<AvxLanes>(data, M, span, tables);
}

// The two stages of fftStagePairSse2 on butterflies k .. k + 3 at once.
void fftStagePairAvx(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    const int32_t half = span / 2;
    if (half < 4) {
        fftStagePairSse2(data, M, span, tables);
        return;
    }
    fftStagePairBlocks<AvxLanes>(data, M, span, tables);
}

// Within a block of 4 span values, octant j holds the values j H .. j H + H - 1
// (H = span / 2). Stage span pairs octants 0-1, 2-3, 4-5, 6-7 with twiddle k;
// stage 2 span pairs 0-2 and 4-6 with twiddle k, 1-3 and 5-7 with H + k;
// stage 4 span pairs j-(j + 4) with twiddle j H + k. The values of butterfly
// k never meet another k, so the three stages run on them in registers.
namespace {

// SPAN (the MDCT's spans 16 and 128) fixed, so that the octants and
// twiddles are at constant offsets; 0 for any other span, given as runSpan.
template <int32_t SPAN>
void fftStageTripleOf(float* data, int32_t M, int32_t runSpan, const TransformTables& tables) {
    const int32_t span = SPAN != 0 ? SPAN : runSpan;
    const int32_t half = span / 2;
    const float* wl = tables.fftStageLanes[0] + 2 * (half - 1);
    const float* vl = tables.fftStageLanes[1] + 2 * (half - 1);
    const float* wl2 = tables.fftStageLanes[0] + 2 * (span - 1);
    const float* vl2 = tables.fftStageLanes[1] + 2 * (span - 1);
    const float* wl4 = tables.fftStageLanes[0] + 2 * (2 * span - 1);
    const float* vl4 = tables.fftStageLanes[1] + 2 * (2 * span - 1);
    const int32_t h = 2 * half;  // floats per octant
    for (int32_t base = 0; base < M; base += 4 * span) {
        for (int32_t k = 0; k < half; k += 4) {
            float* p = data + 2 * (base + k);
            __m256 x0 = load(p), x1 = load(p + h), x2 = load(p + 2 * h), x3 = load(p + 3 * h);
            __m256 x4 = load(p + 4 * h), x5 = load(p + 5 * h), x6 = load(p + 6 * h);
            __m256 x7 = load(p + 7 * h);
            const __m256 w = load(wl + 2 * k), v = load(vl + 2 * k);
            butterfly(x0, x1, w, v);
            butterfly(x2, x3, w, v);
            butterfly(x4, x5, w, v);
            butterfly(x6, x7, w, v);
            const float* w2 = wl2 + 2 * k;
            const float* v2 = vl2 + 2 * k;
            butterfly(x0, x2, load(w2), load(v2));
            butterfly(x1, x3, load(w2 + h), load(v2 + h));
            butterfly(x4, x6, load(w2), load(v2));
            butterfly(x5, x7, load(w2 + h), load(v2 + h));
            const float* w4 = wl4 + 2 * k;
            const float* v4 = vl4 + 2 * k;
            butterfly(x0, x4, load(w4), load(v4));
            butterfly(x1, x5, load(w4 + h), load(v4 + h));
            butterfly(x2, x6, load(w4 + 2 * h), load(v4 + 2 * h));
            butterfly(x3, x7, load(w4 + 3 * h), load(v4 + 3 * h));
            _mm256_storeu_ps(p, x0);
            _mm256_storeu_ps(p + h, x1);
            _mm256_storeu_ps(p + 2 * h, x2);
            _mm256_storeu_ps(p + 3 * h, x3);
            _mm256_storeu_ps(p + 4 * h, x4);
            _mm256_storeu_ps(p + 5 * h, x5);
            _mm256_storeu_ps(p + 6 * h, x6);
            _mm256_storeu_ps(p + 7 * h, x7);
        }
    }
}

}  // namespace

void fftStageTripleAvx(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    if (span == 16) {
        fftStageTripleOf<16>(data, M, span, tables);
    } else if (span == 128) {
        fftStageTripleOf<128>(data, M, span, tables);
    } else if (span >= 8) {
        fftStageTripleOf<0>(data, M, span, tables);
    } else {
        // Below four butterflies per block.
        fftStagePairAvx(data, M, span, tables);
        fftStageAvx(data, M, 4 * span, tables);
    }
}

// Output block b (values 8 b .. 8 b + 7) of the bit-reversed order reads
// e_j = in[r + (M / 8) rev3(j)], r = reversed[8 b] (the low three bits of an
// index become the top three of its reversal), and block b + M / 16 reads the
// values right after them (r + 1: its top bit becomes the lowest), so one
// 128-bit read at each of the eight places serves both. Gathered as
// L = (e0 e2 e4 e6) and H = (e1 e3 e5 e7), the span-2 butterflies are (L, H);
// then (e0 e1 e4 e5, e2 e3 e6 e7) pairs those of span 4 and (e0 .. e3,
// e4 .. e7) those of span 8, whose results are the block in order. M is a
// template argument so that the reads are at constant offsets.
namespace {

struct FirstStageTwiddles {
    __m256 w2, v2, w4, v4, w8, v8;
};

inline void firstStagesOfBlock(__m256 lo2, __m256 hi2, const FirstStageTwiddles& t, float* out) {
    const __m256 t2 = twiddled(hi2, t.w2, t.v2);
    const __m256 l2 = _mm256_add_ps(lo2, t2), h2 = _mm256_sub_ps(lo2, t2);
    const __m256 lo4 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(l2), _mm256_castps_pd(h2)));
    const __m256 hi4 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(l2), _mm256_castps_pd(h2)));
    const __m256 t4 = twiddled(hi4, t.w4, t.v4);
    const __m256 l4 = _mm256_add_ps(lo4, t4), h4 = _mm256_sub_ps(lo4, t4);
    const __m256 lo8 = _mm256_permute2f128_ps(l4, h4, 0x20);
    const __m256 hi8 = _mm256_permute2f128_ps(l4, h4, 0x31);
    const __m256 t8 = twiddled(hi8, t.w8, t.v8);
    _mm256_storeu_ps(out, _mm256_add_ps(lo8, t8));
    _mm256_storeu_ps(out + 8, _mm256_sub_ps(lo8, t8));
}

// The 128-bit reads at p and p + offset as one vector.
inline __m256 twoReads(const float* p, int32_t offset) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + offset), 1);
}

inline __m256 lowValues(__m256 a, __m256 b) {
    return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}

inline __m256 highValues(__m256 a, __m256 b) {
    return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}

template <int32_t M>
void fftFirstStagesOf(const float* in, float* out, const int16_t* reversed, const TransformTables& tables) {
    const float* lanesW = tables.fftStageLanes[0];
    const float* lanesV = tables.fftStageLanes[1];
    FirstStageTwiddles t;
    t.w2 = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(lanesW)));
    t.v2 = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(lanesV)));
    t.w4 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(lanesW + 2));
    t.v4 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(lanesV + 2));
    t.w8 = load(lanesW + 6);
    t.v8 = load(lanesV + 6);
    constexpr int32_t STRIDE = 2 * (M / 8);  // floats between e_j of consecutive rev3(j)
    for (int32_t b = 0; b < M / 16; ++b) {
        const float* e = in + 2 * reversed[8 * b];
        // (e_j, e'_j) of blocks b and b + M / 16 at rev3(j) = 0 1 | 2 3 | 4 5 | 6 7,
        // that is j = 0 4 | 2 6 | 1 5 | 3 7.
        const __m256 x04 = twoReads(e, STRIDE);
        const __m256 x26 = twoReads(e + 2 * STRIDE, STRIDE);
        const __m256 x15 = twoReads(e + 4 * STRIDE, STRIDE);
        const __m256 x37 = twoReads(e + 6 * STRIDE, STRIDE);
        firstStagesOfBlock(lowValues(x04, x26), lowValues(x15, x37), t, out + 16 * b);
        firstStagesOfBlock(highValues(x04, x26), highValues(x15, x37), t, out + 16 * (b + M / 16));
    }
}

}  // namespace

void fftFirstStagesAvx(const float* in, float* out, int32_t M, const int16_t* reversed, const TransformTables& tables) {
    if (M == 512) {
        fftFirstStagesOf<512>(in, out, reversed, tables);
    } else {
        fftFirstStagesOf<64>(in, out, reversed, tables);
    }
}

namespace {

// The even and odd elements of the 16 samples from x (times those of w when
// WINDOWED), each in the lane order 0 1 4 5 2 3 6 7 of its eight.
template <bool WINDOWED>
inline void splitOf(const float* x, const float* w, __m256& even, __m256& odd) {
    __m256 a = load(x), b = load(x + 8);
    if (WINDOWED) {
        a = _mm256_mul_ps(a, load(w));
        b = _mm256_mul_ps(b, load(w + 8));
    }
    even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// a[2 i ..] of the eight i from i0 of (re, im) in lane order, rotated by the
// twiddles in the same order (TransformTables::twiddle*Lanes).
inline void rotateAndStore(__m256 re, __m256 im, const float* c, const float* s, float* a) {
    const __m256 cv = load(c), sv = load(s);
    const __m256 ar = _mm256_add_ps(_mm256_mul_ps(re, cv), _mm256_mul_ps(im, sv));
    const __m256 ai = _mm256_sub_ps(_mm256_mul_ps(im, cv), _mm256_mul_ps(re, sv));
    // Lane order 0 1 4 5 2 3 6 7 interleaves into values 0 .. 3 and 4 .. 7.
    _mm256_storeu_ps(a, _mm256_unpacklo_ps(ar, ai));
    _mm256_storeu_ps(a + 8, _mm256_unpackhi_ps(ar, ai));
}

// The eight i from i0 (< N/8) and the eight from j0 = N/4 - 8 - i0 read the
// same 16 samples of each quarter: i the even ones of quarters 1 and 3 and the
// odd ones of 0 and 2 (backwards), j0 the others.
template <bool WINDOWED>
void mdctPreTwiddleAvxBody(const MdctBlock& x, int32_t N, const float* c, const float* s, float* a) {
    const int32_t quarter = N / 4;
    // The pointers in locals: the stores into a cannot change them.
    const float* const x0 = x.samples[0] + quarter - 16;
    const float* const x1 = x.samples[1];
    const float* const x2 = x.samples[2] + quarter - 16;
    const float* const x3 = x.samples[3];
    // Without a window the samples stand in for it, never read.
    const float* const w0 = WINDOWED ? x.window[0] + quarter - 16 : x0;
    const float* const w1 = WINDOWED ? x.window[1] : x1;
    const float* const w2 = WINDOWED ? x.window[2] + quarter - 16 : x2;
    const float* const w3 = WINDOWED ? x.window[3] : x3;
    for (int32_t i = 0; i < N / 8; i += 8) {
        const int32_t j = quarter - 8 - i;
        __m256 e0, o0, e1, o1, e2, o2, e3, o3;
        splitOf<WINDOWED>(x0 - 2 * i, w0 - 2 * i, e0, o0);
        splitOf<WINDOWED>(x1 + 2 * i, w1 + 2 * i, e1, o1);
        splitOf<WINDOWED>(x2 - 2 * i, w2 - 2 * i, e2, o2);
        splitOf<WINDOWED>(x3 + 2 * i, w3 + 2 * i, e3, o3);
        const __m256 re = _mm256_add_ps(reversed(o2), e3);
        const __m256 im = _mm256_sub_ps(e1, reversed(o0));
        const __m256 reJ = _mm256_sub_ps(reversed(o1), e0);
        const __m256 imJ = _mm256_add_ps(e2, reversed(o3));
        rotateAndStore(re, im, c + i, s + i, a + 2 * i);
        rotateAndStore(reJ, imJ, c + j, s + j, a + 2 * j);
    }
}

// tr[i], ti[i] of the eight i from a[2 i ..], in lane order.
inline void postTwiddled(const float* a, const float* c, const float* s, __m256& tr, __m256& ti) {
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 l0 = load(a), l1 = load(a + 8);
    const __m256 ar = _mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 ai = _mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 cv = load(c), sv = load(s);
    tr = _mm256_mul_ps(two, _mm256_add_ps(_mm256_mul_ps(ar, cv), _mm256_mul_ps(ai, sv)));
    ti = _mm256_mul_ps(two, _mm256_sub_ps(_mm256_mul_ps(ai, cv), _mm256_mul_ps(ar, sv)));
}

}  // namespace

// With the MDCT twiddles in lane order, those of the size of N.
void mdctPreTwiddleAvx(const MdctBlock& x, int32_t N, const TransformTables& t, float* a) {
    const float* cl = N == 2048 ? t.twiddleLongLanes[0] : t.twiddleShortLanes[0];
    const float* sl = N == 2048 ? t.twiddleLongLanes[1] : t.twiddleShortLanes[1];
    if (x.window[0] != nullptr) {
        mdctPreTwiddleAvxBody<true>(x, N, cl, sl, a);
    } else {
        mdctPreTwiddleAvxBody<false>(x, N, cl, sl, a);
    }
}

// out[2 i + 1] is ti[N/4 - 1 - i]: the eight i from i0 and the eight from
// j0 = N/4 - 8 - i0 fill out[2 i0 ..] and out[2 j0 ..] with -tr of one block
// between the reversed ti of the other (reversal keeps the lane order).
void mdctPostTwiddleAvx(const float* a, int32_t N, const TransformTables& t, float* out) {
    const float* cl = N == 2048 ? t.twiddleLongLanes[0] : t.twiddleShortLanes[0];
    const float* sl = N == 2048 ? t.twiddleLongLanes[1] : t.twiddleShortLanes[1];
    const int32_t quarter = N / 4;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int32_t i = 0; i < quarter / 2; i += 8) {
        const int32_t j = quarter - 8 - i;
        __m256 tri, tii, trj, tij;
        postTwiddled(a + 2 * i, cl + i, sl + i, tri, tii);
        postTwiddled(a + 2 * j, cl + j, sl + j, trj, tij);
        const __m256 ni = _mm256_xor_ps(tri, sign), nj = _mm256_xor_ps(trj, sign);
        const __m256 ri = reversed(tii), rj = reversed(tij);
        _mm256_storeu_ps(out + 2 * i, _mm256_unpacklo_ps(ni, rj));
        _mm256_storeu_ps(out + 2 * i + 8, _mm256_unpackhi_ps(ni, rj));
        _mm256_storeu_ps(out + 2 * j, _mm256_unpacklo_ps(nj, ri));
        _mm256_storeu_ps(out + 2 * j + 8, _mm256_unpackhi_ps(nj, ri));
    }
}

}  // namespace aacout
#endif
