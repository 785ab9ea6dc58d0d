// 64-band complex QMF analysis of the SBR encoder and the per-channel QMF
// store: delay line, the frame's QMF matrix and, for parametric stereo, the
// 48-slot QMF history.
#pragma once
#include <cstdint>

#include "simd/cpu.h"

namespace aacout {

constexpr int32_t QMF_BANDS = 64;          // subbands per slot
constexpr int32_t QMF_SLOTS = 32;          // slots per 2048-sample frame
constexpr int32_t QMF_DELAY_LENGTH = 640;  // analysis delay line
constexpr int32_t QMF_HISTORY_SLOTS = 48;  // parametric stereo history
constexpr int32_t QMF_HISTORY_NEW = 16;    // first history slot of the newest frame

// One frame of QMF samples, slot-major: [l][k] is slot l (0 = oldest),
// subband k (0 = lowest, covering k*fs/128 .. (k+1)*fs/128).
struct QmfMatrix {
    float Re[QMF_SLOTS][QMF_BANDS];
    float Im[QMF_SLOTS][QMF_BANDS];
};

// Per-channel QMF state, part of SbrChannelState.
struct QmfStore {
    float delayLine[QMF_DELAY_LENGTH];           // x[0] = newest sample
    QmfMatrix matrix;                            // the frame the SBR analysis reads
    float ReHist[QMF_HISTORY_SLOTS][QMF_BANDS];  // parametric stereo: slots 16..47
    float ImHist[QMF_HISTORY_SLOTS][QMF_BANDS];  // hold the newest frame
};

// y[k] = sum_{n=0}^{63} v[n] * cos(pi * (2k+1) * n / 128), k = 0..63.
void dct3_64(const float* v, float* y);

// One slot: 64 new samples `in` into the 640-sample `delayLine`, 64 complex
// subband samples out.
void qmfAnalyzeSlot(float* delayLine, const float* in, float* reRow, float* imRow);

struct QmfKernels {
    // 32 slots from 2048 input samples; slot l goes to Re[l], Im[l]. The
    // scalar reference makes 32 calls of qmfAnalyzeSlot; the SSE2 form runs
    // four slots at a time, the AVX form eight, one per lane; all give the
    // same bits.
    void (*analyzeFrame)(float* delayLine, const float* input, float (*Re)[QMF_BANDS], float (*Im)[QMF_BANDS]);
};

// The scalar reference from Scalar on, SSE2 from Sse2, AVX from Avx.
void initQmfKernels(QmfKernels& kernels, CpuLevel level);

// The AVX form (qmf_avx.cpp).
void qmfAnalyzeFrameAvx(float* delayLine, const float* input, float (*Re)[QMF_BANDS], float (*Im)[QMF_BANDS]);

// HE-AAC: analyses the frame's 2048 samples into store.matrix.
void qmfAnalyzeChannel(const QmfKernels& kernels, QmfStore& store, const float* input);

// Parametric stereo, before the frame's analysis of channel 0: store.matrix
// takes history slots 0..31, then history slots 32..47 move to slots 0..15.
void qmfShiftHistory(QmfStore& store);

// Parametric stereo: analyses the frame's 2048 samples into history slots 16..47.
void qmfAnalyzeHistory(const QmfKernels& kernels, QmfStore& store, const float* input);

// Parametric stereo front end of one frame: qmfShiftHistory(left), then the
// analysis of input0 into left's and of input1 into right's history slots 16..47.
void qmfAnalyzeStereoHistory(const QmfKernels& kernels, QmfStore& left, QmfStore& right, const float* input0,
                             const float* input1);

}  // namespace aacout
