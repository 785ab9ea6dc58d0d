// Psychoacoustic model: band table set-up, band energies and masking
// thresholds per channel, pre-echo control and short-window grouping.
#include "analysis/psy.h"

#include <algorithm>
#include <cmath>

#include "common/window_sequence.h"

namespace aacout {

namespace {

// Turns a channel's spectrum into an energy and a masking threshold per scalefactor band. psyInit
// must run first, since it derives the band layout, quiet thresholds and spreading factors that
// the analysis reads. psyAnalyzeChannel then measures energies and passes them through
// maskingThresholds, which carries state from block to block in previousThreshold, so blocks and
// short windows have to arrive in time order. For short windows, groupShortWindows afterwards
// packs spectrum, band starts and band values into one flat layout.
constexpr float SMR_FACTOR = 0.001258925f;  // 29 dB signal-to-mask ratio
constexpr float LONG_THRESHOLD_CAP = 1e9f;
constexpr float SHORT_THRESHOLD_CAP = 1.5625e7f;
// Stored as a previous threshold, this puts the doubling limit at 2e20, far above the capped
// thresholds, so the next block is not held down.
constexpr float PRE_ECHO_RESET = 1e20f;
constexpr float QUIET_SCALE = 16887.8f;
constexpr float HALF_PI = 1.5707964f;

// Threshold in quiet in dB, indexed by Bark 0..24.
constexpr int32_t QUIET_LEVEL_DB[25] = {15, 10, 7, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 10, 20, 30};

// Band layout and fixed tables of one window length.
struct BandSet {
    int32_t count;
    const int32_t* start;
    const float* quiet;
    const float* downFactor;
    const float* upFactor;
    float cap;
};

// From 1 upwards the second form follows from atan(x) = pi/2 - atan(1/x), with 1/x put into the
// first. The two meet with a small step at 1: 0.781 against 0.790. Arguments are expected to be
// zero or positive.
float approximateAtan(float x) {
    if (x < 1.0f) return x / (1.0f + 0.280872f * x * x);
    return HALF_PI - x / (x * x + 0.280872f);
}

// Mean Bark value of each band; the upper edge of band i lies at
// rate * start[i+1] / lineScale Hz (2048 long, 256 short).
void bandBarkValues(int32_t rate, const int32_t* start, int32_t count, float lineScale, float* bark) {
    float lower = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        float upper = barkOfFrequency(static_cast<float>(rate * start[i + 1]) / lineScale);
        bark[i] = (lower + upper) * 0.5f;
        lower = upper;
    }
}

// Takes the sum of two Bark values and returns their mean as a table index: 9.7 is cut to 9 and
// halved to 4. The clamp stays within the 25 entries.
int32_t quietIndex(float sum) {
    return std::min(static_cast<int32_t>(sum) / 2, 24);
}

// Looks up the level near the lower and the upper edge of a band, each from the mean with its
// neighbour, and keeps the lower level. The top band has no upper neighbour and uses its own Bark
// value.
void thresholdsInQuiet(const float* bark, const int32_t* start, int32_t count, float* quiet) {
    for (int32_t i = 0; i < count; ++i) {
        float below = i > 0 ? bark[i - 1] : 0.0f;
        int32_t lo = quietIndex(bark[i] + below);
        int32_t hi = i + 1 < count ? quietIndex(bark[i] + bark[i + 1]) : std::min(static_cast<int32_t>(bark[i]), 24);
        int32_t q = std::min(QUIET_LEVEL_DB[lo], QUIET_LEVEL_DB[hi]);
        float level = std::pow(10.0f, static_cast<float>(q - 20) * 0.1f);
        // Scaled by the line count because a band energy is a sum over lines: q = 0 and 4 lines
        // give 0.01 * 4 * 16887.8 = 675.5.
        quiet[i] = level * static_cast<float>(start[i + 1] - start[i]) * QUIET_SCALE;
    }
}

// Signal-to-mask offset with its cap and spreading up in one upward pass;
// spreading down, the threshold in quiet and the pre-echo limit in one
// downward pass. The pre-echo limit: a threshold may at most double from one
// block to the next, and never falls below 1 % of its own value; previous
// keeps the unlimited values. Each band's value goes through the same
// operations in the same order as in one pass per step.
void maskingThresholds(const BandSet& set, const float* energy, float* previous, float* t) {
    const int32_t n = set.count;
    float running = std::min(energy[0] * SMR_FACTOR, set.cap);
    t[0] = running;
    for (int32_t b = 1; b < n; ++b) {
        running = std::max(std::min(energy[b] * SMR_FACTOR, set.cap), set.upFactor[b] * running);
        t[b] = running;
    }
    auto finish = [&](int32_t b, float spread) {
        const float unlimited = std::max(spread, set.quiet[b]);
        const float p = previous[b];
        previous[b] = unlimited;
        // With p = 10 and unlimited = 100 the result is 20, and 100 is remembered, so the next
        // block may reach 200. With p = 0.1 the floor lifts 0.2 to 1.
        t[b] = std::max(std::min(unlimited, 2.0f * p), 0.01f * unlimited);
    };
    finish(n - 1, running);  // spreading down leaves the top band as it is
    for (int32_t b = n - 2; b >= 0; --b) {
        // running carries the spread value without quiet threshold or pre-echo limit, so neither
        // leaks into the bands below.
        running = std::max(t[b], set.downFactor[b] * running);
        finish(b, running);
    }
}

void resetPreEcho(float* previous, int32_t count) {
    std::fill(previous, previous + count, PRE_ECHO_RESET);
}

BandSet longBands(const PsyModel& psy) {
    return {psy.table.longBandCount, psy.longBandStart, psy.quietLong,
            psy.spreadDownLong,      psy.spreadUpLong,  LONG_THRESHOLD_CAP};
}

BandSet shortBands(const PsyModel& psy) {
    return {psy.table.shortBandCount, psy.shortBandStart, psy.quietShort,
            psy.spreadDownShort,      psy.spreadUpShort,  SHORT_THRESHOLD_CAP};
}

void analyzeLong(PsyModel& psy, const float* spectrum, int32_t sequence, PsyChannel& ch, const PsyKernels& kernels) {
    const BandSet set = longBands(psy);
    kernels.bandEnergies(spectrum, set.start, set.count, ch.bandEnergy);
    // After short windows previousThreshold holds short-band values, which do not match the long
    // bands, so they are dropped before use.
    if (sequence == LONG_STOP_SEQUENCE) resetPreEcho(ch.previousThreshold, set.count);
    maskingThresholds(set, ch.bandEnergy, ch.previousThreshold, ch.bandThreshold);
    // Has to follow maskingThresholds, which has just stored long-band values that the coming
    // short windows must not be limited by.
    if (sequence == LONG_START_SEQUENCE) resetPreEcho(ch.previousThreshold, set.count);
}

void analyzeShort(PsyModel& psy, const float* spectrum, PsyChannel& ch, const PsyKernels& kernels) {
    const BandSet set = shortBands(psy);
    // Each window is limited against the one before it, and window 0 against what the last call
    // left in previousThreshold.
    for (int32_t w = 0; w < SHORT_WINDOWS; ++w) {
        kernels.bandEnergies(spectrum + 128 * w, set.start, set.count, ch.shortEnergy[w]);
        maskingThresholds(set, ch.shortEnergy[w], ch.previousThreshold, ch.shortThreshold[w]);
    }
}

// Spectrum of one channel reordered as group, band, window.
void reorderShortSpectrum(float* spectrum, const int32_t* offset, int32_t bandCount, const int32_t* groupLength,
                          int32_t groupCount) {
    // A separate buffer is needed because lines move across each other. Lines from
    // offset[bandCount] up are not copied from any window, so the packed data ends in zeros.
    float grouped[1024] = {};
    int32_t out = 0;
    int32_t firstWindow = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        for (int32_t b = 0; b < bandCount; ++b) {
            for (int32_t w = firstWindow; w < firstWindow + groupLength[g]; ++w) {
                for (int32_t k = offset[b]; k < offset[b + 1]; ++k) grouped[out++] = spectrum[128 * w + k];
            }
        }
        firstWindow += groupLength[g];
    }
    std::copy(grouped, grouped + 1024, spectrum);
}

