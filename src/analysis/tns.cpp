// Temporal noise shaping: configuration, predictor fit, coefficient
// quantization and filtering of long-window spectra.
#include "analysis/tns.h"

#include <algorithm>
#include <cmath>

namespace aacout {

namespace {

constexpr int32_t TNS_MAX_BANDS_LONG[12] = {39, 42, 42, 42, 46, 46, 51, 42, 40, 34, 31, 31};
constexpr float TNS_GAIN_THRESHOLD[12] = {1.67f, 1.7f, 1.71f, 1.75f, 1.8f, 1.81f,
                                          1.84f, 1.9f, 1.91f, 1.94f, 2.0f, 2.1f};
constexpr float COEF_SCALE_POSITIVE = 4.774648f;   // 7.5 / (pi / 2)
constexpr float COEF_SCALE_NEGATIVE = 5.4112678f;  // 8.5 / (pi / 2)
constexpr float COEF_STEP_POSITIVE = 0.20943952f;  // (pi / 2) / 7.5
constexpr float COEF_STEP_NEGATIVE = 0.18479958f;  // (pi / 2) / 8.5
constexpr float MIN_CODED_REFLECTION = 0.1f;

// r[k] = sum of x[i] x[i + k] over i = 0 .. n - k - 1, each sum in ascending i.
// The lags run side by side (one accumulator per lag, LAGS at a time) so the
// additions of different lags overlap; every lag still adds its products in
// the same order as a plain loop would. Every lag takes all n lines: the
// sweep runs over the lines up to n - LAGS + 1 (where x[i + k] stays inside
// them), then goes on over a copy of the last ones followed by zeros. The
// products with the zeros (i + k >= n) are zeros, and adding a zero leaves a
// sum that started at +0 unchanged (such a sum is never -0), so for finite
// lines the sums are those of the plain loop.
}  // namespace

void tnsAutocorrelation(int32_t order, int32_t n, const float* x, float* r, const TnsKernels& kernels) {
    constexpr int32_t LAGS = 16;
    constexpr int32_t MAX_LINES = 1024;
    static_assert(TNS_MAX_ORDER < LAGS, "one sweep covers every lag");
    if (order < LAGS && n <= MAX_LINES) {
        const int32_t direct = std::max(n - (LAGS - 1), 0);
        float padded[2 * (LAGS - 1)];
        std::copy(x + direct, x + n, padded);
        std::fill(padded + (n - direct), padded + (n - direct) + LAGS - 1, 0.0f);
        float sum[LAGS] = {};
        kernels.autocorrelationSweep(x, direct, sum);
        kernels.autocorrelationSweep(padded, n - direct, sum);
        std::copy(sum, sum + order + 1, r);
        return;
    }
    for (int32_t k = 0; k <= order; ++k) {
        float s = 0.0f;
        for (int32_t j = 0; j < n - k; ++j) s += x[j] * x[j + k];
        r[k] = s;
    }
}

namespace {

// One step-up of the predictor from order m-1 to m with reflection k:
// a[j] = a[j] + k a[m - j] on the old values. a[j] and a[m - j] each need the
// other's old value, so they are updated as a pair (the middle one of an even
// m alone), with no copy of the old predictor.
void stepUp(float* a, int32_t m, float k) {
    int32_t j = 1, mirror = m - 1;
    for (; j < mirror; ++j, --mirror) {
        const float low = a[j], high = a[mirror];
        a[j] = low + k * high;
        a[mirror] = high + k * low;
    }
    if (j == mirror) a[j] = a[j] + k * a[j];
    a[m] = k;
}

// Quantizes reflection[1..order] to indices and values; returns the order
// left after dropping the trailing coefficients of magnitude <= 0.1.
int32_t quantizeReflection(int32_t order, const float* reflection, int32_t* index, float* value) {
    for (int32_t m = 1; m <= order; ++m) {
        index[m] = tnsCoefficientIndex(reflection[m]);
        value[m] = tnsCoefficientValue(index[m]);
    }
    int32_t p = order;
    while (p > 0 && std::fabs(value[p]) <= MIN_CODED_REFLECTION) value[p--] = 0.0f;
    return p;
}

void fillTnsWindow(TnsWindow& window, int32_t length, int32_t order, const int32_t* index) {
    window.nFilt = 1;
    window.coefRes = 1;
    window.length = length;
    window.order = order;
    window.direction = 0;
    window.coefCompress = 0;
    for (int32_t m = 1; m <= order; ++m) window.coef[m - 1] = index[m];
}

}  // namespace

void tnsInit(TnsConfig& config, int32_t coreRate, int32_t sampleRateIndex, const int32_t* longBandStart,
             int32_t codedLongBands) {
    config = TnsConfig{};
    if (sampleRateIndex < 0 || sampleRateIndex >= 12 || coreRate <= 0) return;
    config.maxOrder = TNS_MAX_ORDER;
    config.maxBands = TNS_MAX_BANDS_LONG[sampleRateIndex];
    config.gainThreshold = TNS_GAIN_THRESHOLD[sampleRateIndex];
    const int32_t startLine = (2000 * 2048 + coreRate - 1) / coreRate;  // 2 kHz, rounded up
    for (int32_t b = 0; b < codedLongBands; ++b) {
        if (longBandStart[b] >= startLine) {
            config.startBand = b;
            return;
        }
    }
}

float tnsLevinson(int32_t order, int32_t lineCount, const float* lines, float* reflection, const TnsKernels& kernels) {
    float r[TNS_MAX_ORDER + 1];
    tnsAutocorrelation(order, lineCount, lines, r, kernels);
    std::fill(reflection, reflection + order + 1, 0.0f);
    reflection[0] = 1.0f;
    if (r[0] == 0.0f) return 0.0f;
    float a[TNS_MAX_ORDER + 1] = {1.0f};
    float error = r[0];
    for (int32_t m = 1; m <= order; ++m) {
        float acc = 0.0f;
        for (int32_t j = 0; j < m; ++j) acc += a[j] * r[m - j];
        const float k = -acc / error;
        // A reflection of magnitude 1 or more (or NaN, 0 / 0) means the
        // prediction error has reached rounding level (a square wave, a
        // single tone): the recursion would only go unstable from here, so
        // the filter keeps the orders found so far.
        if (!(std::fabs(k) < 1.0f)) break;
        stepUp(a, m, k);
        error = (1.0f - k * k) * error;
        reflection[m] = k;
    }
    return r[0] / error;
}

int32_t tnsCoefficientIndex(float reflection) {
    const float scale = reflection >= 0.0f ? COEF_SCALE_POSITIVE : COEF_SCALE_NEGATIVE;
    return static_cast<int32_t>(std::asin(reflection) * scale);
}

float tnsCoefficientValue(int32_t index) {
    const float step = index >= 0 ? COEF_STEP_POSITIVE : COEF_STEP_NEGATIVE;
    return std::sin(static_cast<float>(index) * step);
}

void tnsReflectionToLpc(int32_t order, const float* reflection, float* lpc) {
    lpc[0] = 1.0f;
    for (int32_t m = 1; m <= order; ++m) stepUp(lpc, m, reflection[m]);
}

void tnsFilter(int32_t lineCount, float* lines, int32_t direction, int32_t order, const float* lpc) {
    if (direction == 0) {
        // Upward: walk from the top so that x[i - j] still holds the input.
        for (int32_t i = lineCount - 1; i >= 0; --i) {
            float acc = lines[i];
            for (int32_t j = 1; j <= std::min(i, order); ++j) acc += lpc[j] * lines[i - j];
            lines[i] = acc;
        }
        return;
    }
    for (int32_t i = 0; i < lineCount; ++i) {
        float acc = lines[i];
        for (int32_t j = 1; j <= std::min(lineCount - 1 - i, order); ++j) acc += lpc[j] * lines[i + j];
        lines[i] = acc;
    }
}

void tnsEncodeLines(const TnsConfig& config, float* spectrum, const int32_t* bandStart, int32_t bandCount,
                    int32_t tableBandCount, int32_t startBand, TnsInfo& info, const TnsKernels& kernels) {
    info.tnsDataPresent = 0;
    info.window[0].nFilt = 0;
    // A decoder counts the filter's length down from the last band of the
    // table (num_swb) and limits the region to TNS_MAX_BANDS and max_sfb, both
    // absolute band numbers. The region filtered here is the one it undoes:
    // startBand up to min(TNS_MAX_BANDS, coded bands), with length measured
    // from num_swb.
    const int32_t stopBand = std::min(config.maxBands, bandCount);
    if (stopBand <= startBand) return;
    float* lines = spectrum + bandStart[startBand];
    const int32_t lineCount = bandStart[stopBand] - bandStart[startBand];
    float reflection[TNS_MAX_ORDER + 1];
    const float gain = tnsLevinson(config.maxOrder, lineCount, lines, reflection, kernels);
    if (gain < config.gainThreshold) return;
    int32_t index[TNS_MAX_ORDER + 1];
    float quantized[TNS_MAX_ORDER + 1];
    const int32_t order = quantizeReflection(config.maxOrder, reflection, index, quantized);
    if (order < 2) return;
    float lpc[TNS_MAX_ORDER + 1];
    tnsReflectionToLpc(order, quantized, lpc);
    tnsFilter(lineCount, lines, 0, order, lpc);
    info.tnsDataPresent = 1;
    fillTnsWindow(info.window[0], tableBandCount - startBand, order, index);
}

}  // namespace aacout
