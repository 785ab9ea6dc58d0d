// SBR tuning table, its lookup, the tuning check of a channel layout and the
// per-channel header values.
#include "sbr/sbr_tuning.h"

namespace aacout {

// channels, core rate, bit rate from (incl.), to (excl.), startFreq, stopFreq,
// noiseBands, noiseMaxLevel, freqScale. The last row of each (channels, core
// rate) group ends one above its top rate so that the top rate is accepted.
const SbrTuningRow SbrTuningTable[SBR_TUNING_ROWS] = {
    {1, 8000, 10000, 16000, 10, 11, 1, -3, 3},  // 0
    {1, 8000, 16000, 24000, 11, 11, 1, -3, 3},  {1, 8000, 24000, 32000, 15, 12, 2, -3, 2},
    {1, 8000, 32000, 40001, 15, 12, 2, -3, 2},  {1, 11025, 10000, 16000, 10, 11, 1, -3, 3},  // 4
    {1, 11025, 16000, 24000, 12, 12, 1, -3, 3}, {1, 11025, 24000, 32000, 15, 11, 2, -3, 3},
    {1, 11025, 32000, 40000, 15, 12, 2, -3, 2}, {1, 11025, 40000, 48001, 15, 12, 3, -3, 2},
    {1, 12000, 10000, 16000, 10, 11, 1, -3, 3},  // 9
    {1, 12000, 16000, 24000, 10, 11, 1, -3, 3}, {1, 12000, 24000, 32000, 14, 12, 2, -3, 3},
    {1, 12000, 32000, 40000, 15, 12, 2, -3, 2}, {1, 12000, 40000, 48001, 15, 12, 3, -3, 2},
    {1, 16000, 16000, 24000, 5, 7, 1, -3, 3},  // 14
    {1, 16000, 24000, 32000, 11, 12, 1, -3, 3}, {1, 16000, 32000, 40000, 13, 12, 2, -3, 2},
    {1, 16000, 40000, 48000, 15, 12, 2, -3, 2}, {1, 16000, 48000, 56001, 15, 12, 3, -3, 2},
    {1, 22050, 16000, 24000, 3, 5, 1, 6, 3},  // 19
    {1, 22050, 24000, 32000, 4, 8, 2, 6, 3},    {1, 22050, 32000, 40000, 11, 9, 2, -3, 2},
    {1, 22050, 40000, 48000, 15, 9, 2, -3, 2},  {1, 22050, 48000, 56000, 15, 9, 3, -3, 2},
    {1, 22050, 56000, 64001, 15, 12, 3, -3, 2}, {1, 24000, 16000, 24000, 5, 7, 1, -3, 3},  // 25
    {1, 24000, 24000, 32000, 8, 8, 1, -3, 3},   {1, 24000, 32000, 40000, 11, 9, 2, -3, 2},
    {1, 24000, 40000, 48000, 15, 9, 2, -3, 2},  {1, 24000, 48000, 56000, 15, 9, 3, -3, 2},
    {1, 24000, 56000, 64001, 15, 12, 3, -3, 2}, {2, 8000, 16000, 24000, 5, 10, 1, -3, 3},  // 31
    {2, 8000, 24000, 32000, 11, 11, 2, -3, 3},  {2, 8000, 32000, 40000, 15, 11, 2, -3, 2},
    {2, 8000, 40000, 48000, 15, 12, 3, -3, 2},  {2, 8000, 48000, 56001, 15, 12, 3, -3, 2},
    {2, 11025, 16000, 24000, 3, 10, 1, -3, 3},  // 36
    {2, 11025, 24000, 32000, 10, 11, 1, -3, 3}, {2, 11025, 32000, 40000, 12, 12, 2, -3, 2},
    {2, 11025, 40000, 48000, 15, 12, 3, -3, 3}, {2, 11025, 48000, 56000, 15, 12, 3, -3, 2},
    {2, 11025, 56000, 64001, 15, 12, 3, -3, 2}, {2, 12000, 16000, 24000, 2, 3, 1, -3, 3},  // 42
    {2, 12000, 24000, 32000, 9, 10, 1, -3, 3},  {2, 12000, 32000, 40000, 13, 12, 2, -3, 2},
    {2, 12000, 40000, 48000, 15, 12, 2, -3, 2}, {2, 12000, 48000, 56000, 15, 12, 3, -3, 2},
    {2, 12000, 56000, 64001, 15, 12, 3, -3, 2}, {2, 16000, 24000, 32000, 5, 7, 1, -3, 3},  // 48
    {2, 16000, 32000, 40000, 10, 11, 2, -3, 3}, {2, 16000, 40000, 48000, 14, 12, 2, -3, 2},
    {2, 16000, 48000, 56000, 15, 12, 3, -3, 2}, {2, 16000, 56000, 64000, 15, 12, 3, -3, 2},
    {2, 16000, 64000, 80001, 15, 12, 3, -3, 2}, {2, 22050, 32000, 40000, 5, 6, 1, -3, 3},  // 54
    {2, 22050, 40000, 48000, 9, 9, 2, -3, 2},   {2, 22050, 48000, 56000, 12, 8, 2, -3, 2},
    {2, 22050, 56000, 64000, 14, 9, 3, -3, 2},  {2, 22050, 64000, 80000, 15, 9, 3, -3, 2},
    {2, 22050, 80000, 96001, 15, 12, 3, -3, 2}, {2, 24000, 32000, 40000, 6, 7, 1, -3, 3},  // 60
    {2, 24000, 40000, 48000, 9, 8, 2, -3, 2},   {2, 24000, 48000, 56000, 12, 8, 2, -3, 2},
    {2, 24000, 56000, 64000, 13, 9, 3, -3, 2},  {2, 24000, 64000, 80000, 14, 12, 3, -3, 2},
    {2, 24000, 80000, 96001, 15, 12, 3, -3, 2},
};

namespace {

// Element counts of the channel layout: 1 SCE; 2 CPE; 3 SCE+CPE;
// 4 SCE+CPE+SCE; 5 SCE+2 CPE; 6 SCE+2 CPE+LFE.
struct ElementCounts {
    int32_t sce, cpe, lfe;
};

constexpr ElementCounts LAYOUTS[7] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {1, 2, 1}};

// Bit rate of one single channel element: a pair weighs 1.6, an LFE 0.2.
int32_t singleShare(int32_t total, const ElementCounts& e) {
    return static_cast<int32_t>(total / (e.sce + 1.6 * e.cpe + 0.2 * e.lfe));
}

// Bit rate of one channel of a pair (the pair gets twice this).
int32_t pairChannelShare(int32_t total, const ElementCounts& e) {
    const int32_t pair = static_cast<int32_t>(total / (0.625 * e.sce + e.cpe + 0.125 * e.lfe));
    return pair / 2;
}

}  // namespace

