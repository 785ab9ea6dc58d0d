// Scalar and SSE2 kernels of the MDCT filterbank and of TNS (see
// analysis/transform_kernels.h).
#include "analysis/transform_kernels.h"

#include "simd/simd.h"

namespace aacout {

#if AACOUT_AVX
void autocorrelationSweepAvx(const float* x, int32_t count, float* sum);   // tns_kernels_avx.cpp
#endif

namespace {

void autocorrelationSweepScalar(const float* x, int32_t count, float* sum) {
    for (int32_t i = 0; i < count; ++i) {
        const float xi = x[i];
        for (int32_t k = 0; k < 16; ++k) sum[k] += xi * x[i + k];
    }
}

void fftStageScalar(float* data, int32_t M, int32_t span, const float* wr, const float* wi) {
    const int32_t half = span / 2;
    for (int32_t base = 0; base < M; base += span) {
        float* lo = data + 2 * base;
        float* hi = data + 2 * (base + half);
        for (int32_t k = 0; k < half; ++k) {
            const float tr = wr[k] * hi[2 * k] - wi[k] * hi[2 * k + 1];
            const float ti = wr[k] * hi[2 * k + 1] + wi[k] * hi[2 * k];
            hi[2 * k] = lo[2 * k] - tr;
            hi[2 * k + 1] = lo[2 * k + 1] - ti;
            lo[2 * k] = lo[2 * k] + tr;
            lo[2 * k + 1] = lo[2 * k + 1] + ti;
        }
    }
}

void fftStagePairScalar(float* data, int32_t M, int32_t span, const float* wr, const float* wi,
                        const float* wr2, const float* wi2) {
    fftStageScalar(data, M, span, wr, wi);
    fftStageScalar(data, M, 2 * span, wr2, wi2);
}

void mdctPreTwiddleScalar(const float* x, int32_t N, const float* c, const float* s, float* a) {
    const int32_t quarter = N / 4;
    const int32_t eighth = N / 8;
    for (int32_t i = 0; i < quarter; ++i) {
        const int32_t n = N / 2 - 1 - 2 * i;
        const int32_t m = 2 * i;
        float re, im;
        if (i < eighth) {
            re = x[quarter + n] + x[N + quarter - 1 - n];
            im = x[quarter + m] - x[quarter - 1 - m];
        } else {
            re = x[quarter + n] - x[quarter - 1 - n];
            im = x[quarter + m] + x[N + quarter - 1 - m];
        }
        a[2 * i] = re * c[i] + im * s[i];
        a[2 * i + 1] = im * c[i] - re * s[i];
    }
}

void mdctPostTwiddleScalar(const float* a, int32_t N, const float* c, const float* s, float* tr,
                           float* ti) {
    for (int32_t i = 0; i < N / 4; ++i) {
        tr[i] = 2.0f * (a[2 * i] * c[i] + a[2 * i + 1] * s[i]);
        ti[i] = 2.0f * (a[2 * i + 1] * c[i] - a[2 * i] * s[i]);
    }
}

#if AACOUT_SSE2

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

// Butterflies on interleaved (re, im) pairs: with w = (wr, wr, ..) and
// v = (wi, wi, ..), t = h w + swap(h) v with the even (real) lanes of the
// second product negated gives (wr hr - wi hi, wr hi + wi hr) per pair, as
// x + (-y) is x - y exactly; lo + t and lo - t follow.
inline __m128 twiddled(__m128 h, __m128 w, __m128 v, __m128 realSign) {
    const __m128 swapped = _mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_add_ps(_mm_mul_ps(h, w), _mm_xor_ps(_mm_mul_ps(swapped, v), realSign));
}

void fftStageSse2(float* data, int32_t M, int32_t span, const float* wr, const float* wi) {
    const int32_t half = span / 2;
    const __m128 realSign = _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int32_t>(0x80000000u), 0,
                                                           static_cast<int32_t>(0x80000000u)));
    if (half == 1) {
        // Blocks of two pairs (lo, hi), two blocks per step; M is even.
        if (M < 4) {
            fftStageScalar(data, M, span, wr, wi);
            return;
        }
        const __m128 w = _mm_set1_ps(wr[0]), v = _mm_set1_ps(wi[0]);
        for (int32_t base = 0; base < M; base += 4) {
            const __m128 b0 = _mm_loadu_ps(data + 2 * base);       // lo0 hi0
            const __m128 b1 = _mm_loadu_ps(data + 2 * base + 4);   // lo1 hi1
            const __m128 lo = _mm_movelh_ps(b0, b1);
            const __m128 hi = _mm_movehl_ps(b1, b0);
            const __m128 t = twiddled(hi, w, v, realSign);
            const __m128 newLo = _mm_add_ps(lo, t), newHi = _mm_sub_ps(lo, t);
            _mm_storeu_ps(data + 2 * base, _mm_movelh_ps(newLo, newHi));
            _mm_storeu_ps(data + 2 * base + 4, _mm_movehl_ps(newHi, newLo));
        }
        return;
    }
    for (int32_t base = 0; base < M; base += span) {
        float* lo = data + 2 * base;
        float* hi = data + 2 * (base + half);
        for (int32_t k = 0; k < half; k += 2) {
            // Two floats into the low half (movq: no alignment needed, unlike
            // a load through a double pointer).
            const __m128 c = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wr + k)));
            const __m128 s = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wi + k)));
            const __m128 w = _mm_unpacklo_ps(c, c), v = _mm_unpacklo_ps(s, s);
            const __m128 l = _mm_loadu_ps(lo + 2 * k);
            const __m128 t = twiddled(_mm_loadu_ps(hi + 2 * k), w, v, realSign);
            _mm_storeu_ps(hi + 2 * k, _mm_sub_ps(l, t));
            _mm_storeu_ps(lo + 2 * k, _mm_add_ps(l, t));
        }
    }
}

