// Parametric stereo analysis: hybrid filterbank, IID/ICC estimation and
// quantization, and the energy-preserving mono downmix in the QMF domain.
#include "ps/ps_analysis.h"

#include <cmath>
#include <cstring>

#include "ps/ps_synthesis.h"
#include "ps/ps_tables.h"
#include "sbr/sbr_channel.h"

namespace aacout {

namespace {

using QmfRows = float (*)[PS_QMF_BANDS];
using ConstQmfRows = const float (*)[PS_QMF_BANDS];

constexpr int32_t PS_WORK = PS_HYBRID_HISTORY + PS_SLOTS;  // 44
constexpr int32_t PS_FIRST_QMF_PARAMETER_BAND = 8;
constexpr float PS_ACCUMULATOR_START = 1e-5f;

// First QMF sub-band of parameter bands 8..19, and the end of band 19.
constexpr int32_t PS_QMF_BAND_START[13] = {3, 4, 5, 6, 7, 8, 9, 11, 14, 18, 23, 35, 64};

// Quantizer grids of ISO/IEC 14496-3 (IID default quantization, ICC).
constexpr float PS_IID_LEVELS[15] = {-25.0f, -18.0f, -14.0f, -10.0f, -7.0f, -4.0f, -2.0f, 0.0f,
                                     2.0f,   4.0f,   7.0f,   10.0f,  14.0f, 18.0f, 25.0f};
constexpr float PS_ICC_LEVELS[8] = {1.0f, 0.937f, 0.84118f, 0.60092f,
                                    0.36764f, 0.0f, -0.589f, -1.0f};

struct Complex {
    float re;
    float im;
};

// Downmix of one sample pair: m = (l + r) * g.
Complex downmixSample(float lr, float li, float rr, float ri) {
    const float g = psDownmixGain(lr, li, rr, ri);
    return Complex{(lr + rr) * g, (li + ri) * g};
}

// QMF row j of the 6-slot-delayed signal: the delay line for j < 6, else frame slot j - 6.
const float* delayedRow(ConstQmfRows frame, const float (*delay)[PS_QMF_BANDS], int32_t j) {
    return j < PS_QMF_DELAY ? delay[j] : frame[j - PS_QMF_DELAY];
}

void addSample(PsEncoder& ps, int32_t b, float lr, float li, float rr, float ri) {
    ps.channel[0].energy[b] += lr * lr + li * li;
    ps.channel[1].energy[b] += rr * rr + ri * ri;
    ps.corrReal[b] += lr * rr + li * ri;
    ps.corrImag[b] += lr * ri - li * rr;
}

void clearAccumulators(PsEncoder& ps) {
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        ps.channel[0].energy[b] = PS_ACCUMULATOR_START;
        ps.channel[1].energy[b] = PS_ACCUMULATOR_START;
        ps.corrReal[b] = PS_ACCUMULATOR_START;
        ps.corrImag[b] = PS_ACCUMULATOR_START;
    }
}

// Energies and cross-correlation of the 20 parameter bands over the 32 slots:
// bands 0..7 from hybrid sub-bands 2..9, bands 8..19 from the delayed QMF bands.
void accumulateBands(PsEncoder& ps, ConstQmfRows lRe, ConstQmfRows lIm, ConstQmfRows rRe,
                     ConstQmfRows rIm) {
    const PsChannel& left = ps.channel[0];
    const PsChannel& right = ps.channel[1];
    clearAccumulators(ps);
    for (int32_t j = 0; j < PS_SLOTS; ++j) {
        for (int32_t b = 0; b < PS_FIRST_QMF_PARAMETER_BAND; ++b) {
            addSample(ps, b, left.hybridReal[j][b + 2], left.hybridImag[j][b + 2],
                      right.hybridReal[j][b + 2], right.hybridImag[j][b + 2]);
        }
        const float* a = delayedRow(lRe, left.delayReal, j);
        const float* c = delayedRow(lIm, left.delayImag, j);
        const float* d = delayedRow(rRe, right.delayReal, j);
        const float* e = delayedRow(rIm, right.delayImag, j);
        for (int32_t b = PS_FIRST_QMF_PARAMETER_BAND; b < PS_PARAMETER_BANDS; ++b) {
            const int32_t i = b - PS_FIRST_QMF_PARAMETER_BAND;
            for (int32_t k = PS_QMF_BAND_START[i]; k < PS_QMF_BAND_START[i + 1]; ++k)
                addSample(ps, b, a[k], c[k], d[k], e[k]);
        }
    }
}

// IID in dB and ICC (real part below band 9, magnitude from band 9 on), limited to 1.
void computeParameters(PsEncoder& ps) {
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        const double el = ps.channel[0].energy[b];
        const double er = ps.channel[1].energy[b];
        const double cre = ps.corrReal[b];
        const double cim = ps.corrImag[b];
        ps.iid[b] = static_cast<float>(15.0 * std::log10(el / er));
        float icc;
        if (b <= 8)
            icc = static_cast<float>(cre / std::sqrt(el * er));
        else
            icc = static_cast<float>(std::sqrt((cre * cre + cim * cim) / (el * er)));
        ps.icc[b] = icc > 1.0f ? 1.0f : icc;
    }
}

