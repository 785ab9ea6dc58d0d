// Parametric stereo analysis: hybrid filterbank, IID/ICC estimation and
// quantization, and the energy-preserving mono downmix in the QMF domain.
#include "ps/ps_analysis.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "ps/ps_synthesis.h"
#include "ps/ps_tables.h"
#include "simd/simd.h"

#if AACOUT_SSE2
#  include "ps/ps_vector.h"
#endif

namespace aacout {

void psDownmixRowScalar(const float* lr, const float* li, const float* rr, const float* ri, float* outRe, float* outIm,
                        float* sums, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const float a = lr[k], b = li[k], c = rr[k], d = ri[k];
        const float left = a * a + b * b;
        const float right = c * c + d * d;
        const float cross = a * c + b * d;
        sums[4 * k] = left;
        sums[4 * k + 1] = right;
        sums[4 * k + 2] = cross;
        sums[4 * k + 3] = a * d - b * c;
        // psDownmixGain on the products already formed.
        const float p = (left + right) * 0.5f + 0.0001f;
        const float x = cross + p;
        const float g = p <= 8.0f * x ? std::sqrt(0.5f * p / x) : 2.0f;
        outRe[k] = (a + c) * g;
        outIm[k] = (b + d) * g;
    }
}

namespace {

constexpr int32_t PS_WORK = PS_HYBRID_HISTORY + PS_SLOTS;  // 44
constexpr int32_t PS_FIRST_QMF_PARAMETER_BAND = 8;
constexpr int32_t PS_QMF_PARAMETER_BANDS = PS_PARAMETER_BANDS - PS_FIRST_QMF_PARAMETER_BAND;
// Starting every sum above zero keeps the ratio, the logarithm and the root in computeParameters
// defined for silence. With both channels silent the energies are equal, so IID is log10(1) = 0,
// and ICC comes out as 1, after limiting in the upper bands.
constexpr float PS_ACCUMULATOR_START = 1e-5f;

// First QMF sub-band of parameter bands 8..19, and the end of band 19.
constexpr int32_t PS_QMF_BAND_START[PS_QMF_PARAMETER_BANDS + 1] = {3, 4, 5, 6, 7, 8, 9, 11, 14, 18, 23, 35, 64};

// Parameter band b sums hybrid sub-band b + 2 (b < 8; hybridSums
// [sub-band][slot][4]), else QMF bands
// PS_QMF_BAND_START[b - 8] .. PS_QMF_BAND_START[b - 7] - 1.
void accumulateBandsScalar(float (*acc)[4], const float* hybridSums, const float* qmfSums) {
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        float s0 = acc[b][0], s1 = acc[b][1], s2 = acc[b][2], s3 = acc[b][3];
        for (int32_t j = 0; j < PS_SLOTS; ++j) {
            const float* row = b < PS_FIRST_QMF_PARAMETER_BAND ? hybridSums + 4 * (PS_SLOTS * (b + 2) + j)
                                                               : qmfSums + 4 * PS_QMF_BANDS * j;
            int32_t first = 0, end = 1;
            if (b >= PS_FIRST_QMF_PARAMETER_BAND) {
                first = PS_QMF_BAND_START[b - PS_FIRST_QMF_PARAMETER_BAND];
                end = PS_QMF_BAND_START[b - PS_FIRST_QMF_PARAMETER_BAND + 1];
            }
            for (int32_t k = first; k < end; ++k) {
                s0 += row[4 * k];
                s1 += row[4 * k + 1];
                s2 += row[4 * k + 2];
                s3 += row[4 * k + 3];
            }
        }
        acc[b][0] = s0;
        acc[b][1] = s1;
        acc[b][2] = s2;
        acc[b][3] = s3;
    }
}

#if AACOUT_SSE2
void psDownmixRowSse2(const float* lr, const float* li, const float* rr, const float* ri, float* outRe, float* outIm,
                      float* sums, int32_t count) {
    downmixRowVector<Sse2Lanes>(lr, li, rr, ri, outRe, outIm, sums, count);
}

