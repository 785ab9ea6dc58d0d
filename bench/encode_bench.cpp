// Whole-stream AAC-LC encoding through the exported functions, in multiples
// of real time (x_realtime), plus the scaling with duration, channel count
// and threads, the size of the instance record and the bytes one instance
// takes from the host allocator in each mode.
#include <cstdlib>
#include <cstring>

#include "api/encoder.h"
#include "bench_support.h"

namespace aacout::bench {
namespace {

constexpr int INDEX_64K = 15;
constexpr int INDEX_128K = 19;

void BM_EncodeLcStereo128k44100(benchmark::State& state) {
    runEncodeBenchmark(state, settingsFor(2, INDEX_128K, 0), 44100, 60.0);
}
BENCHMARK(BM_EncodeLcStereo128k44100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_EncodeLcMono64k44100(benchmark::State& state) {
    runEncodeBenchmark(state, settingsFor(1, INDEX_64K, 0), 44100, 60.0);
}
BENCHMARK(BM_EncodeLcMono64k44100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Cost against duration (seconds of LC 128 kbit/s stereo): time per
// iteration should grow in proportion, x_realtime stay flat.
void BM_ScalingDuration(benchmark::State& state) {
    runEncodeBenchmark(state, settingsFor(2, INDEX_128K, 0), 44100, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_ScalingDuration)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cost against channel count at 48000 Hz, 64 kbit/s per channel, 10 s:
// time should grow about in proportion to the channels.
void BM_ScalingChannels(benchmark::State& state) {
    static const int INDEX_FOR_CHANNELS[7] = {0, 15, 19, 21, 23, 24, 25};  // 64 .. 384 kbit/s
    const int channels = static_cast<int>(state.range(0));
    runEncodeBenchmark(state, settingsFor(channels, INDEX_FOR_CHANNELS[channels], 0), 48000, 10.0);
    state.counters["channels"] = channels;
}
BENCHMARK(BM_ScalingChannels)->DenseRange(1, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Separate instances on separate threads: with free cores the summed
// x_realtime grows with the thread count.
void BM_ScalingThreads(benchmark::State& state) {
    runEncodeBenchmark(state, settingsFor(2, INDEX_128K, 0), 44100, 10.0);
}
BENCHMARK(BM_ScalingThreads)->Threads(1)->Threads(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// sizeof(AacEncoder), the fixed part of an instance.
void BM_EncoderRecordSize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sizeof(AacEncoder));
    state.counters["bytes"] = static_cast<double>(sizeof(AacEncoder));
}
BENCHMARK(BM_EncoderRecordSize)->Iterations(1);

// Bytes that the host allocator hands out for one instance (the record with
// the arrays sized for its channels and mode, the HE delay lines and the
// down-sampler's coefficients), counted through the host's malloc.
size_t g_allocatedBytes = 0;
void* AACOUT_CALL countingMalloc(uint32_t size) {
    g_allocatedBytes += size;
    return std::malloc(size);
}
void AACOUT_CALL countingFree(void* block) {
    std::free(block);
}
AacGenericFunction AACOUT_CALL countingLookup(const char* name) {
    if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<AacGenericFunction>(countingMalloc);
    if (std::strcmp(name, "free") == 0) return reinterpret_cast<AacGenericFunction>(countingFree);
    return nullptr;
}

void instanceBytes(benchmark::State& state, int channels, int bitrateIndex, int heAacType, int rate) {
    const AacSettings settings = settingsFor(channels, bitrateIndex, heAacType);
    for (auto _ : state) {
        g_allocatedBytes = 0;
        AacEncoder* enc = aacOutAudioNew(countingLookup, &settings, 0, 0, rate);
        if (enc == nullptr) {
            state.SkipWithError("aacOutAudioNew failed");
            return;
        }
        aacOutAudioFree(enc);
    }
    state.counters["bytes"] = static_cast<double>(g_allocatedBytes);
}
BENCHMARK_CAPTURE(instanceBytes, lc_mono, 1, INDEX_64K, 0, 44100)->Iterations(1);
BENCHMARK_CAPTURE(instanceBytes, lc_stereo, 2, INDEX_128K, 0, 44100)->Iterations(1);
BENCHMARK_CAPTURE(instanceBytes, he_stereo, 2, 13, 1, 44100)->Iterations(1);
BENCHMARK_CAPTURE(instanceBytes, he_v2, 2, 9, 2, 44100)->Iterations(1);
BENCHMARK_CAPTURE(instanceBytes, lc_5_1, 6, 24, 0, 48000)->Iterations(1);

}  // namespace
}  // namespace aacout::bench
