// HE-AAC set-up at creation.
#include "api/he_setup.h"

#include <cstring>

#include "sbr/downsampler.h"
#include "sbr/freq_tables.h"
#include "sbr/sbr_setup.h"

namespace aacout {

// The order matters: the delay length is read from the designed down-sampler, so the filter must
// exist before the delay lines are sized.
HeSetupResult setUpHeAac(AacEncoder& enc) {
    const int32_t taps = downsamplerLength(enc.coreRate, 2);
    auto* coeffs = static_cast<float*>(enc.hostMalloc(static_cast<uint32_t>(sizeof(float) * taps)));
    if (coeffs == nullptr) return HeSetupResult::NoMemory;
    designDownsampler(enc.downsampler, coeffs, taps, enc.coreRate, 2);
    // SBR works at twice the core rate, so a core at 24000 Hz gives 48000 here.
    if (initSbrChannels(enc.sbr, enc.channelBitrate, enc.layout, 2 * enc.coreRate) != 0)
        return HeSetupResult::SbrFailed;
    enc.heDelayLength = heDelayLength(enc.downsampler);
    // Each line holds the filter's delay plus 2048 further samples, counted in floats.
    const uint32_t bytes = static_cast<uint32_t>(sizeof(float) * (enc.heDelayLength + 2048));
    for (int32_t k = 0; k < enc.coreChannels; ++k) {
        enc.heDelay[k] = static_cast<float*>(enc.hostMalloc(bytes));
        if (enc.heDelay[k] == nullptr) return HeSetupResult::NoMemory;
        // Cleared here because the host's allocator need not return zeroed memory.
        std::memset(enc.heDelay[k], 0, bytes);
    }
    return HeSetupResult::Ok;
}

// Reads the frequency tables in enc.sbr, so it must run after setUpHeAac has succeeded.
void sbrCoreBandwidth(AacEncoder& enc, int32_t* reportedCutoff) {
    uint32_t widest = 0;
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        if (enc.layout.isLfe(e)) {
            // An LFE channel gets a fixed figure and has no say in the shared bandwidth.
            reportedCutoff[e] = 160;
            continue;
        }
        if (enc.sbr[e].freq.coreBandwidthHz > widest) widest = enc.sbr[e].freq.coreBandwidthHz;
        reportedCutoff[e] = patchCutoffHz(enc.sbr[e].freq.patches, enc.coreRate);
    }
    enc.bandwidth = static_cast<int32_t>(widest);
}

}  // namespace aacout
