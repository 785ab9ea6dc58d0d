// 32-band (downsampled) QMF synthesis of the parametric stereo downmix into the
// time signal of the AAC core coder.
#include "ps/ps_synthesis.h"

#include <cstring>

#include "ps/ps_dct4.h"
#include "common/qmf_prototype.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#  include "ps/ps_synthesis_vector.h"
#endif

namespace aacout {

void dct4_32(const float* input, float* output) {
    dct4<false, false, float>(input, output);
}

void qmfSynthesisSlot32(float* state, float* output32, const float* real32, const float* imag32) {
    std::memmove(state + SYN_SHIFT, state, sizeof(float) * (SYN_STATE - SYN_SHIFT));
    matrixSlot(state, real32, imag32);
    for (int32_t k = 0; k < SYN_BANDS; ++k) {
        float sum = 0.0f;
        for (int32_t n = 0; n < 5; ++n) {
            // Gathered g[64n + k] = v[128n + k], g[64n + 32 + k] = v[128n + 96 + k],
            // windowed by c[2i] and summed over i = 32m + k, m = 0..9.
            sum += state[128 * n + k] * QmfPrototype[2 * (64 * n + k)];
            sum += state[128 * n + 96 + k] * QmfPrototype[2 * (64 * n + 32 + k)];
        }
        output32[k] = sum;
    }
}

void psSynthesizeDownmixScalar(float* state, float* output, const float* qmfReal, const float* qmfImag) {
    for (int32_t s = 0; s < 32; ++s) qmfSynthesisSlot32(state, output + 32 * s, qmfReal + 64 * s, qmfImag + 64 * s);
}

#if AACOUT_SSE2
// Four slots at a time (ps_synthesis_vector.h). Flattened: the DCT-IVs
// inline whole into the one body.
__attribute__((flatten)) void psSynthesizeDownmixSse2(float* state, float* output, const float* qmfReal,
                                                      const float* qmfImag) {
    synthesizeDownmixVector<Sse2Lanes, false>(state, output, qmfReal, qmfImag);
}
#endif

}  // namespace aacout
