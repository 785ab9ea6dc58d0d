// Mid/side stereo decision: mid/side energies and the per-band choice of
// left/right or mid/side coding for a channel pair.
#include "analysis/midside.h"

namespace aacout {

namespace {

// The flags are 0 or 1, so their sum is a count: of 49 bands, 48 used gives 1 and 49 gives 2.
// Testing for zero first makes an empty band list return 0.
int32_t maskMode(const MsInfo& result, int32_t totalBands) {
    int32_t used = 0;
    for (int32_t k = 0; k < totalBands; ++k) used += result.msUsed[k];
    if (used == 0) return 0;
    return used == totalBands ? 2 : 1;
}

}  // namespace

void computeMsEnergies(PsyModel& psy, const float* left, const float* right, int32_t isLong, int32_t isShort,
                       int32_t firstChannel, const PsyKernels& kernels) {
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

void msDecide(PsyModel& psy, float* left, float* right, MsInfo& result, int32_t totalBands, const int32_t* bandStart,
              int32_t firstChannel, const PsyKernels& kernels) {
    auto rotate = [&](int32_t begin, int32_t end) { kernels.rotateMidSide(left + begin, right + begin, end - begin); };
    PsyChannel& l = psy.channel[firstChannel];
    PsyChannel& r = psy.channel[firstChannel + 1];
    kernels.decideMidSide(l.bandThreshold, r.bandThreshold, l.bandEnergy, r.bandEnergy, l.msEnergy, r.msEnergy,
                          totalBands, result.msUsed);
    // Neighbouring mid/side bands are rotated as one run of lines.
    int32_t runStart = -1;  // first band of the current run of mid/side bands
    for (int32_t k = 0; k < totalBands; ++k) {
        if (!result.msUsed[k]) {
            if (runStart >= 0) rotate(bandStart[runStart], bandStart[k]);
            runStart = -1;
        } else if (runStart < 0) {
            runStart = k;
        }
    }
    if (runStart >= 0) rotate(bandStart[runStart], bandStart[totalBands]);
    result.msMaskPresent = maskMode(result, totalBands);
}

}  // namespace aacout
