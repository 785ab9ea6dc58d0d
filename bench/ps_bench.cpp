// Parametric stereo stage by stage, on one frame of QMF samples of the music
// signal (44100 Hz, stereo): hybrid filters, the whole analysis of a frame
// (parameters and downmix), the 32-band QMF synthesis and its DCT-IV.
// Kernels with vector forms run in every form (the scalar one is the
// reference the SSE2 and AVX ones must match bit for bit).
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "support/kernel_sets.h"
#include "ps/ps_analysis.h"
#include "ps/ps_synthesis.h"
#include "ps/ps_tables.h"
#include "sbr/qmf.h"

namespace aacout::bench {
namespace {

constexpr int RATE = 44100;
constexpr int FRAME = 2048;

// QMF matrices of frame 10 of both channels of the music signal.
struct StereoQmf {
    QmfMatrix left{};
    QmfMatrix right{};
    StereoQmf() {
        const std::vector<int16_t>& pcm = cachedSignal(2, RATE, 2.0);
        std::vector<float> l(pcm.size() / 2), r(pcm.size() / 2);
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = pcm[2 * i];
            r[i] = pcm[2 * i + 1];
        }
        float lineL[QMF_DELAY_LENGTH] = {}, lineR[QMF_DELAY_LENGTH] = {};
        for (int f = 0; f <= 10; ++f) {
            hostKernels().qmf.analyzeFrame(lineL, l.data() + FRAME * f, left.Re, left.Im);
            hostKernels().qmf.analyzeFrame(lineR, r.data() + FRAME * f, right.Re, right.Im);
        }
    }
};

const StereoQmf& stereoQmf() {
    static const StereoQmf q;
    return q;
}

template <CpuLevel Level>
void BM_HybridFilter(benchmark::State& state) {
    const Kernels* kernels = kernelsAt(Level);
    if (kernels == nullptr) {
        state.SkipWithError("kernel not built or not supported by this processor");
        return;
    }
    const auto kernel = kernels->ps.hybridFilter;
    const StereoQmf& q = stereoQmf();
    float workRe[44], workIm[44];
    for (int i = 0; i < 44; ++i) {
        workRe[i] = q.left.Re[i % 32][0];
        workIm[i] = q.left.Im[i % 32][0];
    }
    float outRe[8][PS_SLOTS], outIm[8][PS_SLOTS];
    for (auto _ : state) {
        // Band 0 (8 complex-modulated outputs) and bands 1, 2 (2 real ones each).
        kernel(workRe, workIm, outRe, outIm, 8, 1, PS_HYBRID_PROTOTYPE_8);
        kernel(workRe, workIm, outRe, outIm, 2, 0, PS_HYBRID_PROTOTYPE_2);
        kernel(workRe, workIm, outRe, outIm, 2, 0, PS_HYBRID_PROTOTYPE_2);
        benchmark::DoNotOptimize(outRe);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HybridFilter<CpuLevel::Scalar>)->Name("BM_PsHybridFilterScalar");
BENCHMARK(BM_HybridFilter<CpuLevel::Sse2>)->Name("BM_PsHybridFilterSse2");
BENCHMARK(BM_HybridFilter<CpuLevel::Avx>)->Name("BM_PsHybridFilterAvx");

// The downmix of the 64 QMF bands of the 32 slots, with the products the
// parameter estimation sums.
template <CpuLevel Level>
void BM_PsDownmix(benchmark::State& state) {
    const Kernels* kernels = kernelsAt(Level);
    if (kernels == nullptr) {
        state.SkipWithError("kernel not built or not supported by this processor");
        return;
    }
    const StereoQmf& q = stereoQmf();
    static float outRe[PS_SLOTS][PS_QMF_BANDS], outIm[PS_SLOTS][PS_QMF_BANDS];
    alignas(16) static float sums[PS_SLOTS * PS_QMF_BANDS * 4];
    for (auto _ : state) {
        for (int s = 0; s < PS_SLOTS; ++s)
            kernels->ps.downmixRow(q.left.Re[s], q.left.Im[s], q.right.Re[s], q.right.Im[s], outRe[s], outIm[s],
                                   sums + 4 * PS_QMF_BANDS * s, PS_QMF_BANDS);
        benchmark::DoNotOptimize(outRe);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PS_SLOTS * PS_QMF_BANDS);
}
BENCHMARK(BM_PsDownmix<CpuLevel::Scalar>)->Name("BM_PsDownmixScalar");
BENCHMARK(BM_PsDownmix<CpuLevel::Sse2>)->Name("BM_PsDownmixSse2");
BENCHMARK(BM_PsDownmix<CpuLevel::Avx>)->Name("BM_PsDownmixAvx");

// Hybrid analysis of both channels, parameters, quantization, downmix and the
// downmix synthesis of one frame.
void BM_PsEncodeFrame(benchmark::State& state) {
    const StereoQmf& q = stereoQmf();
    static PsEncoder ps = {};
    psInit(ps, 1);
    static QmfMatrix left;
    float core[1024];
    for (auto _ : state) {
        std::memcpy(&left, &q.left, sizeof left);
        psEncodeQmf(hostKernels().ps, ps, left.Re, left.Im, q.right.Re, q.right.Im, core);
        benchmark::DoNotOptimize(core);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PsEncodeFrame);

void BM_PsDct4(benchmark::State& state) {
    float in[32], out[32];
    for (int i = 0; i < 32; ++i) in[i] = stereoQmf().left.Re[3][i];
    for (auto _ : state) {
        dct4_32(in, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PsDct4);

// 32 slots of the 32-band synthesis.
template <CpuLevel Level>
void BM_PsSynthesis(benchmark::State& state) {
    const Kernels* kernels = kernelsAt(Level);
    if (kernels == nullptr) {
        state.SkipWithError("kernel not built or not supported by this processor");
        return;
    }
    const StereoQmf& q = stereoQmf();
    static float synthesis[PS_SYNTHESIS_STATE] = {};
    float out[1024];
    for (auto _ : state) {
        kernels->ps.synthesizeDownmix(synthesis, out, &q.left.Re[0][0], &q.left.Im[0][0]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PsSynthesis<CpuLevel::Scalar>)->Name("BM_PsSynthesisScalar");
BENCHMARK(BM_PsSynthesis<CpuLevel::Sse2>)->Name("BM_PsSynthesisSse2");
BENCHMARK(BM_PsSynthesis<CpuLevel::Avx>)->Name("BM_PsSynthesisAvx");

}  // namespace
}  // namespace aacout::bench
