// The lowest AAC-LC constant bit rates that the settings check accepts, per
// channel count and sample rate, measured: at every accepted rate
// - full-scale noise and a recording come out at most 1 % above the rate once
//   the reservoir is counted, and no frame of the noise has a channel without
//   spectrum (a frame held to the decoder buffer by silencing it would hide a
//   rate that cannot be kept);
// - a 400 Hz tone keeps its level within 2 dB in every channel;
// - with two or more channels, every channel carrying its own tone (input
//   channel c at 220 x (c + 1) Hz, up to 1320 Hz) over quiet noise of its own
//   keeps that tone within 3 dB: no channel is lost, neither to the other
//   member of its pair nor to the automatic bandwidth, which at the lowest
//   multichannel rates is only 1000 to 1250 Hz.
// The run prints, per layout, the lowest index at which every higher one
// passes ("lowest ... measured N"), which is how the table in the settings
// check was found (with the check's own floor taken out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "api/settings.h"
#include "common/rates.h"
#include "support/aac_reader.h"
#include "support/cbr_signals.h"
#include "support/decoders.h"
#include "support/delivery.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"

namespace aacout::test {
namespace {

struct Verdict {
    double rateRatio;        // delivered (buffer counted) / target, after the first second
    int emptyFrames;         // noise frames with a channel coded without spectrum
    double worstDb, bestDb;  // 400 Hz tone level per channel against the input
    double distinctDb;       // the worst channel's own tone against its input
    int distinctChannel;
};

// Delivered rate over the frames after the first second, the change of the
// buffer fullness counted, against the target.
double deliveredRatio(const Encoded& e, int channels, int rate, int frames, int index) {
    const size_t first = static_cast<size_t>((rate + 1023) / 1024), last = static_cast<size_t>(frames / 1024);
    return deliveredRate(e, first, last, 1024, rate, channels).bufferedBps / bitrateOfIndex(index);
}

// Frames (the first two and the last three left out) in which a channel other
// than the LFE has no band with a spectral codebook.
int framesWithAnEmptyChannel(const Encoded& e) {
    int empty = 0;
    const auto& frames = e.stream->frames;
    for (size_t k = 2; k + 3 < frames.size(); ++k) {
        const ParsedFrame p = parseAdtsFrame(frames[k]);
        bool hollow = false;
        for (const ParsedElement& el : p.elements) {
            if (el.id != ID_SCE && el.id != ID_CPE) continue;
            for (const ParsedChannelStream& c : el.channels)
                hollow = hollow || std::none_of(c.codebook.begin(), c.codebook.end(), [](int cb) { return cb != 0; });
        }
        empty += hollow || !p.ok;
    }
    return empty;
}

double toneDb(const DecodedAudio& d, int c, int rate, double hz, double amplitude) {
    const double a = toneAmplitude(d.samples, d.channels, c, rate, hz, rate, rate);
    return 20 * std::log10(std::max(a, 1e-3) / amplitude);
}

Verdict judge(int channels, int rate, int index) {
    const AacSettings s = heSettings(channels, index, 0, 1);
    const int frames = rate * 4;
    const Encoded noise = encodePcm(s, rate, noisePcm(channels, frames, 32767, 5));
    const Encoded music = encodePcm(s, rate, bundledRecording(channels, static_cast<size_t>(frames)));
    Verdict v{std::max(deliveredRatio(noise, channels, rate, frames, index),
                       deliveredRatio(music, channels, rate, frames, index)),
              framesWithAnEmptyChannel(noise),
              99,
              -99,
              99,
              -1};
    const Encoded tone = encodePcm(s, rate, sinePcm(rate, channels, frames, 400.0, 10000.0));
    const DecodedAudio d = decodeAdtsWithAvcodec(tone.stream->bytes());
    for (int c = 0; c < channels; ++c) {
        if (channels == 6 && c == 3) continue;  // LFE
        const double db = toneDb(d, c, rate, 400.0, 10000.0);
        v.worstDb = std::min(v.worstDb, db);
        v.bestDb = std::max(v.bestDb, db);
    }
    if (channels >= 2) {
        const Encoded own = encodePcm(s, rate, ownTonesPcm(rate, channels, frames));
        const DecodedAudio o = decodeAdtsWithAvcodec(own.stream->bytes());
        for (int c = 0; c < channels; ++c) {
            if (channels == 6 && c == 3) continue;  // LFE
            const double db = toneDb(o, c, rate, ownToneHz(c), OWN_TONE_AMPLITUDE);
            if (std::fabs(db) > std::fabs(v.distinctDb) || v.distinctChannel < 0) {
                v.distinctDb = db;
                v.distinctChannel = c;
            }
        }
    } else {
        v.distinctDb = 0;
    }
    return v;
}

class LowestRates : public ::testing::TestWithParam<int> {};

TEST_P(LowestRates, EveryAcceptedConstantRateIsKept) {
    const int channels = GetParam();
    for (const SampleRate& sampleRate : SAMPLE_RATES) {
        const int rate = sampleRate.hz;
        int lowestPassing = 0;
        for (int index : acceptedBitrateIndices(heSettings(channels, 1, 0, 1), rate)) {
            const Verdict v = judge(channels, rate, index);
            const bool ok = v.rateRatio <= 1.01 && v.emptyFrames == 0 && v.worstDb > -2.0 && v.bestDb < 2.0 &&
                            std::fabs(v.distinctDb) <= 3.0;
            EXPECT_TRUE(ok) << channels << " ch, " << rate << " Hz, " << bitrateOfIndex(index) << " bps: rate x"
                            << v.rateRatio << ", " << v.emptyFrames << " frames with an empty channel, tone "
                            << v.worstDb << " .. " << v.bestDb << " dB, own tone of channel " << v.distinctChannel
                            << " " << v.distinctDb << " dB";
            if (!ok)
                lowestPassing = 0;
            else if (lowestPassing == 0)
                lowestPassing = index;
        }
        std::printf("lowest %d ch %d Hz: table %d measured %d\n", channels, rate, lowestLcBitrateIndex(channels, rate),
                    lowestPassing);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, LowestRates, ::testing::Range(1, 7));

}  // namespace
}  // namespace aacout::test
