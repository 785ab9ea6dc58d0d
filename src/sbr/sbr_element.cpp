// The SBR element encoder: grid, envelopes and noise floor of each channel of
// an element, and the coupling decision of a channel pair.
#include "sbr/sbr_element.h"

#include <cmath>

#include "sbr/sbr_channel.h"
#include "sbr/sbr_payload.h"

namespace aacout {

namespace {

void analyseChannel(const EnvelopeKernels& kernels, SbrChannelState& s) {
    kernels.analyzeQmfFrame(s.env, s.grid.energy, s.qmf.matrix, s.freq.high[s.freq.numHigh]);
    updateSbrGrid(s.grid, s.freq, kernels.grid);
    for (int32_t i = 0; i < SBR_NOISE_VALUES; ++i) s.env.invfModes[i] = 0;
    s.env.addHarmonic = 0;
}

// Same envelope count, borders and inverse filtering: the pair can share
// channel 0's grid. The trailing border counts too: channel 1's next grid
// starts where its own grid ended, which the decoder then knows as channel 0's.
bool couplingPossible(const SbrChannelState& a, const SbrChannelState& b) {
    const SbrFrameInfo& fa = a.grid.frame;
    const SbrFrameInfo& fb = b.grid.frame;
    if (fa.numEnv != fb.numEnv) return false;
    for (int32_t e = 0; e <= fa.numEnv; ++e) {
        if (fa.borders[e] != fb.borders[e]) return false;
    }
    for (int32_t i = 0; i < SBR_NOISE_VALUES; ++i) {
        if (a.env.invfModes[i] != b.env.invfModes[i]) return false;
    }
    // Channel 1 takes channel 0's resolutions, and keeps them when the pair
    // ends up coded independently. A FIXFIX sbr_grid() carries one bs_freq_res
    // for all its envelopes, so a FIXFIX channel 1 can take only resolutions
    // that are all alike: otherwise its envelopes would be coded at
    // resolutions its own grid does not signal, and the decoder would read a
    // different number of envelope values.
    if (b.grid.values.frameClass == SBR_CLASS_FIXFIX) {
        for (int32_t e = 1; e < fa.numEnv; ++e) {
            if ((fa.freqRes[e] != 0) != (fa.freqRes[0] != 0)) return false;
        }
    }
    return true;
}

int32_t envelopeBits(const SbrChannelState& s, const int32_t (*values)[SBR_MAX_ENV_BANDS], int32_t balance,
                     int32_t channel) {
    return writeSbrEnvelope(s, values, nullptr, balance, channel, 0);
}

void copyCoupledValues(SbrEnvelopeState& env) {
    for (int32_t e = 0; e < SBR_MAX_ENVELOPES; ++e) {
        for (int32_t b = 0; b < SBR_MAX_ENV_BANDS; ++b) env.envelope[e][b] = env.coupledEnvelope[e][b];
    }
    for (int32_t i = 0; i < SBR_NOISE_VALUES; ++i) env.noise[i] = env.coupledNoise[i];
}

// The largest balance step mapBalance sends (12 steps of 1.5 dB or 3 dB).
constexpr int32_t BALANCE_LIMIT = 12;

// True when some band of the pair differs between the channels by more than
// a balance can carry: coupled, the weaker channel would be decoded at the
// limit below the stronger one, with the stronger one's energy.
bool envelopeBalanceSaturates(const float (*S0)[SBR_MAX_ENV_BANDS], const float (*S1)[SBR_MAX_ENV_BANDS],
                              const SbrFreqTables& freq, const SbrFrameInfo& frame) {
    for (int32_t e = 0; e < frame.numEnv && e < SBR_MAX_ENVELOPES; ++e) {
        int32_t bands = 0;
        envelopeBands(freq, frame, e, &bands);
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t d = static_cast<int32_t>(2.0f * std::log2((S0[e][b] + 1.0f) / (S1[e][b] + 1.0f)));
            if (d > BALANCE_LIMIT || d < -BALANCE_LIMIT) return true;
        }
    }
    return false;
}

// The same for the noise floor levels of the first `count` slots.
bool noiseBalanceSaturates(const float* levels0, const float* levels1, int32_t count) {
    for (int32_t i = 0; i < count && i < SBR_NOISE_VALUES; ++i) {
        const float pan = std::log2(std::pow(2.0f, 6.0f - levels0[i]) / std::pow(2.0f, 6.0f - levels1[i]));
        const int32_t q =
            pan > static_cast<float>(SBR_NOISE_MAX_Q) ? SBR_NOISE_MAX_Q : static_cast<int32_t>(pan + 0.5f);
        if (q > BALANCE_LIMIT || q < -BALANCE_LIMIT) return true;
    }
    return false;
}

// Codes the pair as level and balance only when that takes fewer envelope bits.
void decideCoupling(SbrChannelState& s0, SbrChannelState& s1) {
    const int32_t independent = envelopeBits(s0, s0.env.envelope, 0, 0) + envelopeBits(s1, s1.env.envelope, 0, 1);
    const int32_t coupled =
        envelopeBits(s0, s0.env.coupledEnvelope, 0, 0) + envelopeBits(s1, s1.env.coupledEnvelope, 1, 1);
    const int32_t use = coupled < independent ? 1 : 0;
    s0.coupling = use;
    s1.coupling = use;
    if (use != 0) {
        copyCoupledValues(s0.env);
        copyCoupledValues(s1.env);
    }
}

}  // namespace

