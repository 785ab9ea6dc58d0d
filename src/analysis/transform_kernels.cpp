// Scalar and SSE2 kernels of the MDCT filterbank and of TNS (see
// analysis/transform_kernels.h); the AVX ones are in transform_kernels_avx.cpp
// and tns_kernels_avx.cpp.
#include "analysis/transform_kernels.h"

#include <cstring>

#include "analysis/filterbank.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#  include "analysis/fft_vector.h"
#endif

namespace aacout {

namespace {

// Implements the arithmetic steps of an FFT-based MDCT and a sixteen-lag correlation sweep, and
// picks one implementation of each step for the processor at hand. A block of four quarters is
// folded and rotated into N/4 complex values, reordered and combined by radix-2 stages, then
// rotated again into N/2 real lines. The scalar functions set the results that the vector ones
// follow, and also serve as fallback for sizes whose halves do not fill whole registers. Twiddles
// and index tables are only read, so state passes between steps through the caller's buffers
// alone. The two init functions at the end fill tables of function pointers, which must happen
// before a kernel is called through them.
void autocorrelationSweepScalar(const float* x, int32_t count, float* sum) {
    for (int32_t i = 0; i < count; ++i) {
        const float xi = x[i];
        // Adds to what sum already holds, which lets tnsAutocorrelation run one sweep over the
        // lines and a second over their zero-padded tail into the same sums. The last i reads up
        // to x[count + 14].
        for (int32_t k = 0; k < 16; ++k) sum[k] += xi * x[i + k];
    }
}

// One in-place stage: each block of span complex values is split into halves, and hi[k],
// multiplied by wr[k] + i wi[k], is added to and subtracted from lo[k]. M must be a multiple of
// span, since the last block is processed whole.
void fftStageScalar(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    const int32_t half = span / 2;
    // The factors of all stages lie back to back: the stages before this one hold 1 + 2 + ... +
    // half / 2 = half - 1 factors. For span 8, half is 4 and the factors start at entry 3.
    const float* wr = tables.fftStage[0] + half - 1;
    const float* wi = tables.fftStage[1] + half - 1;
    for (int32_t base = 0; base < M; base += span) {
        float* lo = data + 2 * base;
        float* hi = data + 2 * (base + half);
        for (int32_t k = 0; k < half; ++k) {
            const float tr = wr[k] * hi[2 * k] - wi[k] * hi[2 * k + 1];
            const float ti = wr[k] * hi[2 * k + 1] + wi[k] * hi[2 * k];
            // hi is written before lo because both results need the old lo; the old hi is already
            // used up in tr and ti.
            hi[2 * k] = lo[2 * k] - tr;
            hi[2 * k + 1] = lo[2 * k + 1] - ti;
            lo[2 * k] = lo[2 * k] + tr;
            lo[2 * k + 1] = lo[2 * k + 1] + ti;
        }
    }
}

// Stages span and 2 span in sequence, the larger working on the output of the smaller; 2 span must
// not exceed M, or the second stage would run past the data.
void fftStagePairScalar(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    fftStageScalar(data, M, span, tables);
    fftStageScalar(data, M, 2 * span, tables);
}

// Three successive stages, which needs 4 span <= M. From span 16, for example, it covers 16, 32
// and 64.
void fftStageTripleScalar(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    fftStageScalar(data, M, span, tables);
    fftStageScalar(data, M, 2 * span, tables);
    fftStageScalar(data, M, 4 * span, tables);
}

// out[p] = in[reversed[p]], each complex value moved as one 8-byte unit.
void gatherBitReversed(const float* in, float* out, int32_t M, const int16_t* reversed) {
    // The table counts complex values, hence the factor 2 on both sides. in and out must be
    // separate buffers: in place, values would be overwritten before they are read.
    for (int32_t p = 0; p < M; ++p) std::memcpy(out + 2 * p, in + 2 * reversed[p], 2 * sizeof(float));
}

// Reorders and then runs the stages of span 2, 4 and 8, so M must be at least 8 and the next stage
// due is that of span 16.
void fftFirstStagesScalar(const float* in, float* out, int32_t M, const int16_t* reversed,
                          const TransformTables& tables) {
    gatherBitReversed(in, out, M, reversed);
    for (int32_t span = 2; span <= 8; span <<= 1) fftStageScalar(out, M, span, tables);
}

// Sample `offset` of quarter q, windowed where x has a window.
inline float sampleOf(const MdctBlock& x, int32_t q, int32_t offset) {
    return x.window[q] != nullptr ? x.samples[q][offset] * x.window[q][offset] : x.samples[q][offset];
}

// The folding of the four quarters into N/4 complex values (re, im), then
// their rotation by (c, s).
void mdctPreTwiddleScalar(const MdctBlock& x, int32_t N, const TransformTables& tables, float* a) {
    // Any N other than 2048 takes the short twiddles, so the tables must have been built for that
    // short length.
    const float* c = N == 2048 ? tables.twiddleLong[0] : tables.twiddleShort[0];
    const float* s = N == 2048 ? tables.twiddleLong[1] : tables.twiddleShort[1];
    const int32_t quarter = N / 4;
    const int32_t eighth = N / 8;
    for (int32_t i = 0; i < quarter; ++i) {
        float re, im;
        // The source quarters change at N/8 because the offsets would otherwise leave their
        // quarter. With N = 2048, i = 0 combines offsets 511 and 0 of quarters 2 and 3 for re; at
        // i = 256 the second form starts again at offsets 511 and 0, now of quarters 1 and 0.
        if (i < eighth) {
            re = sampleOf(x, 2, quarter - 1 - 2 * i) + sampleOf(x, 3, 2 * i);
            im = sampleOf(x, 1, 2 * i) - sampleOf(x, 0, quarter - 1 - 2 * i);
        } else {
            re = sampleOf(x, 1, 2 * quarter - 1 - 2 * i) - sampleOf(x, 0, 2 * i - quarter);
            im = sampleOf(x, 2, 2 * i - quarter) + sampleOf(x, 3, 2 * quarter - 1 - 2 * i);
        }
        // This is (re + i im) multiplied by c - i s, the conjugate rotation.
        a[2 * i] = re * c[i] + im * s[i];
        a[2 * i + 1] = im * c[i] - re * s[i];
    }
}

void mdctPostTwiddleScalar(const float* a, int32_t N, const TransformTables& tables, float* out) {
    const float* c = N == 2048 ? tables.twiddleLong[0] : tables.twiddleShort[0];
    const float* s = N == 2048 ? tables.twiddleLong[1] : tables.twiddleShort[1];
    for (int32_t i = 0; i < N / 4; ++i) {
        const float tr = 2.0f * (a[2 * i] * c[i] + a[2 * i + 1] * s[i]);
        const float ti = 2.0f * (a[2 * i + 1] * c[i] - a[2 * i] * s[i]);
        // Even lines fill upwards and odd lines downwards, so each of the N/2 lines is written
        // once. With N = 2048, i = 0 gives out[0] and out[1023], i = 511 gives out[1022] and
        // out[1]. out must not overlap a, whose later values are still to be read.
        out[2 * i] = -tr;
        out[N / 2 - 1 - 2 * i] = ti;
    }
}

#if AACOUT_SSE2

// Each lane belongs to one lag, so every lag adds its products in ascending i as the scalar loop
// does. Spreading the lines of one lag over lanes instead would change the order of additions and
// with it the rounding.
void autocorrelationSweepSse2(const float* x, int32_t count, float* sum) {
    __m128 s0 = _mm_loadu_ps(sum), s1 = _mm_loadu_ps(sum + 4);
    __m128 s2 = _mm_loadu_ps(sum + 8), s3 = _mm_loadu_ps(sum + 12);
    for (int32_t i = 0; i < count; ++i) {
        const __m128 xi = _mm_set1_ps(x[i]);
        s0 = _mm_add_ps(s0, _mm_mul_ps(xi, _mm_loadu_ps(x + i)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(xi, _mm_loadu_ps(x + i + 4)));
        s2 = _mm_add_ps(s2, _mm_mul_ps(xi, _mm_loadu_ps(x + i + 8)));
        s3 = _mm_add_ps(s3, _mm_mul_ps(xi, _mm_loadu_ps(x + i + 12)));
    }
    _mm_storeu_ps(sum, s0);
    _mm_storeu_ps(sum + 4, s1);
    _mm_storeu_ps(sum + 8, s2);
    _mm_storeu_ps(sum + 12, s3);
}

// The rotation of two interleaved (re, im) values (fft_vector.h); the
// butterflies take lo + t and lo - t.
inline __m128 twiddled(__m128 h, __m128 w, __m128 v) {
    return twiddledLanes<Sse2Lanes>(h, w, v);
}

// x[p], x[p + 2], x[p + 4], x[p + 6] (reads x[p .. p + 7]).
inline __m128 evenForward(const float* p) {
    return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
}

// x[p], x[p - 2], x[p - 4], x[p - 6] (reads x[p - 7 .. p]).
inline __m128 oddBackward(const float* p) {
    // The load at p - 3 has x[p] in lane 3 and x[p - 2] in lane 1, and the load at p - 7 has x[p -
    // 4] and x[p - 6] in the same lanes; picking lanes 3, 1, 3, 1 gives the descending order.
    return _mm_shuffle_ps(_mm_loadu_ps(p - 3), _mm_loadu_ps(p - 7), _MM_SHUFFLE(1, 3, 1, 3));
}

// Windowed sample vectors of quarter q at offset o: the samples times the
// window, each gathered as evenForward or oddBackward gathers them.
template <bool WINDOWED>
inline __m128 forwardOf(const MdctBlock& x, int32_t q, int32_t o) {
    const __m128 v = evenForward(x.samples[q] + o);
    // WINDOWED is a compile-time choice, so the unwindowed form never touches the window pointer,
    // which is null there.
    return WINDOWED ? _mm_mul_ps(v, evenForward(x.window[q] + o)) : v;
}

template <bool WINDOWED>
inline __m128 backwardOf(const MdctBlock& x, int32_t q, int32_t o) {
    const __m128 v = oddBackward(x.samples[q] + o);
    return WINDOWED ? _mm_mul_ps(v, oddBackward(x.window[q] + o)) : v;
}

// Handles four i per step and needs N/8 to be a multiple of four, so that no step straddles the
// change of form at eighth. The gathers then stay exactly inside a quarter: at i = eighth - 4 the
// backward one starts at offset 7 and reads down to 0, the forward one ends at quarter - 1.
template <bool WINDOWED>
void mdctPreTwiddleSse2Body(const MdctBlock& x, int32_t N, const float* c, const float* s, float* a) {
    const int32_t quarter = N / 4;
    const int32_t eighth = N / 8;
    for (int32_t i = 0; i < quarter; i += 4) {
        __m128 re, im;
        if (i < eighth) {
            re = _mm_add_ps(backwardOf<WINDOWED>(x, 2, quarter - 1 - 2 * i), forwardOf<WINDOWED>(x, 3, 2 * i));
            im = _mm_sub_ps(forwardOf<WINDOWED>(x, 1, 2 * i), backwardOf<WINDOWED>(x, 0, quarter - 1 - 2 * i));
        } else {
            re = _mm_sub_ps(backwardOf<WINDOWED>(x, 1, 2 * quarter - 1 - 2 * i),
                            forwardOf<WINDOWED>(x, 0, 2 * i - quarter));
            im = _mm_add_ps(forwardOf<WINDOWED>(x, 2, 2 * i - quarter),
                            backwardOf<WINDOWED>(x, 3, 2 * quarter - 1 - 2 * i));
        }
        const __m128 cv = _mm_loadu_ps(c + i), sv = _mm_loadu_ps(s + i);
        const __m128 ar = _mm_add_ps(_mm_mul_ps(re, cv), _mm_mul_ps(im, sv));
        const __m128 ai = _mm_sub_ps(_mm_mul_ps(im, cv), _mm_mul_ps(re, sv));
        // Interleaves the separate real and imaginary vectors back into (re, im) pairs: the low
        // halves give values i and i + 1, the high halves i + 2 and i + 3.
        _mm_storeu_ps(a + 2 * i, _mm_unpacklo_ps(ar, ai));
        _mm_storeu_ps(a + 2 * i + 4, _mm_unpackhi_ps(ar, ai));
    }
}

void mdctPreTwiddleSse2(const MdctBlock& x, int32_t N, const TransformTables& tables, float* a) {
    const float* c = N == 2048 ? tables.twiddleLong[0] : tables.twiddleShort[0];
    const float* s = N == 2048 ? tables.twiddleLong[1] : tables.twiddleShort[1];
    // N = 240, for instance, has N/8 = 30, and the step i = 28 .. 31 would need both forms of the
    // folding, so such lengths go to the scalar version.
    if ((N / 8) % 4 != 0) {
        mdctPreTwiddleScalar(x, N, tables, a);
    } else if (x.window[0] != nullptr) {
        mdctPreTwiddleSse2Body<true>(x, N, c, s, a);
    } else {
        mdctPreTwiddleSse2Body<false>(x, N, c, s, a);
    }
}

// tr[i], ti[i] of four i from a[2 i ..].
inline void postTwiddled(const float* a, const float* c, const float* s, __m128& tr, __m128& ti) {
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 l0 = _mm_loadu_ps(a), l1 = _mm_loadu_ps(a + 4);
    // Separates the interleaved values into four real and four imaginary parts, so each lane can
    // follow the scalar formula for its own i.
    const __m128 ar = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 ai = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 cv = _mm_loadu_ps(c), sv = _mm_loadu_ps(s);
    tr = _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(ar, cv), _mm_mul_ps(ai, sv)));
    ti = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(ai, cv), _mm_mul_ps(ar, sv)));
}

