// Parametric stereo analysis: hybrid filterbank, IID/ICC estimation and
// quantization, and the energy-preserving mono downmix in the QMF domain.
#pragma once
#include <cstdint>

#include "ps/ps_encoder.h"
#include "simd/cpu.h"

namespace aacout {

// The parametric stereo kernels: each a scalar reference, an SSE2 form (four
// slots, sample pairs or band sums per vector) and, for the hybrid filters,
// the downmix and the synthesis, an AVX form (eight per vector), all giving
// the same bits.
struct PsKernels {
    // Filters one QMF band's 44-sample work buffer (12 history + 32 new
    // samples) into splitCount outputs [q][slot]: y_q[n] = sum_i g[i] x[n+i]
    // m_q(i-6), with m_q(t) = cos(pi q t) (real) or e^{-j pi (2q+1) t / 8}
    // (complex, 8 outputs).
    void (*hybridFilter)(const float* workReal, const float* workImag, float (*outReal)[PS_SLOTS],
                         float (*outImag)[PS_SLOTS], int32_t splitCount, int32_t complexModulation,
                         const float* prototype);
    // Downmix of `count` sample pairs, out = (l + r) * psDownmixGain(l, r)
    // (out may be the left input), and the four products of each pair k that
    // the parameter estimation sums, formed as the gain forms them:
    // sums[4k..4k+3] = lr lr + li li, rr rr + ri ri, lr rr + li ri, lr ri - li rr.
    void (*downmixRow)(const float* leftReal, const float* leftImag, const float* rightReal, const float* rightImag,
                       float* outReal, float* outImag, float* sums, int32_t count);
    // Adds to acc[b][0..3] the four products of the pairs of parameter band b
    // over the 32 slots, slot by slot, sub-band by sub-band within a slot:
    // bands 0..7 from hybridSums [hybrid sub-band b + 2][slot][4], bands 8..19
    // from qmfSums [slot][QMF band][4] (QMF bands 3..63). Both arrays are
    // 16-byte aligned.
    void (*accumulateBands)(float (*acc)[4], const float* hybridSums, const float* qmfSums);
    // psSynthesizeDownmix (ps/ps_synthesis.h).
    void (*synthesizeDownmix)(float* state, float* output, const float* qmfReal, const float* qmfImag);
};

// The scalar references from Scalar on, SSE2 from Sse2, AVX from Avx.
void initPsKernels(PsKernels& kernels, CpuLevel level);

// The AVX forms of ps_kernels_avx.cpp (psSynthesizeDownmixAvx: ps/ps_synthesis.h).
void hybridFilterAvx(const float* workReal, const float* workImag, float (*outReal)[PS_SLOTS],
                     float (*outImag)[PS_SLOTS], int32_t splitCount, int32_t complexModulation, const float* prototype);
void psDownmixRowAvx(const float* lr, const float* li, const float* rr, const float* ri, float* outRe, float* outIm,
                     float* sums, int32_t count);

// One frame of HE-AAC v2 on arrays of 32 slots x 64 sub-bands (the frame of
// each channel's QMF analysis): the left arrays are overwritten with the
// downmix, the right ones are only read; writes the 1024-sample core input
// and the quantized parameters into ps.live.
void psEncodeQmf(const PsKernels& kernels, PsEncoder& ps, float (*leftReal)[PS_QMF_BANDS],
                 float (*leftImag)[PS_QMF_BANDS], const float (*rightReal)[PS_QMF_BANDS],
                 const float (*rightImag)[PS_QMF_BANDS], float* coreInput);

// Splits QMF bands 0..2 of 32 slots into the 10 hybrid sub-bands [sub-band][slot]
// of the 20-band layout (configuration 0, the only one) and advances the state.
void hybridAnalysis(const float (*qmfReal)[PS_QMF_BANDS], const float (*qmfImag)[PS_QMF_BANDS],
                    float (*hybridReal)[PS_SLOTS], float (*hybridImag)[PS_SLOTS], PsHybridState& hybridState,
                    int32_t configuration, const PsKernels& kernels);

// Sums the hybrid sub-bands [sub-band][slot] back into QMF bands 0..2 of every slot.
void hybridSynthesis(const float (*hybridReal)[PS_SLOTS], const float (*hybridImag)[PS_SLOTS],
                     float (*qmfReal)[PS_QMF_BANDS], float (*qmfImag)[PS_QMF_BANDS]);

// Quantization to the ISO/IEC 14496-3 grids: IID index -7..7, ICC index 0..7.
int32_t psQuantizeIid(float iid);
int32_t psQuantizeIcc(float icc);

// Downmix gain of one sample pair (at most 2).
float psDownmixGain(float leftReal, float leftImag, float rightReal, float rightImag);

}  // namespace aacout
