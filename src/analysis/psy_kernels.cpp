// Scalar and SSE2 kernels of the band energies (see analysis/psy_kernels.h).
#include "analysis/psy_kernels.h"

#include "analysis/psy_kernels_inline.h"
#include "analysis/psy_model.h"
#include "simd/simd.h"

namespace aacout {

#if AACOUT_AVX
void bandEnergiesAvx(const float* lines, const int32_t* start, int32_t count, float* energy);   // psy_kernels_avx.cpp
void midSideEnergiesAvx(const float* left, const float* right, const int32_t* start, int32_t count,
                        float* midEnergy, float* sideEnergy);
#endif

namespace {

using namespace psy_kernels;

void bandEnergiesScalar(const float* lines, const int32_t* start, int32_t count, float* energy) {
    bandEnergies(lines, start, count, energy);
}

void midSideEnergiesScalar(const float* left, const float* right, const int32_t* start, int32_t count,
                           float* midEnergy, float* sideEnergy) {
    const float zero[1] = {0.0f};
    for (int32_t b = 0; b < count; ++b)
        finishMidSide(left, right, start, b, 1, 0, zero, zero, midEnergy, sideEnergy);
}

#if AACOUT_SSE2

// Four bands per step, one per lane, over their common lines; each band's
// remaining lines and the last count % 4 bands one line at a time.
void bandEnergiesSse2(const float* lines, const int32_t* start, int32_t count, float* energy) {
    int32_t b = 0;
    for (; b + 4 <= count; b += 4) {
        const int32_t common = commonWidth(start, b);
        const float* p0 = lines + start[b];
        const float* p1 = lines + start[b + 1];
        const float* p2 = lines + start[b + 2];
        const float* p3 = lines + start[b + 3];
        __m128 sum = _mm_setzero_ps();
        for (int32_t k = 0; k < common; k += 4)
            sum = addSquaresOfFour(sum, _mm_loadu_ps(p0 + k), _mm_loadu_ps(p1 + k), _mm_loadu_ps(p2 + k),
                                   _mm_loadu_ps(p3 + k));
        float partial[4];
        _mm_storeu_ps(partial, sum);
        finishBands(lines, start, b, 4, common, partial, energy);
    }
    const float zero[4] = {};
    finishBands(lines, start, b, count - b, 0, zero, energy);
}

void midSideEnergiesSse2(const float* left, const float* right, const int32_t* start, int32_t count,
                         float* midEnergy, float* sideEnergy) {
    int32_t b = 0;
    for (; b + 4 <= count; b += 4) {
        const int32_t common = commonWidth(start, b);
        const int32_t o0 = start[b], o1 = start[b + 1], o2 = start[b + 2], o3 = start[b + 3];
        __m128 mid = _mm_setzero_ps(), side = _mm_setzero_ps();
        for (int32_t k = 0; k < common; k += 4) {
            __m128 m0, m1, m2, m3, s0, s1, s2, s3;
            midSideOfFour(left + o0 + k, right + o0 + k, m0, s0);
            midSideOfFour(left + o1 + k, right + o1 + k, m1, s1);
            midSideOfFour(left + o2 + k, right + o2 + k, m2, s2);
            midSideOfFour(left + o3 + k, right + o3 + k, m3, s3);
            mid = addSquaresOfFour(mid, m0, m1, m2, m3);
            side = addSquaresOfFour(side, s0, s1, s2, s3);
        }
        float partialMid[4], partialSide[4];
        _mm_storeu_ps(partialMid, mid);
        _mm_storeu_ps(partialSide, side);
        finishMidSide(left, right, start, b, 4, common, partialMid, partialSide, midEnergy, sideEnergy);
    }
    const float zero[4] = {};
    finishMidSide(left, right, start, b, count - b, 0, zero, zero, midEnergy, sideEnergy);
}

#endif

}  // namespace

void initPsyKernels(PsyKernels& kernels, const CpuFeatures& cpu) {
    kernels.bandEnergies = bandEnergiesScalar;
    kernels.midSideEnergies = midSideEnergiesScalar;
#if AACOUT_SSE2
    if (cpu.sse2 != 0) {
        kernels.bandEnergies = bandEnergiesSse2;
        kernels.midSideEnergies = midSideEnergiesSse2;
    }
#if AACOUT_AVX
    if (cpu.sse2 != 0 && cpu.avx != 0) {
        kernels.bandEnergies = bandEnergiesAvx;
        kernels.midSideEnergies = midSideEnergiesAvx;
    }
#endif
#else
    (void)cpu;
#endif
}

}  // namespace aacout
