// 64-band complex QMF analysis of the SBR encoder: delay line, window, fold,
// and the cosine/sine modulation computed with two 64-point DCT-IIIs.
#include "sbr/qmf.h"

#include <cstdint>
#include <cstring>

#include "sbr/qmf_dct.h"
#include "common/qmf_prototype.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#  include "sbr/qmf_vector.h"
#endif

namespace aacout {

#if AACOUT_SSE2
namespace {

// The twiddle scaling per lane (found by argument-dependent lookup from the
// DCT template of qmf_dct.h and from qmf_vector.h): two floats at a time
// widened to double, multiplied and rounded back, as
// scaleByTwiddle(float, double) does.
inline Sse2Lanes scaleByTwiddle(Sse2Lanes h, double twiddle) {
    const __m128d t = _mm_set1_pd(twiddle);
    const __m128d lo = _mm_mul_pd(_mm_cvtps_pd(h.v), t);
    const __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(h.v, h.v)), t);
    return {_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi))};
}

}  // namespace
#endif

void dct3_64(const float* v, float* y) {
    Dct3<64, 1, float>::run(v, y);
}

void qmfAnalyzeSlot(float* delayLine, const float* in, float* reRow, float* imRow) {
    float* x = delayLine;
    std::memmove(x + 64, x, sizeof(float) * (QMF_DELAY_LENGTH - 64));
    for (int j = 0; j < 64; ++j) x[63 - j] = in[j];

    float z[QMF_DELAY_LENGTH];
    for (int i = 0; i < QMF_DELAY_LENGTH; ++i) z[i] = QmfPrototype[i] * x[i];
    float u[128];
    for (int n = 0; n < 128; ++n) u[n] = z[n] + z[n + 128] + z[n + 256] + z[n + 384] + z[n + 512];

    // Cosine sum: u[n] and u[128-n] meet with opposite signs, u[64] drops out.
    float d[64];
    d[0] = u[0];
    for (int n = 1; n < 64; ++n) d[n] = u[n] - u[128 - n];
    dct3_64(d, reRow);

    // Sine sum: folds onto a cosine transform of u[64-m] + u[64+m].
    float f[64], t[64];
    f[0] = u[64];
    for (int m = 1; m < 64; ++m) f[m] = u[64 - m] + u[64 + m];
    dct3_64(f, t);
    for (int k = 0; k < 64; k += 2) {
        imRow[k] = t[k];
        imRow[k + 1] = -t[k + 1];
    }
}

namespace {

void qmfAnalyzeFrameScalar(float* delayLine, const float* input, float (*Re)[QMF_BANDS], float (*Im)[QMF_BANDS]) {
    for (int l = 0; l < QMF_SLOTS; ++l) qmfAnalyzeSlot(delayLine, input + 64 * l, Re[l], Im[l]);
}

#if AACOUT_SSE2
// Four slots at a time (qmf_vector.h). Flattened: the DCT-III recursion
// inlines whole, its temporaries stay in registers.
__attribute__((flatten)) void qmfAnalyzeFrameSse2(float* delayLine, const float* input, float (*Re)[QMF_BANDS],
                                                  float (*Im)[QMF_BANDS]) {
    qmfAnalyzeFrameVector<Sse2Lanes>(delayLine, input, Re, Im);
}
#endif

}  // namespace

void initQmfKernels(QmfKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.analyzeFrame = qmfAnalyzeFrameScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) kernels.analyzeFrame = qmfAnalyzeFrameSse2;
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx) kernels.analyzeFrame = qmfAnalyzeFrameAvx;
#endif
}

void qmfAnalyzeChannel(const QmfKernels& kernels, QmfStore& store, const float* input) {
    kernels.analyzeFrame(store.delayLine, input, store.matrix.Re, store.matrix.Im);
}

void qmfShiftHistory(QmfStore& store) {
    constexpr size_t slot = sizeof(float) * QMF_BANDS;
    std::memcpy(store.matrix.Re, store.ReHist, slot * QMF_SLOTS);
    std::memcpy(store.matrix.Im, store.ImHist, slot * QMF_SLOTS);
    const int kept = QMF_HISTORY_SLOTS - QMF_SLOTS;
    std::memmove(store.ReHist, store.ReHist[QMF_SLOTS], slot * kept);
    std::memmove(store.ImHist, store.ImHist[QMF_SLOTS], slot * kept);
}

void qmfAnalyzeHistory(const QmfKernels& kernels, QmfStore& store, const float* input) {
    kernels.analyzeFrame(store.delayLine, input, store.ReHist + QMF_HISTORY_NEW, store.ImHist + QMF_HISTORY_NEW);
}

void qmfAnalyzeStereoHistory(const QmfKernels& kernels, QmfStore& left, QmfStore& right, const float* input0,
                             const float* input1) {
    qmfShiftHistory(left);
    qmfAnalyzeHistory(kernels, left, input0);
    qmfAnalyzeHistory(kernels, right, input1);
}

}  // namespace aacout
