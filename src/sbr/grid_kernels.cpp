// The SBR frame grid's kernels: the scalar references of the FIXFIX
// decision's quarter energies and ratios and of the transient detector's high
// band sums, their SSE2 forms, and the table's fill.
#include "sbr/grid_kernels.h"

#include "sbr/transient_detector.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#  include <emmintrin.h>
#endif

namespace aacout {

void quarterEnergies(const float (*E)[64], const uint8_t* high, int32_t bands, float (*L)[4]) {
    for (int32_t q = 0; q < 4; ++q) {
        for (int32_t b = 0; b < bands; ++b) {
            float bandSum = 0.0f;
            for (int32_t j = 4 * q; j < 4 * q + 4; ++j) {
                for (int32_t k = high[b]; k < high[b + 1]; ++k) bandSum += E[j][k];
            }
            L[b][q] = 1.0f + 2.0f * bandSum;
        }
    }
}

#if AACOUT_SSE2
namespace {

// quarterEnergies with the four quarters side by side, lane q summing rows
// 4q..4q+3 as the scalar reference does.
void quarterEnergiesSse2(const float (*E)[64], const uint8_t* high, int32_t bands, float (*L)[4]) {
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    for (int32_t b = 0; b < bands; ++b) {
        __m128 sum = _mm_setzero_ps();
        for (int32_t j = 0; j < 4; ++j) {
            for (int32_t k = high[b]; k < high[b + 1]; ++k) {
                sum = _mm_add_ps(sum, _mm_setr_ps(E[j][k], E[4 + j][k], E[8 + j][k], E[12 + j][k]));
            }
        }
        _mm_store_ps(L[b], _mm_add_ps(one, _mm_mul_ps(two, sum)));
    }
}

}  // namespace
#endif

void quarterRatios(const float (*L)[4], int32_t bands, float* r) {
    for (int32_t c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int32_t b = 0; b < bands; ++b) {
            sum += c < 3 ? L[b][c + 1] / L[b][c] : (L[b][2] + L[b][3]) / (L[b][0] + L[b][1]);
        }
        r[c] = sum;
    }
}

#if AACOUT_SSE2
namespace {

// quarterRatios with the four sums side by side: lane c divides lane c + 1
// of L[b] by lane c (lane 3: the sum of the later two by that of the earlier
// two), as the scalar reference does.
void quarterRatiosSse2(const float (*L)[4], int32_t bands, float* r) {
    __m128 sum = _mm_setzero_ps();
    for (int32_t b = 0; b < bands; ++b) {
        const __m128 v = _mm_load_ps(L[b]);
        const __m128 pairs = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));  // L0+L1, -, L2+L3, -
        const __m128 x = _mm_shuffle_ps(v, pairs, _MM_SHUFFLE(2, 2, 3, 3));                 // L3, L3, L2+L3, L2+L3
        const __m128 y = _mm_shuffle_ps(v, pairs, _MM_SHUFFLE(0, 0, 2, 2));                 // L2, L2, L0+L1, L0+L1
        const __m128 num = _mm_shuffle_ps(v, x, _MM_SHUFFLE(2, 0, 2, 1));                   // L1, L2, L3, L2+L3
        const __m128 den = _mm_shuffle_ps(v, y, _MM_SHUFFLE(2, 0, 1, 0));                   // L0, L1, L2, L0+L1
        sum = _mm_add_ps(sum, _mm_div_ps(num, den));
    }
    _mm_storeu_ps(r, sum);
}

}  // namespace
#endif

void highBandSums(const float (*rows)[64], float* sums) {
    for (int32_t j = 0; j < SBR_FRAME_SLOTS; ++j) {
        float sum = 0.0f;
        for (int32_t k = SBR_TRANSIENT_START_BAND; k < 64; ++k) sum += rows[j][k];
        sums[j] = sum;
    }
}

const SbrGridKernels SBR_GRID_SCALAR_KERNELS = {quarterEnergies, quarterRatios, highBandSums};

void initSbrGridKernels(SbrGridKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.quarterEnergies = quarterEnergies;
    kernels.quarterRatios = quarterRatios;
    kernels.highBandSums = highBandSums;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) {
        kernels.quarterEnergies = quarterEnergiesSse2;
        kernels.quarterRatios = quarterRatiosSse2;
    }
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx2) {
        kernels.quarterEnergies = quarterEnergiesAvx2;
        kernels.highBandSums = highBandSumsAvx2;
    }
#endif
}

}  // namespace aacout
