// Structured bursts: periodic stretches of a full-scale waveform between
// stretches of digital silence. Click trains, square bursts, bursts after
// long silence and noise with dropouts drive the transient detector to its
// extremes: a silent 128-sample block has the energy floor 1e-6, a loud one
// about 128, so block-energy ratios reach 1e8. Shared by the reliability
// tests, the lifecycle fuzz target and the benchmarks (plain C++, no test
// framework).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace aacout::test {

enum class BurstShape {
    Impulse,      // +level at the burst's first sample only
    Alternating,  // +level, -level, ... (the Nyquist frequency)
    Square,       // +level for squareHalf samples, then -level for squareHalf samples
    Noise,        // uniform noise in -level .. +level
};

// One burst of `length` samples every `period` samples, the first starting at
// sample `onset`, silence in between. Channel c starts c * channelShift
// samples later than channel 0 (0: the same signal in every channel).
struct BurstPattern {
    BurstShape shape = BurstShape::Impulse;
    int period = 1024;
    int onset = 0;
    int length = 1;
    int squareHalf = 4;
    int level = 32767;
    int channelShift = 0;
};

// Sample i of channel c (i may be any index of the stream).
inline int16_t burstSample(const BurstPattern& p, int64_t i, int c, uint32_t& noiseState) {
    const int64_t t = i - p.onset - static_cast<int64_t>(c) * p.channelShift;
    if (t < 0 || p.period <= 0) return 0;
    const int64_t k = t % p.period;  // position inside the current period
    if (k >= p.length) return 0;
    const int32_t level = p.level < 0 ? 0 : (p.level > 32767 ? 32767 : p.level);
    switch (p.shape) {
        case BurstShape::Impulse:
            return static_cast<int16_t>(k == 0 ? level : 0);
        case BurstShape::Alternating:
            return static_cast<int16_t>(k % 2 == 0 ? level : -level);
        case BurstShape::Square: {
            const int half = p.squareHalf < 1 ? 1 : p.squareHalf;
            return static_cast<int16_t>((k / half) % 2 == 0 ? level : -level);
        }
        case BurstShape::Noise: {
            noiseState = noiseState * 1664525u + 1013904223u;                  // LCG, top 16 bits used
            const int32_t u = static_cast<int32_t>(noiseState >> 16) - 32768;  // -32768 .. 32767
            return static_cast<int16_t>((static_cast<int64_t>(u) * level) / 32768);
        }
    }
    return 0;
}

// Interleaved 16-bit PCM of `frames` sample frames.
inline std::vector<int16_t> burstPcm(const BurstPattern& p, int channels, int frames, uint32_t seed = 1) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t noise = seed;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i) * channels + c] = burstSample(p, i, c, noise);
    return pcm;
}

// The same as little-endian bytes, as aacOutAudioPutBytes takes them.
inline std::vector<uint8_t> burstBytes(const BurstPattern& p, int channels, int frames, uint32_t seed = 1) {
    const std::vector<int16_t> pcm = burstPcm(p, channels, frames, seed);
    std::vector<uint8_t> b(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const uint16_t v = static_cast<uint16_t>(pcm[i]);
        b[2 * i] = static_cast<uint8_t>(v & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return b;
}

struct NamedBurst {
    const char* name;
    BurstPattern pattern;
};

// The two signals that once hung the encoder, then click trains, and square
// bursts and noise bursts after silence.
//  - alternating_384: 128 samples of alternating +-32767 from sample 64, then
//    256 zeros, repeated (hung AAC-LC at every rate and bit rate: three
//    block-energy ratios of about 1e8 in one detector run);
//  - square_768: 256 samples of a period-8 square, then 512 zeros (hung
//    HE-AAC at 48 and 64 kbit/s);
//  - clicks_N: one full-scale sample every N samples.
inline const std::vector<NamedBurst>& hangSignals() {
    static const std::vector<NamedBurst> signals = {
        {"alternating_384", {BurstShape::Alternating, 384, 64, 128, 1, 32767, 0}},
        {"square_768", {BurstShape::Square, 768, 0, 256, 4, 32767, 0}},
    };
    return signals;
}

inline BurstPattern clickTrain(int spacing, int level = 32767) {
    return {BurstShape::Impulse, spacing, 0, 1, 1, level, 0};
}

// The whole adversarial table: the hang signals, click trains at spacings
// from below one detector block pair to four frames, bursts after silence,
// and (noiseReference) full-scale noise, the ordinary cost to compare with.
inline std::vector<NamedBurst> adversarialBursts(bool noiseReference) {
    std::vector<NamedBurst> t = hangSignals();
    t.push_back({"clicks_300", clickTrain(300)});
    t.push_back({"clicks_512", clickTrain(512)});
    t.push_back({"clicks_1024", clickTrain(1024)});
    t.push_back({"clicks_2048", clickTrain(2048)});
    t.push_back({"clicks_4096", clickTrain(4096)});
    t.push_back({"noise_burst_after_silence", {BurstShape::Noise, 8192, 6000, 512, 1, 32767, 0}});
    t.push_back({"square_burst_after_silence", {BurstShape::Square, 6144, 4000, 1024, 16, 32767, 0}});
    t.push_back({"square_bursts_1024", {BurstShape::Square, 1024, 0, 128, 2, 32767, 0}});
    if (noiseReference) t.push_back({"full_scale_noise", {BurstShape::Noise, 1, 0, 1, 1, 32767, 0}});
    return t;
}

}  // namespace aacout::test
