// The AVX2 kernel of the FIXFIX quarter energies: quarterEnergies with the
// four quarters side by side, lane q summing rows 4q..4q+3 in the scalar
// reference's order, each step's four values (one column of E, four rows
// apart) fetched by one gather. This file alone is compiled with -mavx2 (see
// CMakeLists.txt) and runs only where the processor and the system support
// AVX2 (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include "sbr/frame_grid.h"

namespace aacout {

void quarterEnergiesAvx2(const float (*E)[64], const uint8_t* high, int32_t bands, float (*L)[4]) {
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128i rows = _mm_setr_epi32(0, 4 * 64, 8 * 64, 12 * 64);  // rows 0, 4, 8, 12 in floats
    for (int32_t b = 0; b < bands; ++b) {
        __m128 sum = _mm_setzero_ps();
        for (int32_t j = 0; j < 4; ++j) {
            for (int32_t k = high[b]; k < high[b + 1]; ++k) {
                sum = _mm_add_ps(sum, _mm_i32gather_ps(&E[j][k], rows, 4));
            }
        }
        _mm_storeu_ps(L[b], _mm_add_ps(one, _mm_mul_ps(two, sum)));
    }
}

}  // namespace aacout
#endif
