// Non-uniform AAC quantizer: the step tables, the peak gain of a band, the
// quantization of all coded bands at one gain and the smoothing of the band
// gain offsets.
#include "coding/quantizer.h"

#include <cmath>

#include "coding/quantizer_kernels.h"
#include "common/window_sequence.h"

namespace aacout {

// 2^(-3j/16), j = 0..15, rounded to float32.
const float QUANT_STEP_FINE[16] = {
    1.0f,         0.878126085f, 0.771105409f, 0.677127779f, 0.594603539f, 0.522136867f, 0.458502024f, 0.402622581f,
    0.353553385f, 0.310464442f, 0.272626936f, 0.239400819f, 0.210224107f, 0.184603274f, 0.162104949f, 0.142348573f,
};

// 0.125^k = 2^(-3k) for k = -8..8 (index k + 8); 0 for k = 9..15, where every
// line quantizes to 0.
const float QUANT_STEP_COARSE[24] = {
    16777216.0f,
    2097152.0f,
    262144.0f,
    32768.0f,
    4096.0f,
    512.0f,
    64.0f,
    8.0f,
    1.0f,
    0.125f,
    0.015625f,
    0.001953125f,
    0.000244140625f,
    3.0517578125e-05f,
    3.814697265625e-06f,
    4.76837158203125e-07f,
    5.9604644775390625e-08f,
    0.0f,
    0.0f,
    0.0f,
    0.0f,
    0.0f,
    0.0f,
    0.0f,
};

namespace {

// 2^(j/16), j = 0..16: the points where 16 log2 of a mantissa in [1, 2)
// passes an integer.
constexpr double SIXTEENTH_OCTAVE[17] = {
    1.0,
    1.0442737824274138,
    1.0905077326652577,
    1.1387886347566916,
    1.189207115002721,
    1.241857812073484,
    1.2968395546510096,
    1.3542555469368927,
    1.4142135623730951,
    1.4768261459394993,
    1.5422108254079407,
    1.6104903319492543,
    1.681792830507429,
    1.7562521603732995,
    1.8340080864093424,
    1.9152065613971474,
    2.0,
};

// For the cell [1 + i/32, 1 + (i + 1)/32): the largest j with
// 2^(j/16) <= 1 + i/32.
constexpr int8_t POINTS_BELOW_CELL[32] = {
    0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 12, 13, 13, 14, 14, 14, 15, 15,
};

// t = 1 + 16/3 log2 y with y = peak34 / 8191 + 0.000001 is an integer only
// where s = 16 log2 y is a multiple of 3, so only at integral s. With
// y = 2^e m (m in [1, 2)) and 2^(j/16) <= m < 2^((j+1)/16), s lies in
// [16e + j, 16e + j + 1), where t passes no integer; where m is more than
// 1e-4 (relative) from both ends, s is more than 0.0023 from them and t more
// than 0.00077 from every integer, so trunc(t) is that of the interval's
// middle, and the libm expression of bandPeakGain (within 1e-11 of t) also
// lies more than 1e-4 from an integer and truncates the same way. Returns
// false (gain unset) elsewhere.
inline bool quickPeakGain(double y, int32_t& gain) {
    uint64_t bits;
    __builtin_memcpy(&bits, &y, sizeof bits);
    const int32_t biased = static_cast<int32_t>(bits >> 52);  // y > 0: no sign bit
    if (biased <= 0 || biased >= 0x7FF) return false;
    const uint64_t mantissaBits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    __builtin_memcpy(&m, &mantissaBits, sizeof m);
    // The points are more than 1/32 apart: the cell of m's top five fraction
    // bits holds at most one of them. (A j for which m does not lie between
    // points j and j + 1 fails the bracket below and takes the libm route.)
    int32_t j = POINTS_BELOW_CELL[(bits >> 47) & 31];
    if (m >= SIXTEENTH_OCTAVE[j + 1]) j += 1;
    if (!(m > SIXTEENTH_OCTAVE[j] * (1.0 + 1e-4) && m < SIXTEENTH_OCTAVE[j + 1] * (1.0 - 1e-4))) {
        return false;
    }
    const int32_t s = 16 * (biased - 1023) + j;
    gain = static_cast<int32_t>(1.0 + (s + 0.5) / 3.0);
    return true;
}

double peakGainArgument(float peak34) {
    return static_cast<double>(peak34) * (1.0 / 8191.0) + 0.000001;
}

}  // namespace

// quickPeakGain where it decides; elsewhere the libm expression where it
// lies more than 1e-4 from an integer, which agrees with the extended
// expression of p (peak34, a float32 value within 2e-7 of p^0.75, gives it in
// double to within 2e-6: the inputs agree to 2e-7, log2 and the factor 16/3
// add no more than 1.2e-6), otherwise p is measured and the extended
// expression decides.
int32_t bandPeakGain(const QuantizerKernels& kernels, const float* lines, int32_t width, float peak34) {
    const double y = peakGainArgument(peak34);
    int32_t gain;
    if (quickPeakGain(y, gain)) return gain;
    const double t = 1.0 + (16.0 / 3.0) * std::log2(y);
    const double nearest = std::nearbyint(t);
    if (std::fabs(t - nearest) > 1e-4) return static_cast<int32_t>(t);
    const float p = kernels.peakMagnitude(lines, width);
    const double scaled = std::pow(static_cast<double>(p), 0.75) * (1.0 / 8191.0) + 0.000001;
    const long double log2Value = std::log2(static_cast<long double>(scaled));
    return static_cast<int32_t>(1.0L + static_cast<long double>(16.0 / 3.0) * log2Value);
}

double quantizerFactor(int32_t exponent) {
    if (exponent >= 144) return 0.0;
    const int32_t e = exponent < -128 ? -128 : exponent;
    return static_cast<double>(QUANT_STEP_FINE[e & 15]) * static_cast<double>(QUANT_STEP_COARSE[(e >> 4) + 8]);
}

int32_t quantizeBands(const QuantizerKernels& kernels, const QuantChannel& quant, int32_t gain, const float* x34,
                      const int8_t* sign, int32_t* quantized, const float* bandPeak34, int32_t* bandMax) {
    const int32_t n = codedBandCount(quant);
    // A band whose peak quantizes to 0 is cleared without reading its lines:
    // quantizeMagnitude is 0 below a sum of 1 and at least 1 above it.
    double factor[MAX_CODED_BANDS];
    for (int32_t b = 0; b < n; ++b) {
        factor[b] = quantizerFactor(gain - quant.bandGainOffset[b]);
        if (bandPeak34 == nullptr) continue;
        const double peakSum = static_cast<double>(bandPeak34[b]) * factor[b] + 0.4054;
        if (peakSum < 1.0 || (peakSum == 1.0 && quantizeMagnitude(bandPeak34[b], factor[b]) == 0)) {
            factor[b] = CLEAR_BAND;
        }
    }
    int32_t unusedMax[MAX_CODED_BANDS];
    return kernels.quantizeLines(x34, sign, quant.bandStart, n, factor, quantized,
                                 bandMax != nullptr ? bandMax : unusedMax);
}

float prepareQuantizerInput(const QuantizerKernels& kernels, const float* spectrum, const int32_t* bandStart,
                            int32_t bands, float* x34, int8_t* sign, float* bandPeak34) {
    return kernels.powerThreeQuarters(spectrum, bandStart, bands, x34, sign, bandPeak34);
}

namespace {

// ceil(2^20 / d) for d = 1 .. 11: for 0 <= n < 2^16, n x that / 2^20 exceeds
// n / d by n (d ceil(2^20 / d) - 2^20) / (d 2^20) < 2^16 x 11 / (d 2^20) <
// 1 / d, so its floor is floor(n / d).
constexpr uint32_t RECIPROCAL_2_20[12] = {
    0, 1048576, 524288, 349526, 262144, 209716, 174763, 149797, 131072, 116509, 104858, 95326,
};

// sum / count (truncating) for the window sizes of the smoothing: by the
// reciprocal for the sums of ordinary offsets, else by division.
inline int32_t divideByCount(int32_t sum, int32_t count) {
    if (sum >= 0 && sum < 65536 && count <= 11) {
        return static_cast<int32_t>((static_cast<uint64_t>(sum) * RECIPROCAL_2_20[count]) >> 20);
    }
    return sum / count;
}

}  // namespace

// The window of band b is padded[b .. b + 2w] of the offsets with w copies
// of the first band before them and w of the last after them: the clamped
// indices of the definition. Band 0's new value also replaces the copies
// before it, so bands 0 and 1 sum their windows afresh; from band 2 on the
// window is the one of band b - 1 with band b - 1's new value in place of its
// old one, padded[b - 1] gone and padded[b + 2w] added (the copies of the
// last band keep its old value, which changes only after the last window):
// the same integer sums.
void smoothBandOffsets(int32_t* offsets, int32_t windowSequence, int32_t n) {
    if (n <= 0) return;
    const int32_t w = windowSequence == EIGHT_SHORT_SEQUENCE ? 2 : 5;
    int32_t padded[MAX_CODED_BANDS + 10];
    int32_t* const body = padded + w;
    for (int32_t j = 0; j < w; ++j) {
        padded[j] = offsets[0];
        body[n + j] = offsets[n - 1];
    }
    for (int32_t b = 0; b < n; ++b) body[b] = offsets[b];
    int32_t sum = 0;
    int32_t zeros = 0;
    for (int32_t b = 0; b < n; ++b) {
        if (b < 2) {
            sum = 0;
            zeros = 0;
            for (int32_t j = b; j <= b + 2 * w; ++j) {
                sum += padded[j];
                zeros += padded[j] == 0;
            }
        } else {
            const int32_t oldValue = offsets[b - 1];
            const int32_t newValue = body[b - 1];
            const int32_t leaving = padded[b - 1];
            const int32_t entering = padded[b + 2 * w];
            sum += newValue - oldValue - leaving + entering;
            zeros += (newValue == 0) - (oldValue == 0) - (leaving == 0) + (entering == 0);
        }
        const int32_t count = 2 * w + 1 - zeros;
        if (count > 0) {
            body[b] = divideByCount(sum, count);
            if (b == 0) {
                for (int32_t j = 0; j < w; ++j) padded[j] = body[0];
            }
        }
    }
    for (int32_t b = 0; b < n; ++b) offsets[b] = body[b];
}

}  // namespace aacout
