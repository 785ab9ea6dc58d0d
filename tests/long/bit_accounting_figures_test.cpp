// Figures of the constant-bit-rate accounting, printed for the notes of a
// change (nothing is asserted beyond the streams decoding): the padding share
// and the SNR of the corpus at 128..320 kbit/s, the modelled decoder buffer of
// long streams (6144 bits per core channel, filled at the nominal rate, each
// frame taken out as it is decoded) against the signalled fullness, the level
// of every channel at the lowest accepted AAC-LC rate with distinct content per
// channel, and a mid/side pair whose side is 10 dB below its mid.
// Run: build/tests/long_bit_accounting_figures_test (needs the shared corpus).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/aac_reader.h"
#include "support/cbr_signals.h"
#include "support/corpus.h"
#include "support/decoders.h"
#include "support/delivery.h"
#include "support/encode.h"
#include "support/he_streams.h"
#include "support/signals.h"

namespace aacout::test {
namespace {

// Segmental SNR (dB): the mean over 1024-sample blocks of each block's SNR,
// each limited to -10 .. 80 dB, blocks below -60 dBFS left out.
double segmentalSnrDb(const std::vector<int16_t>& pcm, int channels, const DecodedAudio& d, int delay) {
    const size_t frames = pcm.size() / channels;
    double sum = 0;
    int blocks = 0;
    for (size_t b = 2048; b + 1024 + 2048 < frames; b += 1024) {
        double sig = 0, err = 0;
        for (size_t i = b; i < b + 1024; ++i)
            for (int c = 0; c < channels; ++c) {
                const size_t k = (i + delay) * channels + c;
                if (k >= d.samples.size()) continue;
                const double x = pcm[i * channels + c], y = d.samples[k];
                sig += x * x;
                err += (x - y) * (x - y);
            }
        if (sig < 1024.0 * channels * 32.8 * 32.8) continue;  // -60 dBFS
        sum += std::clamp(10 * std::log10(sig / std::max(err, 1e-9)), -10.0, 80.0);
        ++blocks;
    }
    return blocks > 0 ? sum / blocks : 0;
}

TEST(BitAccountingFigures, CorpusPaddingAndSnr) {
    const char* items[] = {"dv01_speech_female_male.flac",  "dv02_piano_quiet.flac",   "dv03_glockenspiel_phase.flac",
                           "dv04_djembe_bells.flac",        "dv05_pop_loud_32k.flac",  "dv06_strings_wide.flac",
                           "dv07_crowd_near_mono_22k.flac", "dv08_surround51_48k.flac"};
    const int indices[] = {19, 20, 21, 22, 23, 24};  // 128 .. 320 kbit/s
    std::printf("item                            kbps  fill%%   SNR dB  segSNR dB\n");
    double sumFill[6] = {}, sumBits[6] = {};
    for (const char* item : items) {
        const CorpusExcerpt x = readCorpusExcerpt(item, 0.0, 9.0);
        if (!x.ok) GTEST_SKIP() << "corpus not available";
        for (int i = 0; i < 6; ++i) {
            AacSettings s = lcSettings(x.channels, indices[i]);
            aacOutAudioChkSettings(nullptr, &s, 0, x.sampleRate, AAC_CHECK_FIX | AAC_CHECK_SKIP_VIDEO);
            const Encoded e = encodePcm(s, x.sampleRate, x.pcm);
            const double fill = paddingShare(e.stream->frames);
            const DecodedAudio d = decodeAdtsWithAvcodec(e.stream->bytes());
            double bits = 0;
            for (const auto& f : e.stream->frames) bits += 8.0 * f.size();
            sumFill[i] += fill * bits;
            sumBits[i] += bits;
            std::printf("%-30s %5d %6.2f %8.2f %9.2f\n", item, bitrateOfIndex(s.bitrateIndex) / 1000, 100 * fill,
                        decodedSnrDb(x.pcm, x.channels, d, 1024), segmentalSnrDb(x.pcm, x.channels, d, 1024));
        }
    }
    for (int i = 0; i < 6; ++i)
        std::printf("corpus %d kbit/s: fill %.2f %% of all bits\n", bitrateOfIndex(indices[i]) / 1000,
                    100 * sumFill[i] / std::max(sumBits[i], 1.0));
}

struct BufferModel {
    double deliveredRatio = 0;            // bits of the stream / (nominal rate x duration)
    double minBuffer = 0, maxBuffer = 0;  // after each frame's removal, in bits
    double worstFullnessGap = 0;          // |signalled - modelled reservoir| in bits
    double capacity = 0;
};

// The decoder buffer of a CBR stream: before frame k the buffer has received
// k + 1 frames' worth at the nominal rate; frame k is removed when decoded.
// The saved reservoir after frame k is received - removed - R (the next
// frame's share); the fullness field signals it in units of 32 x NCC bits.
BufferModel modelBuffer(const Encoded& e, int coreChannels, double nominalBps, int frameSamples, int rate) {
    BufferModel m;
    const double perFrame = nominalBps * frameSamples / rate;
    m.capacity = 6144.0 * coreChannels;
    double received = 0, removed = 0;
    m.minBuffer = 1e18;
    m.maxBuffer = -1e18;
    for (const auto& f : e.stream->frames) {
        received += perFrame;
        removed += 8.0 * f.size();
        const double reservoir = received - removed;
        m.minBuffer = std::min(m.minBuffer, reservoir);
        m.maxBuffer = std::max(m.maxBuffer, reservoir);
        const int fullness = adtsBufferFullness(f);
        if (fullness != 0x7FF)
            m.worstFullnessGap = std::max(m.worstFullnessGap, std::fabs(32.0 * coreChannels * fullness - reservoir));
    }
    m.deliveredRatio = removed / (perFrame * e.stream->frames.size());
    return m;
}

TEST(BitAccountingFigures, DecoderBufferModel) {
    struct Case {
        const char* name;
        int channels, rate, index, he, signal, seconds;  // signal 0 tones, 1 silence, 2 noise
    };
    const Case cases[] = {
        {"LC mono 32k 6k 40 tones", 1, 32000, 1, 0, 0, 120},
        {"LC stereo 16k 6k 40 tones", 2, 16000, 1, 0, 0, 120},
        {"LC 5ch 16k 24k 40 tones", 5, 16000, 9, 0, 0, 120},
        {"LC mono 96k 20k silence", 1, 96000, 8, 0, 1, 120},
        {"LC stereo 44.1k 128k silence", 2, 44100, 19, 0, 1, 300},
        {"LC stereo 44.1k 128k noise", 2, 44100, 19, 0, 2, 300},
        {"HE stereo 44.1k 32k 40 tones", 2, 44100, 11, 1, 0, 120},
        {"HEv2 44.1k 32k silence", 2, 44100, 11, 2, 1, 300},
    };
    std::printf("case                           rate%%    min buf   max buf  capacity-R  |fullness gap|\n");
    for (const Case& c : cases) {
        const AacSettings s = heSettings(c.channels, c.index, c.he, 1);
        const int frames = c.rate * c.seconds;
        std::vector<int16_t> pcm = c.signal == 0   ? manyTonesPcm(c.rate, c.channels, frames, 40)
                                   : c.signal == 1 ? std::vector<int16_t>(static_cast<size_t>(frames) * c.channels, 0)
                                                   : noisePcm(c.channels, frames, 12000, 9);
        const Encoded e = encodePcm(s, c.rate, pcm);
        const int cores = c.he == 2 ? 1 : c.channels;
        const int frameSamples = c.he ? 2048 : 1024;
        const BufferModel m = modelBuffer(e, cores, bitrateOfIndex(c.index), frameSamples, c.rate);
        const double r = bitrateOfIndex(c.index) * frameSamples / static_cast<double>(c.rate);
        std::printf("%-30s %+7.3f %9.0f %9.0f %11.0f %12.0f\n", c.name, 100 * (m.deliveredRatio - 1), m.minBuffer,
                    m.maxBuffer, m.capacity - r, m.worstFullnessGap);
    }
}

TEST(BitAccountingFigures, ChannelLevelsAtLowestRates) {
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    std::printf("ch  rate   kbps  worst channel level dB (LFE left out)\n");
    for (int channels = 3; channels <= 6; ++channels)
        for (int rate : rates) {
            const std::vector<int> accepted = acceptedBitrateIndices(heSettings(channels, 1, 0, 1), rate);
            if (accepted.empty()) continue;
            const int index = accepted.front();
            const int frames = rate * 4;
            const Encoded e = encodePcm(heSettings(channels, index, 0, 1), rate, ownTonesPcm(rate, channels, frames));
            const DecodedAudio d = decodeAdtsWithAvcodec(e.stream->bytes());
            double worst = 99;
            int worstChannel = -1;
            for (int c = 0; c < channels; ++c) {
                if (channels == 6 && c == 3) continue;
                const double a = toneAmplitude(d.samples, d.channels, c, rate, ownToneHz(c), rate, rate);
                const double db = 20 * std::log10(std::max(a, 1e-3) / OWN_TONE_AMPLITUDE);
                if (db < worst) {
                    worst = db;
                    worstChannel = c;
                }
            }
            std::printf("%d %6d %5d  %7.1f (input channel %d)\n", channels, rate, bitrateOfIndex(index) / 1000, worst,
                        worstChannel);
        }
}

TEST(BitAccountingFigures, SideTenDecibelsBelowMid) {
    const int rate = 22050;
    const std::vector<int16_t> pcm = sideTenDecibelsBelowMidPcm(rate, rate * 8);
    std::printf("kbps  fill%%  L/R SNR dB\n");
    for (int index : {15, 19, 21, 23}) {
        const Encoded e = encodePcm(lcSettings(2, index), rate, pcm);
        const DecodedAudio d = decodeAdtsWithAvcodec(e.stream->bytes());
        std::printf("%4d %6.2f %8.2f\n", bitrateOfIndex(index) / 1000, 100 * paddingShare(e.stream->frames),
                    decodedSnrDb(pcm, 2, d, 1024));
    }
}

}  // namespace
}  // namespace aacout::test