void groupedBandStarts(int32_t* bandStart, const int32_t* offset, int32_t bandCount, const int32_t* groupLength,
                       int32_t groupCount) {
    bandStart[0] = 0;
    int32_t k = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        for (int32_t b = 0; b < bandCount; ++b, ++k) {
            // A band spans its lines in all windows of the group: 4 lines in a group of 3 windows
            // take 12 entries, just as reorderShortSpectrum lays them out.
            bandStart[k + 1] = bandStart[k] + (offset[b + 1] - offset[b]) * groupLength[g];
        }
    }
}

// Writes the flat arrays at g * bandCount + b, the band numbering of groupedBandStarts. The
// mid/side sums are current only if computeMsEnergies has filled shortMsEnergy before.
void sumGroupValues(PsyChannel& ch, int32_t bandCount, const int32_t* groupLength, int32_t groupCount) {
    int32_t firstWindow = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        for (int32_t b = 0; b < bandCount; ++b) {
            float threshold = 0.0f, energy = 0.0f, ms = 0.0f;
            for (int32_t w = firstWindow; w < firstWindow + groupLength[g]; ++w) {
                threshold += ch.shortThreshold[w][b];
                energy += ch.shortEnergy[w][b];
                ms += ch.shortMsEnergy[w][b];
            }
            ch.bandThreshold[g * bandCount + b] = threshold;
            ch.bandEnergy[g * bandCount + b] = energy;
            ch.msEnergy[g * bandCount + b] = ms;
        }
        firstWindow += groupLength[g];
    }
}

}  // namespace

