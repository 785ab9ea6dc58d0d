// Rate loop: a table of spectra (silence, one loud band, white and pink noise,
// a short-window frame) against budgets from 100 to 6044 bits over several
// frames, checking the final pass against the loop's exits, the direct
// quantizer formula, the scalefactor range and the history; plus the silent
// channel's exit, the upper bound taken from the prediction and the LFE path.
#include <gtest/gtest.h>

#include "support/stage_encoder.h"

#include "api/frame_writer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/psy.h"
#include "common/window_sequence.h"
#include "coding/noiseless.h"
#include "coding/perceptual_entropy.h"
#include "coding/quantizer.h"
#include "coding/rate_loop.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// Builds a one-channel encoder with a synthetic spectrum, runs quantizeChannel on it and
// recomputes the outcome by independent means. The layout helpers set the band borders,
// applyMasking derives offsets from the spectrum, and makeChannel joins these steps in the order
// they depend on each other. After a run, finalState recovers the gain of the last pass from the
// channel record; bitsAt, startGain, checkQuantizedSpectrum and checkExit then judge bits, bounds
// and values at that gain. quantizeChannel changes the offsets and the history in the record, so
// the tests take whatever they need from the earlier state before calling it.
const ScalefactorBandTable& table44k() {
    return *findBandTable(44100);
}

// A negative band count selects the whole table. The borders are computed for the full table even
// when fewer bands are coded, so bandStart[totalBands] still closes the last coded band.
void longLayout(QuantChannel& q, int32_t bands = -1) {
    const ScalefactorBandTable& t = table44k();
    bandStartsFromWidths(t.longWidth, t.longBandCount, q.bandStart);
    q.maxSfb = bands < 0 ? t.longBandCount : bands;
    q.totalBands = q.maxSfb;
    q.groupCount = 1;
    q.groupLength[0] = 1;
    q.windowSequence = ONLY_LONG_SEQUENCE;
}

// Grouped, interleaved short layout: group by group, band by band.
void shortLayout(QuantChannel& q, const std::vector<int32_t>& groups) {
    const ScalefactorBandTable& t = table44k();
    q.maxSfb = t.shortBandCount;
    q.groupCount = static_cast<int32_t>(groups.size());
    q.totalBands = q.groupCount * q.maxSfb;
    q.windowSequence = EIGHT_SHORT_SEQUENCE;
    int32_t line = 0, i = 0;
    for (int32_t g = 0; g < q.groupCount; ++g) {
        q.groupLength[g] = groups[g];
        for (int32_t b = 0; b < q.maxSfb; ++b) {
            // The index runs on across groups, and a band covers its width once per window of the
            // group: a band 4 lines wide takes 12 lines in a group of 3 windows and 20 in a group
            // of 5.
            q.bandStart[i++] = line;
            line += groups[g] * t.shortWidth[b];
        }
    }
    // The closing border: lines() and the loops that read bandStart[b + 1] for the last band
    // depend on it.
    q.bandStart[i] = line;
}

int32_t lines(const QuantChannel& q) {
    return q.bandStart[q.totalBands];
}

// Masking after a falling signal-to-mask ratio with a floor in quiet; sets the
// offsets and silences the masked bands through the entropy stage.
void applyMasking(AacEncoder& enc) {
    QuantChannel& q = enc.quant[0];
    for (int32_t b = 0; b < q.totalBands; ++b) {
        double e = 0;
        for (int32_t k = q.bandStart[b]; k < q.bandStart[b + 1]; ++k)
            e += double(enc.spectrum[0][k]) * enc.spectrum[0][k];
        // Falls by 0.4 dB per band, from 25 dB at band 0 to 5.8 dB at band 48. In a grouped short
        // layout b counts through the groups, so the second group continues the slope instead of
        // restarting it.
        const double smrDb = 25.0 - 0.4 * (b % 49);
        // The floor is an energy of 4 per line, 16 for a band of 4 lines. It gives a band of zero
        // energy a threshold above its energy, so silence counts as masked.
        const double quiet = 4.0 * (q.bandStart[b + 1] - q.bandStart[b]);
        enc.psy.channel[0].bandEnergy[b] = static_cast<float>(e);
        enc.psy.channel[0].bandThreshold[b] = static_cast<float>(std::max(e * std::pow(10.0, -smrDb / 10), quiet));
    }
    computePerceptualEntropy(hostKernels().quantizer, enc.psy.channel[0], enc.spectrum[0], q);
}