// The four sums of a band in the lanes of one vector, every band's vector
// held in a register across the slots: slot by slot, the groups of each band
// added in the scalar order (the loops written out at compile time). The
// groups are 16-byte aligned (PsKernels::accumulateBands), so that each
// addition reads its group directly.
template <int32_t FIRST, int32_t END>
inline __m128 addGroups(__m128 s, const float* row) {
    if constexpr (FIRST < END)
        return addGroups<FIRST + 1, END>(_mm_add_ps(s, _mm_load_ps(row + 4 * FIRST)), row);
    else
        return s;
}

template <size_t... B>
inline void addQmfRow(__m128* acc, const float* row, std::index_sequence<B...>) {
    ((acc[B] = addGroups<PS_QMF_BAND_START[B], PS_QMF_BAND_START[B + 1]>(acc[B], row)), ...);
}

void accumulateBandsSse2(float (*acc)[4], const float* hybridSums, const float* qmfSums) {
    // A hybrid sub-band's 32 slots are consecutive groups.
    for (int32_t b = 0; b < PS_FIRST_QMF_PARAMETER_BAND; ++b) {
        const float* groups = hybridSums + 4 * PS_SLOTS * (b + 2);
        __m128 sum = _mm_loadu_ps(acc[b]);
        for (int32_t j = 0; j < PS_SLOTS; j += 4) sum = addGroups<0, 4>(sum, groups + 4 * j);
        _mm_storeu_ps(acc[b], sum);
    }
    __m128 qmf[PS_QMF_PARAMETER_BANDS];
    for (int32_t b = 0; b < PS_QMF_PARAMETER_BANDS; ++b) qmf[b] = _mm_loadu_ps(acc[PS_FIRST_QMF_PARAMETER_BAND + b]);
    for (int32_t j = 0; j < PS_SLOTS; ++j)
        addQmfRow(qmf, qmfSums + 4 * PS_QMF_BANDS * j, std::make_index_sequence<PS_QMF_PARAMETER_BANDS>());
    for (int32_t b = 0; b < PS_QMF_PARAMETER_BANDS; ++b) _mm_storeu_ps(acc[PS_FIRST_QMF_PARAMETER_BAND + b], qmf[b]);
}
#endif

}  // namespace

namespace {

using QmfRows = float (*)[PS_QMF_BANDS];
using ConstQmfRows = const float (*)[PS_QMF_BANDS];

// Quantizer grids of ISO/IEC 14496-3 (IID default quantization, ICC).
constexpr float PS_IID_LEVELS[15] = {-25.0f, -18.0f, -14.0f, -10.0f, -7.0f, -4.0f, -2.0f, 0.0f,
                                     2.0f,   4.0f,   7.0f,   10.0f,  14.0f, 18.0f, 25.0f};
constexpr float PS_ICC_LEVELS[8] = {1.0f, 0.937f, 0.84118f, 0.60092f, 0.36764f, 0.0f, -0.589f, -1.0f};

// QMF row j of the 6-slot-delayed signal: the delay line for j < 6, else frame slot j - 6.
const float* delayedRow(ConstQmfRows frame, const float (*delay)[PS_QMF_BANDS], int32_t j) {
    // The frame must still hold the input in row j - 6 when this is called, and the delay line the
    // end of the previous frame. downmixQmf orders its writes around this.
    return j < PS_QMF_DELAY ? delay[j] : frame[j - PS_QMF_DELAY];
}

// Energies and cross-correlation of the 20 parameter bands over the 32 slots,
// from the products of the downmix (hybridSums [sub-band][slot][4], qmfSums
// [slot][QMF band][4]): bands 0..7 from hybrid sub-bands 2..9, bands 8..19
// from the delayed QMF bands. Each band sums slot by slot, sub-band by
// sub-band within a slot, from PS_ACCUMULATOR_START.
void accumulateBands(const PsKernels& kernels, PsEncoder& ps, const float* hybridSums, const float* qmfSums) {
    float acc[PS_PARAMETER_BANDS][4];
    for (float(&sums)[4] : acc) sums[0] = sums[1] = sums[2] = sums[3] = PS_ACCUMULATOR_START;
    kernels.accumulateBands(acc, hybridSums, qmfSums);
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        ps.channel[0].energy[b] = acc[b][0];
        ps.channel[1].energy[b] = acc[b][1];
        ps.corrReal[b] = acc[b][2];
        ps.corrImag[b] = acc[b][3];
    }
}

