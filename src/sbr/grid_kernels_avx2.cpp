// The AVX2 kernels of the frame grid, each lane running its scalar
// reference's sum in the same order, each step's values (one column of E,
// rows apart) fetched by one gather: the FIXFIX quarter energies
// (quarterEnergies, one quarter per lane) and the transient detector's high
// band sums (highBandSums, one row per lane). This file alone is compiled
// with -mavx2 (see CMakeLists.txt) and runs only where the processor and the
// system support AVX2 (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include "sbr/grid_kernels.h"
#  include "sbr/transient_detector.h"

namespace aacout {

void quarterEnergiesAvx2(const float (*E)[64], const uint8_t* high, int32_t bands, float (*L)[4]) {
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128i rows = _mm_setr_epi32(0, 4 * 64, 8 * 64, 12 * 64);  // rows 0, 4, 8, 12 in floats
    auto add = [&](__m128 sum, int32_t j, int32_t k) { return _mm_add_ps(sum, _mm_i32gather_ps(&E[j][k], rows, 4)); };
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t lo = high[b];
        const int32_t width = high[b + 1] - lo;
        __m128 sum = _mm_setzero_ps();
        // Bands of one or two subbands (most of them) in straight code, in
        // the same order: rows 0..3 outer, subbands inner.
        if (width == 1) {
            for (int32_t j = 0; j < 4; ++j) sum = add(sum, j, lo);
        } else if (width == 2) {
            for (int32_t j = 0; j < 4; ++j) sum = add(add(sum, j, lo), j, lo + 1);
        } else {
            for (int32_t j = 0; j < 4; ++j) {
                for (int32_t k = lo; k < lo + width; ++k) sum = add(sum, j, k);
            }
        }
        _mm_storeu_ps(L[b], _mm_add_ps(one, _mm_mul_ps(two, sum)));
    }
}

void highBandSumsAvx2(const float (*rows)[64], float* sums) {
    const __m256i stride = _mm256_setr_epi32(0, 64, 2 * 64, 3 * 64, 4 * 64, 5 * 64, 6 * 64, 7 * 64);
    for (int32_t half = 0; half < SBR_FRAME_SLOTS; half += 8) {
        // Four subbands per pass, added one after another.
        static_assert((64 - SBR_TRANSIENT_START_BAND) % 4 == 0, "whole passes");
        __m256 sum = _mm256_setzero_ps();
        for (int32_t k = SBR_TRANSIENT_START_BAND; k < 64; k += 4) {
            const float* column = &rows[half][k];
            sum = _mm256_add_ps(sum, _mm256_i32gather_ps(column, stride, 4));
            sum = _mm256_add_ps(sum, _mm256_i32gather_ps(column + 1, stride, 4));
            sum = _mm256_add_ps(sum, _mm256_i32gather_ps(column + 2, stride, 4));
            sum = _mm256_add_ps(sum, _mm256_i32gather_ps(column + 3, stride, 4));
        }
        _mm256_storeu_ps(sums + half, sum);
    }
}

}  // namespace aacout
#endif
