// The rate loop: one global gain per channel and frame for its bit budget,
// from the gain the history of the same window kind predicts, by a coarse
// secant-like search and a fine search of single steps.
//
// All bands share the working gain g; band b is quantized with the exponent
// g - bandGainOffset[b] and transmits the scalefactor g - offset + 100. The
// loop keeps g within hi - 100 .. lo + 155 (hi: largest offset, lo: smallest
// nonzero offset), which keeps the scalefactors of the offset bands in 0..255.
#include "coding/rate_loop.h"

#include "coding/noiseless.h"
#include "coding/quantizer.h"
#include "common/window_sequence.h"

namespace aacout {

namespace {

constexpr int32_t MAX_LINES = 1024;
constexpr int32_t NO_GAIN = -999;
constexpr int32_t OPEN_UPPER = 999;
constexpr int32_t MAX_STEP = 40;
constexpr int32_t COARSE_PASSES = 6;
constexpr int32_t FINE_PASSES = 11;

int32_t clampStep(int32_t step) {
    return step > MAX_STEP ? MAX_STEP : (step < -MAX_STEP ? -MAX_STEP : step);
}

// Range of the band gain offsets after conditioning, and the gain bounds
// that follow from it.
struct OffsetRange {
    int32_t hi;  // largest offset (-999 without bands)
    int32_t lo;  // smallest nonzero offset (999 without one)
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
    float acceptShare;  // a pass from this share of the budget on is accepted
    int32_t lines;      // L = bandStart[n]
    float peak = 0.0f;  // largest |x| of the coded lines
    float* x34;         // MAX_LINES each: |x|^0.75 and the sign per line
    int8_t* sign;
    float* bandPeak34;                 // MAX_CODED_BANDS each: largest x34 per coded band
    int32_t* bandMax;                  // and largest magnitude per band after a pass
    int32_t pricedGain = NO_GAIN - 1;  // gain of the last pass (none yet)
    int32_t pricedBits = 0;            // and its bits
    OffsetRange range = {};
    int32_t lower = 0;     // largest gain known (or assumed) to exceed the budget
    int32_t upper = 0;     // smallest gain known to fit the budget
    int32_t divisor = 1;   // last k of the coarse search
    bool settled = false;  // the coarse search ended with lower == upper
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
    loop.quant.zeroCount =
        quantizeBands(loop.kernels, loop.quant, g, loop.x34, loop.sign, loop.quantized, loop.bandPeak34, loop.bandMax);
    loop.pricedGain = g;
    loop.pricedBits = priceChannelBits(loop.pricing, loop.quant, loop.quantized, loop.bandMax);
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

// Smallest gain at which no band's largest line exceeds 8191 (-999 for
// silence). peak34: the largest x34 per band, 0 exactly where every line of
// the band is 0 (x34 of the smallest subnormal is still about 2e-34).
int32_t startGain(const QuantizerKernels& kernels, const QuantChannel& quant, const float* spectrum, int32_t n,
                  const float* peak34) {
    int32_t g0 = NO_GAIN;
    for (int32_t b = 0; b < n; ++b) {
        if (peak34[b] == 0.0f) continue;
        const int32_t start = quant.bandStart[b];
        const int32_t gain = bandPeakGain(kernels, spectrum + start, quant.bandStart[b + 1] - start, peak34[b]);
        const int32_t gb = gain + quant.bandGainOffset[b];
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
    const double acceptable = static_cast<double>(loop.acceptShare) * loop.budget;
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

int32_t predictGain(const QuantChannel& quant, int32_t budget, int32_t lines, int32_t startGain) {
    const bool isShort = quant.windowSequence == EIGHT_SHORT_SEQUENCE;
    const int32_t lastBits = isShort ? quant.lastBitsShort : quant.lastBitsLong;
    const int32_t lastZeros = isShort ? quant.lastZerosShort : quant.lastZerosLong;
    const int32_t lastGain = isShort ? quant.lastGainShort : quant.lastGainLong;
    const int32_t d = lastBits - budget;
    const int32_t z = lines - lastZeros + 1;
    double raw = d * (1.0 / (0.25 * z)) + 0.5;
    if (!(raw >= -MAX_STEP)) raw = -MAX_STEP;  // limiting before the truncation gives
    if (raw > MAX_STEP) raw = MAX_STEP;        // the same step as limiting after it
    const int32_t g = lastGain + static_cast<int32_t>(raw);
    return g < startGain ? startGain : g;
}

void initQuantChannel(QuantChannel& quant, int32_t meanBits) {
    quant.lastGainLong = 0;
    quant.lastGainShort = 0;
    quant.lastZerosLong = 0;
    quant.lastZerosShort = 0;
    quant.lastBitsLong = meanBits;
    quant.lastBitsShort = meanBits;
}

int32_t quantizeChannel(const QuantizerKernels& kernels, const ChannelPricing& pricing, int32_t lfeChannel,
                        QuantChannel& quant, const float* spectrum, int32_t budget, int32_t* quantized,
                        float acceptShare) {
    const int32_t n = codedBandCount(quant);
    const int32_t end = n > 0 ? quant.bandStart[n] : 0;
    // Work arrays, written before they are read (not cleared).
    float x34[MAX_LINES];
    int8_t sign[MAX_LINES];
    float bandPeak34[MAX_CODED_BANDS];
    int32_t bandMax[MAX_CODED_BANDS];
    RateLoop loop{kernels, pricing, quant, quantized,  budget, acceptShare, end < MAX_LINES ? end : MAX_LINES,
                  0.0f,    x34,     sign,  bandPeak34, bandMax};
    loop.peak = prepareQuantizerInput(kernels, spectrum, quant.bandStart, n, loop.x34, loop.sign, loop.bandPeak34);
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