struct Signal {
    const char* name;
    bool isShort;
    // Called once per line in rising order with one shared generator, so the seed and the number
    // of draws per line fix the spectrum.
    std::function<float(int32_t line, std::mt19937&)> line;
};

// The tests pick entries by position (0 silence, 2 white noise, 4 short window), so new signals
// belong at the end.
std::vector<Signal> signals() {
    auto gauss = [](std::mt19937& rng) { return std::normal_distribution<float>(0.0f, 1.0f)(rng); };
    const int32_t loudStart = 80, loudEnd = 88;  // one band of the 44.1 kHz long table
    return {
        {"silence", false, [](int32_t, std::mt19937&) { return 0.0f; }},
        {"one loud band", false,
         [=](int32_t k, std::mt19937& rng) {
             return k >= loudStart && k < loudEnd ? 20000.0f + 500.0f * gauss(rng) : 0.0f;
         }},
        {"white noise", false, [=](int32_t, std::mt19937& rng) { return 400.0f * gauss(rng); }},
        {"pink noise", false,
         [=](int32_t k, std::mt19937& rng) { return 30000.0f / std::sqrt(k + 1.0f) * gauss(rng); }},
        {"short window", true, [=](int32_t k, std::mt19937& rng) { return (k < 384 ? 3000.0f : 600.0f) * gauss(rng); }},
    };
}

// A fresh single-channel encoder with the signal's spectrum, masked.
test::StageEncoderPtr makeChannel(const Signal& s, uint32_t seed) {
    auto enc = test::makeStageEncoder();
    enc->coreChannels = 1;
    appendElement(enc->layout, ID_SCE, 0);
    QuantChannel& q = enc->quant[0];
    if (s.isShort)
        shortLayout(q, {3, 5});
    else
        longLayout(q);
    std::mt19937 rng(seed);
    for (int32_t k = 0; k < lines(q); ++k) enc->spectrum[0][k] = s.line(k, rng);
    // Needs the layout and the spectrum in place, and has to precede startGain, which reads the
    // offsets and the spectrum this step leaves.
    applyMasking(*enc);
    // 1500 is the bit count from which the history of both window kinds starts; later checks
    // expect it unchanged for the kind that was not coded.
    initQuantChannel(q, 1500);
    return enc;
}

struct Final {
    int32_t gain;    // gain of the last pass
    int32_t hi, lo;  // offset range after conditioning
};

// The global gain is the scalefactor of band 0, gain - offset + 100, and is solved here for the
// gain: 5 with offset 0 gives -95. The field q.gain cannot serve, as it may already hold the next
// candidate.
Final finalState(const QuantChannel& q) {
    Final f{q.globalGain + q.bandGainOffset[0] - 100, -999, 999};
    for (int32_t b = 0; b < q.totalBands; ++b) {
        f.hi = std::max(f.hi, q.bandGainOffset[b]);
        // Zero offsets are left out of the minimum, so lo stays 999 when every offset is zero; hi
        // does include them.
        if (q.bandGainOffset[b] != 0) f.lo = std::min(f.lo, q.bandGainOffset[b]);
    }
    return f;
}

