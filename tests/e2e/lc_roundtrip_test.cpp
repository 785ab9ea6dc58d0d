// AAC-LC streams decoded by libavcodec and faad2: every sample rate, every
// channel count, the ends and middle of the bit-rate range, VBR qualities,
// ADTS and raw; frame and sample counts, channel order and closeness to the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "api/settings.h"
#include "support/decoders.h"
#include "support/encode.h"
#include "support/signals.h"
#include "analysis/band_tables.h"
#include "common/rates.h"
#include "support/require.h"

namespace aacout::test {
namespace {

// Highest table index that the settings check accepts: 6 bits per sample.
int maxBitrateIndex(int rate, int channels) {
    int best = 1;
    for (int i = 1; i <= 31; ++i)
        if (bitrateOfIndex(i) <= 6 * rate * channels) best = i;
    return best;
}

// Tone frequency of input channel c: distinct, below every bandwidth in use,
// inside the LFE band for the LFE input channel 3 of a 5.1 stream.
double toneHz(int channels, int c, int rate) {
    if (channels == 6 && c == 3) return 60.0;
    const double top = std::min(rate * 0.2, 3000.0);
    return top * (c + 1) / 7.0 + 100.0;
}

std::vector<int16_t> tonesPcm(int rate, int channels, int frames) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int c = 0; c < channels; ++c) {
        const double hz = toneHz(channels, c, rate);
        for (int i = 0; i < frames; ++i)
            pcm[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * hz * i / rate)));
    }
    return pcm;
}

struct Case {
    int rate;
    int channels;
    int bitrateIndex;  // 0 with VBR
    int vbr;
    int header;  // 1 ADTS, 0 raw
};

std::string caseName(const Case& c) {
    return std::to_string(c.rate) + "Hz_" + std::to_string(c.channels) + "ch_" +
           (c.vbr ? "q" + std::to_string(c.vbr) : std::to_string(bitrateOfIndex(c.bitrateIndex)) + "bps") +
           (c.header ? "_adts" : "_raw");
}

// A matrix that touches every rate, channel count, both ends and the middle of
// the bit-rate range and the VBR qualities, without the full cross product.
std::vector<Case> matrix() {
    std::vector<Case> cases;
    int k = 0;
    for (int r = 0; r < 12; ++r) {
        const int rate = SAMPLE_RATES[r].hz;
        const int channels = 1 + (r % 6);
        const int top = maxBitrateIndex(rate, channels);
        // The lowest rate that still codes a tone per channel sensibly.
        auto lowIndex = [rate](int ch) {
            int i = lowestLcBitrateIndex(ch, rate);
            while (i < 31 && bitrateOfIndex(i) < std::max(8000, rate / 4) * ch) ++i;
            return i;
        };
        const int low = lowIndex(channels);
        cases.push_back({rate, channels, std::min(low, top), 0, k++ % 2});
        cases.push_back({rate, channels, (std::min(low, top) + top) / 2, 0, k++ % 2});
        cases.push_back({rate, channels, top, 0, k++ % 2});
        const int other = 7 - channels, otherTop = maxBitrateIndex(rate, other);
        cases.push_back({rate, other, (std::min(lowIndex(other), otherTop) + otherTop) / 2, 0, k++ % 2});
    }
    const int qualities[3] = {1, 5, 9};
    for (int i = 0; i < 6; ++i) cases.push_back({SAMPLE_RATES[(i * 5 + 3) % 12].hz, i + 1, 0, qualities[i % 3], i % 2});
    return cases;
}

class LcRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(LcRoundTrip, DecodersPlayItBackFaithfully) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const Case c = GetParam();
    const int inputFrames = 10 * 1024 + 300;  // ten whole frames and a partial one
    const auto pcm = tonesPcm(c.rate, c.channels, inputFrames);
    AacSettings s = lcSettings(c.channels, c.vbr ? 20 : c.bitrateIndex, c.header, c.vbr);
    Encoded e = encodePcm(s, c.rate, pcm);
    ASSERT_TRUE(e.created);
    ASSERT_EQ(e.putStatus, 0);
    ASSERT_EQ(e.doneStatus, 0);
    const size_t expectedFrames = 11 + 2 - 1;  // input frames + two closing - the look-ahead
    ASSERT_EQ(e.stream->frames.size(), expectedFrames);

    DecodedAudio av, fa;
    if (c.header) {
        av = decodeAdtsWithAvcodec(e.stream->bytes());
        fa = decodeAdtsWithFaad(e.stream->bytes());
    } else {
        const auto asc = audioSpecificConfig(isoSampleRateIndex(c.rate), c.channels);
        av = decodeRawWithAvcodec(e.stream->frames, asc);
        fa = decodeRawWithFaad(e.stream->frames, asc);
    }
    ASSERT_TRUE(av.ok) << av.error;
    ASSERT_TRUE(fa.ok) << fa.error;
    EXPECT_EQ(av.sampleRate, c.rate);
    EXPECT_EQ(fa.sampleRate, c.rate);
    ASSERT_EQ(av.channels, c.channels);
    if (c.channels == 1 && fa.channels == 2) {
        // faad2 plays mono at up to 24 kHz as stereo (parametric stereo could
        // be implicit): both channels must then be the same signal.
        std::vector<float> mono;
        for (size_t i = 0; i + 1 < fa.samples.size(); i += 2) {
            ASSERT_EQ(fa.samples[i], fa.samples[i + 1]) << i;
            mono.push_back(fa.samples[i]);
        }
        fa.samples = mono;
        fa.channels = 1;
        fa.channelPositions.resize(1);
    }
    ASSERT_EQ(fa.channels, c.channels);
    EXPECT_EQ(av.framesDecoded, static_cast<int>(expectedFrames));
    EXPECT_EQ(av.samples.size(), expectedFrames * 1024 * c.channels);

    // libavcodec outputs the first frame (the encoder's one-frame delay); faad2
    // drops it. Compare each channel's tone over the middle of the signal.
    reorderFaadToInputOrder(fa);
    const std::vector<float>& faWav = fa.samples;
    for (int ch = 0; ch < c.channels; ++ch) {
        const double hz = toneHz(c.channels, ch, c.rate);
        const size_t from = 2048, count = 6 * 1024;
        const double avAmp = toneAmplitude(av.samples, c.channels, ch, c.rate, hz, from + 1024, count);
        const double faAmp = toneAmplitude(faWav, c.channels, ch, c.rate, hz, from, count);
        EXPECT_NEAR(avAmp, 8000.0, 8000.0 * 0.12) << "channel " << ch << " (libavcodec)";
        EXPECT_NEAR(faAmp, 8000.0, 8000.0 * 0.12) << "channel " << ch << " (faad2)";
        // The other channels' tones do not leak into this one.
        for (int other = 0; other < c.channels; ++other) {
            if (other == ch) continue;
            const double leak = toneAmplitude(av.samples, c.channels, ch, c.rate, toneHz(c.channels, other, c.rate),
                                              from + 1024, count);
            EXPECT_LT(leak, 8000.0 * 0.1) << "tone of channel " << other << " in channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, LcRoundTrip, ::testing::ValuesIn(matrix()),
                         [](const auto& info) { return caseName(info.param); });

// One tone at the centre of every long-window scalefactor band up to a few
// kHz: the decoded level of each tone follows the input's within 0.6 dB (the
// worst seen is 0.07 dB). A single wrong scalefactor (one step is 1.5 dB) or a
// wrong dequantization of one band fails this, where the per-channel tones
// above would not notice.
struct BandCase {
    int rate;
    int channels;
    int bitrateIndex;
};

// Hann-windowed single-bin amplitude: the window keeps the neighbouring tones out.
double windowedToneAmplitude(const std::vector<float>& s, int channels, int c, int rate, double hz, size_t from,
                             size_t count) {
    double re = 0, im = 0, wsum = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = (from + i) * channels + c;
        if (k >= s.size()) break;
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / count);
        const double ph = 2.0 * M_PI * hz * static_cast<double>(from + i) / rate;
        re += w * s[k] * std::cos(ph);
        im += w * s[k] * std::sin(ph);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

class LcBandGains : public ::testing::TestWithParam<BandCase> {};

TEST_P(LcBandGains, EveryBandKeepsItsLevel) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    const BandCase c = GetParam();
    const ScalefactorBandTable* table = nullptr;
    for (const auto& t : SCALEFACTOR_BAND_TABLES)
        if (t.sampleRate == c.rate) table = &t;
    ASSERT_NE(table, nullptr);
    std::vector<double> tones;
    for (int b = 0, start = 0; b < table->longBandCount; start += table->longWidth[b++]) {
        const double hz = (start + table->longWidth[b] * 0.5) * c.rate / 2048.0;
        if (hz > 50.0 && hz < 4500.0) tones.push_back(hz);
    }
    const int frames = 16 * 1024;
    const double amplitude = 1200.0;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * c.channels);
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < frames; ++i) {
            double v = 0;
            for (size_t t = 0; t < tones.size(); ++t)
                v += amplitude * std::sin(2.0 * M_PI * tones[t] * i / c.rate + 0.7 * t * t + ch);
            pcm[static_cast<size_t>(i) * c.channels + ch] = static_cast<int16_t>(std::lround(v));
        }
    Encoded e = encodePcm(lcSettings(c.channels, c.bitrateIndex), c.rate, pcm);
    ASSERT_TRUE(e.created);
    const DecodedAudio av = decodeAdtsWithAvcodec(e.stream->bytes());
    const DecodedAudio fa = decodeAdtsWithFaad(e.stream->bytes());
    ASSERT_TRUE(av.ok) << av.error;
    ASSERT_TRUE(fa.ok) << fa.error;
    // libavcodec keeps the first (look-ahead) frame, faad2 drops it.
    const size_t from = 4096, count = 8192;
    for (int ch = 0; ch < c.channels; ++ch) {
        for (double hz : tones) {
            const double db = [&](const DecodedAudio& d, size_t skip) {
                if (d.channels != c.channels) return 99.0;
                return 20.0 *
                       std::log10(windowedToneAmplitude(d.samples, d.channels, ch, c.rate, hz, from + skip, count) /
                                  amplitude);
            }(av, 1024);
            EXPECT_NEAR(db, 0.0, 0.6) << hz << " Hz, channel " << ch << " (libavcodec)";
            const double dbFaad = 20.0 * std::log10(windowedToneAmplitude(fa.samples, fa.channels, ch % fa.channels,
                                                                          c.rate, hz, from, count) /
                                                    amplitude);
            EXPECT_NEAR(dbFaad, 0.0, 0.6) << hz << " Hz, channel " << ch << " (faad2)";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LcBandGains,
                         ::testing::Values(BandCase{44100, 2, 19}, BandCase{48000, 1, 16}, BandCase{22050, 1, 13},
                                           BandCase{8000, 1, 13}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) +
                                    "ch";
                         });

