// Non-uniform AAC quantizer and the rate loop that searches one global gain per
// channel and frame for its bit budget.
//
// All bands share the working gain g; band b is quantized with the exponent
// g - bandGainOffset[b] and transmits the scalefactor g - offset + 100. The
// loop keeps g within hi - 100 .. lo + 155 (hi: largest offset, lo: smallest
// nonzero offset), which keeps the scalefactors of the offset bands in 0..255.
#include "coding/quantizer.h"

#include <cmath>

#include "coding/quantizer_kernels.h"
#include "analysis/window_sequence.h"
#include "coding/noiseless.h"

namespace aacout {

// 2^(-3j/16), j = 0..15, rounded to float32.
const float QUANT_STEP_FINE[16] = {
    1.0f,          0.878126085f, 0.771105409f, 0.677127779f, 0.594603539f, 0.522136867f,
    0.458502024f,  0.402622581f, 0.353553385f, 0.310464442f, 0.272626936f, 0.239400819f,
    0.210224107f,  0.184603274f, 0.162104949f, 0.142348573f,
};

// 0.125^k = 2^(-3k) for k = -8..8 (index k + 8); 0 for k = 9..15, where every
// line quantizes to 0.
const float QUANT_STEP_COARSE[24] = {
    16777216.0f, 2097152.0f, 262144.0f, 32768.0f, 4096.0f, 512.0f, 64.0f, 8.0f,
    1.0f,
    0.125f, 0.015625f, 0.001953125f, 0.000244140625f, 3.0517578125e-05f,
    3.814697265625e-06f, 4.76837158203125e-07f, 5.9604644775390625e-08f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
};

namespace {

constexpr int32_t MAX_LINES = 1024;
constexpr int32_t NO_GAIN = -999;
constexpr int32_t OPEN_UPPER = 999;
constexpr int32_t MAX_STEP = 40;
constexpr int32_t COARSE_PASSES = 6;
constexpr int32_t FINE_PASSES = 11;

int32_t codedBandCount(const QuantChannel& quant) {
    const int32_t n = quant.totalBands;
    return n < 0 ? 0 : (n > MAX_CODED_BANDS ? MAX_CODED_BANDS : n);
}

int32_t clampStep(int32_t step) {
    return step > MAX_STEP ? MAX_STEP : (step < -MAX_STEP ? -MAX_STEP : step);
}

// Range of the band gain offsets after conditioning, and the gain bounds
// that follow from it.
struct OffsetRange {
    int32_t hi;   // largest offset (-999 without bands)
    int32_t lo;   // smallest nonzero offset (999 without one)
    int32_t lowestGain() const { return hi - 100; }
    int32_t highestGain() const { return lo + 155; }
};

// Everything a pass needs besides the gain.
struct RateLoop {
    const QuantizerKernels& kernels;
    const ChannelPricing& pricing;
    QuantChannel& quant;
    int32_t* quantized;
    int32_t budget;
    int32_t lines;            // L = bandStart[n]
    float peak = 0.0f;        // largest |x| of the coded lines
    float* x34;               // MAX_LINES each: |x|^0.75 and the sign per line
    int8_t* sign;
    float* bandPeak34;        // MAX_CODED_BANDS each: largest x34 per coded band
    int32_t* bandMax;         // and largest magnitude per band after a pass
    int32_t pricedGain = NO_GAIN - 1;         // gain of the last pass (none yet)
    int32_t pricedBits = 0;                   // and its bits
    OffsetRange range = {};
    int32_t lower = 0;        // largest gain known (or assumed) to exceed the budget
    int32_t upper = 0;        // smallest gain known to fit the budget
    int32_t divisor = 1;      // last k of the coarse search
    bool settled = false;     // the coarse search ended with lower == upper
};

// Quantizes at gain g and prices the result; quant.gain holds g afterwards.
// A pass at the gain of the pass before it finds quant and quantized as that
// pass left them (the offsets do not change during the search) and gives the
// same bits.
int32_t runPass(RateLoop& loop, int32_t g) {
    loop.quant.gain = g;
    if (g == loop.pricedGain) {
        return loop.pricedBits;
    }
    loop.quant.zeroCount = quantizeBands(loop.kernels, loop.quant, g, loop.x34, loop.sign, loop.quantized,
                                         loop.bandPeak34, loop.bandMax);
    loop.pricedGain = g;
    loop.pricedBits =
        priceChannelBits(loop.pricing, loop.quant, loop.quantized, loop.bandMax);
    return loop.pricedBits;
}

OffsetRange measureOffsets(const int32_t* offsets, int32_t n) {
    OffsetRange range{NO_GAIN, -NO_GAIN};
    for (int32_t b = 0; b < n; ++b) {
        if (offsets[b] > range.hi) range.hi = offsets[b];
        if (offsets[b] != 0 && offsets[b] < range.lo) range.lo = offsets[b];
    }
    return range;
}

// Smooths until the offsets spread over at most 45 steps, or the spread has
// repeated more than 20 times.
OffsetRange conditionOffsets(QuantChannel& quant, int32_t n) {
    int32_t previousSpread = 0;
    int32_t repeats = 0;
    OffsetRange range;
    int32_t spread;
    do {
        smoothBandOffsets(quant.bandGainOffset, quant.windowSequence, n);
        range = measureOffsets(quant.bandGainOffset, n);
        spread = range.hi - range.lo;
        if (spread == previousSpread) {
            if (++repeats > 20) break;
        } else {
            repeats = 0;
        }
        previousSpread = spread;
    } while (spread > 45);
    return range;
}

OffsetRange clearOffsets(QuantChannel& quant) {
    for (int32_t& offset : quant.bandGainOffset) {
        offset = 0;
    }
    return OffsetRange{0, 0};
}

// trunc(1 + 16/3 log2(p^0.75 / 8191 + 0.000001)) for the peak p > 0 of the
// band's lines spectrum[0 .. width - 1], with pow in double and log2 in
// extended precision. peak34 (the band's largest x34, a float32 value within
// 2e-7 of p^0.75) gives the same value in double to within 2e-6 (the inputs
// agree to 2e-7, log2 and the factor 16/3 add no more than 1.2e-6); where
// that lies more than 1e-4 from an integer it truncates the same way,
// otherwise p is measured and the extended expression decides.
int32_t peakGain(const QuantizerKernels& kernels, const float* spectrum, int32_t width,
                 float peak34) {
    const double t =
        1.0 + (16.0 / 3.0) * std::log2(static_cast<double>(peak34) * (1.0 / 8191.0) + 0.000001);
    const double nearest = std::nearbyint(t);
    if (std::fabs(t - nearest) > 1e-4) return static_cast<int32_t>(t);
    const float p = kernels.peakMagnitude(spectrum, width);
    const double scaled = std::pow(static_cast<double>(p), 0.75) * (1.0 / 8191.0) + 0.000001;
    const long double log2Value = std::log2(static_cast<long double>(scaled));
    return static_cast<int32_t>(1.0L + static_cast<long double>(16.0 / 3.0) * log2Value);
}

// Smallest gain at which no band's largest line exceeds 8191 (-999 for
// silence). peak34: the largest x34 per band, 0 exactly where every line of
// the band is 0 (x34 of the smallest subnormal is still about 2e-34).
int32_t startGain(const QuantizerKernels& kernels, const QuantChannel& quant,
                  const float* spectrum, int32_t n, const float* peak34) {
    int32_t g0 = NO_GAIN;
    for (int32_t b = 0; b < n; ++b) {
        if (peak34[b] == 0.0f) continue;
        const int32_t start = quant.bandStart[b];
        const int32_t gb = peakGain(kernels, spectrum + start, quant.bandStart[b + 1] - start,
                                    peak34[b]) +
                           quant.bandGainOffset[b];
        if (gb > g0) g0 = gb;
    }
    return g0;
}

// The prediction within the offset bounds; a bound that moves it also
// becomes the search's lower or upper limit.
void boundPrediction(RateLoop& loop, int32_t g) {
    if (g < loop.range.lowestGain()) {
        g = loop.range.lowestGain();
        loop.lower = g;
    }
    if (g > loop.range.highestGain()) {
        g = loop.range.highestGain();
        loop.upper = g;
    }
    loop.quant.gain = g;
}

// Secant-like steps of about (bits - budget) / (nonzero lines / 4); returns
// the gain to continue from.
int32_t coarseSearch(RateLoop& loop) {
    int32_t g = loop.quant.gain;
    for (int32_t pass = 1;; ++pass) {
        const int32_t bits = runPass(loop, g);
        if (bits > loop.budget) {
            if (g > loop.lower) loop.lower = g;
        } else if (g < loop.upper) {
            loop.upper = g;
        }
        if (loop.lower == loop.upper) {
            loop.settled = true;
            return g;
        }
        const int32_t k = (loop.lines - loop.quant.zeroCount) / 4;
        loop.divisor = k < 1 ? 1 : k;
        int32_t step = (bits - loop.budget) / loop.divisor;
        step = static_cast<int32_t>(step + 0.5);
        if (step == 0) return g;
        step = clampStep(step);
        int32_t gNew = g + step;
        if (gNew <= loop.lower || gNew >= loop.upper) gNew = (loop.lower + loop.upper) / 2;
        if (gNew < loop.range.lowestGain()) return loop.range.lowestGain();
        if (gNew > loop.range.highestGain()) return loop.range.highestGain();
        if (pass == COARSE_PASSES || (step >= -10 && step <= 10)) return gNew;
        g = gNew;
    }
}

enum class Direction { None, Up, Down };

// Single steps until a pass lands within 80..100 % of the budget, the search
// turns, a bound is forced or the passes run out; returns the last pass's bits
// and leaves the next candidate gain in quant.gain where the search stopped
// on a turn.
int32_t fineSearch(RateLoop& loop, int32_t g) {
    if (!loop.settled) {
        int32_t adj = static_cast<int32_t>(0.09999999403953552 * loop.budget / loop.divisor) + 1;
        if (adj > 5) adj = 5;
        g += adj;
        if (g > loop.upper) g = loop.upper;
        if (g < loop.lower) g = loop.lower;
    }
    const double acceptable = static_cast<double>(0.8f) * loop.budget;
    Direction direction = Direction::None;
    for (int32_t pass = 1;; ++pass) {
        bool forced = false;
        if (g < loop.range.lowestGain()) {
            g = loop.range.lowestGain();
            forced = true;
        }
        if (g > loop.range.highestGain()) {
            g = loop.range.highestGain();
            forced = true;
        }
        const int32_t bits = runPass(loop, g);
        if (forced) return bits;
        int32_t next;
        if (bits > loop.budget) {
            next = g + 1 < loop.upper ? g + 1 : loop.upper;
            if (direction == Direction::Down) {
                loop.quant.gain = next;
                return bits;
            }
            direction = Direction::Up;
        } else {
            if (bits >= acceptable) return bits;
            next = g - 1 > loop.lower ? g - 1 : loop.lower;
            if (direction == Direction::Up || loop.peak == 0.0f) {
                loop.quant.gain = next;
                return bits;
            }
            direction = Direction::Down;
        }
        if (pass == FINE_PASSES) {
            loop.quant.gain = next;
            return bits;
        }
        g = next;
    }
}

void recordHistory(QuantChannel& quant, int32_t bits) {
    if (quant.windowSequence == EIGHT_SHORT_SEQUENCE) {
        quant.lastGainShort = quant.gain;
        quant.lastBitsShort = bits;
        quant.lastZerosShort = quant.zeroCount;
    } else {
        quant.lastGainLong = quant.gain;
        quant.lastBitsLong = bits;
        quant.lastZerosLong = quant.zeroCount;
    }
}

}  // namespace

double quantizerFactor(int32_t exponent) {
    if (exponent >= 144) return 0.0;
    const int32_t e = exponent < -128 ? -128 : exponent;
    return static_cast<double>(QUANT_STEP_FINE[e & 15]) *
           static_cast<double>(QUANT_STEP_COARSE[(e >> 4) + 8]);
}

int32_t quantizeBands(const QuantizerKernels& kernels, const QuantChannel& quant, int32_t gain,
                      const float* x34,
                      const int8_t* sign, int32_t* quantized, const float* bandPeak34,
                      int32_t* bandMax) {
    const int32_t n = codedBandCount(quant);
    // A band whose peak quantizes to 0 is cleared without reading its lines.
    double factor[MAX_CODED_BANDS];
    for (int32_t b = 0; b < n; ++b) {
        factor[b] = quantizerFactor(gain - quant.bandGainOffset[b]);
        if (bandPeak34 != nullptr && quantizeMagnitude(bandPeak34[b], factor[b]) == 0) {
            factor[b] = CLEAR_BAND;
        }
    }
    int32_t unusedMax[MAX_CODED_BANDS];
    return kernels.quantizeLines(x34, sign, quant.bandStart, n, factor, quantized,
                                 bandMax != nullptr ? bandMax : unusedMax);
}

float prepareQuantizerInput(const QuantizerKernels& kernels, const float* spectrum, int32_t lines,
                            float* x34, int8_t* sign) {
    return kernels.powerThreeQuarters(spectrum, lines, x34, sign);
}

int32_t predictGain(const QuantChannel& quant, int32_t budget, int32_t lines, int32_t startGain) {
    const bool isShort = quant.windowSequence == EIGHT_SHORT_SEQUENCE;
    const int32_t lastBits = isShort ? quant.lastBitsShort : quant.lastBitsLong;
    const int32_t lastZeros = isShort ? quant.lastZerosShort : quant.lastZerosLong;
    const int32_t lastGain = isShort ? quant.lastGainShort : quant.lastGainLong;
    const int32_t d = lastBits - budget;
    const int32_t z = lines - lastZeros + 1;
    double raw = d * (1.0 / (0.25 * z)) + 0.5;
    if (!(raw >= -MAX_STEP)) raw = -MAX_STEP;   // limiting before the truncation gives
    if (raw > MAX_STEP) raw = MAX_STEP;         // the same step as limiting after it
    const int32_t g = lastGain + static_cast<int32_t>(raw);
    return g < startGain ? startGain : g;
}

namespace {

// sum / count (truncating) for the window sizes of the smoothing, with the
// divisors as constants (no hardware division in the common cases).
inline int32_t divideByCount(int32_t sum, int32_t count) {
    switch (count) {
        case 11: return sum / 11;
        case 10: return sum / 10;
        case 9: return sum / 9;
        case 8: return sum / 8;
        case 7: return sum / 7;
        case 6: return sum / 6;
        case 5: return sum / 5;
        case 4: return sum / 4;
        case 3: return sum / 3;
        case 2: return sum / 2;
        case 1: return sum;
        default: return sum / count;
    }
}

}  // namespace

// Bands whose window reaches past an edge sum their window afresh; in
// between, the window of band b is the one of band b - 1 with band b - 1's
// new value in place of its old one, the band b - 1 - w gone and the band
// b + w added: the same integer sums, without the clamped indexing per term.
void smoothBandOffsets(int32_t* offsets, int32_t windowSequence, int32_t n) {
    const int32_t w = windowSequence == EIGHT_SHORT_SEQUENCE ? 2 : 5;
    int32_t sum = 0;
    int32_t zeros = 0;
    int32_t oldValue = 0;  // band b - 1 before and after its update
    int32_t newValue = 0;
    for (int32_t b = 0; b < n; ++b) {
        if (b > w && b + w < n) {
            const int32_t leaving = offsets[b - 1 - w];
            const int32_t entering = offsets[b + w];
            sum += newValue - oldValue - leaving + entering;
            zeros += (newValue == 0) - (oldValue == 0) - (leaving == 0) + (entering == 0);
        } else {
            sum = 0;
            zeros = 0;
            for (int32_t j = b - w; j <= b + w; ++j) {
                const int32_t v = offsets[j < 0 ? 0 : (j > n - 1 ? n - 1 : j)];
                sum += v;
                zeros += v == 0;
            }
        }
        const int32_t count = 2 * w + 1 - zeros;
        oldValue = offsets[b];
        if (count > 0) offsets[b] = divideByCount(sum, count);
        newValue = offsets[b];
    }
}

void initQuantChannel(QuantChannel& quant, int32_t meanBits) {
    quant.lastGainLong = 0;
    quant.lastGainShort = 0;
    quant.lastZerosLong = 0;
    quant.lastZerosShort = 0;
    quant.lastBitsLong = meanBits;
    quant.lastBitsShort = meanBits;
}

int32_t quantizeChannel(const QuantizerKernels& kernels, const ChannelPricing& pricing,
                        int32_t lfeChannel, QuantChannel& quant, const float* spectrum, int32_t budget,
                        int32_t* quantized) {
    const int32_t n = codedBandCount(quant);
    const int32_t end = n > 0 ? quant.bandStart[n] : 0;
    // Work arrays, written before they are read (not cleared).
    float x34[MAX_LINES];
    int8_t sign[MAX_LINES];
    float bandPeak34[MAX_CODED_BANDS];
    int32_t bandMax[MAX_CODED_BANDS];
    RateLoop loop{kernels, pricing, quant, quantized, budget, end < MAX_LINES ? end : MAX_LINES,
                  0.0f, x34, sign, bandPeak34, bandMax};
    loop.peak = prepareQuantizerInput(kernels, spectrum, loop.lines, loop.x34, loop.sign);
    kernels.bandPeaks(loop.x34, quant.bandStart, n, loop.bandPeak34);
    const bool lfe = lfeChannel != 0;
    loop.range = lfe ? clearOffsets(quant) : conditionOffsets(quant, n);
    const int32_t g0 = startGain(kernels, quant, spectrum, n, loop.bandPeak34);
    quant.gain = g0;
    loop.lower = g0;
    loop.upper = OPEN_UPPER;
    if (!lfe) boundPrediction(loop, predictGain(quant, budget, loop.lines, g0));
    const int32_t g = coarseSearch(loop);
    const int32_t bits = fineSearch(loop, g);
    encodeChannelSpectrum(quant, quantized);
    recordHistory(quant, bits);
    return bits;
}

}  // namespace aacout