// IID in dB and ICC (real part below band 9, magnitude from band 9 on), limited to 1.
void computeParameters(PsEncoder& ps) {
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        // The float sums are widened to double before they are multiplied, so el * er does not
        // overflow or underflow for large or tiny energies.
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
        // The magnitude form can exceed 1 because both correlation sums carry the start value: in
        // silence it gives sqrt(2). There is no lower limit here; negative values of the real-part
        // form pass on, and psQuantizeIcc maps the lowest to index 7.
        ps.icc[b] = icc > 1.0f ? 1.0f : icc;
    }
}

// Indices and their frequency differences into the live record.
void quantizeParameters(PsEncoder& ps) {
    // Both predecessors start at 0, so band 0 carries its index itself and each later band the
    // step from the band below.
    int32_t previousIid = 0;
    int32_t previousIcc = 0;
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        ps.iidIndex[b] = psQuantizeIid(ps.iid[b]);
        ps.iccIndex[b] = psQuantizeIcc(ps.icc[b]);
        ps.live.iidDiff[b] = ps.iidIndex[b] - previousIid;
        // ICC indices span 0..7, so their steps span -7..7 and the offset stores them as 0..14.
        // Indices 0, 3, 2 become 7, 10, 6. The IID step is stored signed, without an offset.
        ps.live.iccDiff[b] = ps.iccIndex[b] - previousIcc + 7;
        previousIid = ps.iidIndex[b];
        previousIcc = ps.iccIndex[b];
    }
    ps.live.iid_mode = 1;
    ps.live.icc_mode = 1;
}

// Downmix of all hybrid sub-bands, in place of the left hybrid samples (the
// [sub-band][slot] arrays as one row), with their products into hybridSums.
void downmixHybrid(const PsKernels& kernels, PsEncoder& ps, float* hybridSums) {
    PsChannel& left = ps.channel[0];
    const PsChannel& right = ps.channel[1];
    kernels.downmixRow(&left.hybridReal[0][0], &left.hybridImag[0][0], &right.hybridReal[0][0], &right.hybridImag[0][0],
                       &left.hybridReal[0][0], &left.hybridImag[0][0], hybridSums, PS_SLOTS * PS_HYBRID_BANDS);
}

// Downmix of all 64 QMF sub-bands of the delayed signal into the left frame,
// with their products into qmfSums [slot][band][4], from the last slot down
// so that no input is overwritten before it is read; then the delay lines
// take the last 6 input slots of both channels.
void downmixQmf(const PsKernels& kernels, PsEncoder& ps, QmfRows lRe, QmfRows lIm, ConstQmfRows rRe, ConstQmfRows rIm,
                float* qmfSums) {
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
        kernels.downmixRow(a, c, d, e, lRe[s], lIm[s], qmfSums + 4 * PS_QMF_BANDS * s, PS_QMF_BANDS);
    }
    std::memcpy(left.delayReal, savedReal, sizeof(savedReal));
    std::memcpy(left.delayImag, savedImag, sizeof(savedImag));
    std::memcpy(right.delayReal, rRe[PS_SLOTS - PS_QMF_DELAY], sizeof(savedReal));
    std::memcpy(right.delayImag, rIm[PS_SLOTS - PS_QMF_DELAY], sizeof(savedImag));
}

