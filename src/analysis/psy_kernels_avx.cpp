// The AVX kernels of the band energies: four bands side by side as in the
// SSE2 form, eight lines of each per step. This file alone is compiled with
// -mavx (see CMakeLists.txt) and runs only where the processor and the system
// support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include "analysis/psy_kernels.h"
#  include "analysis/psy_kernels_inline.h"

namespace aacout {

namespace {

using namespace psy_kernels;

// Squares of eight lines of each of four bands: transposed within the 128-bit
// halves, vector i holds line i of every band in its low half and line i + 4
// in its high half; added into the four band sums in line order 0 .. 7.
inline __m128 addSquaresOfEight(__m128 sum, __m256 v0, __m256 v1, __m256 v2, __m256 v3) {
    v0 = _mm256_mul_ps(v0, v0);
    v1 = _mm256_mul_ps(v1, v1);
    v2 = _mm256_mul_ps(v2, v2);
    v3 = _mm256_mul_ps(v3, v3);
    const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpackhi_ps(v0, v1);
    const __m256 t2 = _mm256_unpacklo_ps(v2, v3), t3 = _mm256_unpackhi_ps(v2, v3);
    const __m256 r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128 h0 = _mm256_extractf128_ps(r0, 1), h1 = _mm256_extractf128_ps(r1, 1);
    const __m128 h2 = _mm256_extractf128_ps(r2, 1), h3 = _mm256_extractf128_ps(r3, 1);
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(r0));
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(r1));
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(r2));
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(r3));
    sum = _mm_add_ps(sum, h0);
    sum = _mm_add_ps(sum, h1);
    sum = _mm_add_ps(sum, h2);
    return _mm_add_ps(sum, h3);
}

inline void midSideOfEight(const float* l, const float* r, __m256& mid, __m256& side) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 a = _mm256_loadu_ps(l), b = _mm256_loadu_ps(r);
    mid = _mm256_mul_ps(_mm256_add_ps(a, b), half);
    side = _mm256_mul_ps(_mm256_sub_ps(a, b), half);
}

}  // namespace

// rotateMidSideSse2 eight lines per step, then four.
void rotateMidSideAvx(float* left, float* right, int32_t count) {
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256 mid, side;
        midSideOfEight(left + k, right + k, mid, side);
        _mm256_storeu_ps(left + k, mid);
        _mm256_storeu_ps(right + k, side);
    }
    for (; k + 4 <= count; k += 4) {
        __m128 mid, side;
        midSideOfFour(left + k, right + k, mid, side);
        _mm_storeu_ps(left + k, mid);
        _mm_storeu_ps(right + k, side);
    }
    for (; k < count; ++k) {
        const float l = left[k], r = right[k];
        left[k] = midLine(l, r);
        right[k] = sideLine(l, r);
    }
}

// bandEnergiesSse2 with eight lines per step, four where the common width
// leaves four.
void bandEnergiesAvx(const float* lines, const int32_t* start, int32_t count, float* energy) {
    bandEnergiesVector(lines, start, count, energy,
                       [](const float* p0, const float* p1, const float* p2, const float* p3, int32_t common) {
                           __m128 sum = _mm_setzero_ps();
                           int32_t k = 0;
                           for (; k + 8 <= common; k += 8)
                               sum = addSquaresOfEight(sum, _mm256_loadu_ps(p0 + k), _mm256_loadu_ps(p1 + k),
                                                       _mm256_loadu_ps(p2 + k), _mm256_loadu_ps(p3 + k));
                           if (k < common)
                               sum = addSquaresOfFour(sum, _mm_loadu_ps(p0 + k), _mm_loadu_ps(p1 + k),
                                                      _mm_loadu_ps(p2 + k), _mm_loadu_ps(p3 + k));
                           return sum;
                       });
}

void midSideEnergiesAvx(const float* left, const float* right, const int32_t* start, int32_t count, float* midEnergy,
                        float* sideEnergy) {
    midSideEnergiesVector(
        left, right, start, count, midEnergy, sideEnergy,
        [left, right](int32_t o0, int32_t o1, int32_t o2, int32_t o3, int32_t common, __m128& mid, __m128& side) {
            int32_t k = 0;
            for (; k + 8 <= common; k += 8) {
                __m256 m0, m1, m2, m3, s0, s1, s2, s3;
                midSideOfEight(left + o0 + k, right + o0 + k, m0, s0);
                midSideOfEight(left + o1 + k, right + o1 + k, m1, s1);
                midSideOfEight(left + o2 + k, right + o2 + k, m2, s2);
                midSideOfEight(left + o3 + k, right + o3 + k, m3, s3);
                mid = addSquaresOfEight(mid, m0, m1, m2, m3);
                side = addSquaresOfEight(side, s0, s1, s2, s3);
            }
            if (k < common) {
                __m128 m0, m1, m2, m3, s0, s1, s2, s3;
                midSideOfFour(left + o0 + k, right + o0 + k, m0, s0);
                midSideOfFour(left + o1 + k, right + o1 + k, m1, s1);
                midSideOfFour(left + o2 + k, right + o2 + k, m2, s2);
                midSideOfFour(left + o3 + k, right + o3 + k, m3, s3);
                mid = addSquaresOfFour(mid, m0, m1, m2, m3);
                side = addSquaresOfFour(side, s0, s1, s2, s3);
            }
        });
}

}  // namespace aacout
#endif
