// Per-frame encode time on adversarial signals: the hang signals, click
// trains from 300 to 4096 samples apart, bursts after silence and square
// bursts (tests/reliability/burst_signals.h), with full-scale noise as the
// ordinary cost to compare with, for AAC-LC 44.1 kHz stereo 128 kbit/s,
// HE-AAC 44.1 kHz stereo 48 kbit/s and HE-AAC v2 32 kbit/s. Every
// aacOutAudioPutBytes call carries exactly one frame of input, so each call
// times one frame. Counters per signal:
//   mean_us          mean time of a frame;
//   worst_us         the slowest frame of the signal: per frame the fastest of
//                    all iterations (so that a preempted call does not count),
//                    then the slowest of those frames;
//   worst_over_mean  worst_us / mean_us: how far a single frame departs from
//                    the average; a signal-dependent search or loop shows here;
//   x_realtime       the duration of a frame over mean_us (1 = real time).
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "reliability/burst_signals.h"

namespace aacout::bench {
namespace {

using aacout::test::NamedBurst;

struct FrameMode {
    const char* name;
    int channels, rate, bitrateIndex, heAacType;
};

constexpr FrameMode kModes[] = {
    {"lc_2ch_44100_128k", 2, 44100, 19, 0},
    {"he_2ch_44100_48k", 2, 44100, 13, 1},
    {"hev2_2ch_44100_32k", 2, 44100, 11, 2},
};

constexpr double kSeconds = 2.0;

void BM_AdversarialFrames(benchmark::State& state, FrameMode mode, NamedBurst signal) {
    const AacSettings settings = settingsFor(mode.channels, mode.bitrateIndex, mode.heAacType);
    const int frameLength = mode.heAacType != 0 ? 2048 : 1024;
    const int frames = static_cast<int>(kSeconds * mode.rate) / frameLength;
    const std::vector<uint8_t> pcm = aacout::test::burstBytes(signal.pattern, mode.channels, frames * frameLength, 11);
    const size_t frameBytes = static_cast<size_t>(frameLength) * mode.channels * 2;
    std::vector<double> fastest(static_cast<size_t>(frames), 1e30);
    double total = 0.0;
    int64_t timed = 0;
    for (auto _ : state) {
        AacEncoder* enc = aacOutAudioNew(nullptr, &settings, 0, 0, mode.rate);
        if (enc == nullptr) {
            state.SkipWithError("encoder not created");
            return;
        }
        MemoryStream out;
        aacOutAudioInit(enc, &out.base);
        for (int f = 0; f < frames; ++f) {
            const auto start = std::chrono::steady_clock::now();
            aacOutAudioPutBytes(enc, pcm.data() + f * frameBytes, static_cast<uint32_t>(frameBytes));
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            fastest[static_cast<size_t>(f)] = std::min(fastest[static_cast<size_t>(f)], us);
            total += us;
            ++timed;
        }
        aacOutAudioDone(enc, 0);
        aacOutAudioFree(enc);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    const double mean = total / static_cast<double>(timed);
    const double worst = *std::max_element(fastest.begin(), fastest.end());
    state.counters["mean_us"] = mean;
    state.counters["worst_us"] = worst;
    state.counters["worst_over_mean"] = worst / mean;
    state.counters["x_realtime"] = (1e6 * frameLength / mode.rate) / mean;
}

// One benchmark per mode and signal: BM_AdversarialFrames/<mode>/<signal>.
const bool kRegistered = [] {
    for (const FrameMode& mode : kModes)
        for (const NamedBurst& signal : aacout::test::adversarialBursts(true)) {
            const std::string name = std::string("BM_AdversarialFrames/") + mode.name + "/" + signal.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_AdversarialFrames, mode, signal)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
    return true;
}();

}  // namespace
}  // namespace aacout::bench