// Real modulation cos(pi q t) of the 2-band filters: +1 or -1.
float realModulation(int32_t q, int32_t t) {
    // The product is negative for taps before the centre, and in C++ an odd negative number gives
    // -1 for % 2. Comparing the remainder with 0 handles both signs: q = 1, t = -5 gives -1.0.
    const int32_t p = q * t;
    return (p % 2 == 0) ? 1.0f : -1.0f;
}

void filterReal(const float* xr, const float* xi, float (*outReal)[PS_SLOTS], float (*outImag)[PS_SLOTS],
                int32_t splitCount, const float* g) {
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
void filterComplex8(const float* xr, const float* xi, float (*outReal)[PS_SLOTS], float (*outImag)[PS_SLOTS],
                    const float* g) {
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

// Work buffers of QMF bands 0..2: 12 history samples, then the 32 new ones;
// the last 12 become the new history.
void fillWorkBuffers(const float (*qmfReal)[PS_QMF_BANDS], const float (*qmfImag)[PS_QMF_BANDS], PsHybridState& state,
                     float (*workReal)[PS_WORK], float (*workImag)[PS_WORK]) {
    for (int32_t p = 0; p < PS_HYBRID_QMF_BANDS; ++p) {
        std::memcpy(workReal[p], state.historyReal[p], sizeof state.historyReal[p]);
        std::memcpy(workImag[p], state.historyImag[p], sizeof state.historyImag[p]);
    }
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        for (int32_t p = 0; p < PS_HYBRID_QMF_BANDS; ++p) {
            workReal[p][PS_HYBRID_HISTORY + n] = qmfReal[n][p];
            workImag[p][PS_HYBRID_HISTORY + n] = qmfImag[n][p];
        }
    }
    for (int32_t p = 0; p < PS_HYBRID_QMF_BANDS; ++p) {
        std::memcpy(state.historyReal[p], workReal[p] + PS_SLOTS, sizeof state.historyReal[p]);
        std::memcpy(state.historyImag[p], workImag[p] + PS_SLOTS, sizeof state.historyImag[p]);
    }
}

// out = a + b over the 32 slots of a sub-band.
void addRows(const float* a, const float* b, float* out) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) out[n] = a[n] + b[n];
}

}  // namespace

// Sets the filter split of both channels and the header flags even when disabled; the parameters
// and the two delayed records are filled only when enabled is nonzero.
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
    if (enabled == 0) return;
    // The two delayed records start as parameters that decode as the downmix
    // itself (IID 0 dB, ICC 1 in every band), so that the first two frames
    // already carry a PS extension: decoders decide from the first frame
    // whether a stream has parametric stereo (and output two channels).
    ps.live.iid_mode = 1;
    ps.live.icc_mode = 1;
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        ps.live.iidDiff[b] = 0;
        ps.live.iccDiff[b] = 7;  // difference 0 of ICC index 0
    }
    // Comes before the two copies, so whatever it leaves in ps.live is carried into the delayed
    // records as well.
    psExtensionSize(ps);
    ps.middle = ps.live;
    ps.oldest = ps.live;
}

// Picks the nearest level by comparing with the midpoints in ascending order; a value on a
// midpoint goes to the lower level. For 3.0 the midpoint of 2 and 4 matches at i = 8 and gives
// index 1, while 3.1 passes on to i = 9 and gives 2. Values above the last midpoint, and NaN, end
// at 7.
int32_t psQuantizeIid(float iid) {
    if (iid <= (PS_IID_LEVELS[0] + PS_IID_LEVELS[1]) / 2.0f) return -7;
    for (int32_t i = 1; i < 14; ++i) {
        if (iid <= (PS_IID_LEVELS[i] + PS_IID_LEVELS[i + 1]) / 2.0f) return i - 7;
    }
    return 7;
}

