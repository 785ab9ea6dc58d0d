// The AVX kernel of the SBR slot energies: computeSlotEnergies with eight
// subbands per vector, each lane forming the scalar reference's sum of the
// four squares in the same order. This file alone is compiled with -mavx (see
// CMakeLists.txt) and runs only where the processor and the system support
// AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include "sbr/frame_grid.h"

namespace aacout {

void computeSlotEnergiesAvx(const float (*Re)[64], const float (*Im)[64], float (*E)[64]) {
    const __m256 half = _mm256_set1_ps(0.5f);
    for (int32_t j = 0; j < SBR_FRAME_SLOTS; ++j) {
        const float* re0 = Re[2 * j];
        const float* im0 = Im[2 * j];
        const float* re1 = Re[2 * j + 1];
        const float* im1 = Im[2 * j + 1];
        // Row 16 + j moves to row j, then takes the new slot pair.
        for (int32_t k = 0; k < 64; k += 8) {
            _mm256_storeu_ps(&E[j][k], _mm256_loadu_ps(&E[j + 16][k]));
            const __m256 a = _mm256_loadu_ps(re0 + k), b = _mm256_loadu_ps(im0 + k);
            const __m256 c = _mm256_loadu_ps(re1 + k), d = _mm256_loadu_ps(im1 + k);
            const __m256 power = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b)), _mm256_mul_ps(c, c)),
                _mm256_mul_ps(d, d));
            _mm256_storeu_ps(&E[16 + j][k], _mm256_mul_ps(half, power));
        }
    }
}

}  // namespace aacout
#endif
