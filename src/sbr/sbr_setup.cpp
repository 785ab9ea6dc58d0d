// Per-channel SBR set-up at encoder creation.
#include "sbr/sbr_setup.h"

namespace aacout {

namespace {

int32_t initChannel(SbrChannelState& s, int32_t bitRate, int32_t pair, int32_t fs) {
    initSbrHeader(s.header, -1);  // fixed values
    s.coupling = 0;
    resetSbrGrid(s.grid);  // also resets the transient detector
    const int32_t k = pair != 0 ? 2 : 1;
    // Tuning rows cover a whole element at the core rate, half of fs, so a pair looks up twice its
    // per-channel rate: 24000 per channel at fs 44100 searches for 48000, 2 channels, 22050 and
    // gets row 56.
    const int32_t row = findSbrTuningRow(bitRate * k, k, fs / 2);
    if (row < 0) return 1;
    initSbrHeader(s.header, row);
    const uint32_t rate = static_cast<uint32_t>(fs);
    // Needs the tuned header, and must precede the noise bands and patches, which work from
    // s.freq.
    if (initFreqTables(s.freq, s.header, rate) != 0) return 1;
    if (computeNoiseBandTable(s.freq, s.header.noiseBands) != 0) return 1;
    initSbrEnvelope(s.env, s.header.noiseMaxLevel);
    return computePatches(s.freq.patches, s.freq.kx, s.freq.master, s.freq.numMaster, rate);
}

}  // namespace

int32_t initSbrChannels(SbrChannelState* states, const int32_t* perChannelBitRate, const ChannelLayout& layout,
                        int32_t fs) {
    for (int32_t ch = 0; ch < layout.channels; ++ch) {
        states[ch].headerFlag = 1;
        if (layout.isLfe(ch)) continue;
        // The first failure ends the loop, leaving later channels without even their header flag.
        if (initChannel(states[ch], perChannelBitRate[ch], layout.isPair(ch) ? 1 : 0, fs) != 0) return 1;
    }
    return 0;
}

}  // namespace aacout