// out[2 i + 1] is ti[N/4 - 1 - i]: the four i from i0 and the four from
// j0 = N/4 - 4 - i0 fill out[2 i0 ..] and out[2 j0 ..] with -tr of one block
// between the reversed ti of the other.
void mdctPostTwiddleSse2(const float* a, int32_t N, const TransformTables& tables, float* out) {
    const float* c = N == 2048 ? tables.twiddleLong[0] : tables.twiddleShort[0];
    const float* s = N == 2048 ? tables.twiddleLong[1] : tables.twiddleShort[1];
    const int32_t quarter = N / 4;
    // The blocks at i and j approach each other from the two ends, so half of the N/4 values must
    // be a whole number of fours. With N = 256, i runs 0 .. 28 while j runs 60 .. 32, and they
    // never meet.
    if (quarter % 8 != 0) {
        mdctPostTwiddleScalar(a, N, tables, out);
        return;
    }
    // Only the sign bit is set, so the XOR below negates exactly as the scalar minus does, zeros
    // included.
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int32_t i = 0; i < quarter / 2; i += 4) {
        const int32_t j = quarter - 4 - i;
        __m128 tri, tii, trj, tij;
        postTwiddled(a + 2 * i, c + i, s + i, tri, tii);
        postTwiddled(a + 2 * j, c + j, s + j, trj, tij);
        const __m128 ni = _mm_xor_ps(tri, sign), nj = _mm_xor_ps(trj, sign);
        // Reverses the four lanes, as odd lines run downwards in i. With N = 256 and i = 0, j is
        // 60 and lane 3 of tij is ti[63], which lands in out[1] next to -tr[0] in out[0].
        const __m128 ri = _mm_shuffle_ps(tii, tii, _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 rj = _mm_shuffle_ps(tij, tij, _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(ni, rj));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(ni, rj));
        _mm_storeu_ps(out + 2 * j, _mm_unpacklo_ps(nj, ri));
        _mm_storeu_ps(out + 2 * j + 4, _mm_unpackhi_ps(nj, ri));
    }
}

