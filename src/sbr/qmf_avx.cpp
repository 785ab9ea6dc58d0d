// The AVX kernel of the QMF analysis: qmfAnalyzeSlot eight slots at a time,
// one slot per lane through the two DCT-IIIs. This file alone is compiled
// with -mavx (see CMakeLists.txt) and runs only where the processor and the
// system support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include "sbr/qmf_vector.h"
#  include "simd/avx_lanes.h"

namespace aacout {

namespace {

// Four floats at a time widened to double, multiplied by the twiddle and
// rounded back to float, as scaleByTwiddle(float, double) does per lane.
// Written as two loads of the halves: where the vector sits in memory anyway
// (the DCT's arrays), the widening reads them from there instead of
// extracting the upper half.
inline AvxLanes scaleByTwiddle(AvxLanes h, double twiddle) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, h.v);
    const __m256d t = _mm256_set1_pd(twiddle);
    const __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm_load_ps(lanes)), t);
    const __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm_load_ps(lanes + 4)), t);
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1)};
}

}  // namespace

// Eight slots at a time (qmf_vector.h), laid out as the SSE2 kernel of
// qmf.cpp.
__attribute__((flatten)) void qmfAnalyzeFrameAvx(float* delayLine, const float* input, float (*Re)[QMF_BANDS],
                                                 float (*Im)[QMF_BANDS]) {
    qmfAnalyzeFrameVector<AvxLanes>(delayLine, input, Re, Im);
}

}  // namespace aacout
#endif
