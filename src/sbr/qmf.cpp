// 64-band complex QMF analysis of the SBR encoder: delay line, window, fold,
// and the cosine/sine modulation computed with two 64-point DCT-IIIs.
#include "sbr/qmf.h"

#include <cstdint>
#include <cstring>

#include "sbr/qmf_dct.h"
#include "sbr/qmf_prototype.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace aacout {

#if AACOUT_AVX
// qmf_avx.cpp: eight slots at a time, only where cpu.avx.
void qmfAnalyzeFrameAvx(float* delayLine, const float* input, float (*Re)[QMF_BANDS],
                        float (*Im)[QMF_BANDS]);
#endif

#if AACOUT_SSE2
// The twiddle scaling per lane (found by argument-dependent lookup from the
// DCT template of qmf_dct.h): two floats at a time widened to double,
// multiplied and rounded back, as scaleByTwiddle(float, double) does.
inline Lanes4 scaleByTwiddle(Lanes4 h, double twiddle) {
    const __m128d t = _mm_set1_pd(twiddle);
    const __m128d lo = _mm_mul_pd(_mm_cvtps_pd(h.v), t);
    const __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(h.v, h.v)), t);
    return {_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi))};
}
#endif

void dct3_64(const float* v, float* y) { Dct3<64, 1, float>::run(v, y); }

void qmfAnalyzeSlot(float* delayLine, const float* in, float* reRow, float* imRow) {
    float* x = delayLine;
    std::memmove(x + 64, x, sizeof(float) * (QMF_DELAY_LENGTH - 64));
    for (int j = 0; j < 64; ++j) x[63 - j] = in[j];

    float z[QMF_DELAY_LENGTH];
    for (int i = 0; i < QMF_DELAY_LENGTH; ++i) z[i] = QmfPrototype[i] * x[i];
    float u[128];
    for (int n = 0; n < 128; ++n) u[n] = z[n] + z[n + 128] + z[n + 256] + z[n + 384] + z[n + 512];

    // Cosine sum: u[n] and u[128-n] meet with opposite signs, u[64] drops out.
    float d[64];
    d[0] = u[0];
    for (int n = 1; n < 64; ++n) d[n] = u[n] - u[128 - n];
    dct3_64(d, reRow);

    // Sine sum: folds onto a cosine transform of u[64-m] + u[64+m].
    float f[64], t[64];
    f[0] = u[64];
    for (int m = 1; m < 64; ++m) f[m] = u[64 - m] + u[64 + m];
    dct3_64(f, t);
    for (int k = 0; k < 64; k += 2) {
        imRow[k] = t[k];
        imRow[k + 1] = -t[k + 1];
    }
}

namespace {

void qmfAnalyzeFrameScalar(float* delayLine, const float* input, float (*Re)[QMF_BANDS],
                           float (*Im)[QMF_BANDS]) {
    for (int l = 0; l < QMF_SLOTS; ++l) qmfAnalyzeSlot(delayLine, input + 64 * l, Re[l], Im[l]);
}

#if AACOUT_SSE2
// The butterflies of the top stage of the 64-point DCT-III for outputs
// k0..k0+3 (k0 < 32) and their mirrors 63-k, from g in y[0..31] and h in
// y[32..63], each turned from one slot per lane into one slot per row and
// stored in rows l0..l0+3 of `rows`; Negate flips the sign of the odd
// subbands (the sine sum of qmfAnalyzeSlot).
template <bool Negate>
inline void storeTopButterflies(const Lanes4* y, int32_t k0, float (*rows)[QMF_BANDS], int32_t l0) {
    __m128 low[4], high[4];
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t k = k0 + j;
        const Lanes4 scaled = scaleByTwiddle(y[32 + k], TWIDDLES<64>.value[k]);
        low[j] = (y[k] + scaled).v;
        high[3 - j] = (y[k] - scaled).v;  // output 63 - k
    }
    _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
    _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
    const __m128 signs = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    for (int32_t j = 0; j < 4; ++j) {
        _mm_storeu_ps(rows[l0 + j] + k0, Negate ? _mm_xor_ps(low[j], signs) : low[j]);
        _mm_storeu_ps(rows[l0 + j] + 60 - k0, Negate ? _mm_xor_ps(high[j], signs) : high[j]);
    }
}