// Gives the triple as a pair followed by a single stage of span 4 span, in the order the stages
// depend on one another.
void fftStageTripleSse2(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    fftStagePairSse2(data, M, span, tables);
    fftStageSse2(data, M, 4 * span, tables);
}

// gatherBitReversed for M = 64 or 512: value j of block b (out[8 b + j]) is
// in[reversed[8 b] + (M / 8) rev3(j)], and that of block b + M / 16 the value
// after it, so one 128-bit read moves both.
template <int32_t M>
void gatherBitReversedSse2(const float* in, float* out, const int16_t* reversed) {
    // Counted in floats. The low three bits of an output index become the top three of the input
    // index, so j moves the source in steps of M / 8 complex values. With M = 64, output 9 (b = 1,
    // j = 1) reads reversed[8] + 8 x 4 = 4 + 32 = 36.
    constexpr int32_t STRIDE = 2 * (M / 8);
    constexpr int32_t REV3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int32_t b = 0; b < M / 16; ++b) {
        const float* e = in + 2 * reversed[8 * b];
        float* lo = out + 16 * b;
        // Adding M / 16 to b sets the top bit of the output index, which is the lowest bit of the
        // input index: with M = 64, output 41 reads input 37, right after the 36 of output 9.
        float* hi = out + 16 * (b + M / 16);
        for (int32_t j = 0; j < 8; ++j) {
            const __m128 pair = _mm_loadu_ps(e + STRIDE * REV3[j]);
            _mm_storel_pi(reinterpret_cast<__m64*>(lo + 2 * j), pair);
            _mm_storeh_pi(reinterpret_cast<__m64*>(hi + 2 * j), pair);
        }
    }
}

