// Mid/side stereo decision: mid/side energies and the per-band choice of
// left/right or mid/side coding for a channel pair.
#include "analysis/midside.h"

#include <algorithm>

namespace aacout {

namespace {

// Relative perceptual cost of coding a band with the given threshold and energy.
float bandCost(float threshold, float energy) { return threshold / std::max(energy, threshold); }

void rotateBand(float* left, float* right, int32_t begin, int32_t end) {
    for (int32_t j = begin; j < end; ++j) {
        float l = left[j], r = right[j];
        left[j] = (l + r) * 0.5f;
        right[j] = (l - r) * 0.5f;
    }
}

int32_t maskMode(const MsInfo& result, int32_t totalBands) {
    int32_t used = 0;
    for (int32_t k = 0; k < totalBands; ++k) used += result.msUsed[k];
    if (used == 0) return 0;
    return used == totalBands ? 2 : 1;
}

}  // namespace

void computeMsEnergies(PsyModel& psy, const float* left, const float* right, int32_t isLong,
                       int32_t isShort, int32_t firstChannel, const PsyKernels& kernels) {
    PsyChannel& m = psy.channel[firstChannel];
    PsyChannel& s = psy.channel[firstChannel + 1];
    if (isLong)
        kernels.midSideEnergies(left, right, psy.longBandStart, psy.table.longBandCount, m.msEnergy, s.msEnergy);
    if (isShort) {
        for (int32_t w = 0; w < SHORT_WINDOWS; ++w)
            kernels.midSideEnergies(left + 128 * w, right + 128 * w, psy.shortBandStart, psy.table.shortBandCount,
                                    m.shortMsEnergy[w], s.shortMsEnergy[w]);
    }
}

void msDecide(PsyModel& psy, float* left, float* right, MsInfo& result, int32_t totalBands,
              const int32_t* bandStart, int32_t firstChannel) {
    PsyChannel& l = psy.channel[firstChannel];
    PsyChannel& r = psy.channel[firstChannel + 1];
    for (int32_t k = 0; k < totalBands; ++k) {
        const float thrL = l.bandThreshold[k], thrR = r.bandThreshold[k];
        const float nrgM = l.msEnergy[k], nrgS = r.msEnergy[k];
        const float minThr = std::min(thrL, thrR);
        const float pLR = bandCost(thrL, l.bandEnergy[k]) * bandCost(thrR, r.bandEnergy[k]);
        const float pMS = bandCost(minThr, nrgS) * bandCost(minThr, nrgM);
        result.msUsed[k] = pMS >= pLR ? 1 : 0;
        if (!result.msUsed[k]) continue;
        rotateBand(left, right, bandStart[k], bandStart[k + 1]);
        l.bandThreshold[k] = minThr;
        r.bandThreshold[k] = minThr;
        l.bandEnergy[k] = nrgM;
        r.bandEnergy[k] = nrgS;
    }
    result.msMaskPresent = maskMode(result, totalBands);
}

}  // namespace aacout