// Bits of a pass at gain g over the channel's current offsets.
int32_t bitsAt(const AacEncoder& enc, int32_t g) {
    // The trial pass works on a copy, so the channel under check keeps its codebooks, zero count
    // and gain.
    auto copy = std::make_unique<QuantChannel>(enc.quant[0]);
    QuantChannel& q = *copy;
    std::vector<float> x34(1024);
    std::vector<int8_t> sign(1024);
    std::vector<int32_t> quantized(1024);
    std::vector<float> bandPeak34(MAX_CODED_BANDS);
    prepareQuantizerInput(hostKernels().quantizer, enc.spectrum[0], q.bandStart, q.totalBands, x34.data(), sign.data(),
                          bandPeak34.data());
    // countChannelBits takes no gain argument, so the record must carry the gain before the bits
    // are counted.
    q.gain = g;
    quantizeBands(hostKernels().quantizer, q, g, x34.data(), sign.data(), quantized.data());
    return countChannelBits(channelPricing(enc, 0), q, quantized.data());
}

// Start gain: the smallest gain at which every band's peak stays <= 8191.
int32_t startGain(const AacEncoder& enc) {
    const QuantChannel& q = enc.quant[0];
    // Stays -999 when no band has a nonzero line, which checkExit reads as a silent channel.
    int32_t g0 = -999;
    for (int32_t b = 0; b < q.totalBands; ++b) {
        float p = 0;
        for (int32_t k = q.bandStart[b]; k < q.bandStart[b + 1]; ++k) p = std::max(p, std::fabs(enc.spectrum[0][k]));
        // Without this skip, an empty band would give about -105 from the 1e-6 term, and silence
        // would no longer be recognised.
        if (p == 0) continue;
        const long double l = std::log2(static_cast<long double>(std::pow(double(p), 0.75) / 8191.0 + 1e-6));
        // The cast truncates toward zero: a peak of 20000 gives 1681.8 after the 3/4 power and
        // -11.18 here, hence -11, at which the peak scales to about 7025. The offset is added
        // because a band is quantized at gain minus offset.
        g0 = std::max(g0, static_cast<int32_t>(1.0L + (16.0L / 3.0L) * l) + q.bandGainOffset[b]);
    }
    return g0;
}

void checkQuantizedSpectrum(const AacEncoder& enc, int32_t g, const std::string& where) {
    const QuantChannel& q = enc.quant[0];
    int32_t zeros = 0;
    for (int32_t b = 0; b < q.totalBands; ++b) {
        const int32_t e = g - q.bandGainOffset[b];
        for (int32_t k = q.bandStart[b]; k < q.bandStart[b + 1]; ++k) {
            const double x = enc.spectrum[0][k];
            // Each step of e scales by 2^(-3/16), so 16 steps divide by 8: x = 400 at e = 16 gives
            // 89.44 / 8 + 0.4054 = 11.59, hence 11. From e = 144 on, the line term is dropped and
            // the result is 0.
            const double v = e >= 144 ? 0.4054 : std::pow(std::fabs(x), 0.75) * std::pow(2.0, -3.0 * e / 16.0) + 0.4054;
            const int32_t mag = v >= 8192.0 ? 8191 : static_cast<int32_t>(v);
            const int32_t got = enc.quantized[0][k];
            // Counted before the rounding skip below, so that lines too close to call still enter
            // the comparison with zeroCount.
            zeros += got == 0;
            // A failed ASSERT leaves this helper only; the calling test goes on with its next
            // check.
            ASSERT_LE(std::abs(got), 8191) << where;
            const double frac = v - std::floor(v);
            // The kernels work from single-precision powers, so a value this close to an integer
            // may truncate to either side. At v = 1000 the skipped margin is 0.001. Clamped values
            // have no such doubt and are compared.
            if (v < 8192.0 && (frac < 1e-6 * v || frac > 1 - 1e-6 * v)) continue;
            ASSERT_EQ(got, x < 0 ? -mag : mag) << where << " line " << k;
        }
    }
    EXPECT_EQ(zeros, q.zeroCount) << where;
}