void fftFirstStagesSse2(const float* in, float* out, int32_t M, const int16_t* reversed,
                        const TransformTables& tables) {
    // The paired gather has its length fixed at compile time for the two sizes given; other
    // lengths are moved one value at a time with the same result.
    if (M == 512) {
        gatherBitReversedSse2<512>(in, out, reversed);
    } else if (M == 64) {
        gatherBitReversedSse2<64>(in, out, reversed);
    } else {
        gatherBitReversed(in, out, M, reversed);
    }
    // Span 2 goes alone because the halves of its blocks are one complex value wide, less than a
    // register; spans 4 and 8 then complete the same three stages as fftFirstStagesScalar.
    fftStageSse2(out, M, 2, tables);
    fftStagePairSse2(out, M, 4, tables);
}

#endif

}  // namespace

#if AACOUT_SSE2

void fftStageSse2(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    const int32_t half = span / 2;
    // Twice the offset of the scalar tables, as a factor takes two floats in this layout.
    const float* wl = tables.fftStageLanes[0] + 2 * (half - 1);
    const float* vl = tables.fftStageLanes[1] + 2 * (half - 1);
    if (half == 1) {
        // Blocks of two pairs (lo, hi), two blocks per step; M is even.
        if (M < 4) {
            fftStageScalar(data, M, span, tables);
            return;
        }
        // The stage has one factor; loading its two floats as a double copies them as a unit into
        // both halves of the register.
        const __m128 w = _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(wl)));
        const __m128 v = _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(vl)));
        for (int32_t base = 0; base < M; base += 4) {
            const __m128 b0 = _mm_loadu_ps(data + 2 * base);      // lo0 hi0
            const __m128 b1 = _mm_loadu_ps(data + 2 * base + 4);  // lo1 hi1
            // Regroups the two blocks so that one register holds both lo values and the other both
            // hi values; the stores below undo this, putting each newLo back beside its newHi.
            const __m128 lo = _mm_movelh_ps(b0, b1);
            const __m128 hi = _mm_movehl_ps(b1, b0);
            const __m128 t = twiddled(hi, w, v);
            const __m128 newLo = _mm_add_ps(lo, t), newHi = _mm_sub_ps(lo, t);
            _mm_storeu_ps(data + 2 * base, _mm_movelh_ps(newLo, newHi));
            _mm_storeu_ps(data + 2 * base + 4, _mm_movehl_ps(newHi, newLo));
        }
        return;
    }
    // From span 4 on, each half of a block holds at least two complex values and fills a register
    // without regrouping.
    fftStageBlocks<Sse2Lanes>(data, M, span, tables);
}

