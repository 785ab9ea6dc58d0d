// The AVX kernel of the QMF analysis: qmfAnalyzeSlot eight slots at a time,
// one slot per lane through the two DCT-IIIs. This file alone is compiled
// with -mavx (see CMakeLists.txt) and runs only where the processor and the
// system support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "sbr/qmf.h"
#include "sbr/qmf_dct.h"
#include "sbr/qmf_prototype.h"
#include "simd/avx_lanes.h"

namespace aacout {

namespace {

// Four floats at a time widened to double, multiplied by the twiddle and
// rounded back to float, as scaleByTwiddle(float, double) does per lane.
// Written as two loads of the halves: where the vector sits in memory anyway
// (the DCT's arrays), the widening reads them from there instead of
// extracting the upper half.
inline Lanes8 scaleByTwiddle(Lanes8 h, double twiddle) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, h.v);
    const __m256d t = _mm256_set1_pd(twiddle);
    const __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm_load_ps(lanes)), t);
    const __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm_load_ps(lanes + 4)), t);
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1)};
}

// The butterflies of the top stage of the 64-point DCT-III for outputs
// k0..k0+7 (k0 < 32) and their mirrors 63-k, from g in y[0..31] and h in
// y[32..63], each turned from one slot per lane into one slot per row and
// stored in rows l0..l0+7 of `rows`; Negate flips the sign of the odd
// subbands (the sine sum of qmfAnalyzeSlot).
template <bool Negate>
inline void storeTopButterflies(const Lanes8* y, int32_t k0, float (*rows)[QMF_BANDS], int32_t l0) {
    __m256 low[8], high[8];
    for (int32_t j = 0; j < 8; ++j) {
        const int32_t k = k0 + j;
        const Lanes8 scaled = scaleByTwiddle(y[32 + k], TWIDDLES<64>.value[k]);
        low[j] = (y[k] + scaled).v;
        high[7 - j] = (y[k] - scaled).v;  // output 63 - k
    }
    transpose8(low);
    transpose8(high);
    const __m256 signs = _mm256_castsi256_ps(
        _mm256_set_epi32(INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0));
    for (int32_t j = 0; j < 8; ++j) {
        _mm256_storeu_ps(rows[l0 + j] + k0, Negate ? _mm256_xor_ps(low[j], signs) : low[j]);
        _mm256_storeu_ps(rows[l0 + j] + 56 - k0, Negate ? _mm256_xor_ps(high[j], signs) : high[j]);
    }
}

}  // namespace

// The 32 slots of qmfAnalyzeSlot eight at a time, laid out as the SSE2
// kernel of qmf.cpp: the frame's input, newest first, runs on into the old
// delay line in one array; the window and fold run across subbands (one
// slot per vector), the two DCT-IIIs across slots (one slot per lane).
// Every lane sees the scalar operations in their order.
__attribute__((flatten)) void qmfAnalyzeFrameAvx(float* delayLine, const float* input,
                                                 float (*Re)[QMF_BANDS], float (*Im)[QMF_BANDS]) {
    constexpr int32_t FRAME = 64 * QMF_SLOTS;
    constexpr int32_t KEPT = QMF_DELAY_LENGTH - 64;
    alignas(32) float line[FRAME + KEPT];
    // The old delay line first; the newest 640 samples then go to the line
    // and, as the next frame's delay line, to delayLine in the same pass.
    std::memcpy(line + FRAME, delayLine, sizeof(float) * KEPT);
    auto reversed = [input](int32_t p) {
        const __m256 v = _mm256_loadu_ps(input + FRAME - 8 - p);
        return _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 1), _MM_SHUFFLE(0, 1, 2, 3));
    };
    static_assert(QMF_DELAY_LENGTH % 32 == 0 && FRAME % 32 == 0, "whole unrolled steps");
#pragma GCC unroll 4
    for (int32_t p = 0; p < QMF_DELAY_LENGTH; p += 8) {
        const __m256 r = reversed(p);
        _mm256_store_ps(line + p, r);
        _mm256_storeu_ps(delayLine + p, r);
    }
#pragma GCC unroll 4
    for (int32_t p = QMF_DELAY_LENGTH; p < FRAME; p += 8) _mm256_store_ps(line + p, reversed(p));
    for (int32_t l0 = 0; l0 < QMF_SLOTS; l0 += 8) {
        Lanes8 u[128];
        static_assert(QMF_DELAY_LENGTH == 5 * 128, "five window taps per subband");
        for (int32_t n = 0; n < 128; n += 8) {
            // The five prototype vectors serve all eight slots; the taps
            // are summed in the scalar order.
            const float* c = QmfPrototype + n;
            const __m256 c0 = _mm256_loadu_ps(c), c1 = _mm256_loadu_ps(c + 128);
            const __m256 c2 = _mm256_loadu_ps(c + 256), c3 = _mm256_loadu_ps(c + 384);
            const __m256 c4 = _mm256_loadu_ps(c + 512);
            const float* x = line + (FRAME - 64) - 64 * l0 + n;
            __m256 s[8];
            for (int32_t j = 0; j < 8; ++j) {
                const float* xj = x - 64 * j;
                __m256 sum = _mm256_mul_ps(c0, _mm256_loadu_ps(xj));
                sum = _mm256_add_ps(sum, _mm256_mul_ps(c1, _mm256_loadu_ps(xj + 128)));
                sum = _mm256_add_ps(sum, _mm256_mul_ps(c2, _mm256_loadu_ps(xj + 256)));
                sum = _mm256_add_ps(sum, _mm256_mul_ps(c3, _mm256_loadu_ps(xj + 384)));
                s[j] = _mm256_add_ps(sum, _mm256_mul_ps(c4, _mm256_loadu_ps(xj + 512)));
            }
            transpose8(s);
            for (int32_t j = 0; j < 8; ++j) u[n + j].v = s[j];
        }
        // The cosine and sine folds of qmfAnalyzeSlot both take the pair
        // u[n], u[128-n]: d[n] = u[n] - u[128-n], f[64-n] = u[n] + u[128-n].
        Lanes8 d[64], f[64], re[64], t[64];
        d[0] = u[0];
        f[0] = u[64];
#pragma GCC unroll 7
        for (int n = 1; n < 64; ++n) {
            const Lanes8 a = u[n], b = u[128 - n];
            d[n] = a - b;
            f[64 - n] = a + b;
        }
        Dct3<64, 1, Lanes8>::halves(d, re);
        Dct3<64, 1, Lanes8>::halves(f, t);
        for (int32_t k0 = 0; k0 < 32; k0 += 8) {
            storeTopButterflies<false>(re, k0, Re, l0);
            storeTopButterflies<true>(t, k0, Im, l0);
        }
    }
}

}  // namespace aacout
#endif