// The last pass is within 80..100 % of the budget unless one of the loop's
// exits explains it.
void checkExit(const AacEncoder& enc, int32_t budget, int32_t bits, const Final& f, int32_t g0,
               const std::string& where) {
    // For a budget of 600 this accepts 480 to 600 bits.
    if (bits <= budget && bits >= 0.8 * budget) return;
    const bool silent = g0 == -999;
    if (bits < budget) {
        // At hi - 100 the band with the largest offset has scalefactor 0, so the gain cannot go
        // lower. The other bound, g0, keeps peaks within 8191 and was computed from the offsets
        // before conditioning.
        const bool atLowerBound = f.gain <= f.hi - 100 || f.gain <= g0;
        // Otherwise the target band was jumped over: one step finer must already exceed the
        // budget.
        EXPECT_TRUE(silent || atLowerBound || bitsAt(enc, f.gain - 1) > budget)
            << where << ": under 80 % of the budget at gain " << f.gain << " with room below";
    } else {
        // At lo + 155 the band with the smallest nonzero offset has scalefactor 255, the top of
        // the range.
        const bool atUpperBound = f.gain >= f.lo + 155;
        EXPECT_TRUE(atUpperBound || bitsAt(enc, f.gain + 1) < 0.8 * budget)
            << where << ": over the budget at gain " << f.gain << " with room above";
    }
}

TEST(RateLoop, SpectraAgainstBudgets) {
    const int32_t budgets[] = {100, 250, 600, 1200, 2500, 4000, 6044};
    for (const Signal& s : signals()) {
        for (int32_t budget : budgets) {
            auto enc = makeChannel(s, 1000 + budget);
            QuantChannel& q = enc->quant[0];
            // Saved before the first call because quantizeChannel smooths the offsets in place;
            // startGain below likewise needs the unsmoothed ones.
            const std::vector<int32_t> offsets(q.bandGainOffset, q.bandGainOffset + 120);
            const int32_t g0 = startGain(*enc);
            int32_t inBudget = 0;
            // Offsets are restored and the spectrum is not refilled, so the frames differ by the
            // history: the first predicts from the initial 1500 bits, later ones from the result
            // before them.
            for (int frame = 0; frame < 3; ++frame) {
                const std::string where =
                    std::string(s.name) + ", budget " + std::to_string(budget) + ", frame " + std::to_string(frame);
                std::copy(offsets.begin(), offsets.end(), q.bandGainOffset);  // as the entropy stage does
                const int32_t bits =
                    quantizeChannel(hostKernels().quantizer, channelPricing(*enc, 0), enc->layout.isLfe(0) ? 1 : 0, q,
                                    enc->spectrum[0], budget, enc->quantized[0]);
                const Final f = finalState(q);

                // Offsets after conditioning and the scalefactors they give.
                EXPECT_TRUE(f.hi - f.lo <= 45 || f.lo == 999) << where;
                EXPECT_GE(q.globalGain, 0) << where;
                EXPECT_LE(q.globalGain, 255) << where;
                for (int32_t b = 0; b < q.totalBands; ++b) {
                    EXPECT_EQ(q.scalefactor[b], f.gain - q.bandGainOffset[b] + 100) << where << " band " << b;
                    // Bands with codebook 0 transmit no scalefactor, so theirs may lie outside 0
                    // to 255.
                    if (q.codebook[b] != 0) {
                        EXPECT_GE(q.scalefactor[b], 0) << where << " band " << b;
                        EXPECT_LE(q.scalefactor[b], 255) << where << " band " << b;
                    }
                }
                checkQuantizedSpectrum(*enc, f.gain, where);
                EXPECT_EQ(bits, bitsAt(*enc, f.gain)) << where;
                checkExit(*enc, budget, bits, f, g0, where);
                inBudget += bits <= budget && bits >= 0.8 * budget;

                // History of the window kind just coded.
                const bool isShort = s.isShort;
                EXPECT_EQ(isShort ? q.lastGainShort : q.lastGainLong, q.gain) << where;
                EXPECT_EQ(isShort ? q.lastBitsShort : q.lastBitsLong, bits) << where;
                EXPECT_EQ(isShort ? q.lastZerosShort : q.lastZerosLong, q.zeroCount) << where;
                EXPECT_EQ(isShort ? q.lastBitsLong : q.lastBitsShort, 1500) << where;
                // The search may have moved on to a neighbouring candidate without coding it,
                // which leaves q.gain one step away from the last pass.
                EXPECT_TRUE(q.gain == f.gain || q.gain == f.gain + 1 || q.gain == f.gain - 1) << where;
            }
            // Dense spectra land in the target band whenever one gain step moves
            // the bits by less than a fifth of the budget (from 600 bits on here);
            // at 100..250 bits a step can jump across it, silence never fills a
            // budget and one band cannot fill more than its lines allow.
            if ((std::string(s.name).find("noise") != std::string::npos || s.isShort) && budget >= 600)
                EXPECT_GE(inBudget, 2) << s.name << ", budget " << budget;
        }
    }
}

