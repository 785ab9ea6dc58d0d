// Perceptual entropy of a channel and the per-band gain offsets that shape its
// quantization noise after the masking thresholds of the psychoacoustic model.
//
// Arithmetic: values kept as float32 (form factors, the base-2 log ratio, the
// running entropy sum) are rounded to float32 when stored; everything in
// between is evaluated in double precision.
#include "coding/perceptual_entropy.h"

#include <cmath>

#include "coding/quantizer_kernels.h"

namespace aacout {

namespace {

constexpr float SMALLEST_NORMAL_FLOAT = 1.1754944e-38f;
constexpr int32_t BAND_LIMIT = MAX_CODED_BANDS;

int32_t codedBandCount(int32_t totalBands) {
    return totalBands < 0 ? 0 : (totalBands > BAND_LIMIT ? BAND_LIMIT : totalBands);
}

// log10(x) * (1 / float32(log10 2)), rounded to float32: the base-2 logarithm
// as this encoder evaluates it everywhere in the entropy estimate.
float log2Scaled(double log10Value) {
    const float log10Of2 = static_cast<float>(std::log10(2.0));
    return static_cast<float>(log10Value * (1.0 / static_cast<double>(log10Of2)));
}

inline bool ordinaryPositive(double q) {
    return q >= 2.2250738585072014e-308 && q <= 1.7976931348623157e308;
}

// log10 x for a positive normal x (false otherwise) to within 1e-10 of the
// libm value: x = 2^e m with m in [sqrt(1/2), sqrt(2)], ln m = 2 atanh z
// with z = (m - 1) / (m + 1) (|z| <= 0.1716; m - 1 is exact) as the series
// up to z^11, whose remainder is below 1.8e-11, and log10 x = e log10(2) +
// ln(m) log10(e); the roundings add less than 2e-13 and libm's log10 is
// within 2 ulp (1.2e-13), so the two differ by less than 1e-11.
constexpr double NEAR_LOG10_TOLERANCE = 1e-10;

inline bool nearLog10(double x, double& result) {
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    const int32_t biased = static_cast<int32_t>(bits >> 52);  // >= 0x800 for a negative x
    if (biased <= 0 || biased >= 0x7FF) return false;
    const uint64_t mantissaBits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    __builtin_memcpy(&m, &mantissaBits, sizeof m);
    int32_t e = biased - 1023;
    if (m > 1.4142135623730951) {
        m *= 0.5;
        e += 1;
    }
    const double z = (m - 1.0) / (m + 1.0);
    const double z2 = z * z;
    const double lnM =
        z * (2.0 + z2 * (2.0 / 3.0 + z2 * (2.0 / 5.0 + z2 * (2.0 / 7.0 + z2 * (2.0 / 9.0 + z2 * (2.0 / 11.0))))));
    result = e * 0.30102999566398120 + lnM * 0.43429448190325182;
    return true;
}

// The near value decides where
// every value within its tolerance rounds to the same float32 (more than the
// tolerance from the midpoints to its neighbours; positive results from
// 0.001 up only), libm's log10 elsewhere.
inline float roundedLog10(double x) {
    double near;
    if (nearLog10(x, near) && near > 0.001) {
        const float f = static_cast<float>(near);
        uint32_t fBits;
        __builtin_memcpy(&fBits, &f, sizeof fBits);
        const uint32_t belowBits = fBits - 1;
        const uint32_t aboveBits = fBits + 1;
        float below, above;
        __builtin_memcpy(&below, &belowBits, sizeof below);
        __builtin_memcpy(&above, &aboveBits, sizeof above);
        // Adjacent float32 values: their sums and halves are exact in double.
        const double lowMidpoint = (static_cast<double>(below) + f) * 0.5;
        const double highMidpoint = (static_cast<double>(above) + f) * 0.5;
        if (near - NEAR_LOG10_TOLERANCE > lowMidpoint && near + NEAR_LOG10_TOLERANCE < highMidpoint) {
            return f;
        }
    }
    return static_cast<float>(std::log10(x));
}

// floor(v) for |v| < 2^62: the truncation through a 64-bit integer (exact),
// one less where it lies above v.
inline double floorSmall(double v) {
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1.0 : t;
}

// True when v lies more than margin away from every integer (|v| < 2^62).
inline bool clearOfIntegers(double v, double margin) {
    const double below = floorSmall(v);
    return v - below > margin && below + 1.0 - v > margin;
}

// Estimated number of lines that carry perceptible signal:
// trunc(formFactor * pow(meanEnergy, -0.25) + 0.5). meanEnergy^-0.25 as
// 1 / sqrt(sqrt(meanEnergy)), three correctly rounded operations, lies within
// 4e-16 (relative) of the true value, and pow within 2 ulp of it; both sums
// then agree to within 2e-15 of their size. Where this estimate lies more than
// 1e-9 of its size from an integer it truncates the same way; otherwise, and
// for inputs outside the ordinary range, pow decides.
inline int32_t activeLineEstimate(float formFactor, float energy, int32_t width) {
    const double meanEnergy = static_cast<double>(energy) / width;
    const double estimate = formFactor * (1.0 / std::sqrt(std::sqrt(meanEnergy))) + 0.5;
    if (estimate >= 0.5 && estimate < 1e9 && clearOfIntegers(estimate, 1e-9 * estimate)) {
        return static_cast<int32_t>(estimate);
    }
    return static_cast<int32_t>(formFactor * std::pow(meanEnergy, -0.25) + 0.5);
}

// Entropy of an active band: activeLines times the base-2 log of the
// signal-to-mask ratio, flattened below the knee towards the floor.
float bandEntropy(const EntropyCurve& curve, float energy, float threshold, int32_t activeLines) {
    const double ratio = static_cast<double>(energy) * (1.0 / static_cast<double>(threshold)) + 1e-11;
    float l = roundedLog10(ratio);
    l = static_cast<float>(l * curve.log2Factor);
    if (l < curve.knee) {
        l = static_cast<float>(curve.floor + curve.flatten * l);
    }
    return static_cast<float>(static_cast<double>(l) * activeLines);
}

// Offset of an active band before rescaling: (8/3) log2(6.75 threshold / formFactor),
// as floor(8.8585 (log10 a - log10 b)). One logarithm of the quotient gives
// the difference to within 5e-13: the logarithm of a double is below 400 in
// size, so with log10 within 2 ulp the two-logarithm form is off by at most
// 3e-13 from the true difference, the quotient's rounding and its logarithm
// by less than 2e-13. Where 8.8585 times it lies more than 1e-9 from an
// integer the floor is the same; otherwise the two logarithms decide.
inline int32_t unscaledOffset(float threshold, float formFactor) {
    const double a = 6.75f * static_cast<double>(threshold) + 1e-11f;
    const double b = static_cast<double>(formFactor) + 1e-11f;
    const double quotient = a / b;
    if (ordinaryPositive(quotient) && a > 0.0 && b > 0.0) {
        // |log10| of an ordinary double is below 309: |estimate| < 2738. With
        // the near logarithm the estimate is within 9e-10 of the one with
        // libm's: more than 1e-8 from an integer, both floor the same way.
        double near;
        if (nearLog10(quotient, near)) {
            const double nearEstimate = 8.8585f * near;
            if (clearOfIntegers(nearEstimate, 1e-8)) return static_cast<int32_t>(floorSmall(nearEstimate));
        }
        const double estimate = 8.8585f * std::log10(quotient);
        if (clearOfIntegers(estimate, 1e-9)) return static_cast<int32_t>(floorSmall(estimate));
    }
    const double masked = std::log10(a);
    const double form = std::log10(b);
    return static_cast<int32_t>(std::floor(8.8585f * (masked - form)));
}

}  // namespace

// Knee and floor of the entropy curve: log2 8 (about 3.0) and log2 2.5.
EntropyCurve entropyCurve() {
    const float knee = log2Scaled(std::log10(8.0));
    const float floor = log2Scaled(std::log10(2.5));
    const float log10Of2 = static_cast<float>(std::log10(2.0));
    return {knee, floor, 1.0 - floor / knee, 1.0 / static_cast<double>(log10Of2)};
}

// The band steps for the tests, as the entropy estimate runs them (inline).
int32_t bandActiveLines(float formFactor, float energy, int32_t width) {
    return activeLineEstimate(formFactor, energy, width);
}

float log10ToFloat(double x) {
    return roundedLog10(x);
}

int32_t rawBandOffset(float threshold, float formFactor) {
    return unscaledOffset(threshold, formFactor);
}

void entropyBandScalar(float energy, float threshold, float formFactor, int32_t width, const EntropyCurve& curve,
                       float* bits, int32_t* offset) {
    if (!(energy > threshold)) {
        *bits = 0.0f;
        *offset = 0;
        return;
    }
    const int32_t active = activeLineEstimate(formFactor, energy, width);
    *bits = bandEntropy(curve, energy, threshold, active);
    *offset = unscaledOffset(threshold, formFactor);
}

void entropyBandsScalar(const float* bandEnergy, const float* bandThreshold, const float* formFactor,
                        const int32_t* bandStart, int32_t n, const EntropyCurve& curve, float* bits, int32_t* offset) {
    for (int32_t b = 0; b < n; ++b) {
        entropyBandScalar(bandEnergy[b], bandThreshold[b], formFactor[b], bandStart[b + 1] - bandStart[b], curve,
                          bits + b, offset + b);
    }
}

int32_t computePerceptualEntropy(const QuantizerKernels& kernels, const PsyChannel& psy, float* spectrum,
                                 QuantChannel& quant) {
    const int32_t n = codedBandCount(quant.totalBands);
    // The sums of sqrt|x| of the active bands (each root and the sum in
    // float32), on top of the smallest normal float so that silent bands stay
    // positive; that float alone for the others. Cleared in full: only bands
    // below n are read, which the compiler cannot see through the kernel
    // pointers.
    float formFactor[BAND_LIMIT] = {};
    kernels.formFactors(spectrum, quant.bandStart, n, psy.bandEnergy, psy.bandThreshold, SMALLEST_NORMAL_FLOAT,
                        formFactor);
    float bits[BAND_LIMIT];
    computeBandOffsets(kernels, n, quant.bandStart, psy.bandEnergy, psy.bandThreshold, formFactor, spectrum,
                       quant.bandGainOffset, bits);
    // In band order, as the entropy has always been summed; an inactive band
    // adds +0, which leaves the (never negative) sum as it is.
    float sum = 0.0f;
    for (int32_t b = 0; b < n; ++b) {
        sum += bits[b];
    }
    return static_cast<int32_t>(sum);
}

void clearPerceptualEntropy(QuantChannel& quant) {
    for (int32_t& offset : quant.bandGainOffset) {
        offset = 0;
    }
}

void computeBandOffsets(const QuantizerKernels& kernels, int32_t n, const int32_t* bandStart, const float* bandEnergy,
                        const float* bandThreshold, const float* formFactor, float* spectrum, int32_t* offsets,
                        float* bits) {
    kernels.entropyBands(bandEnergy, bandThreshold, formFactor, bandStart, n, entropyCurve(), bits, offsets);
    for (int32_t b = 0; b < n; ++b) {
        if (!(bandEnergy[b] > bandThreshold[b])) {
            for (int32_t k = bandStart[b]; k < bandStart[b + 1]; ++k) {
                spectrum[k] = 0.0f;
            }
        }
    }
    kernels.rescaleOffsets(offsets, n);
}

void rescaleBandOffsets(int32_t* offsets, int32_t n) {
    int32_t hi = -999;
    int32_t lo = 999;
    for (int32_t b = 0; b < n; ++b) {
        if (offsets[b] > hi) hi = offsets[b];
        if (offsets[b] != 0 && offsets[b] < lo) lo = offsets[b];
    }
    const int32_t cap = lo + 60;
    if (hi > cap) hi = cap;
    if (hi <= 0) {
        for (int32_t b = 0; b < n; ++b) offsets[b] = 0;
        return;
    }
    // Capped, then mirrored: a nonzero offset v becomes hi - min(v, cap).
    for (int32_t b = 0; b < n; ++b) {
        const int32_t v = offsets[b];
        if (v != 0) offsets[b] = hi - (v > cap ? cap : v);
    }
}

}  // namespace aacout
