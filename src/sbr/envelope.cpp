// SBR envelope, tonality and noise-floor estimation, with the level and
// balance values of a coupled channel pair.
#include "sbr/envelope.h"

#include <cmath>

#include "sbr/envelope_vector.h"
#include "simd/simd.h"

namespace aacout {

namespace {

constexpr float LOG2_E = 1.4426950f;
constexpr float FLAT_QUOTA = 0.0009765625f;  // 2^-10: below it a band counts as flat
constexpr float FLAT_ORIG = 101.593666f;     // quota assumed for flat (silent) bands
constexpr float ENERGY_FLOOR = 1e-18f;

struct Cplx {
    float re, im;
};

// a * conj(b)
Cplx mulConj(Cplx a, Cplx b) {
    return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}

Cplx mul(Cplx a, Cplx b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Covariances of one block of 16 slots of subband k.
struct Covariance {
    float r00, r11, r22;
    Cplx r01, r02, r12;
};

// Index 0 stands for x(n), 1 for x(n - 1) and 2 for x(n - 2), with n from s + 2 to s + 15. Each
// sum has 14 terms and only rows s to s + 15 are read, so a block never depends on its neighbour.
Covariance blockCovariance(const QmfMatrix& qmf, int32_t s, int32_t k) {
    Covariance c = {0.0f, 0.0f, 0.0f, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    auto x = [&](int32_t n) { return Cplx{qmf.Re[n][k], qmf.Im[n][k]}; };
    for (int32_t n = s + 2; n <= s + 15; ++n) {
        const Cplx v = x(n);
        c.r00 += v.re * v.re + v.im * v.im;
        const Cplx p1 = mulConj(v, x(n - 1));
        c.r01.re += p1.re;
        c.r01.im += p1.im;
        const Cplx p2 = mulConj(v, x(n - 2));
        c.r02.re += p2.re;
        c.r02.im += p2.im;
    }
    // Starts one row earlier because r11 and r12 pair x(n - 1) with itself and with x(n - 2) for
    // the same 14 values of n; the r22 loop starts one row earlier again.
    for (int32_t n = s + 1; n <= s + 14; ++n) {
        const Cplx v = x(n);
        c.r11 += v.re * v.re + v.im * v.im;
        const Cplx p = mulConj(v, x(n - 1));
        c.r12.re += p.re;
        c.r12.im += p.im;
    }
    for (int32_t n = s; n <= s + 13; ++n) {
        const Cplx v = x(n);
        c.r22 += v.re * v.re + v.im * v.im;
    }
    return c;
}

// Prediction gain quota g / (1 - g) of one block.
float blockQuota(const Covariance& c) {
    const float det = c.r11 * c.r22 - TONALITY_DET_WEIGHT * (c.r12.re * c.r12.re + c.r12.im * c.r12.im);
    Cplx a1 = {0.0f, 0.0f};
    if (det != 0.0f) {
        const Cplx p = mul(c.r01, c.r12);
        a1 = {(p.re - c.r02.re * c.r11) / det, (p.im - c.r02.im * c.r11) / det};
    }
    Cplx a0 = {0.0f, 0.0f};
    if (c.r11 != 0.0f) {
        const Cplx p = mulConj(a1, c.r12);
        a0 = {-(c.r01.re + p.re) / c.r11, -(c.r01.im + p.im) / c.r11};
    }
    if (c.r00 == 0.0f) return 0.0f;
    const float re0 = a0.re * c.r01.re + a0.im * c.r01.im;
    const float re1 = a1.re * c.r02.re + a1.im * c.r02.im;
    const float g = -(re0 + re1) / c.r00;
    return g / ((1.0f - g) + TONALITY_QUOTA_EPSILON);
}

// Mean quota of noise band [lo, hi) over the rows [row0, row0 + rows), directly
// (patched = false) or through the patch map.
// rows is 1 or 2 (one or both blocks of a noise envelope).
float bandQuota(const SbrEnvelopeState& env, const uint8_t* index, int32_t lo, int32_t hi, int32_t row0, int32_t rows,
                bool patched) {
    const float* first = env.quota[row0];
    const float* second = env.quota[row0 + 1];
    const float count = static_cast<float>(rows);
    float sum = 0.0f;
    for (int32_t k = lo; k < hi; ++k) {
        const int32_t src = patched ? index[k] : k;
        float rowSum = 0.0f;
        if (src < 64) {
            rowSum += first[src];
            if (rows == 2) rowSum += second[src];
        }
        sum += rowSum / count;
    }
    return sum / static_cast<float>(hi - lo);
}

// Advances the history by one noise envelope, not one frame, so a frame with two noise envelopes
// moves it twice. The unsmoothed levels are stored before levels is overwritten, so the filter
// never feeds on its own output.
void smoothNoiseEnvelope(SbrEnvelopeState& env, float* levels, int32_t nq) {
    for (int32_t j = 0; j < 3; ++j) {
        for (int32_t q = 0; q < SBR_NOISE_VALUES; ++q) env.history[j][q] = env.history[j + 1][q];
    }
    for (int32_t q = 0; q < nq; ++q) env.history[3][q] = levels[q];
    for (int32_t q = 0; q < nq; ++q) {
        float sum = 0.0f;
        for (int32_t j = 0; j < 4; ++j) sum += env.history[j][q] * env.smoothing[j];
        levels[q] = sum;
    }
}

// Sum 2 * sum_k sum_j E[j][k] over subbands [lo, hi) and slots [t0, t1).
// Slots outside the 32-row time line (only a grid built from a stale
// transient position can reach them) contribute nothing: the slot range is
// cut to the time line, which leaves the terms and their order as they are.
float bandEnergy(const float (*E)[64], int32_t lo, int32_t hi, int32_t t0, int32_t t1) {
    const int32_t first = t0 > 0 ? t0 : 0;
    const int32_t last = t1 < SBR_ENERGY_SLOTS ? t1 : SBR_ENERGY_SLOTS;
    float sum = 0.0f;
    for (int32_t k = lo; k < hi; ++k) {
        // One running sum in slot order, four slots per pass.
        int32_t j = first;
        for (; j + 4 <= last; j += 4) {
            sum += E[j][k];
            sum += E[j + 1][k];
            sum += E[j + 2][k];
            sum += E[j + 3][k];
        }
        for (; j < last; ++j) sum += E[j][k];
    }
    return 2.0f * sum;
}

// The energy of an envelope that ends at an attack, over subbands [lo, hi)
// and slots [t0, t1): its last two slots (those in the envelope) hold the
// leading edge of the QMF analysis window over the attack, energy that the
// decoder's own analysis of the core's attack supplies again; they count with
// the lesser of their two band energies (the level of what precedes the
// attack), the slots before them as bandEnergy sums them.
float attackEnvelopeEnergy(const float (*E)[64], int32_t lo, int32_t hi, int32_t t0, int32_t t1) {
    const int32_t edge = t1 - 2 > t0 ? t1 - 2 : t0;
    float least = -1.0f;
    for (int32_t j = edge; j < t1; ++j) {
        if (j < 0 || j >= SBR_ENERGY_SLOTS) continue;
        float row = 0.0f;
        for (int32_t k = lo; k < hi; ++k) row += E[j][k];
        if (least < 0.0f || row < least) least = row;
    }
    const float before = edge > t0 ? bandEnergy(E, lo, hi, t0, edge) : 0.0f;
    return before + 2.0f * static_cast<float>(t1 - edge) * (least > 0.0f ? least : 0.0f);
}

// Converts mean power into half steps of log2, rounded to nearest. With a power of 1024 in every
// QMF sample, S / count is 1024 / 64 = 16, log2 is 4 and the result is 8. Means of 1 or less give
// 0.
int32_t envelopeValue(float S, int32_t lo, int32_t hi, int32_t t0, int32_t t1) {
    const int32_t count = 64 * (hi - lo) * 2 * (t1 - t0);
    if (count <= 0) return 0;  // empty envelope: only a stale transient's grid has one
    const float nrg = S / static_cast<float>(count);
    const float lg = std::log2(nrg + ENERGY_FLOOR);
    const float positive = lg > 0.0f ? lg : 0.0f;
    return static_cast<int32_t>(2.0f * positive + 0.5f);
}

int32_t quantizeNoiseLevel(float value) {
    if (value > static_cast<float>(SBR_NOISE_MAX_Q)) return SBR_NOISE_MAX_Q;
    return static_cast<int32_t>(value + 0.5f);
}

}  // namespace

const uint8_t* envelopeBands(const SbrFreqTables& freq, const SbrFrameInfo& frame, int32_t e, int32_t* count) {
    const bool low = frame.freqRes[e] == 0;
    *count = low ? freq.numLow : freq.numHigh;
    return low ? freq.low : freq.high;
}

void initSbrEnvelope(SbrEnvelopeState& env, int32_t noiseMaxLevel) {
    // computeNoiseLevels never produces a level above 1 before this cap, so only a negative
    // noiseMaxLevel has an effect: -3 gives 0.5, which raises the lowest log-domain value from 6
    // to 7.
    env.maxLevel = std::pow(2.0f, static_cast<float>(noiseMaxLevel) / 3.0f);
    // The four weights add up to 1, so a constant noise level passes through the smoothing
    // unchanged.
    env.smoothing[0] = 0.05857864f;
    env.smoothing[1] = 0.2f;
    env.smoothing[2] = 0.34142136f;
    env.smoothing[3] = 0.4f;
}

namespace {

void computeTonalityScalar(SbrEnvelopeState& env, const QmfMatrix& qmf, int32_t k2) {
    for (int32_t k = 0; k < 64; ++k) {
        env.quota[0][k] = env.quota[2][k];
        env.quota[1][k] = env.quota[3][k];
    }
    for (int32_t b = 0; b < 2; ++b) {
        for (int32_t k = 0; k < k2 && k < 64; ++k) {
            env.quota[2 + b][k] = blockQuota(blockCovariance(qmf, 16 * b, k));
        }
    }
}

void analyzeQmfFrameScalar(SbrEnvelopeState& env, float (*E)[64], const QmfMatrix& qmf, int32_t k2) {
    computeSlotEnergies(qmf.Re, qmf.Im, E);
    computeTonalityScalar(env, qmf, k2);
}

#if AACOUT_SSE2
void analyzeQmfFrameSse2(SbrEnvelopeState& env, float (*E)[64], const QmfMatrix& qmf, int32_t k2) {
    analyzeQmfFrameVector<Sse2Lanes>(env, E, qmf, k2);
}
#endif

}  // namespace

void initEnvelopeKernels(EnvelopeKernels& kernels, CpuLevel level) {
    kernels.analyzeQmfFrame = analyzeQmfFrameScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) kernels.analyzeQmfFrame = analyzeQmfFrameSse2;
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx) kernels.analyzeQmfFrame = analyzeQmfFrameAvx;
#endif
    initSbrGridKernels(kernels.grid, level);
}

void computeNoiseLevels(SbrEnvelopeState& env, const SbrFreqTables& freq, const SbrFrameInfo& frame) {
    const int32_t nq = freq.NQ;
    const int32_t envelopes = frame.numNoiseEnv;
    for (int32_t e = 0; e < envelopes; ++e) {
        const int32_t row0 = envelopes == 1 ? 0 : e;
        const int32_t rows = envelopes == 1 ? 2 : 1;
        for (int32_t q = 0; q < nq; ++q) {
            const int32_t lo = static_cast<int32_t>(freq.noise[q]);
            const int32_t hi = static_cast<int32_t>(freq.noise[q + 1]);
            const uint8_t* index = freq.patches.index;
            float orig = bandQuota(env, index, lo, hi, row0, rows, false);
            const float sbr = bandQuota(env, index, lo, hi, row0, rows, true);
            if (orig < FLAT_QUOTA && sbr < FLAT_QUOTA) orig = FLAT_ORIG;
            if (orig < 1.0f) orig = 1.0f;
            const float level = 1.0f / orig;
            env.noiseLevels[e * nq + q] = level < env.maxLevel ? level : env.maxLevel;
        }
    }
    for (int32_t e = 0; e < envelopes; ++e) smoothNoiseEnvelope(env, env.noiseLevels + e * nq, nq);
    for (int32_t i = 0; i < envelopes * nq; ++i) {
        env.noiseLevels[i] = 6.0f - std::log(env.noiseLevels[i]) * LOG2_E;
    }
}

void computeBandEnergies(const float (*E)[64], const SbrFreqTables& freq, const SbrFrameInfo& frame,
                         float (*S)[SBR_MAX_ENV_BANDS]) {
    for (int32_t e = 0; e < frame.numEnv && e < SBR_MAX_ENVELOPES; ++e) {
        const int32_t t0 = frame.borders[e];
        const int32_t t1 = frame.borders[e + 1];
        int32_t bands = 0;
        const uint8_t* table = envelopeBands(freq, frame, e, &bands);
        const bool attack = frame.attackBorder > 0 && t1 == frame.attackBorder;
        for (int32_t b = 0; b < bands; ++b) {
            S[e][b] = attack ? attackEnvelopeEnergy(E, table[b], table[b + 1], t0, t1)
                             : bandEnergy(E, table[b], table[b + 1], t0, t1);
        }
    }
}

void envelopeValues(const float (*S)[SBR_MAX_ENV_BANDS], const SbrFreqTables& freq, const SbrFrameInfo& frame,
                    int32_t (*out)[SBR_MAX_ENV_BANDS]) {
    for (int32_t e = 0; e < frame.numEnv && e < SBR_MAX_ENVELOPES; ++e) {
        const int32_t t0 = frame.borders[e];
        const int32_t t1 = frame.borders[e + 1];
        int32_t bands = 0;
        const uint8_t* table = envelopeBands(freq, frame, e, &bands);
        for (int32_t b = 0; b < bands; ++b) {
            out[e][b] = envelopeValue(S[e][b], table[b], table[b + 1], t0, t1);
        }
    }
}

// The nearest step, a tie going to the smaller one: |d| 0..1 -> 0, 2..3 -> 2,
// 4..6 -> 4, 7..10 -> 8, 11 and more -> 12.
int32_t mapBalance(int32_t d) {
    const int32_t magnitude = d < 0 ? -d : d;
    int32_t step = 12;
    if (magnitude <= 1) {
        step = 0;
    } else if (magnitude <= 3) {
        step = 2;
    } else if (magnitude <= 6) {
        step = 4;
    } else if (magnitude <= 10) {
        step = 8;
    }
    return d > 0 ? 12 + step : 12 - step;
}

void computeCoupledEnvelope(const float (*S0e)[SBR_MAX_ENV_BANDS], const float (*S1e)[SBR_MAX_ENV_BANDS],
                            const SbrFreqTables& freq, const SbrFrameInfo& frame, int32_t (*level)[SBR_MAX_ENV_BANDS],
                            int32_t (*balance)[SBR_MAX_ENV_BANDS]) {
    for (int32_t e = 0; e < frame.numEnv && e < SBR_MAX_ENVELOPES; ++e) {
        const int32_t t0 = frame.borders[e];
        const int32_t t1 = frame.borders[e + 1];
        int32_t bands = 0;
        const uint8_t* table = envelopeBands(freq, frame, e, &bands);
        for (int32_t b = 0; b < bands; ++b) {
            const float S0 = S0e[e][b];
            const float S1 = S1e[e][b];
            level[e][b] = envelopeValue((S0 + S1) / 2.0f, table[b], table[b + 1], t0, t1);
            const float ratio = (S0 + 1.0f) / (S1 + 1.0f);
            balance[e][b] = mapBalance(static_cast<int32_t>(2.0f * std::log2(ratio)));
        }
    }
}

void quantizeNoise(const float* levels, int32_t count, int32_t* out) {
    for (int32_t i = 0; i < count && i < SBR_NOISE_VALUES; ++i) out[i] = quantizeNoiseLevel(levels[i]);
}

void quantizeCoupledNoise(const float* levels0, const float* levels1, int32_t count, int32_t* level, int32_t* balance) {
    for (int32_t i = 0; i < count && i < SBR_NOISE_VALUES; ++i) {
        const float nL = std::pow(2.0f, 6.0f - levels0[i]);
        const float nR = std::pow(2.0f, 6.0f - levels1[i]);
        level[i] = quantizeNoiseLevel(6.0f - std::log2((nL + nR) / 2.0f));
        const float pan = std::log2(nL / nR);
        int32_t q = pan > static_cast<float>(SBR_NOISE_MAX_Q) ? SBR_NOISE_MAX_Q : static_cast<int32_t>(pan + 0.5f);
        if (q < -SBR_NOISE_MAX_Q) q = -SBR_NOISE_MAX_Q;
        balance[i] = mapBalance(q);
    }
}

}  // namespace aacout