// Within a block of 2 span values, quarter q holds the values q H .. q H + H - 1
// (H = span / 2). The first stage pairs quarters 0-1 and 2-3 with twiddle k,
// the second 0-2 with twiddle k and 1-3 with twiddle H + k; the values of
// butterfly k never meet another k, so both stages run on them in registers
// with the operations of fftStageSse2.
void fftStagePairSse2(float* data, int32_t M, int32_t span, const float* wr, const float* wi,
                      const float* wr2, const float* wi2) {
    const int32_t half = span / 2;
    const __m128 realSign = _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int32_t>(0x80000000u), 0,
                                                           static_cast<int32_t>(0x80000000u)));
    auto pairOf = [](const float* t) {
        const __m128 c = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)));
        return _mm_unpacklo_ps(c, c);
    };
    for (int32_t base = 0; base < M; base += 2 * span) {
        float* q0 = data + 2 * base;
        float* q1 = q0 + 2 * half;
        float* q2 = q0 + 2 * span;
        float* q3 = q2 + 2 * half;
        for (int32_t k = 0; k < half; k += 2) {
            const __m128 w = pairOf(wr + k), v = pairOf(wi + k);
            const __m128 x0 = _mm_loadu_ps(q0 + 2 * k), x2 = _mm_loadu_ps(q2 + 2 * k);
            const __m128 t1 = twiddled(_mm_loadu_ps(q1 + 2 * k), w, v, realSign);
            const __m128 t3 = twiddled(_mm_loadu_ps(q3 + 2 * k), w, v, realSign);
            const __m128 y1 = _mm_sub_ps(x0, t1), y0 = _mm_add_ps(x0, t1);
            const __m128 y3 = _mm_sub_ps(x2, t3), y2 = _mm_add_ps(x2, t3);
            const __m128 t2 = twiddled(y2, pairOf(wr2 + k), pairOf(wi2 + k), realSign);
            const __m128 u3 = twiddled(y3, pairOf(wr2 + half + k), pairOf(wi2 + half + k), realSign);
            _mm_storeu_ps(q2 + 2 * k, _mm_sub_ps(y0, t2));
            _mm_storeu_ps(q0 + 2 * k, _mm_add_ps(y0, t2));
            _mm_storeu_ps(q3 + 2 * k, _mm_sub_ps(y1, u3));
            _mm_storeu_ps(q1 + 2 * k, _mm_add_ps(y1, u3));
        }
    }
}

// x[p], x[p + 2], x[p + 4], x[p + 6] (reads x[p .. p + 7]).
inline __m128 evenForward(const float* p) {
    return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
}

