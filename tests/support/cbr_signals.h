// Signals and measures of the constant-bit-rate tests: a tone of its own in
// every channel, many tones, a dialog whose side is 10 dB below its mid, the
// SNR of a decoded stream and its padding share.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/aac_reader.h"
#include "support/decoders.h"

namespace aacout::test {

// Input channel c's own tone: 220 Hz x (c + 1), 220 .. 1320 Hz.
inline double ownToneHz(int c) {
    return 220.0 * (c + 1);
}
constexpr double OWN_TONE_AMPLITUDE = 8000.0;

// Every channel its own tone (ownToneHz) over quiet noise of its own.
inline std::vector<int16_t> ownTonesPcm(int rate, int channels, int frames) {
    std::mt19937 rng(7);
    std::normal_distribution<double> n(0.0, 30.0);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(
                std::lround(OWN_TONE_AMPLITUDE * std::sin(2 * M_PI * ownToneHz(c) * i / rate) + n(rng)));
    return pcm;
}

// `tones` tones of random frequencies (60 Hz .. 0.45 x rate) and phases,
// the odd channels inverted.
inline std::vector<int16_t> manyTonesPcm(int rate, int channels, int frames, int tones) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> hz(tones), phase(tones);
    for (int t = 0; t < tones; ++t) {
        hz[t] = 60.0 + u(rng) * (rate * 0.45 - 60.0);
        phase[t] = 2 * M_PI * u(rng);
    }
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        double v = 0;
        for (int t = 0; t < tones; ++t) v += std::sin(2 * M_PI * hz[t] * i / rate + phase[t]);
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround(20000.0 / tones * v * (c % 2 ? -1 : 1)));
    }
    return pcm;
}

// Stereo: the mid a voice-like harmonic series with vibrato over a noise
// floor, the side other partials 10 dB lower.
inline std::vector<int16_t> sideTenDecibelsBelowMidPcm(int rate, int frames) {
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    double phaseMid = 0, phaseSide = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        phaseMid += 2 * M_PI * (140.0 + 10 * std::sin(2 * M_PI * 4 * t)) / rate;
        phaseSide += 2 * M_PI * (210.0 + 15 * std::sin(2 * M_PI * 3 * t)) / rate;
        double m = 200 * n(rng), s = 0;
        for (int h = 1; h <= 30; ++h) {
            m += 2000.0 / h * std::sin(h * phaseMid);
            s += 2000.0 / h * std::sin(h * phaseSide + 0.3 * h);
        }
        s = s * 0.316 + 63 * n(rng);
        pcm[2 * i] = static_cast<int16_t>(std::lround(m + s));
        pcm[2 * i + 1] = static_cast<int16_t>(std::lround(m - s));
    }
    return pcm;
}

// SNR (dB) of decoded audio against the input over every channel, the
// decoder's output delayed by `delay` samples, the first and last 2048
// samples left out.
inline double decodedSnrDb(const std::vector<int16_t>& pcm, int channels, const DecodedAudio& d, int delay) {
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    double signal = 0, error = 0;
    for (size_t i = 2048; i + 2048 < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const size_t k = (i + static_cast<size_t>(delay)) * channels + c;
            if (k >= d.samples.size()) continue;
            const double x = pcm[i * channels + c], y = d.samples[k];
            signal += x * x;
            error += (x - y) * (x - y);
        }
    return 10 * std::log10(signal / std::max(error, 1e-9));
}

// Share of an ADTS stream's bits in padding: fill elements without SBR data.
inline double paddingShare(const std::vector<std::vector<uint8_t>>& frames) {
    constexpr int EXT_SBR_DATA = 13, EXT_SBR_DATA_CRC = 14;
    double padding = 0, total = 0;
    for (const auto& f : frames) {
        total += 8.0 * static_cast<double>(f.size());
        const ParsedFrame p = parseAdtsFrame(f);
        for (const ParsedElement& el : p.elements)
            if (el.id == ID_FIL && el.extensionType != EXT_SBR_DATA && el.extensionType != EXT_SBR_DATA_CRC)
                padding += el.bits;
    }
    return total > 0 ? padding / total : 0;
}

}  // namespace aacout::test
