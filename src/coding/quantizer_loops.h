// The loops of the quantizer kernels that every kernel set shares: the walk
// over the bands of quantizeLines and formFactors around a band kernel, and
// the scalar line loops that finish the vector forms' bands. Written once
// for quantizer_kernels.cpp and quantizer_kernels_avx2.cpp (built with
// -mavx2); in an unnamed namespace and calling no inline function of
// external linkage (builtins in place of std::fabs and std::sqrt), so that
// no copy built for AVX2 can stand in for the plain one.
#pragma once
#include <cstdint>

namespace aacout {
namespace {

// Lines start .. end - 1 of powerThreeQuarters; raises *peak (|x|) and
// *peak34 (x34).
inline void powerThreeQuartersLines(const float* x, int32_t start, int32_t end, float* x34, int8_t* sign, float* peak,
                                    float* peak34) {
    for (int32_t k = start; k < end; ++k) {
        sign[k] = x[k] < 0.0f ? -1 : 1;
        const float a = __builtin_fabsf(x[k]);
        if (a > *peak) *peak = a;
        const float s = __builtin_sqrtf(a);
        x34[k] = static_cast<float>(static_cast<double>(s) * __builtin_sqrt(static_cast<double>(s)));
        if (x34[k] > *peak34) *peak34 = x34[k];
    }
}

// sum + the roots of x[0 .. count - 1] (sum for count <= 0), in ascending order.
inline float rootSumLines(const float* x, int32_t count, float sum) {
    for (int32_t k = 0; k < count; ++k) sum += __builtin_sqrtf(__builtin_fabsf(x[k]));
    return sum;
}

// The form factor of every band from the root sum rootSum(x, count, start):
// start plus the roots of an active band's lines, start alone for the others.
template <class RootSum>
inline void formFactorsWith(RootSum&& rootSum, const float* x, const int32_t* bandStart, int32_t n,
                            const float* bandEnergy, const float* bandThreshold, float start, float* form) {
    for (int32_t b = 0; b < n; ++b) {
        form[b] = bandEnergy[b] > bandThreshold[b] ? rootSum(x + bandStart[b], bandStart[b + 1] - bandStart[b], start)
                                                   : start;
    }
}

// Every band by the band quantizer quantizeBand(x34, sign, count, factor,
// quantized, &largest) (which returns the band's zero lines), a band of
// negative factor (CLEAR_BAND) cleared at once; returns the zero lines.
template <class QuantizeBand>
inline int32_t quantizeLinesWith(QuantizeBand&& quantizeBand, const float* x34, const int8_t* sign,
                                 const int32_t* bandStart, int32_t bands, const double* factor, int32_t* quantized,
                                 int32_t* bandMax) {
    int32_t zeros = 0;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t start = bandStart[b];
        const int32_t end = bandStart[b + 1];
        int32_t m = 0;
        if (end <= start) {
        } else if (factor[b] < 0.0) {
            for (int32_t k = start; k < end; ++k) quantized[k] = 0;
            zeros += end - start;
        } else {
            zeros += quantizeBand(x34 + start, sign + start, end - start, factor[b], quantized + start, &m);
        }
        bandMax[b] = m;
    }
    return zeros;
}

}  // namespace
}  // namespace aacout