// Broadband noise at high rates: the decoded waveform follows the input sample
// by sample (libavcodec keeps the one-frame delay, so the alignment is exact).
// Measured SNRs are 27.2, 24.4, 26.7 and 19.9 dB; the bounds leave about 2 dB.
struct NoiseCase {
    int rate;
    int channels;
    int bitrateIndex;
    double amplitude;
    double minSnrDb;
};

class LcNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(LcNoise, WaveformFollowsTheInput) {
    AACOUT_REQUIRE(haveAvcodec(), "libavcodec");
    const NoiseCase c = GetParam();
    const int frames = 12 * 1024;
    const auto pcm = noisePcm(c.channels, frames, c.amplitude, 7);
    Encoded e = encodePcm(lcSettings(c.channels, c.bitrateIndex), c.rate, pcm);
    ASSERT_TRUE(e.created);
    const DecodedAudio av = decodeAdtsWithAvcodec(e.stream->bytes());
    ASSERT_TRUE(av.ok) << av.error;
    ASSERT_EQ(av.channels, c.channels);
    double signal = 0, error = 0;
    for (size_t i = 2048; i < 10u * 1024; ++i)
        for (int ch = 0; ch < c.channels; ++ch) {
            const double x = pcm[i * c.channels + ch];
            const double y = av.samples[(i + 1024) * c.channels + ch];
            signal += x * x;
            error += (x - y) * (x - y);
        }
    const double snr = 10.0 * std::log10(signal / error);
    EXPECT_GT(snr, c.minSnrDb);
}

INSTANTIATE_TEST_SUITE_P(Levels, LcNoise,
                         ::testing::Values(NoiseCase{44100, 1, 23, 3000.0, 25.0}, NoiseCase{32000, 2, 24, 2000.0, 22.5},
                                           NoiseCase{16000, 1, 17, 500.0, 24.5}, NoiseCase{8000, 2, 15, 1000.0, 18.0}));

}  // namespace
}  // namespace aacout::test