// Indices and their frequency differences into the live record.
void quantizeParameters(PsEncoder& ps) {
    int32_t previousIid = 0;
    int32_t previousIcc = 0;
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        ps.iidIndex[b] = psQuantizeIid(ps.iid[b]);
        ps.iccIndex[b] = psQuantizeIcc(ps.icc[b]);
        ps.live.iidDiff[b] = ps.iidIndex[b] - previousIid;
        ps.live.iccDiff[b] = ps.iccIndex[b] - previousIcc + 7;
        previousIid = ps.iidIndex[b];
        previousIcc = ps.iccIndex[b];
    }
    ps.live.iid_mode = 1;
    ps.live.icc_mode = 1;
}

// Downmix of all hybrid sub-bands, in place of the left hybrid samples.
void downmixHybrid(PsEncoder& ps) {
    PsChannel& left = ps.channel[0];
    const PsChannel& right = ps.channel[1];
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        for (int32_t h = 0; h < PS_HYBRID_BANDS; ++h) {
            const Complex m = downmixSample(left.hybridReal[n][h], left.hybridImag[n][h],
                                            right.hybridReal[n][h], right.hybridImag[n][h]);
            left.hybridReal[n][h] = m.re;
            left.hybridImag[n][h] = m.im;
        }
    }
}

// Downmix of all 64 QMF sub-bands of the delayed signal into the left frame,
// from the last slot down so that no input is overwritten before it is read;
// then the delay lines take the last 6 input slots of both channels.
void downmixQmf(PsEncoder& ps, QmfRows lRe, QmfRows lIm, ConstQmfRows rRe, ConstQmfRows rIm) {
    PsChannel& left = ps.channel[0];
    PsChannel& right = ps.channel[1];
    float savedReal[PS_QMF_DELAY][PS_QMF_BANDS];
    float savedImag[PS_QMF_DELAY][PS_QMF_BANDS];
    std::memcpy(savedReal, lRe[PS_SLOTS - PS_QMF_DELAY], sizeof(savedReal));
    std::memcpy(savedImag, lIm[PS_SLOTS - PS_QMF_DELAY], sizeof(savedImag));
    for (int32_t s = PS_SLOTS - 1; s >= 0; --s) {
        const float* a = delayedRow(lRe, left.delayReal, s);
        const float* c = delayedRow(lIm, left.delayImag, s);
        const float* d = delayedRow(rRe, right.delayReal, s);
        const float* e = delayedRow(rIm, right.delayImag, s);
        for (int32_t k = 0; k < PS_QMF_BANDS; ++k) {
            const Complex m = downmixSample(a[k], c[k], d[k], e[k]);
            lRe[s][k] = m.re;
            lIm[s][k] = m.im;
        }
    }
    std::memcpy(left.delayReal, savedReal, sizeof(savedReal));
    std::memcpy(left.delayImag, savedImag, sizeof(savedImag));
    std::memcpy(right.delayReal, rRe[PS_SLOTS - PS_QMF_DELAY], sizeof(savedReal));
    std::memcpy(right.delayImag, rIm[PS_SLOTS - PS_QMF_DELAY], sizeof(savedImag));
}

// Real modulation cos(pi q t) of the 2-band filters: +1 or -1.
float realModulation(int32_t q, int32_t t) {
    const int32_t p = q * t;
    return (p % 2 == 0) ? 1.0f : -1.0f;
}

void filterReal(const float* xr, const float* xi, float (*outReal)[PS_SLOTS],
                float (*outImag)[PS_SLOTS], int32_t splitCount, const float* g) {
    for (int32_t q = 0; q < splitCount; ++q) {
        for (int32_t n = 0; n < PS_SLOTS; ++n) {
            float accRe = 0.0f;
            float accIm = 0.0f;
            for (int32_t i = 0; i < 13; ++i) {
                const float m = realModulation(q, i - 6);
                accRe += (g[i] * xr[n + i]) * m;
                accIm += (g[i] * xi[n + i]) * m;
            }
            outReal[q][n] = accRe;
            outImag[q][n] = accIm;
        }
    }
}