// Walks down the descending grid and stops at the first midpoint not above the value, so a tie
// goes to the higher correlation. For 0.8 the midpoint 0.889 fails and 0.721 holds, giving index
// 2. Values below -0.7945, and NaN, give 7.
int32_t psQuantizeIcc(float icc) {
    if (icc >= (PS_ICC_LEVELS[0] + PS_ICC_LEVELS[1]) / 2.0f) return 0;
    for (int32_t i = 1; i < 7; ++i) {
        if (icc >= (PS_ICC_LEVELS[i] + PS_ICC_LEVELS[i + 1]) / 2.0f) return i;
    }
    return 7;
}

float psDownmixGain(float lr, float li, float rr, float ri) {
    // p is the mean energy of the pair plus a small bias, and x is half the energy of the sum plus
    // the same bias. In silence both are 0.0001, so the quotient stays defined and the gain is
    // about 0.707.
    const float p = ((lr * lr + li * li) + (rr * rr + ri * ri)) * 0.5f + 0.0001f;
    const float x = (lr * rr + li * ri) + p;
    // Scaling l + r by this root brings its energy to about p. For l = r = 1 the gain is about 0.5
    // and the output 1. At p = 8x the root is exactly 2, so the limit joins without a step; nearly
    // opposite inputs such as 1 and -1 fall beyond it and take 2.
    if (p <= 8.0f * x) return std::sqrt(0.5f * p / x);
    return 2.0f;
}

namespace {

void hybridFilterScalar(const float* workReal, const float* workImag, float (*outReal)[PS_SLOTS],
                        float (*outImag)[PS_SLOTS], int32_t splitCount, int32_t complexModulation,
                        const float* prototype) {
    if (complexModulation != 0)
        filterComplex8(workReal, workImag, outReal, outImag, prototype);
    else
        filterReal(workReal, workImag, outReal, outImag, splitCount, prototype);
}

#if AACOUT_SSE2
void hybridFilterSse2(const float* workReal, const float* workImag, float (*outReal)[PS_SLOTS],
                      float (*outImag)[PS_SLOTS], int32_t splitCount, int32_t complexModulation,
                      const float* prototype) {
    hybridFilterVector<Sse2Lanes>(workReal, workImag, outReal, outImag, splitCount, complexModulation, prototype);
}
#endif

}  // namespace

void initPsKernels(PsKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.hybridFilter = hybridFilterScalar;
    kernels.downmixRow = psDownmixRowScalar;
    kernels.accumulateBands = accumulateBandsScalar;
    kernels.synthesizeDownmix = psSynthesizeDownmixScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) {
        kernels.hybridFilter = hybridFilterSse2;
        kernels.downmixRow = psDownmixRowSse2;
        kernels.accumulateBands = accumulateBandsSse2;
        kernels.synthesizeDownmix = psSynthesizeDownmixSse2;
    }
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx) {
        kernels.hybridFilter = hybridFilterAvx;
        kernels.downmixRow = psDownmixRowAvx;
        kernels.synthesizeDownmix = psSynthesizeDownmixAvx;
    }
#endif
}