TEST(RateLoop, OffsetsAreSmoothedUntilTheySpreadOver45StepsAtMost) {
    auto enc = makeChannel(signals()[2], 4);  // white noise
    QuantChannel& q = enc->quant[0];
    std::vector<int32_t> expected(q.totalBands);
    for (int32_t b = 0; b < q.totalBands; ++b) expected[b] = b < 20 ? 1 : 60;
    std::copy(expected.begin(), expected.end(), q.bandGainOffset);
    int passes = 0;
    // Starts at 60 - 1 = 59 and smooths until the spread is at most 45. The comparison at the end
    // is exact, so one smoothing pass more or fewer in the rate loop would fail it.
    for (int32_t spread = 59; spread > 45; ++passes) {
        smoothBandOffsets(expected.data(), ONLY_LONG_SEQUENCE, q.totalBands);
        spread =
            *std::max_element(expected.begin(), expected.end()) - *std::min_element(expected.begin(), expected.end());
    }
    ASSERT_GT(passes, 2);  // a step profile needs several passes
    quantizeChannel(hostKernels().quantizer, channelPricing(*enc, 0), enc->layout.isLfe(0) ? 1 : 0, q, enc->spectrum[0],
                    2000, enc->quantized[0]);
    EXPECT_EQ(std::vector<int32_t>(q.bandGainOffset, q.bandGainOffset + q.totalBands), expected);
}

TEST(RateLoop, SilentChannelStopsAtFirstDownwardStep) {
    auto enc = makeChannel(signals()[0], 1);
    QuantChannel& q = enc->quant[0];
    // Prediction: 2 = trunc((1500 - 1000) / (0.25 x 1025) + 0.5); coarse steps of -40
    // reach -38, -78, then -118 below hi - 100 = -100; the fine search adds 5
    // (-95), lands under 80 % and stops with the next candidate -96.
    const int32_t bits = quantizeChannel(hostKernels().quantizer, channelPricing(*enc, 0), enc->layout.isLfe(0) ? 1 : 0,
                                         q, enc->spectrum[0], 1000, enc->quantized[0]);
    for (int32_t k = 0; k < 1024; ++k) ASSERT_EQ(enc->quantized[0][k], 0) << k;
    // The last pass ran at -95 with zero offsets, so the global gain is -95 + 100 = 5, while
    // q.gain and the history hold the untried candidate -96.
    EXPECT_EQ(q.globalGain, 5);
    EXPECT_EQ(q.gain, -96);
    EXPECT_EQ(q.lastGainLong, -96);
    EXPECT_EQ(q.lastZerosLong, 1024);
    EXPECT_EQ(q.zeroCount, 1024);
    EXPECT_EQ(bits, bitsAt(*enc, -95));
    // 800 is 80 % of the budget: the loop ended at its lower bound, not in the target band.
    EXPECT_LT(bits, 800);
    for (int32_t b = 0; b < q.totalBands; ++b) EXPECT_EQ(q.codebook[b], 0) << b;
}

