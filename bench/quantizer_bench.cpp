// The quantizer's kernels in every kernel set: |x|^0.75 with the signs and
// band peaks, one quantization pass over a long-window band layout, and
// the perceptual entropy's root sums, on a spectrum-like input (a decaying
// envelope over random lines, the top bands cleared).
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "coding/quantizer.h"
#include "coding/quantizer_kernels.h"
#include "support/kernel_sets.h"

namespace aacout::bench {
namespace {

// Must equal the sum of the widths in Spectrum: the arrays are sized by LINES, while the kernels
// are told their extent only through bandStart.
constexpr int32_t LINES = 1024;

// Input shared read-only by the three benchmarks. The constructor fills it in dependency order:
// band edges, then x, then x34 and sign derived from x, then one factor per band.
struct Spectrum {
    std::vector<float> x, x34;
    std::vector<int8_t> sign;
    std::vector<int32_t> bandStart;  // 49 bands of 44.1 kHz long windows
    std::vector<double> factor;
    Spectrum() : x(LINES), x34(LINES), sign(LINES) {
        const int32_t widths[] = {4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  8,  8,  8,  8,  12,
                                  12, 12, 12, 16, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, 32, 32,
                                  32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 96};
        // Running sum of the widths, with the end of the last band as an extra entry: 0, 4, 8 and
        // so on up to 928, 1024. Band b covers lines bandStart[b] to bandStart[b + 1] - 1.
        bandStart.push_back(0);
        for (int32_t w : widths) bandStart.push_back(bandStart.back() + w);
        uint32_t lcg = 5;
        for (int32_t k = 0; k < LINES; ++k) {
            lcg = lcg * 1664525u + 1013904223u;
            const double r = static_cast<double>(lcg >> 8) / 8388608.0 - 1.0;
            x[k] = k < 900 ? static_cast<float>(r * 3000.0 * std::exp(-k / 150.0)) : 0.0f;
        }
        // x34 and sign come from the scalar kernels, so BM_QuantizeLines starts from identical
        // input at every level. The band peaks are needed only as an output argument and are
        // dropped.
        Kernels scalar{};
        initKernels(scalar, CpuLevel::Scalar);
        std::vector<float> peak34(bandStart.size() - 1);
        scalar.quantizer.powerThreeQuarters(x.data(), bandStart.data(), bands(), x34.data(), sign.data(),
                                            peak34.data());
        // The arguments cycle through 40 down to 34 (band 0 gets 40, band 6 gets 34, band 7 gets
        // 40 again), so neighbouring bands do not share one factor.
        for (size_t b = 0; b + 1 < bandStart.size(); ++b)
            factor.push_back(quantizerFactor(40 - static_cast<int32_t>(b % 7)));
    }
    int32_t bands() const { return static_cast<int32_t>(bandStart.size()) - 1; }
};

// Built on the first call; the benchmarks call it ahead of their timed loops, which keeps the
// construction out of the measurements.
const Spectrum& spectrum() {
    static const Spectrum s;
    return s;
}

// A macro because it declares the kernels pointer in the caller's scope and returns from the
// caller. It needs a void function with a benchmark::State named state.
#define AACOUT_KERNEL_OR_SKIP(kernels, level)                                   \
  const Kernels* kernels = kernelsAt(level);                                    \
  if (kernels == nullptr) {                                                     \
    state.SkipWithError("kernel not built or not supported by this processor"); \
    return;                                                                     \
  }

// Level: the kernel set timed (tests/support/kernel_sets.h).
template <CpuLevel Level>
void BM_PowerThreeQuarters(benchmark::State& state) {
    AACOUT_KERNEL_OR_SKIP(kernels, Level)
    const Spectrum& s = spectrum();
    // Outputs go to local buffers, leaving the shared spectrum unchanged for the other benchmarks.
    std::vector<float> x34(LINES), peak34(s.factor.size());
    std::vector<int8_t> sign(LINES);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernels->quantizer.powerThreeQuarters(s.x.data(), s.bandStart.data(), s.bands(),
                                                                       x34.data(), sign.data(), peak34.data()));
        // Makes the compiler treat the output arrays as observed, beyond the return value kept
        // above.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_PowerThreeQuarters<CpuLevel::Scalar>)->Name("BM_PowerThreeQuartersScalar");
BENCHMARK(BM_PowerThreeQuarters<CpuLevel::Sse2>)->Name("BM_PowerThreeQuartersSse2");
BENCHMARK(BM_PowerThreeQuarters<CpuLevel::Avx2>)->Name("BM_PowerThreeQuartersAvx2");

// One pass of the rate loop's line quantization.
template <CpuLevel Level>
void BM_QuantizeLines(benchmark::State& state) {
    AACOUT_KERNEL_OR_SKIP(kernels, Level)
    const Spectrum& s = spectrum();
    std::vector<int32_t> q(LINES), bandMax(s.factor.size());
    // The inputs are never overwritten, so each iteration repeats the same pass.
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernels->quantizer.quantizeLines(
            s.x34.data(), s.sign.data(), s.bandStart.data(), s.bands(), s.factor.data(), q.data(), bandMax.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_QuantizeLines<CpuLevel::Scalar>)->Name("BM_QuantizeLinesScalar");
BENCHMARK(BM_QuantizeLines<CpuLevel::Sse2>)->Name("BM_QuantizeLinesSse2");
BENCHMARK(BM_QuantizeLines<CpuLevel::Avx2>)->Name("BM_QuantizeLinesAvx2");

// The form factors of every band (all active).
template <CpuLevel Level>
void BM_RootSums(benchmark::State& state) {
    AACOUT_KERNEL_OR_SKIP(kernels, Level)
    const Spectrum& s = spectrum();
    // Energy 1 over threshold 0 in each band, so that no band is left out, not even the zeroed
    // last one.
    const std::vector<float> energy(static_cast<size_t>(s.bands()), 1.0f);
    const std::vector<float> threshold(static_cast<size_t>(s.bands()), 0.0f);
    std::vector<float> form(static_cast<size_t>(s.bands()));
    for (auto _ : state) {
        kernels->quantizer.formFactors(s.x.data(), s.bandStart.data(), s.bands(), energy.data(), threshold.data(),
                                       1e-38f, form.data());
        benchmark::DoNotOptimize(form.data());
    }
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_RootSums<CpuLevel::Scalar>)->Name("BM_RootSumsScalar");
BENCHMARK(BM_RootSums<CpuLevel::Sse2>)->Name("BM_RootSumsSse2");
BENCHMARK(BM_RootSums<CpuLevel::Avx2>)->Name("BM_RootSumsAvx2");

}  // namespace
}  // namespace aacout::bench
