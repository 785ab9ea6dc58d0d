// Generated hits for the SBR attack tests, at 44.1 kHz: castanet-like bursts
// and clicks over a faint hiss (flat above 1 kHz, some 12 dB above the 16-bit
// LSB), mono, and a helper that puts a mono signal into both channels.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/attack_energy.h"

namespace aacout::test {

constexpr int kAttackRate = 44100;

inline int16_t clip16(double v) {
    return static_cast<int16_t>(std::lround(std::max(-32767.0, std::min(32767.0, v))));
}

// A faint hiss, flat above 1 kHz: the room before each hit.
inline std::vector<double> quietHiss(long frames, uint32_t seed) {
    const double level = 4.0;
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> x(static_cast<size_t>(frames));
    for (double& v : x) v = level * g(rng);
    return smoothBandPass(x, kAttackRate, 1000.0, 20000.0, 1000.0);
}

// Hits of bright noise decaying in 3 ms (castanets), single and in rolls of
// two to four 50..110 ms apart, groups 180..400 ms apart, at 4000..20000.
inline std::vector<int16_t> castanetBursts(long frames, std::vector<long>* onsets = nullptr) {
    std::vector<double> x = quietHiss(frames, 11);
    std::mt19937 rng(29);
    std::normal_distribution<double> g(0.0, 1.0);
    for (long a = kAttackRate / 3; a < frames - kAttackRate / 3;) {
        const int roll = 1 + static_cast<int>(rng() % 4);
        for (int h = 0; h < roll && a < frames - kAttackRate / 3; ++h) {
            if (onsets != nullptr) onsets->push_back(a);
            const double amp = 4000.0 + static_cast<double>(rng() % 16000);
            double prev = 0.0;
            for (long k = 0; k < kAttackRate / 40; ++k) {
                const double n = g(rng);
                x[a + k] += amp * (n - 0.8 * prev) * std::exp(-static_cast<double>(k) / (0.003 * kAttackRate));
                prev = n;
            }
            a += kAttackRate * (50 + static_cast<long>(rng() % 60)) / 1000;
        }
        a += kAttackRate * (180 + static_cast<long>(rng() % 220)) / 1000;
    }
    std::vector<int16_t> pcm(x.size());
    for (size_t i = 0; i < x.size(); ++i) pcm[i] = clip16(x[i]);
    return pcm;
}

// Clicks (one sample, or a doublet of opposite sign) of 6000..30000 at
// 150..450 ms.
inline std::vector<int16_t> clicks(long frames) {
    std::vector<double> x = quietHiss(frames, 13);
    std::mt19937 rng(31);
    for (long a = kAttackRate / 3; a < frames - kAttackRate / 3;
         a += kAttackRate * (150 + static_cast<long>(rng() % 300)) / 1000) {
        const double amp = 6000.0 + static_cast<double>(rng() % 24000);
        x[a] += amp;
        if (rng() % 2 == 0) x[a + 1] -= amp;
    }
    std::vector<int16_t> pcm(x.size());
    for (size_t i = 0; i < x.size(); ++i) pcm[i] = clip16(x[i]);
    return pcm;
}

inline std::vector<int16_t> bothChannels(const std::vector<int16_t>& mono) {
    std::vector<int16_t> pcm(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) pcm[2 * i] = pcm[2 * i + 1] = mono[i];
    return pcm;
}

}  // namespace aacout::test
