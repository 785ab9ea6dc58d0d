// Whole-stream HE-AAC (48 kbit/s stereo) and HE-AAC v2 (24 and 32 kbit/s stereo)
// encoding of 60 s at 44100 Hz through the exported functions, in multiples
// of real time (x_realtime).
#include "bench_support.h"

namespace aacout::bench {
namespace {

constexpr int INDEX_24K = 9;
constexpr int INDEX_32K = 11;
constexpr int INDEX_48K = 13;

void BM_EncodeHeStereo48k44100(benchmark::State& state) {
    runEncodeBenchmark(state, settingsFor(2, INDEX_48K, 1), 44100, 60.0);
}
BENCHMARK(BM_EncodeHeStereo48k44100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_EncodeHeV2Stereo24k44100(benchmark::State& state) {
    runEncodeBenchmark(state, settingsFor(2, INDEX_24K, 2), 44100, 60.0);
}
BENCHMARK(BM_EncodeHeV2Stereo24k44100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_EncodeHeV2Stereo32k44100(benchmark::State& state) {
    runEncodeBenchmark(state, settingsFor(2, INDEX_32K, 2), 44100, 60.0);
}
BENCHMARK(BM_EncodeHeV2Stereo32k44100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace aacout::bench