// The 32 slots of qmfAnalyzeSlot four at a time. The frame's input, newest
// first, runs on into the old delay line in one array, so slot l's delay line
// is a window into it and nothing is shifted per slot. The window and fold
// run across subbands (one slot per vector), the two DCT-IIIs across slots
// (one slot per lane); every lane sees the scalar operations in their order.
// Flattened: the DCT-III recursion inlines whole, its temporaries stay in registers.
__attribute__((flatten)) void qmfAnalyzeFrameSse2(float* delayLine, const float* input,
                                                  float (*Re)[QMF_BANDS], float (*Im)[QMF_BANDS]) {
    constexpr int32_t FRAME = 64 * QMF_SLOTS;
    constexpr int32_t KEPT = QMF_DELAY_LENGTH - 64;
    alignas(16) float line[FRAME + KEPT];
    // The old delay line first; the newest 640 samples then go to the line
    // and, as the next frame's delay line, to delayLine in the same pass.
    std::memcpy(line + FRAME, delayLine, sizeof(float) * KEPT);
    auto reversed = [input](int32_t p) {
        const __m128 v = _mm_loadu_ps(input + FRAME - 4 - p);
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
    };
    static_assert(QMF_DELAY_LENGTH % 16 == 0 && FRAME % 16 == 0, "whole unrolled steps");
#pragma GCC unroll 4
    for (int32_t p = 0; p < QMF_DELAY_LENGTH; p += 4) {
        const __m128 r = reversed(p);
        _mm_store_ps(line + p, r);
        _mm_storeu_ps(delayLine + p, r);
    }
#pragma GCC unroll 4
    for (int32_t p = QMF_DELAY_LENGTH; p < FRAME; p += 4) _mm_store_ps(line + p, reversed(p));
    for (int32_t l0 = 0; l0 < QMF_SLOTS; l0 += 4) {
        Lanes4 u[128];
        static_assert(QMF_DELAY_LENGTH == 5 * 128, "five window taps per subband");
        for (int32_t n = 0; n < 128; n += 4) {
            // The five prototype vectors serve all four slots; the taps are
            // written out (the loop over them was neither unrolled nor kept
            // in registers), summed in the same order.
            const float* c = QmfPrototype + n;
            const __m128 c0 = _mm_loadu_ps(c), c1 = _mm_loadu_ps(c + 128), c2 = _mm_loadu_ps(c + 256);
            const __m128 c3 = _mm_loadu_ps(c + 384), c4 = _mm_loadu_ps(c + 512);
            auto window = [&](const float* x) {
                __m128 sum = _mm_mul_ps(c0, _mm_loadu_ps(x));
                sum = _mm_add_ps(sum, _mm_mul_ps(c1, _mm_loadu_ps(x + 128)));
                sum = _mm_add_ps(sum, _mm_mul_ps(c2, _mm_loadu_ps(x + 256)));
                sum = _mm_add_ps(sum, _mm_mul_ps(c3, _mm_loadu_ps(x + 384)));
                return _mm_add_ps(sum, _mm_mul_ps(c4, _mm_loadu_ps(x + 512)));
            };
            const float* x = line + (FRAME - 64) - 64 * l0 + n;
            __m128 s0 = window(x), s1 = window(x - 64), s2 = window(x - 128), s3 = window(x - 192);
            _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
            u[n].v = s0;
            u[n + 1].v = s1;
            u[n + 2].v = s2;
            u[n + 3].v = s3;
        }
        // The cosine and sine folds both take the pair u[n], u[128-n].
        Lanes4 d[64], f[64], re[64], t[64];
        d[0] = u[0];
        f[0] = u[64];
        for (int n = 1; n < 64; ++n) {
            const Lanes4 a = u[n], b = u[128 - n];
            d[n] = a - b;
            f[64 - n] = a + b;
        }
        Dct3<64, 1, Lanes4>::halves(d, re);
        Dct3<64, 1, Lanes4>::halves(f, t);
        for (int32_t k0 = 0; k0 < 32; k0 += 4) {
            storeTopButterflies<false>(re, k0, Re, l0);
            storeTopButterflies<true>(t, k0, Im, l0);
        }
    }
}
#endif

}  // namespace

void initQmfKernels(QmfKernels& kernels, const CpuFeatures& cpu) {
    kernels.analyzeFrame = qmfAnalyzeFrameScalar;
#if AACOUT_SSE2
    if (cpu.sse2 != 0) kernels.analyzeFrame = qmfAnalyzeFrameSse2;
#endif
#if AACOUT_AVX
    if (cpu.sse2 != 0 && cpu.avx != 0) kernels.analyzeFrame = qmfAnalyzeFrameAvx;
#endif
#if !AACOUT_SSE2
    (void)cpu;
#endif
}

void qmfAnalyzeChannel(const QmfKernels& kernels, QmfStore& store, const float* input) {
    kernels.analyzeFrame(store.delayLine, input, store.matrix.Re, store.matrix.Im);
}

void qmfShiftHistory(QmfStore& store) {
    constexpr size_t slot = sizeof(float) * QMF_BANDS;
    std::memcpy(store.matrix.Re, store.ReHist, slot * QMF_SLOTS);
    std::memcpy(store.matrix.Im, store.ImHist, slot * QMF_SLOTS);
    const int kept = QMF_HISTORY_SLOTS - QMF_SLOTS;
    std::memmove(store.ReHist, store.ReHist[QMF_SLOTS], slot * kept);
    std::memmove(store.ImHist, store.ImHist[QMF_SLOTS], slot * kept);
}

void qmfAnalyzeHistory(const QmfKernels& kernels, QmfStore& store, const float* input) {
    kernels.analyzeFrame(store.delayLine, input, store.ReHist + QMF_HISTORY_NEW,
                    store.ImHist + QMF_HISTORY_NEW);
}

void qmfAnalyzeStereoHistory(const QmfKernels& kernels, QmfStore& left, QmfStore& right,
                             const float* input0, const float* input1) {
    qmfShiftHistory(left);
    qmfAnalyzeHistory(kernels, left, input0);
    qmfAnalyzeHistory(kernels, right, input1);
}

}  // namespace aacout
