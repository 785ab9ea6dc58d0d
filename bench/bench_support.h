// Shared pieces of the benchmarks: a synthetic test signal, an in-memory output
// stream and whole-stream encoding through the exported functions.
#pragma once
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "aacout.h"

namespace aacout::bench {

// A music-like signal, different in every channel: six slowly gliding
// partials under a phrase envelope, noise bursts with sharp onsets (which
// trigger short windows) and now and then a click. Interleaved s16.
inline std::vector<int16_t> musicSignal(int channels, int rate, double seconds) {
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    std::vector<int16_t> pcm(static_cast<size_t>(frames * channels));
    uint32_t lcg = 2024u;
    for (int c = 0; c < channels; ++c) {
        double phase[6] = {};
        for (int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double phrase = 0.55 + 0.45 * std::sin(2.0 * M_PI * 0.23 * t + c);
            double v = 0.0;
            for (int p = 0; p < 6; ++p) {
                const double f = (110.0 + 37.0 * c) * (p + 1) * (1.0 + 0.01 * std::sin(2.0 * M_PI * 0.5 * t));
                phase[p] += 2.0 * M_PI * f / rate;
                v += std::sin(phase[p]) / (p + 1.5);
            }
            v *= 6000.0 * phrase;
            lcg = lcg * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(lcg >> 8) / 8388608.0 - 1.0);
            const double sinceBurst = std::fmod(t + 0.13 * c, 0.75);
            v += 9000.0 * noise * std::exp(-sinceBurst * 18.0);
            if (i % (rate * 3 / 2) == rate / 3 + 97 * c) v += 20000.0;
            const long s = std::lround(v);
            pcm[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
        }
    }
    return pcm;
}

// musicSignal, made once per (channels, rate, seconds) and shared.
inline const std::vector<int16_t>& cachedSignal(int channels, int rate, double seconds) {
    static std::mutex lock;
    static std::map<std::tuple<int, int, double>, std::vector<int16_t>> signals;
    std::lock_guard<std::mutex> guard(lock);
    auto key = std::make_tuple(channels, rate, seconds);
    auto it = signals.find(key);
    if (it == signals.end()) it = signals.emplace(key, musicSignal(channels, rate, seconds)).first;
    return it->second;
}

// Output stream into one growing byte vector (no file system involved).
struct MemoryStream {
    bufstream base{};
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> scratch;

    MemoryStream() {
        base.request = request;
        base.confirm = confirm;
        base.auxinfo = auxinfo;
        bytes.reserve(1 << 20);
    }
    static MemoryStream* self(bufstream* s) { return reinterpret_cast<MemoryStream*>(s); }
    static uint8_t* AACOUT_CALL request(bufstream* s, uint32_t size) {
        MemoryStream* m = self(s);
        if (m->scratch.size() < size) m->scratch.resize(size);
        return m->scratch.data();
    }
    static uint32_t AACOUT_CALL confirm(bufstream* s, uint32_t n) {
        MemoryStream* m = self(s);
        m->bytes.insert(m->bytes.end(), m->scratch.begin(), m->scratch.begin() + n);
        return n;
    }
    static int32_t AACOUT_CALL auxinfo(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }
};
static_assert(offsetof(MemoryStream, base) == 0, "bufstream first");

inline AacSettings settingsFor(int channels, int bitrateIndex, int heAacType) {
    AacSettings s;
    aacOutAudioDefaults(&s, AAC_PRESET_DEFAULT);
    s.channels = channels;
    s.bitrateIndex = bitrateIndex;
    s.headerType = 1;
    s.bitrateType = 0;
    s.heAacType = heAacType;
    return s;
}

// Encodes the whole of pcm in pieces of 4096 bytes; returns the output bytes
// (0 when the encoder could not be created).
inline size_t encodeAll(const AacSettings& settings, int rate, const std::vector<int16_t>& pcm) {
    AacEncoder* enc = aacOutAudioNew(nullptr, &settings, 0, 0, rate);
    if (enc == nullptr) return 0;
    MemoryStream out;
    aacOutAudioInit(enc, &out.base);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(pcm.data());
    const size_t total = pcm.size() * sizeof(int16_t);
    for (size_t pos = 0; pos < total; pos += 4096) {
        const size_t n = total - pos < 4096 ? total - pos : 4096;
        aacOutAudioPutBytes(enc, data + pos, static_cast<uint32_t>(n));
    }
    aacOutAudioDone(enc, 0);
    aacOutAudioFree(enc);
    return out.bytes.size();
}

// Whole-stream benchmark body: encodes `seconds` of the music signal per
// iteration and reports x_realtime (seconds of audio per second of wall time,
// all threads together) and the output bit rate.
inline void runEncodeBenchmark(benchmark::State& state, const AacSettings& settings, int rate, double seconds) {
    const std::vector<int16_t>& pcm = cachedSignal(settings.channels, rate, seconds);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = encodeAll(settings, rate, pcm);
        benchmark::DoNotOptimize(bytes);
    }
    if (bytes == 0) {
        state.SkipWithError("encoder not created");
        return;
    }
    // Per thread, seconds x iterations over the wall time; averaged over the
    // threads this is the combined throughput of all instances.
    state.counters["x_realtime"] = benchmark::Counter(
        seconds, static_cast<benchmark::Counter::Flags>(benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kAvgThreads));
    state.counters["kbit_s"] = benchmark::Counter(bytes * 8.0 / seconds / 1000.0, benchmark::Counter::kAvgThreads);
}

}  // namespace aacout::bench
