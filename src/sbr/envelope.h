// SBR envelope, tonality and noise-floor estimation of one frame, with the
// level and balance values of a coupled channel pair.
#pragma once
#include <cstdint>

#include "sbr/freq_tables.h"
#include "sbr/frame_grid.h"
#include "sbr/grid_kernels.h"
#include "sbr/qmf.h"
#include "simd/cpu.h"

namespace aacout {

constexpr int32_t SBR_MAX_ENVELOPES = 5;
constexpr int32_t SBR_MAX_ENV_BANDS = 27;
constexpr int32_t SBR_NOISE_VALUES = 10;    // two noise envelopes of up to five bands
constexpr int32_t SBR_PAYLOAD_BYTES = 272;  // held payload: more than a fill element's 269
constexpr int32_t SBR_NOISE_MAX_Q = 30;     // largest quantized noise level and noise balance

struct SbrEnvelopeState {
    // Tonality: rows 0, 1 = the two blocks of the frame being coded, rows 2, 3
    // = the blocks of the newest QMF frame.
    float quota[4][64];

    // Noise floor: levels envelope-major (e * NQ + q), history oldest first.
    float noiseLevels[SBR_NOISE_VALUES];
    float history[4][SBR_NOISE_VALUES];
    float maxLevel;      // 2^(noiseMaxLevel / 3)
    float smoothing[4];  // time-smoothing filter, oldest to newest

    // Quantized values and, for a pair, the coupled alternatives (level
    // values in channel 0, balance values in channel 1).
    int32_t envelope[SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS];
    int32_t noise[SBR_NOISE_VALUES];
    int32_t coupledEnvelope[SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS];
    int32_t coupledNoise[SBR_NOISE_VALUES];
    int32_t invfModes[SBR_NOISE_VALUES];  // bs_invf_mode, always 0
    int32_t addHarmonic;                  // bs_add_harmonic_flag, always 0

    // Payload of the element starting at this channel (last sizing): its
    // size, and its bytes as the sizing wrote them (extension_type to the
    // alignment), which the fill element then copies.
    int32_t fillCount;   // count field of the fill element, 0..15
    int32_t fillEscape;  // esc_count, 0..255
    int32_t fillBits;    // bits of the whole fill element
    int32_t payloadBytes;
    uint8_t payload[SBR_PAYLOAD_BYTES];  // valid when payloadBytes <= SBR_PAYLOAD_BYTES
};

// Noise-floor set-up: maximum level 2^(noiseMaxLevel / 3) and the smoothing filter.
void initSbrEnvelope(SbrEnvelopeState& env, int32_t noiseMaxLevel);

// The analysis of the newest QMF frame: the slot energies of the frame grid
// (computeSlotEnergies in frame_grid.h: rows 16..31 of E move to rows 0..15,
// the new frame fills rows 16..31) and the tonality of subbands 0..k2-1 by
// second-order complex linear prediction over two blocks of 16 slots (older
// quota rows move down first). The scalar reference (computeSlotEnergies,
// then computeTonalityScalar), an SSE2 form (four subbands per vector) and an
// AVX form (eight), the vector ones running both in one pass over the frame;
// all give the same bits (envelope_vector.h).
//
// The frame grid's kernels (SbrGridKernels, grid_kernels.h) sit in the same
// table.
struct EnvelopeKernels {
    void (*analyzeQmfFrame)(SbrEnvelopeState& env, float (*E)[64], const QmfMatrix& qmf, int32_t k2);
    SbrGridKernels grid;
};

// The scalar reference from Scalar on, SSE2 from Sse2, AVX from Avx; the grid
// kernels from initSbrGridKernels.
void initEnvelopeKernels(EnvelopeKernels& kernels, CpuLevel level);

// The AVX form of analyzeQmfFrame (envelope_avx.cpp).
void analyzeQmfFrameAvx(SbrEnvelopeState& env, float (*E)[64], const QmfMatrix& qmf, int32_t k2);

// Noise-floor levels per noise envelope and band, time-smoothed, in the log domain.
void computeNoiseLevels(SbrEnvelopeState& env, const SbrFreqTables& freq, const SbrFrameInfo& frame);

// Band borders of envelope e of `frame` (the low resolution table where
// freqRes[e] is 0, else the high one); their band count into *count.
const uint8_t* envelopeBands(const SbrFreqTables& freq, const SbrFrameInfo& frame, int32_t e, int32_t* count);

// Band energies of one channel on `frame`: S[e][b] = 2 * the sum of E over
// the subbands of band b (outer) and the slots of envelope e (inner); in the
// envelope that ends at frame.attackBorder, the slots among its last two
// count with the lesser of their band energies.
void computeBandEnergies(const float (*E)[64], const SbrFreqTables& freq, const SbrFrameInfo& frame,
                         float (*S)[SBR_MAX_ENV_BANDS]);

// Envelope scale factors from the band energies of `frame`.
void envelopeValues(const float (*S)[SBR_MAX_ENV_BANDS], const SbrFreqTables& freq, const SbrFrameInfo& frame,
                    int32_t (*out)[SBR_MAX_ENV_BANDS]);

// Level values (from the mean of both channels' band energies S0, S1) and
// balance values of a pair on `frame`, the grid both channels share.
void computeCoupledEnvelope(const float (*S0)[SBR_MAX_ENV_BANDS], const float (*S1)[SBR_MAX_ENV_BANDS],
                            const SbrFreqTables& freq, const SbrFrameInfo& frame, int32_t (*level)[SBR_MAX_ENV_BANDS],
                            int32_t (*balance)[SBR_MAX_ENV_BANDS]);

// Quantized noise levels of the first `count` slots (numNoiseEnv * NQ: the
// ones sbr_noise() sends; the others keep what they held).
void quantizeNoise(const float* levels, int32_t count, int32_t* out);

// Coupled noise of the first `count` slots: level into `level`, balance into `balance`.
void quantizeCoupledNoise(const float* levels0, const float* levels1, int32_t count, int32_t* level, int32_t* balance);

// Balance quantizer: 12 + sign * (nearest of 0, 2, 4, 8, 12 to |d|).
int32_t mapBalance(int32_t d);

}  // namespace aacout
