// Small synthetic test signals (interleaved 16-bit PCM) and simple measures.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace aacout::test {

// A sine of `hz` at `amplitude` (full scale 32767) in every channel, or, with
// distinctPerChannel, channel c at hz * (c + 1).
inline std::vector<int16_t> sinePcm(int rate, int channels, int frames, double hz, double amplitude,
                                    bool distinctPerChannel = false) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double f = distinctPerChannel ? hz * (c + 1) : hz;
            pcm[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * f * i / rate)));
        }
    return pcm;
}

inline std::vector<int16_t> noisePcm(int channels, int frames, double amplitude, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (auto& v : pcm) v = static_cast<int16_t>(std::lround(amplitude * u(rng)));
    return pcm;
}

inline std::vector<uint8_t> toBytes(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> b(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        b[2 * i] = static_cast<uint8_t>(pcm[i] & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(pcm[i]) >> 8) & 0xFF);
    }
    return b;
}

// Energy of channel c of interleaved samples, from `from` for `count` frames.
inline double channelEnergy(const std::vector<float>& s, int channels, int c, size_t from, size_t count) {
    double e = 0;
    for (size_t i = from; i < from + count && (i * channels + c) < s.size(); ++i) {
        const double v = s[i * channels + c];
        e += v * v;
    }
    return e;
}

// Amplitude of the `hz` component of channel c (single-bin DFT over `count` frames).
inline double toneAmplitude(const std::vector<float>& s, int channels, int c, int rate, double hz, size_t from,
                            size_t count) {
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = (from + i) * channels + c;
        if (k >= s.size()) break;
        const double ph = 2.0 * M_PI * hz * static_cast<double>(from + i) / rate;
        re += s[k] * std::cos(ph);
        im += s[k] * std::sin(ph);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

}  // namespace aacout::test