TEST(RateLoop, PredictionAboveUpperBoundEndsCoarseSearchAtOnce) {
    auto enc = makeChannel(signals()[2], 2);  // white noise
    QuantChannel& q = enc->quant[0];
    q.lastGainLong = 400;
    q.lastBitsLong = 10;        // no correction: the prediction is 400
    const int32_t budget = 10;  // below the cost of an all-zero channel
    const int32_t bits = quantizeChannel(hostKernels().quantizer, channelPricing(*enc, 0), enc->layout.isLfe(0) ? 1 : 0,
                                         q, enc->spectrum[0], budget, enc->quantized[0]);
    const Final f = finalState(q);
    EXPECT_EQ(f.gain, f.lo + 155);
    EXPECT_EQ(q.gain, f.lo + 155);
    EXPECT_EQ(q.lastGainLong, f.lo + 155);
    // At the upper bound the loop accepts a result over the budget, as no coarser gain is left.
    EXPECT_GT(bits, budget);
    EXPECT_LE(q.globalGain, 255);
}

TEST(RateLoop, ShortFramesKeepTheirOwnHistory) {
    auto enc = makeChannel(signals()[4], 3);
    QuantChannel& q = enc->quant[0];
    // Marker values in the long history, which coding a short frame must leave alone.
    q.lastGainLong = 77;
    q.lastZerosLong = 33;
    const int32_t bits = quantizeChannel(hostKernels().quantizer, channelPricing(*enc, 0), enc->layout.isLfe(0) ? 1 : 0,
                                         q, enc->spectrum[0], 1500, enc->quantized[0]);
    EXPECT_EQ(q.lastBitsShort, bits);
    EXPECT_EQ(q.lastGainShort, q.gain);
    EXPECT_EQ(q.lastZerosShort, q.zeroCount);
    EXPECT_EQ(q.lastGainLong, 77);
    EXPECT_EQ(q.lastZerosLong, 33);
    EXPECT_EQ(q.lastBitsLong, 1500);
}

TEST(RateLoop, LfeChannelUsesFlatOffsetsAndNoPrediction) {
    auto run = [](int32_t lastGain, int32_t lastBits, int32_t budget) {
        auto enc = test::makeStageEncoder();
        enc->coreChannels = 1;
        appendElement(enc->layout, ID_LFE, 0);
        QuantChannel& q = enc->quant[0];
        longLayout(q, 8);
        std::mt19937 rng(5);
        std::normal_distribution<float> n(0.0f, 5000.0f);
        for (int32_t k = 0; k < lines(q); ++k) enc->spectrum[0][k] = n(rng);
        // A nonzero value in every entry, so that the zeros checked after the run show that the
        // LFE path cleared them.
        for (int32_t& v : q.bandGainOffset) v = 17;
        q.lastGainLong = lastGain;
        q.lastBitsLong = lastBits;
        const int32_t bits =
            quantizeChannel(hostKernels().quantizer, channelPricing(*enc, 0), enc->layout.isLfe(0) ? 1 : 0, q,
                            enc->spectrum[0], budget, enc->quantized[0]);
        // Moves the encoder out with the bit count, so its arrays outlive the lambda and two runs
        // can be compared.
        return std::make_pair(bits, std::move(enc));
    };
    for (int32_t budget : {100, 400, 1000}) {
        auto [bits, enc] = run(0, 1500, budget);
        const QuantChannel& q = enc->quant[0];
        for (int32_t b = 0; b < 120; ++b) ASSERT_EQ(q.bandGainOffset[b], 0) << b;
        // With all offsets zero, the band 0 term drops out of the gain formula.
        const int32_t g = q.globalGain - 100;
        EXPECT_LE(g, 155);
        // startGain has to run after the coding here: with the initial offsets of 17 it would come
        // out 17 higher.
        EXPECT_GE(g, std::min(startGain(*enc), -100));
        checkQuantizedSpectrum(*enc, g, "lfe");
        // A different history changes nothing.
        auto [bits2, enc2] = run(150, 9000, budget);
        EXPECT_EQ(bits2, bits) << budget;
        EXPECT_EQ(enc2->quant[0].globalGain, q.globalGain) << budget;
        for (int32_t k = 0; k < lines(q); ++k) ASSERT_EQ(enc2->quantized[0][k], enc->quantized[0][k]) << k;
    }
}

}  // namespace
}  // namespace aacout