void hybridAnalysis(const float (*qmfReal)[PS_QMF_BANDS], const float (*qmfImag)[PS_QMF_BANDS],
                    float (*hybridReal)[PS_SLOTS], float (*hybridImag)[PS_SLOTS], PsHybridState& hybridState,
                    int32_t configuration, const PsKernels& kernels) {
    (void)configuration;  // 0: the 20-band layout, the only one in use
    float workReal[PS_HYBRID_QMF_BANDS][PS_WORK];
    float workImag[PS_HYBRID_QMF_BANDS][PS_WORK];
    float outReal[8][PS_SLOTS];
    float outImag[8][PS_SLOTS];
    constexpr size_t ROW = sizeof(float) * PS_SLOTS;
    fillWorkBuffers(qmfReal, qmfImag, hybridState, workReal, workImag);
    // QMF band 0 (8 outputs): sub-bands o6, o7, o0, o1, o2 + o5, o3 + o4.
    kernels.hybridFilter(workReal[0], workImag[0], outReal, outImag, hybridState.splitCount[0], 1,
                         PS_HYBRID_PROTOTYPE_8);
    constexpr int32_t BAND0_SINGLE[4] = {6, 7, 0, 1};
    for (int32_t h = 0; h < 4; ++h) {
        std::memcpy(hybridReal[h], outReal[BAND0_SINGLE[h]], ROW);
        std::memcpy(hybridImag[h], outImag[BAND0_SINGLE[h]], ROW);
    }
    addRows(outReal[2], outReal[5], hybridReal[4]);
    addRows(outImag[2], outImag[5], hybridImag[4]);
    addRows(outReal[3], outReal[4], hybridReal[5]);
    addRows(outImag[3], outImag[4], hybridImag[5]);
    // QMF bands 1 and 2 (2 outputs each): the q = 1 output first.
    for (int32_t p = 1; p < PS_HYBRID_QMF_BANDS; ++p) {
        kernels.hybridFilter(workReal[p], workImag[p], outReal, outImag, hybridState.splitCount[p], 0,
                             PS_HYBRID_PROTOTYPE_2);
        const int32_t first = 4 + 2 * p;
        std::memcpy(hybridReal[first], outReal[1], ROW);
        std::memcpy(hybridImag[first], outImag[1], ROW);
        std::memcpy(hybridReal[first + 1], outReal[0], ROW);
        std::memcpy(hybridImag[first + 1], outImag[0], ROW);
    }
}

void hybridSynthesis(const float (*hr)[PS_SLOTS], const float (*hi)[PS_SLOTS], float (*qmfReal)[PS_QMF_BANDS],
                     float (*qmfImag)[PS_QMF_BANDS]) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        qmfReal[n][0] = hr[0][n] + hr[1][n] + hr[2][n] + hr[3][n] + hr[4][n] + hr[5][n];
        qmfImag[n][0] = hi[0][n] + hi[1][n] + hi[2][n] + hi[3][n] + hi[4][n] + hi[5][n];
        qmfReal[n][1] = hr[6][n] + hr[7][n];
        qmfImag[n][1] = hi[6][n] + hi[7][n];
        qmfReal[n][2] = hr[8][n] + hr[9][n];
        qmfImag[n][2] = hi[8][n] + hi[9][n];
    }
}

void psEncodeQmf(const PsKernels& kernels, PsEncoder& ps, float (*leftReal)[PS_QMF_BANDS],
                 float (*leftImag)[PS_QMF_BANDS], const float (*rightReal)[PS_QMF_BANDS],
                 const float (*rightImag)[PS_QMF_BANDS], float* coreInput) {
    PsChannel& left = ps.channel[0];
    PsChannel& right = ps.channel[1];
    hybridAnalysis(leftReal, leftImag, left.hybridReal, left.hybridImag, left.hybrid, 0, kernels);
    hybridAnalysis(rightReal, rightImag, right.hybridReal, right.hybridImag, right.hybrid, 0, kernels);
    // The downmix forms the products that the parameter estimation sums.
    alignas(16) float hybridSums[PS_SLOTS * PS_HYBRID_BANDS * 4];
    alignas(16) float qmfSums[PS_SLOTS * PS_QMF_BANDS * 4];
    downmixHybrid(kernels, ps, hybridSums);
    downmixQmf(kernels, ps, leftReal, leftImag, rightReal, rightImag, qmfSums);
    accumulateBands(kernels, ps, hybridSums, qmfSums);
    computeParameters(ps);
    quantizeParameters(ps);
    hybridSynthesis(left.hybridReal, left.hybridImag, leftReal, leftImag);
    kernels.synthesizeDownmix(ps.synthesis, coreInput, &leftReal[0][0], &leftImag[0][0]);
}

}  // namespace aacout
