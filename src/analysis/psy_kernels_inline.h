// The pieces that the scalar, SSE2 and AVX band-energy kernels share
// (analysis/psy_kernels.cpp, analysis/psy_kernels_avx.cpp): the mid and side
// lines, the one-line-at-a-time continuation of band sums and the four-band
// step of the vector forms.
#pragma once
#include <algorithm>
#include <cstdint>

#include "simd/simd.h"

namespace aacout {
namespace psy_kernels {

inline float midLine(float l, float r) { return (l + r) * 0.5f; }
inline float sideLine(float l, float r) { return (l - r) * 0.5f; }

// Continues the sums of bands first .. first + n - 1 from `from` lines into
// each band, one line at a time (four per step: widths and `from` are
// multiples of four).
inline void finishBands(const float* lines, const int32_t* start, int32_t first, int32_t n, int32_t from,
                 const float* partial, float* energy) {
    for (int32_t j = 0; j < n; ++j) {
        const int32_t b = first + j;
        float sum = partial[j];
        const float* x = lines + start[b] + from;
        const float* end = lines + start[b + 1];
        for (; x < end; x += 4) {
            sum += x[0] * x[0];
            sum += x[1] * x[1];
            sum += x[2] * x[2];
            sum += x[3] * x[3];
        }
        energy[b] = sum;
    }
}

// finishBands of the mid and side lines (two lines per step).
inline void finishMidSide(const float* left, const float* right, const int32_t* start, int32_t first, int32_t n,
                   int32_t from, const float* partialMid, const float* partialSide, float* midEnergy,
                   float* sideEnergy) {
    for (int32_t j = 0; j < n; ++j) {
        const int32_t b = first + j;
        float mid = partialMid[j], side = partialSide[j];
        for (int32_t k = start[b] + from; k < start[b + 1]; k += 2) {
            const float m0 = midLine(left[k], right[k]), s0 = sideLine(left[k], right[k]);
            mid += m0 * m0;
            side += s0 * s0;
            const float m1 = midLine(left[k + 1], right[k + 1]), s1 = sideLine(left[k + 1], right[k + 1]);
            mid += m1 * m1;
            side += s1 * s1;
        }
        midEnergy[b] = mid;
        sideEnergy[b] = side;
    }
}

#if AACOUT_SSE2

// The lines common to bands b .. b + 3: the narrowest width.
inline int32_t commonWidth(const int32_t* start, int32_t b) {
    return std::min(std::min(start[b + 1] - start[b], start[b + 2] - start[b + 1]),
                    std::min(start[b + 3] - start[b + 2], start[b + 4] - start[b + 3]));
}

// Squares of four lines of each of four bands, transposed so that vector i
// holds line i of every band, added into the four band sums in line order.
inline __m128 addSquaresOfFour(__m128 sum, __m128 v0, __m128 v1, __m128 v2, __m128 v3) {
    v0 = _mm_mul_ps(v0, v0);
    v1 = _mm_mul_ps(v1, v1);
    v2 = _mm_mul_ps(v2, v2);
    v3 = _mm_mul_ps(v3, v3);
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    sum = _mm_add_ps(sum, v0);
    sum = _mm_add_ps(sum, v1);
    sum = _mm_add_ps(sum, v2);
    return _mm_add_ps(sum, v3);
}

// Mid and side lines of four lines at l and r.
inline void midSideOfFour(const float* l, const float* r, __m128& mid, __m128& side) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 a = _mm_loadu_ps(l), b = _mm_loadu_ps(r);
    mid = _mm_mul_ps(_mm_add_ps(a, b), half);
    side = _mm_mul_ps(_mm_sub_ps(a, b), half);
}

#endif

}  // namespace psy_kernels
}  // namespace aacout