int32_t findSbrTuningRow(int32_t bitRate, int32_t channels, int32_t coreRate) noexcept {
    for (int32_t i = 0; i < SBR_TUNING_ROWS; ++i) {
        const SbrTuningRow& r = SbrTuningTable[i];
        if (r.channels == channels && r.coreRate == coreRate && r.bitRateFrom <= bitRate && bitRate < r.bitRateTo)
            return i;
    }
    return -1;
}

int32_t checkSbrTuning(int32_t channels, int32_t coreRate, int32_t totalBitRate) noexcept {
    if (channels < 1 || channels > 6) return -1;
    const ElementCounts& e = LAYOUTS[channels];
    // Elements in layout order; every SCE gets the same share, as does every CPE.
    if (e.sce > 0 && findSbrTuningRow(singleShare(totalBitRate, e), 1, coreRate) < 0) return -1;
    if (e.cpe > 0 && findSbrTuningRow(2 * pairChannelShare(totalBitRate, e), 2, coreRate) < 0) return -1;
    return 0;
}

int32_t initSbrHeader(SbrHeaderConfig& header, int32_t row) noexcept {
    header = SbrHeaderConfig{};
    header.alterScale = 1;
    header.limiterBands = 2;
    header.limiterGains = 2;
    header.interpolFreq = 1;
    header.smoothingMode = 1;
    if (row < 0 || row >= SBR_TUNING_ROWS) return 1;
    const SbrTuningRow& t = SbrTuningTable[row];
    header.startFreq = t.startFreq;
    header.stopFreq = t.stopFreq;
    header.noiseBands = t.noiseBands;
    header.noiseMaxLevel = t.noiseMaxLevel;
    header.freqScale = t.freqScale;
    return 0;
}

}  // namespace aacout
