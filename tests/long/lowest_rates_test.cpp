// The lowest AAC-LC constant bit rates that the settings check accepts, per
// channel count and sample rate, measured: at every accepted rate full-scale
// noise and a recording come out at most 1 % above the rate once the reservoir
// is counted,
// and a 400 Hz tone keeps its level within 2 dB in every channel. The run
// prints, per layout, the lowest index at which every higher one passes
// ("lowest ... measured N"), which is how the table in the settings check was
// found (with the check's own floor taken out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "api/settings.h"
#include "support/delivery.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"
#include "common/rates.h"

namespace aacout::test {
namespace {

struct Verdict {
    double rateRatio;       // delivered (buffer counted) / target, after the first second
    double worstDb, bestDb;  // tone level per channel against the input
};

// Delivered rate over the frames after the first second, the change of the
// buffer fullness counted, against the target.
double deliveredRatio(const Encoded& e, int channels, int rate, int frames, int index) {
    const size_t first = static_cast<size_t>((rate + 1023) / 1024), last = static_cast<size_t>(frames / 1024);
    return deliveredRate(e, first, last, 1024, rate, channels).bufferedBps / bitrateOfIndex(index);
}

Verdict judge(int channels, int rate, int index) {
    const AacSettings s = heSettings(channels, index, 0, 1);
    const int frames = rate * 4;
    const Encoded noise = encodePcm(s, rate, noisePcm(channels, frames, 32767, 5));
    const Encoded music = encodePcm(s, rate, bundledRecording(channels, static_cast<size_t>(frames)));
    Verdict v{std::max(deliveredRatio(noise, channels, rate, frames, index),
                       deliveredRatio(music, channels, rate, frames, index)),
              99, -99};
    const Encoded tone = encodePcm(s, rate, sinePcm(rate, channels, frames, 400.0, 10000.0));
    const DecodedAudio d = decodeAdtsWithAvcodec(tone.stream->bytes());
    for (int c = 0; c < channels; ++c) {
        if (channels == 6 && c == 3) continue;  // LFE
        const double a = toneAmplitude(d.samples, d.channels, c, rate, 400.0, rate, rate);
        const double db = 20 * std::log10(std::max(a, 1e-3) / 10000.0);
        v.worstDb = std::min(v.worstDb, db);
        v.bestDb = std::max(v.bestDb, db);
    }
    return v;
}

TEST(LowestRates, EveryAcceptedConstantRateIsKept) {
    for (int channels = 1; channels <= 6; ++channels)
        for (const SampleRate& sampleRate : SAMPLE_RATES) {
            const int rate = sampleRate.hz;
            int lowestPassing = 0;
            for (int index : acceptedBitrateIndices(heSettings(channels, 1, 0, 1), rate)) {
                const Verdict v = judge(channels, rate, index);
                const bool ok = v.rateRatio <= 1.01 && v.worstDb > -2.0 && v.bestDb < 2.0;
                EXPECT_TRUE(ok) << channels << " ch, " << rate << " Hz, " << bitrateOfIndex(index) << " bps: rate x"
                                << v.rateRatio << ", tone " << v.worstDb << " .. " << v.bestDb << " dB";
                if (!ok) lowestPassing = 0;
                else if (lowestPassing == 0) lowestPassing = index;
            }
            std::printf("lowest %d ch %d Hz: table %d measured %d\n", channels, rate,
                        lowestLcBitrateIndex(channels, rate), lowestPassing);
        }
}

}  // namespace
}  // namespace aacout::test