void encodeSbrFrame(const EnvelopeKernels& kernels, SbrChannelState* states, int32_t firstChannel,
                    int32_t numChannels) {
    SbrChannelState& s0 = states[firstChannel];
    for (int32_t c = 0; c < numChannels; ++c) analyseChannel(kernels, states[firstChannel + c]);
    bool coupling = false;
    if (numChannels == 2) {
        SbrChannelState& s1 = states[firstChannel + 1];
        coupling = couplingPossible(s0, s1);
        if (coupling) {
            for (int32_t e = 0; e < s0.grid.frame.numEnv; ++e) {
                s1.grid.frame.freqRes[e] = s0.grid.frame.freqRes[e];
            }
        } else {
            s0.coupling = 0;
            s1.coupling = 0;
        }
    }
    for (int32_t c = 0; c < numChannels; ++c) {
        SbrChannelState& s = states[firstChannel + c];
        computeNoiseLevels(s.env, s.freq, s.grid.frame);
    }
    // The band energies of each channel serve its own envelope and, for a
    // coupled pair (whose channels share borders and resolutions), the level
    // and balance values.
    float S[2][SBR_MAX_ENVELOPES][SBR_MAX_ENV_BANDS];
    for (int32_t c = 0; c < numChannels; ++c) {
        SbrChannelState& s = states[firstChannel + c];
        computeBandEnergies(s.grid.energy, s.freq, s.grid.frame, S[c]);
        envelopeValues(S[c], s.freq, s.grid.frame, s.env.envelope);
    }
    if (coupling) {
        SbrChannelState& s1 = states[firstChannel + 1];
        computeCoupledEnvelope(S[0], S[1], s0.freq, s0.grid.frame, s0.env.coupledEnvelope, s1.env.coupledEnvelope);
    }
    // Only the noise values sbr_noise() sends are quantized.
    int32_t noiseCount[2] = {0, 0};
    for (int32_t c = 0; c < numChannels; ++c) {
        SbrChannelState& s = states[firstChannel + c];
        noiseCount[c] = s.grid.frame.numNoiseEnv * s.freq.NQ;
        quantizeNoise(s.env.noiseLevels, noiseCount[c], s.env.noise);
    }
    if (coupling) {
        SbrChannelState& s1 = states[firstChannel + 1];
        const int32_t count = noiseCount[0] > noiseCount[1] ? noiseCount[0] : noiseCount[1];
        quantizeCoupledNoise(s0.env.noiseLevels, s1.env.noiseLevels, count, s0.env.coupledNoise, s1.env.coupledNoise);
        // A balance beyond its limit would give the weaker channel the
        // stronger one's energy: such a pair is coded independently, however
        // few bits coupling would take.
        if (envelopeBalanceSaturates(S[0], S[1], s0.freq, s0.grid.frame) ||
            noiseBalanceSaturates(s0.env.noiseLevels, s1.env.noiseLevels, count)) {
            s0.coupling = 0;
            s1.coupling = 0;
        } else {
            decideCoupling(s0, s1);
        }
    }
}

}  // namespace aacout