const ScalefactorBandTable* findBandTable(int32_t sampleRate) {
    for (const ScalefactorBandTable& table : SCALEFACTOR_BAND_TABLES) {
        if (table.sampleRate == sampleRate) return &table;
    }
    return nullptr;
}

int32_t bandStartsFromWidths(const int32_t* width, int32_t bandCount, int32_t* start) {
    start[0] = 0;
    for (int32_t b = 0; b < bandCount; ++b) start[b + 1] = start[b] + width[b];
    return start[bandCount];
}

float barkOfFrequency(float frequency) {
    float high = approximateAtan(frequency / 7500.0f);
    // The square is taken of the arctangent, not of its argument. 1000 Hz gives about 8.70 + 0.06
    // = 8.76 Bark.
    return 13.3f * approximateAtan(0.00076f * frequency) + 3.5f * (high * high);
}

void initSpreading(int32_t bandCount, const float* bark, float* downFactor, float* upFactor) {
    upFactor[0] = 0.0f;
    // Factors are stored at the band that receives the spread. One Bark apart, upward spreading
    // keeps 10^-1.5 = 0.032 and downward 0.001, so masking reaches further up.
    for (int32_t i = 1; i < bandCount; ++i) {
        float delta = bark[i] - bark[i - 1];
        upFactor[i] = std::pow(10.0f, -1.5f * delta);
        downFactor[i - 1] = std::pow(10.0f, -3.0f * delta);
    }
    downFactor[bandCount - 1] = 0.0f;
}

const ScalefactorBandTable* psyInit(PsyModel& psy, int32_t coreRate) {
    const ScalefactorBandTable* table = findBandTable(coreRate);
    if (table == nullptr) return nullptr;
    psy.table = *table;
    const int32_t nLong = table->longBandCount;
    const int32_t nShort = table->shortBandCount;
    // The steps build on each other: Bark values need the band starts, and quiet thresholds and
    // spreading need the Bark values. The channel state, including previousThreshold, is left
    // alone.
    bandStartsFromWidths(table->longWidth, nLong, psy.longBandStart);
    bandStartsFromWidths(table->shortWidth, nShort, psy.shortBandStart);
    bandBarkValues(coreRate, psy.longBandStart, nLong, 2048.0f, psy.barkLong);
    bandBarkValues(coreRate, psy.shortBandStart, nShort, 256.0f, psy.barkShort);
    thresholdsInQuiet(psy.barkLong, psy.longBandStart, nLong, psy.quietLong);
    thresholdsInQuiet(psy.barkShort, psy.shortBandStart, nShort, psy.quietShort);
    initSpreading(nLong, psy.barkLong, psy.spreadDownLong, psy.spreadUpLong);
    initSpreading(nShort, psy.barkShort, psy.spreadDownShort, psy.spreadUpShort);
    return table;
}

void psyAnalyzeChannel(PsyModel& psy, const float* spectrum, int32_t isLong, int32_t isShort, int32_t sequence,
                       int32_t channel, const PsyKernels& kernels) {
    PsyChannel& ch = psy.channel[channel];
    if (isLong) analyzeLong(psy, spectrum, sequence, ch, kernels);
    if (isShort) analyzeShort(psy, spectrum, ch, kernels);
}

void groupShortWindows(PsyModel& psy, int32_t* bandStart, const int32_t* shortBandStart, int32_t maxSfb,
                       const int32_t* groupLength, int32_t groupCount, float* spectrum, int32_t channel) {
    // Not repeatable on the same spectrum, because the input must still be in window order.
    // bandStart must be a different array from shortBandStart, which is read throughout.
    reorderShortSpectrum(spectrum, shortBandStart, maxSfb, groupLength, groupCount);
    groupedBandStarts(bandStart, shortBandStart, maxSfb, groupLength, groupCount);
    sumGroupValues(psy.channel[channel], maxSfb, groupLength, groupCount);
}

}  // namespace aacout
