// SBR front end stage by stage, on one 2048-sample frame of the music signal
// (44100 Hz, stereo): the 2:1 down-sampler, QMF analysis and its DCT-III,
// slot energies, tonality, the frame grid and the whole SBR analysis of a
// channel pair. Kernels with an SSE2 form run in both forms (the scalar one
// is the reference the SSE2 one must match bit for bit).
#include <vector>

#include "bench_support.h"
#include "support/kernel_sets.h"
#include "sbr/downsampler.h"
#include "sbr/envelope.h"
#include "sbr/frame_grid.h"
#include "sbr/qmf.h"
#include "sbr/sbr_channel.h"
#include "sbr/sbr_element.h"
#include "sbr/sbr_setup.h"

namespace aacout::bench {
namespace {

constexpr int RATE = 44100;
constexpr int FRAME = 2048;

// Two seconds of the left channel of the music signal, as floats.
const std::vector<float>& leftChannel() {
    static const std::vector<float> samples = [] {
        const std::vector<int16_t>& pcm = cachedSignal(2, RATE, 2.0);
        std::vector<float> left(pcm.size() / 2);
        for (size_t i = 0; i < left.size(); ++i) left[i] = pcm[2 * i];
        return left;
    }();
    return samples;
}

// A set-up channel pair (24 kbit/s each) whose QMF matrices hold frame 20.
struct SbrPair {
    SbrChannelState state[2] = {};
    SbrPair() {
        const int32_t rate[2] = {24000, 24000};
        ChannelLayout layout{};
        appendElement(layout, ID_CPE, 0, 1);
        initSbrChannels(state, rate, layout, RATE);
        const std::vector<float>& x = leftChannel();
        for (int f = 0; f <= 20; ++f) {
            qmfAnalyzeChannel(hostKernels().qmf, state[0].qmf, x.data() + FRAME * f);
            qmfAnalyzeChannel(hostKernels().qmf, state[1].qmf, x.data() + FRAME * f + 1000);
            if (f >= 18) encodeSbrFrame(hostKernels().envelope, state, 0, 2);
        }
    }
};

struct Downsampler {
    std::vector<float> coeffs;
    DownsamplerFilter filter{};
    Downsampler() {
        coeffs.resize(downsamplerLength(RATE / 2, 2));
        designDownsampler(filter, coeffs.data(), static_cast<int32_t>(coeffs.size()), RATE / 2, 2);
    }
};

// Level: the kernel set timed (tests/support/kernel_sets.h).
template <CpuLevel Level>
void BM_Downsampler(benchmark::State& state) {
    const Kernels* kernels = kernelsAt(Level);
    if (kernels == nullptr) {
        state.SkipWithError("kernel not built or not supported by this processor");
        return;
    }
    static const Downsampler d;
    const std::vector<float>& x = leftChannel();
    float out[FRAME / 2];
    for (auto _ : state) {
        kernels->downsampler.downsampleFrame(d.filter, x.data() + 4 * FRAME, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * FRAME);
}
BENCHMARK(BM_Downsampler<CpuLevel::Scalar>)->Name("BM_DownsamplerScalar");
BENCHMARK(BM_Downsampler<CpuLevel::Sse2>)->Name("BM_DownsamplerSse2");
BENCHMARK(BM_Downsampler<CpuLevel::Avx>)->Name("BM_DownsamplerAvx");

void BM_QmfDct3(benchmark::State& state) {
    float v[64], y[64];
    for (int i = 0; i < 64; ++i) v[i] = leftChannel()[i + 5000];
    for (auto _ : state) {
        dct3_64(v, y);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QmfDct3);

// One frame (32 slots) of 64-band analysis.
template <CpuLevel Level>
void BM_QmfAnalysis(benchmark::State& state) {
    const Kernels* kernels = kernelsAt(Level);
    if (kernels == nullptr) {
        state.SkipWithError("kernel not built or not supported by this processor");
        return;
    }
    static QmfStore store = {};
    const std::vector<float>& x = leftChannel();
    int f = 0;
    for (auto _ : state) {
        kernels->qmf.analyzeFrame(store.delayLine, x.data() + FRAME * (f++ % 16), store.matrix.Re, store.matrix.Im);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * FRAME);
}
BENCHMARK(BM_QmfAnalysis<CpuLevel::Scalar>)->Name("BM_QmfAnalysisScalar");
BENCHMARK(BM_QmfAnalysis<CpuLevel::Sse2>)->Name("BM_QmfAnalysisSse2");
BENCHMARK(BM_QmfAnalysis<CpuLevel::Avx>)->Name("BM_QmfAnalysisAvx");

// Slot energies and tonality of one QMF frame.
template <CpuLevel Level>
void BM_QmfFrameAnalysis(benchmark::State& state) {
    const Kernels* kernels = kernelsAt(Level);
    if (kernels == nullptr) {
        state.SkipWithError("kernel not built or not supported by this processor");
        return;
    }
    static SbrPair pair;
    SbrChannelState& s = pair.state[0];
    for (auto _ : state) {
        kernels->envelope.analyzeQmfFrame(s.env, s.grid.energy, s.qmf.matrix, s.freq.high[s.freq.numHigh]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QmfFrameAnalysis<CpuLevel::Scalar>)->Name("BM_QmfFrameAnalysisScalar");
BENCHMARK(BM_QmfFrameAnalysis<CpuLevel::Sse2>)->Name("BM_QmfFrameAnalysisSse2");
BENCHMARK(BM_QmfFrameAnalysis<CpuLevel::Avx>)->Name("BM_QmfFrameAnalysisAvx");

// Transient detection and the time/frequency grid of one channel (the
// host's quarter-energy kernel).
void BM_FrameGrid(benchmark::State& state) {
    static SbrPair pair;
    SbrChannelState& s = pair.state[0];
    for (auto _ : state) {
        SbrGridState grid = s.grid;
        updateSbrGrid(grid, s.freq, hostKernels().envelope.grid);
        benchmark::DoNotOptimize(grid.frame.numEnv);
    }
}
BENCHMARK(BM_FrameGrid);

// Energies, tonality, grid, noise floor, envelopes and coupling of a pair.
void BM_SbrPairAnalysis(benchmark::State& state) {
    static SbrPair pair;
    for (auto _ : state) {
        encodeSbrFrame(hostKernels().envelope, pair.state, 0, 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SbrPairAnalysis);

}  // namespace
}  // namespace aacout::bench
