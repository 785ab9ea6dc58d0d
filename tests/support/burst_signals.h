// Impulsive test signals for the SBR frame grid: click trains, bursts of
// alternating extremes or squares after silence, random impulses. Each is a
// mono pattern; stereo tests put it into both channels (or a shifted copy).
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace aacout::test {

enum class BurstKind {
    Clicks,          // one full-scale sample every `period` samples
    Alternating,     // `length` samples of +-32767 every `period`, starting at `offset`
    Square,          // `length` samples of a full-scale square of period 8 every `period`
    RandomImpulses,  // impulses of random level at random gaps of 1..2*period samples
    RandomSquares,   // square bursts of random length (16..512) after random silence
};

struct BurstSignal {
    std::string name;
    BurstKind kind;
    int period;
    int length = 0;
    int offset = 0;
};

inline std::vector<int16_t> burstPcm(const BurstSignal& s, int frames, uint32_t seed = 1) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames), 0);
    std::mt19937 rng(seed);
    switch (s.kind) {
        case BurstKind::Clicks:
            for (int i = s.offset; i < frames; i += s.period) pcm[i] = 32767;
            break;
        case BurstKind::Alternating:
        case BurstKind::Square:
            for (int start = s.offset; start < frames; start += s.period)
                for (int j = 0; j < s.length && start + j < frames; ++j) {
                    const bool high = s.kind == BurstKind::Alternating ? j % 2 == 0 : j % 8 < 4;
                    pcm[start + j] = high ? 32767 : -32767;
                }
            break;
        case BurstKind::RandomImpulses:
            for (int i = s.offset; i < frames; i += 1 + static_cast<int>(rng() % (2 * s.period))) {
                const int level = 1000 + static_cast<int>(rng() % 31768);
                pcm[i] = static_cast<int16_t>(rng() % 2 ? level : -level);
            }
            break;
        case BurstKind::RandomSquares:
            for (int i = s.offset; i < frames;) {
                const int len = 16 + static_cast<int>(rng() % 497);
                for (int j = 0; j < len && i + j < frames; ++j) pcm[i + j] = j % 8 < 4 ? 32767 : -32767;
                i += len + 1 + static_cast<int>(rng() % (2 * s.period));
            }
            break;
    }
    return pcm;
}

// The table of impulsive signals: the two patterns that once hung the
// short-window grouping and shorter bursts of the same kinds, click trains
// from 300 samples (several per SBR frame) to 4096 (one every other frame),
// random impulses and random square bursts.
inline std::vector<BurstSignal> burstTable() {
    return {
        {"alternating_128_of_384", BurstKind::Alternating, 384, 128, 64},
        {"square8_256_of_768", BurstKind::Square, 768, 256, 0},
        {"alternating_32_of_384", BurstKind::Alternating, 384, 32, 64},
        {"square8_32_of_384", BurstKind::Square, 384, 32, 0},
        {"square8_128_of_384", BurstKind::Square, 384, 128, 0},
        {"square8_512_of_768", BurstKind::Square, 768, 512, 0},
        {"clicks_300", BurstKind::Clicks, 300},
        {"clicks_384", BurstKind::Clicks, 384},
        {"clicks_450", BurstKind::Clicks, 450},
        {"clicks_512", BurstKind::Clicks, 512},
        {"clicks_768", BurstKind::Clicks, 768},
        {"clicks_900", BurstKind::Clicks, 900},
        {"clicks_1000", BurstKind::Clicks, 1000},
        {"clicks_1536", BurstKind::Clicks, 1536},
        {"clicks_2048", BurstKind::Clicks, 2048, 0, 100},
        {"clicks_2500", BurstKind::Clicks, 2500},
        {"clicks_4096", BurstKind::Clicks, 4096, 0, 1000},
        {"random_impulses", BurstKind::RandomImpulses, 700},
        {"random_square_bursts", BurstKind::RandomSquares, 1500},
    };
}

}  // namespace aacout::test
