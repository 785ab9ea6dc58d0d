// Scalar and SSE2 kernels of the quantizer and of perceptual entropy (see
// coding/quantizer_kernels.h); the AVX2 forms are in quantizer_kernels_avx2.cpp.
#include "coding/quantizer_kernels.h"

#include "coding/perceptual_entropy.h"
#include "coding/quantizer_loops.h"
#include "coding/quantizer_vector.h"

#include <cmath>

#include "simd/simd.h"

namespace aacout {

// Precondition: factor >= 0. CLEAR_BAND has to be handled before this call, since a factor of -1
// would turn x34 = 8 into trunc(-7.5946) = -7 here. *largest is read as well as written, so the
// caller must set it first, to 0 for a fresh band; a count of 0 leaves it as it was.
int32_t quantizeBandScalar(const float* x34, const int8_t* sign, int32_t count, double factor, int32_t* quantized,
                           int32_t* largest) {
    int32_t zeros = 0;
    int32_t m = *largest;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t q = quantizeMagnitude(x34[k], factor);
        if (q == 0) ++zeros;
        if (q > m) m = q;
        // The sign goes on last, so the zero count and the maximum above see plain magnitudes: x34
        // = 8 with factor 0.5 gives trunc(4.4054) = 4, and sign -1 stores -4.
        quantized[k] = q * sign[k];
    }
    *largest = m;
    return zeros;
}

namespace {

float peakMagnitudeScalar(const float* x, int32_t count) {
    float peak = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const float a = std::fabs(x[k]);
        // A NaN fails this comparison and is passed over; with no lines the result stays 0.
        if (a > peak) peak = a;
    }
    return peak;
}

float powerThreeQuartersScalar(const float* x, const int32_t* bandStart, int32_t bands, float* x34, int8_t* sign,
                               float* bandPeak34) {
    float peak = 0.0f;
    for (int32_t b = 0; b < bands; ++b) {
        // Starts again for each band, while peak runs on across all of them.
        float peak34 = 0.0f;
        powerThreeQuartersLines(x, bandStart[b], bandStart[b + 1], x34, sign, &peak, &peak34);
        bandPeak34[b] = peak34;
    }
    return peak;
}

// start + the roots of x[0 .. count - 1] (start for count <= 0).
float rootSumScalar(const float* x, int32_t count, float start) {
    return rootSumLines(x, count, start);
}

void formFactorsScalar(const float* x, const int32_t* bandStart, int32_t n, const float* bandEnergy,
                       const float* bandThreshold, float start, float* form) {
    // The band selection lives in formFactorsWith; the scalar and SSE2 forms differ only in the
    // root sum they hand it.
    formFactorsWith(rootSumScalar, x, bandStart, n, bandEnergy, bandThreshold, start, form);
}

int32_t quantizeLinesScalar(const float* x34, const int8_t* sign, const int32_t* bandStart, int32_t bands,
                            const double* factor, int32_t* quantized, int32_t* bandMax) {
    return quantizeLinesWith(quantizeBandScalar, x34, sign, bandStart, bands, factor, quantized, bandMax);
}

#if AACOUT_SSE2

// The SSE2 forms: the vector bodies of quantizer_vector.h on four lanes.
int32_t quantizeLinesSse2(const float* x34, const int8_t* sign, const int32_t* bandStart, int32_t bands,
                          const double* factor, int32_t* quantized, int32_t* bandMax) {
    return quantizeLinesVector<Sse2Lanes>(x34, sign, bandStart, bands, factor, quantized, bandMax);
}

float peakMagnitudeSse2(const float* x, int32_t count) {
    __m128 peak = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        peak = Sse2Lanes::max(Sse2Lanes::abs(_mm_loadu_ps(x + k)), peak);  // a > peak ? a : peak
    }
    const float result = Sse2Lanes::largest(peak);
    const float tail = peakMagnitudeScalar(x + k, count - k);
    return tail > result ? tail : result;
}

void formFactorsSse2(const float* x, const int32_t* bandStart, int32_t n, const float* bandEnergy,
                     const float* bandThreshold, float start, float* form) {
    formFactorsWith(rootSumVector<Sse2Lanes>, x, bandStart, n, bandEnergy, bandThreshold, start, form);
}

float powerThreeQuartersSse2(const float* x, const int32_t* bandStart, int32_t bands, float* x34, int8_t* sign,
                             float* bandPeak34) {
    return powerThreeQuartersVector<Sse2Lanes>(x, bandStart, bands, x34, sign, bandPeak34);
}

#endif

}  // namespace

// Fills every entry with its scalar form first, so none is left unset whatever the level or the
// build, then lets higher levels overwrite what they implement.
void initQuantizerKernels(QuantizerKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.peakMagnitude = peakMagnitudeScalar;
    kernels.powerThreeQuarters = powerThreeQuartersScalar;
    kernels.quantizeLines = quantizeLinesScalar;
    kernels.formFactors = formFactorsScalar;
    kernels.entropyBands = entropyBandsScalar;
    kernels.rescaleOffsets = rescaleBandOffsets;
#if AACOUT_SSE2
    // entropyBands and rescaleOffsets keep their scalar forms at this level.
    if (level >= CpuLevel::Sse2) {
        kernels.peakMagnitude = peakMagnitudeSse2;
        kernels.powerThreeQuarters = powerThreeQuartersSse2;
        kernels.quantizeLines = quantizeLinesSse2;
        kernels.formFactors = formFactorsSse2;
    }
#endif
#if AACOUT_AVX
    // Must follow the SSE2 block, whose entries it replaces; peakMagnitude is not among them and
    // stays the SSE2 one.
    if (level >= CpuLevel::Avx2) {
        kernels.powerThreeQuarters = powerThreeQuartersAvx2;
        kernels.quantizeLines = quantizeLinesAvx2;
        kernels.formFactors = formFactorsAvx2;
        kernels.entropyBands = entropyBandsAvx2;
        kernels.rescaleOffsets = rescaleOffsetsAvx2;
    }
#endif
}

}  // namespace aacout