// Complex modulation e^{-j pi (2q+1) t / 8}: (a + jb)(c - js) = (ac + bs) + j(bc - as).
void filterComplex8(const float* xr, const float* xi, float (*outReal)[PS_SLOTS],
                    float (*outImag)[PS_SLOTS], const float* g) {
    for (int32_t q = 0; q < 8; ++q) {
        const float* c = PS_HYBRID_MOD8_COS + 13 * q;
        const float* s = PS_HYBRID_MOD8_SIN + 13 * q;
        for (int32_t n = 0; n < PS_SLOTS; ++n) {
            float accRe = 0.0f;
            float accIm = 0.0f;
            for (int32_t i = 0; i < 13; ++i) {
                const float a = g[i] * xr[n + i];
                const float b = g[i] * xi[n + i];
                accRe += a * c[i] + b * s[i];
                accIm += b * c[i] - a * s[i];
            }
            outReal[q][n] = accRe;
            outImag[q][n] = accIm;
        }
    }
}

// Hybrid sub-bands of QMF band 0 from its 8 filter outputs: o6, o7, o0, o1, o2+o5, o3+o4.
void orderBand0(const float (*oRe)[PS_SLOTS], const float (*oIm)[PS_SLOTS],
                float (*hRe)[PS_HYBRID_BANDS], float (*hIm)[PS_HYBRID_BANDS]) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        hRe[n][0] = oRe[6][n];
        hIm[n][0] = oIm[6][n];
        hRe[n][1] = oRe[7][n];
        hIm[n][1] = oIm[7][n];
        hRe[n][2] = oRe[0][n];
        hIm[n][2] = oIm[0][n];
        hRe[n][3] = oRe[1][n];
        hIm[n][3] = oIm[1][n];
        hRe[n][4] = oRe[2][n] + oRe[5][n];
        hIm[n][4] = oIm[2][n] + oIm[5][n];
        hRe[n][5] = oRe[3][n] + oRe[4][n];
        hIm[n][5] = oIm[3][n] + oIm[4][n];
    }
}

// Two-band split: the q = 1 output first, at hybrid sub-band `first`.
void orderTwoBand(const float (*oRe)[PS_SLOTS], const float (*oIm)[PS_SLOTS], int32_t first,
                  float (*hRe)[PS_HYBRID_BANDS], float (*hIm)[PS_HYBRID_BANDS]) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        hRe[n][first] = oRe[1][n];
        hIm[n][first] = oIm[1][n];
        hRe[n][first + 1] = oRe[0][n];
        hIm[n][first + 1] = oIm[0][n];
    }
}

// Work buffer of QMF band p: 12 history samples, then the 32 new ones; the
// last 12 become the new history.
void fillWorkBuffer(const float (*qmfReal)[PS_QMF_BANDS], const float (*qmfImag)[PS_QMF_BANDS],
                    PsHybridState& state, int32_t p, float* workReal, float* workImag) {
    for (int32_t i = 0; i < PS_HYBRID_HISTORY; ++i) {
        workReal[i] = state.historyReal[p][i];
        workImag[i] = state.historyImag[p][i];
    }
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        workReal[PS_HYBRID_HISTORY + n] = qmfReal[n][p];
        workImag[PS_HYBRID_HISTORY + n] = qmfImag[n][p];
    }
    for (int32_t i = 0; i < PS_HYBRID_HISTORY; ++i) {
        state.historyReal[p][i] = workReal[PS_SLOTS + i];
        state.historyImag[p][i] = workImag[PS_SLOTS + i];
    }
}

}  // namespace

void psInit(PsEncoder& ps, int32_t enabled) {
    ps.enabled = enabled;
    for (PsChannel& channel : ps.channel) {
        channel.hybrid.splitCount[0] = 8;
        channel.hybrid.splitCount[1] = 2;
        channel.hybrid.splitCount[2] = 2;
    }
    ps.live.bs_extended_data = 1;
    ps.live.enable_ps_header = 1;
    ps.live.enable_iid = 1;
    ps.live.enable_icc = 1;
    ps.live.num_env_idx = 1;
}

int32_t psQuantizeIid(float iid) {
    if (iid <= (PS_IID_LEVELS[0] + PS_IID_LEVELS[1]) / 2.0f) return -7;
    for (int32_t i = 1; i < 14; ++i) {
        if (iid <= (PS_IID_LEVELS[i] + PS_IID_LEVELS[i + 1]) / 2.0f) return i - 7;
    }
    return 7;
}

int32_t psQuantizeIcc(float icc) {
    if (icc >= (PS_ICC_LEVELS[0] + PS_ICC_LEVELS[1]) / 2.0f) return 0;
    for (int32_t i = 1; i < 7; ++i) {
        if (icc >= (PS_ICC_LEVELS[i] + PS_ICC_LEVELS[i + 1]) / 2.0f) return i;
    }
    return 7;
}