// x[p], x[p - 2], x[p - 4], x[p - 6] (reads x[p - 7 .. p]).
inline __m128 oddBackward(const float* p) {
    return _mm_shuffle_ps(_mm_loadu_ps(p - 3), _mm_loadu_ps(p - 7), _MM_SHUFFLE(1, 3, 1, 3));
}

void mdctPreTwiddleSse2(const float* x, int32_t N, const float* c, const float* s, float* a) {
    const int32_t quarter = N / 4;
    const int32_t eighth = N / 8;
    if (eighth % 4 != 0) {
        mdctPreTwiddleScalar(x, N, c, s, a);
        return;
    }
    const int32_t top = quarter + N / 2 - 1;   // x[quarter + n] for i = 0
    for (int32_t i = 0; i < quarter; i += 4) {
        __m128 re, im;
        if (i < eighth) {
            re = _mm_add_ps(oddBackward(x + top - 2 * i), evenForward(x + N / 2 + quarter + 2 * i));
            im = _mm_sub_ps(evenForward(x + quarter + 2 * i), oddBackward(x + quarter - 1 - 2 * i));
        } else {
            re = _mm_sub_ps(oddBackward(x + top - 2 * i), evenForward(x + 2 * i - quarter));
            im = _mm_add_ps(evenForward(x + quarter + 2 * i), oddBackward(x + N + quarter - 1 - 2 * i));
        }
        const __m128 cv = _mm_loadu_ps(c + i), sv = _mm_loadu_ps(s + i);
        const __m128 ar = _mm_add_ps(_mm_mul_ps(re, cv), _mm_mul_ps(im, sv));
        const __m128 ai = _mm_sub_ps(_mm_mul_ps(im, cv), _mm_mul_ps(re, sv));
        _mm_storeu_ps(a + 2 * i, _mm_unpacklo_ps(ar, ai));
        _mm_storeu_ps(a + 2 * i + 4, _mm_unpackhi_ps(ar, ai));
    }
}

void mdctPostTwiddleSse2(const float* a, int32_t N, const float* c, const float* s, float* tr,
                         float* ti) {
    const int32_t quarter = N / 4;
    if (quarter % 4 != 0) {
        mdctPostTwiddleScalar(a, N, c, s, tr, ti);
        return;
    }
    const __m128 two = _mm_set1_ps(2.0f);
    for (int32_t i = 0; i < quarter; i += 4) {
        const __m128 l0 = _mm_loadu_ps(a + 2 * i), l1 = _mm_loadu_ps(a + 2 * i + 4);
        const __m128 ar = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ai = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 cv = _mm_loadu_ps(c + i), sv = _mm_loadu_ps(s + i);
        _mm_storeu_ps(tr + i, _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(ar, cv), _mm_mul_ps(ai, sv))));
        _mm_storeu_ps(ti + i, _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(ai, cv), _mm_mul_ps(ar, sv))));
    }
}

#endif

}  // namespace

void initTransformKernels(TransformKernels& kernels, const CpuFeatures& cpu) {
    kernels.fftStage = fftStageScalar;
    kernels.fftStagePair = fftStagePairScalar;
    kernels.mdctPreTwiddle = mdctPreTwiddleScalar;
    kernels.mdctPostTwiddle = mdctPostTwiddleScalar;
#if AACOUT_SSE2
    if (cpu.sse2 != 0) {
        kernels.fftStage = fftStageSse2;
        kernels.fftStagePair = fftStagePairSse2;
        kernels.mdctPreTwiddle = mdctPreTwiddleSse2;
        kernels.mdctPostTwiddle = mdctPostTwiddleSse2;
    }
#else
    (void)cpu;
#endif
}

void initTnsKernels(TnsKernels& kernels, const CpuFeatures& cpu) {
    kernels.autocorrelationSweep = autocorrelationSweepScalar;
#if AACOUT_SSE2
    if (cpu.sse2 != 0) kernels.autocorrelationSweep = autocorrelationSweepSse2;
#if AACOUT_AVX
    if (cpu.sse2 != 0 && cpu.avx != 0) kernels.autocorrelationSweep = autocorrelationSweepAvx;
#endif
#else
    (void)cpu;
#endif
}

}  // namespace aacout