// Two stages at once (fft_vector.h), two butterflies a step.
void fftStagePairSse2(float* data, int32_t M, int32_t span, const TransformTables& tables) {
    fftStagePairBlocks<Sse2Lanes>(data, M, span, tables);
}

#endif

// Sets every pointer to the scalar kernel first, then lets each supported level overwrite it, so
// the order of the sections matters: the widest must come last. The comparisons rely on CpuLevel
// values ascending with capability.
void initTransformKernels(TransformKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.fftStage = fftStageScalar;
    kernels.fftStagePair = fftStagePairScalar;
    kernels.fftStageTriple = fftStageTripleScalar;
    kernels.fftFirstStages = fftFirstStagesScalar;
    kernels.mdctPreTwiddle = mdctPreTwiddleScalar;
    kernels.mdctPostTwiddle = mdctPostTwiddleScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) {
        kernels.fftStage = fftStageSse2;
        kernels.fftStagePair = fftStagePairSse2;
        kernels.fftStageTriple = fftStageTripleSse2;
        kernels.fftFirstStages = fftFirstStagesSse2;
        kernels.mdctPreTwiddle = mdctPreTwiddleSse2;
        kernels.mdctPostTwiddle = mdctPostTwiddleSse2;
    }
#endif
#if AACOUT_AVX
    // Needs both a build with AVX kernels and a processor level that reaches them; in a build
    // without them, a level of Avx keeps the SSE2 pointers set above.
    if (level >= CpuLevel::Avx) {
        kernels.fftStage = fftStageAvx;
        kernels.fftStagePair = fftStagePairAvx;
        kernels.fftStageTriple = fftStageTripleAvx;
        kernels.fftFirstStages = fftFirstStagesAvx;
        kernels.mdctPreTwiddle = mdctPreTwiddleAvx;
        kernels.mdctPostTwiddle = mdctPostTwiddleAvx;
    }
#endif
}

// Follows the same ascending scheme for the single TNS kernel. Without vector kernels in the build
// level is never read, hence maybe_unused.
void initTnsKernels(TnsKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.autocorrelationSweep = autocorrelationSweepScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) kernels.autocorrelationSweep = autocorrelationSweepSse2;
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx) kernels.autocorrelationSweep = autocorrelationSweepAvx;
#endif
}

}  // namespace aacout