float psDownmixGain(float lr, float li, float rr, float ri) {
    const float p = ((lr * lr + li * li) + (rr * rr + ri * ri)) * 0.5f + 0.0001f;
    const float x = (lr * rr + li * ri) + p;
    if (p <= 8.0f * x) return std::sqrt(0.5f * p / x);
    return 2.0f;
}

void hybridFilter(const float* workReal, const float* workImag, float (*outReal)[PS_SLOTS],
                  float (*outImag)[PS_SLOTS], int32_t splitCount, int32_t complexModulation,
                  const float* prototype) {
    if (complexModulation != 0)
        filterComplex8(workReal, workImag, outReal, outImag, prototype);
    else
        filterReal(workReal, workImag, outReal, outImag, splitCount, prototype);
}

void hybridAnalysis(const float (*qmfReal)[PS_QMF_BANDS], const float (*qmfImag)[PS_QMF_BANDS],
                    float (*hybridReal)[PS_HYBRID_BANDS], float (*hybridImag)[PS_HYBRID_BANDS],
                    PsHybridState& hybridState, int32_t configuration) {
    (void)configuration;  // 0: the 20-band layout, the only one in use
    float workReal[PS_WORK];
    float workImag[PS_WORK];
    float outReal[8][PS_SLOTS];
    float outImag[8][PS_SLOTS];
    for (int32_t p = 0; p < PS_HYBRID_QMF_BANDS; ++p) {
        fillWorkBuffer(qmfReal, qmfImag, hybridState, p, workReal, workImag);
        const int32_t split = hybridState.splitCount[p];
        const int32_t complex = split == 8 ? 1 : 0;
        const float* prototype = complex != 0 ? PS_HYBRID_PROTOTYPE_8 : PS_HYBRID_PROTOTYPE_2;
        hybridFilter(workReal, workImag, outReal, outImag, split, complex, prototype);
        if (p == 0)
            orderBand0(outReal, outImag, hybridReal, hybridImag);
        else
            orderTwoBand(outReal, outImag, 4 + 2 * p, hybridReal, hybridImag);
    }
}

void hybridSynthesis(const float (*hybridReal)[PS_HYBRID_BANDS],
                     const float (*hybridImag)[PS_HYBRID_BANDS], float (*qmfReal)[PS_QMF_BANDS],
                     float (*qmfImag)[PS_QMF_BANDS]) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        const float* hr = hybridReal[n];
        const float* hi = hybridImag[n];
        qmfReal[n][0] = hr[0] + hr[1] + hr[2] + hr[3] + hr[4] + hr[5];
        qmfImag[n][0] = hi[0] + hi[1] + hi[2] + hi[3] + hi[4] + hi[5];
        qmfReal[n][1] = hr[6] + hr[7];
        qmfImag[n][1] = hi[6] + hi[7];
        qmfReal[n][2] = hr[8] + hr[9];
        qmfImag[n][2] = hi[8] + hi[9];
    }
}

void psEncodeQmf(PsEncoder& ps, float (*leftReal)[PS_QMF_BANDS], float (*leftImag)[PS_QMF_BANDS],
                 const float (*rightReal)[PS_QMF_BANDS], const float (*rightImag)[PS_QMF_BANDS],
                 float* coreInput) {
    PsChannel& left = ps.channel[0];
    PsChannel& right = ps.channel[1];
    hybridAnalysis(leftReal, leftImag, left.hybridReal, left.hybridImag, left.hybrid, 0);
    hybridAnalysis(rightReal, rightImag, right.hybridReal, right.hybridImag, right.hybrid, 0);
    accumulateBands(ps, leftReal, leftImag, rightReal, rightImag);
    computeParameters(ps);
    quantizeParameters(ps);
    downmixHybrid(ps);
    downmixQmf(ps, leftReal, leftImag, rightReal, rightImag);
    hybridSynthesis(left.hybridReal, left.hybridImag, leftReal, leftImag);
    psSynthesizeDownmix(ps.synthesis, coreInput, &leftReal[0][0], &leftImag[0][0]);
}

void psEncodeFrame(SbrChannelState* sbrState, PsEncoder& ps, float* coreInput) {
    QmfStore& left = sbrState[0].qmf;
    const QmfStore& right = sbrState[1].qmf;
    psEncodeQmf(ps, left.ReHist + QMF_HISTORY_NEW, left.ImHist + QMF_HISTORY_NEW,
                right.ReHist + QMF_HISTORY_NEW, right.ImHist + QMF_HISTORY_NEW, coreInput);
}

}  // namespace aacout
