// SBR frequency band tables of one channel: start/stop subbands, master
// table, high/low resolution tables, noise-floor bands and patches.
#include "sbr/freq_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace aacout {

namespace {

// Turns header frequency codes into subband borders on a grid of 64 subbands. initFreqTables runs
// the chain from start and stop subbands through the master table to the high and low tables.
// computeNoiseBandTable then reads the low table, and computePatches takes the master borders and
// a first SBR subband, so both depend on that set-up. The fallible steps return 1 on failure and
// may leave their outputs partly written.
constexpr int32_t MAX_BANDS = SBR_MAX_BORDERS - 1;
constexpr double WARP = 1.3;          // bs_alter_scale = 1: upper region warp
constexpr float LOG2_E = 1.4426950f;  // 1 / ln 2

struct StartStopRow {
    uint32_t fs;
    int32_t startMin;
    int8_t offset[16];
    int32_t stopMin;
    int32_t maxWidth;  // largest k2 - k0
};

// offset is indexed by startFreq, so 48000 Hz with startFreq 3 gives k0 = 11 + 0 = 11.
constexpr StartStopRow START_STOP[] = {
    {16000, 24, {-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7}, 48, 48},
    {22050, 17, {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13}, 35, 48},
    {24000, 16, {-5, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16}, 32, 48},
    {32000, 16, {-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16}, 32, 48},
    {44100, 12, {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20}, 23, 35},
    {48000, 11, {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20}, 21, 32},
};

// Only an exact rate matches. Any other gives nullptr, which computeStartStopChannels turns into a
// failure.
const StartStopRow* findStartStopRow(uint32_t fs) {
    for (const StartStopRow& row : START_STOP) {
        if (row.fs == fs) return &row;
    }
    return nullptr;
}

// k2 for bs_stop_freq 0..13: stopMin plus the stopFreq smallest steps of the
// logarithmic stop vector.
int32_t stopChannel(const StartStopRow& row, int32_t stopFreq) {
    int32_t vec[14];
    const double ratio = 64.0 / row.stopMin;
    for (int32_t p = 0; p < 14; ++p) {
        vec[p] = static_cast<int32_t>(std::floor(row.stopMin * std::pow(ratio, p / 13.0) + 0.5));
    }
    int32_t diff[13];
    for (int32_t p = 0; p < 13; ++p) diff[p] = vec[p + 1] - vec[p];
    // Sorting puts the narrow steps first, so k2 can differ from vec[stopFreq]. At 48000 Hz the
    // sorted steps begin 2, 2, 2, 2, 3: stopFreq 4 gives 21 + 8 = 29, where vec[4] is 30. stopFreq
    // 13 adds every step and reaches 64.
    std::sort(diff, diff + 13);
    int32_t k2 = row.stopMin;
    for (int32_t p = 0; p < stopFreq; ++p) k2 += diff[p];
    return k2;
}

// freqScale must be 0..3; computeMasterTable refuses 0 before calling, since it would yield no
// bands.
int32_t bandsPerOctave(int32_t freqScale) {
    static constexpr int32_t BANDS[4] = {0, 12, 10, 8};
    return BANDS[freqScale];
}

// 2 * trunc(b * log2(ratio) / (2 * warp) + 0.5): an even band count.
int32_t regionBands(int32_t b, double ratio, double warp) {
    // With b = 12 and ratio 2, warp 1.0 gives 2 * trunc(6.5) = 12 bands, and warp 1.3 gives 2 *
    // trunc(5.1) = 10.
    return 2 * static_cast<int32_t>(b * std::log(ratio) / (2.0 * std::log(2.0) * warp) + 0.5);
}

// Sorted band widths of n logarithmic bands from a to b.
void logBandWidths(int32_t a, int32_t b, int32_t n, int32_t* d) {
    const double ratio = static_cast<double>(b) / a;
    int32_t prev = a;
    for (int32_t i = 1; i <= n; ++i) {
        int32_t v = static_cast<int32_t>(a * std::pow(ratio, static_cast<double>(i) / n) + 0.5);
        // Each width is the difference of two rounded borders, so rounding errors do not add up
        // and the widths sum to b - a. Too many bands for the span make some widths 0.
        d[i - 1] = v - prev;
        prev = v;
    }
    std::sort(d, d + n);
}

// Appends n bands of widths d after master[start]; returns the new count.
int32_t appendBands(uint8_t* master, int32_t start, const int32_t* d, int32_t n) {
    // master[start] must already hold a border, because each new one is built on its predecessor.
    for (int32_t i = 0; i < n; ++i) master[start + i + 1] = static_cast<uint8_t>(master[start + i] + d[i]);
    return start + n;
}

// 64 bands need 65 borders, the size of master[]. The limit also bounds the local width arrays, so
// it must be tested before logBandWidths writes to them.
bool masterFits(int32_t count) {
    return count > 0 && count <= MAX_BANDS;
}

// Largest master border <= limit; master[0] when none is.
int32_t largestBorderAtMost(const uint8_t* master, int32_t numMaster, int32_t limit) {
    int32_t found = master[0];
    for (int32_t i = 0; i <= numMaster; ++i) {
        if (master[i] <= limit) found = master[i];
    }
    return found;
}

// First goal subband of the patching: the master border at or above 16 kHz,
// clamped to the SBR range.
int32_t patchGoal(const uint8_t* master, int32_t numMaster, uint32_t fs) {
    // A subband is fs / 128 Hz wide, so 16 kHz lies at 16000 * 128 / fs: 43 at 48000 Hz after
    // rounding.
    int32_t goal = static_cast<int32_t>(2048000.0 / fs + 0.5);
    const int32_t lsb = master[0];
    const int32_t usb = master[numMaster];
    if (lsb >= goal) return lsb;
    // Past this return the last border exceeds goal, which guarantees that the search below ends
    // inside the table.
    if (usb <= goal) return usb;
    int32_t i = 0;
    while (master[i] < goal) ++i;
    return master[i];
}

// Subbands below the first patch map to themselves and patched ones to their source. Those above
// the last patch keep 0.
void buildIndexVector(SbrPatchTable& patches) {
    std::memset(patches.index, 0, sizeof(patches.index));
    if (patches.numPatches == 0) return;
    for (int32_t k = 0; k < patches.patch[0].guardStartBand && k < 64; ++k) {
        patches.index[k] = static_cast<uint8_t>(k);
    }
    for (int32_t p = 0; p < patches.numPatches; ++p) {
        const SbrPatch& patch = patches.patch[p];
        for (int32_t k = patch.guardStartBand; k < patch.targetStartBand; ++k) patches.index[k] = 255;
        for (int32_t m = 0; m < patch.numBandsInPatch; ++m) {
            patches.index[patch.targetStartBand + m] = static_cast<uint8_t>(patch.sourceStartBand + m);
        }
    }
}

}  // namespace

uint32_t subbandEdgeHz(int32_t v, uint32_t fs) {
    return ((static_cast<uint32_t>(v) * fs >> 6) + 1) >> 1;
}

uint32_t coreBandwidthHz(int32_t kx, uint32_t fs) {
    return subbandEdgeHz(kx + 2, fs);
}

int32_t computeStartStopChannels(uint32_t fs, int32_t startFreq, int32_t stopFreq, int32_t& k0, int32_t& k2) {
    const StartStopRow* row = findStartStopRow(fs);
    if (row == nullptr || startFreq < 0 || startFreq > 15 || stopFreq < 0 || stopFreq > 15) return 1;
    k0 = row->startMin + row->offset[startFreq];
    // k0 may be at most 32, so that one octave above it still fits in 64 subbands.
    if (2 * k0 > 64) return 1;
    if (stopFreq < 14) {
        k2 = stopChannel(*row, stopFreq);
    } else {
        k2 = (stopFreq == 14 ? 2 : 3) * k0;
    }
    if (k2 > 64) k2 = 64;
    // Only too wide a range fails here. A k2 at or below k0 passes and is refused by
    // computeMasterTable.
    return k2 - k0 > row->maxWidth ? 1 : 0;
}

int32_t computeMasterTable(int32_t k0, int32_t k2, int32_t freqScale, int32_t alterScale, uint8_t* master,
                           int32_t& numMaster) {
    if (freqScale < 1 || freqScale > 3 || k0 <= 0 || k2 <= k0 || k2 > 64) return 1;
    const int32_t b = bandsPerOctave(freqScale);
    const double warp = alterScale ? WARP : 1.0;
    int32_t d0[MAX_BANDS], d1[MAX_BANDS];
    master[0] = static_cast<uint8_t>(k0);
    // Below a ratio of 2.25 one region covers the whole range, without warp. Otherwise the first
    // octave, k0 to 2 * k0, and the rest are divided separately.
    if (4 * k2 < 9 * k0) {
        int32_t n = regionBands(b, static_cast<double>(k2) / k0, 1.0);
        if (!masterFits(n)) return 1;
        logBandWidths(k0, k2, n, d0);
        // The widths are sorted, so testing the first finds any empty band. For example, 12 bands
        // from 11 to 22 share 11 subbands and fail.
        if (d0[0] == 0) return 1;
        numMaster = appendBands(master, 0, d0, n);
        return 0;
    }
    const int32_t k1 = 2 * k0;
    int32_t n0 = regionBands(b, static_cast<double>(k1) / k0, 1.0);
    int32_t n1 = regionBands(b, static_cast<double>(k2) / k1, warp);
    if (n0 <= 0 || n1 < 0 || !masterFits(n0 + n1)) return 1;
    logBandWidths(k0, k1, n0, d0);
    if (d0[0] == 0) return 1;
    logBandWidths(k1, k2, n1, d1);
    // Widths should not shrink across k1. Subbands move from the widest upper band to the
    // narrowest, leaving the sum and thus k2 unchanged: with a last lower width of 3 and upper
    // widths 2..6, change is min(1, 2) = 1, giving 3 and 5. Halving the spread keeps the two from
    // swapping order.
    if (n1 > 0 && d0[n0 - 1] > d1[0]) {
        int32_t change = std::min(d0[n0 - 1] - d1[0], (d1[n1 - 1] - d1[0]) / 2);
        d1[0] += change;
        d1[n1 - 1] -= change;
        std::sort(d1, d1 + n1);
    }
    // This leaves k1 in master[n0], the border from which the upper region continues.
    appendBands(master, 0, d0, n0);
    numMaster = appendBands(master, n0, d1, n1);
    return 0;
}

void computeHighLowTables(SbrFreqTables& tables, int32_t xoverBand) {
    tables.numHigh = tables.numMaster - xoverBand;
    for (int32_t j = 0; j <= tables.numHigh; ++j) tables.high[j] = tables.master[j + xoverBand];
    if (tables.numHigh % 2 == 0) {
        tables.numLow = tables.numHigh / 2;
        for (int32_t i = 0; i <= tables.numLow; ++i) tables.low[i] = tables.high[2 * i];
    } else {
        // With an odd count the lowest low band is one high band wide and the others two: numHigh
        // = 5 takes high borders 0, 1, 3, 5. Both layouts end on the last high border.
        tables.numLow = (tables.numHigh + 1) / 2;
        tables.low[0] = tables.high[0];
        for (int32_t i = 1; i <= tables.numLow; ++i) tables.low[i] = tables.high[2 * i - 1];
    }
    tables.kx = tables.low[0];
    tables.xoverHz = subbandEdgeHz(tables.kx, tables.fs);
    tables.coreBandwidthHz = coreBandwidthHz(tables.kx, tables.fs);
}

int32_t initFreqTables(SbrFreqTables& tables, SbrHeaderConfig& header, uint32_t fs) {
    tables.fs = fs;
    int32_t k0 = 0, k2 = 0;
    if (computeStartStopChannels(fs, header.startFreq, header.stopFreq, k0, k2) != 0) return 1;
    if (computeMasterTable(k0, k2, header.freqScale, header.alterScale, tables.master, tables.numMaster) != 0) {
        return 1;
    }
    tables.k0 = k0;
    tables.k2 = k2;
    // The caller's header is changed: with no master bands skipped, kx equals k0.
    header.xoverBand = 0;
    computeHighLowTables(tables, header.xoverBand);
    return 0;
}

int32_t computeNoiseBandTable(SbrFreqTables& tables, int32_t noiseBands) {
    int32_t nq = 1;
    if (noiseBands != 0) {
        float ratio = static_cast<float>(tables.low[tables.numLow]) / static_cast<float>(tables.low[0]);
        // noiseBands counts bands per octave: 2 over a low table from 11 to 22 gives trunc(2.5) =
        // 2.
        nq = static_cast<int32_t>(static_cast<float>(noiseBands) * (std::log(ratio) * LOG2_E) + 0.5f);
        if (nq == 0) nq = 1;
    }
    if (nq < 0 || nq > SBR_MAX_NOISE_BANDS) return 1;
    int32_t index[SBR_MAX_NOISE_BANDS + 1] = {0};
    int32_t steps = 0;
    for (int32_t r = tables.numLow; r > 0 && steps < nq; ++steps) {
        // Dividing what remains by the bands still to fill puts the larger shares last: 5 low
        // bands in 2 noise bands give indices 0, 2, 5.
        int32_t step = r / (nq - steps);
        index[steps + 1] = index[steps] + step;
        r -= step;
    }
    // An empty low table never enters the loop and is refused here.
    if (steps != nq) return 1;
    tables.NQ = nq;
    for (int32_t j = 0; j <= nq; ++j) tables.noise[j] = tables.low[index[j]];
    return 0;
}

int32_t computePatches(SbrPatchTable& patches, int32_t kx, const uint8_t* master, int32_t numMaster, uint32_t fs) {
    patches.shiftStartSb = 1;
    patches.guard = 0;
    patches.numPatches = 0;
    const int32_t lsb = master[0];
    const int32_t usb = master[numMaster];
    int32_t goalSb = patchGoal(master, numMaster, fs);
    int32_t sourceStartBand = patches.shiftStartSb + (kx - lsb);
    int32_t targetStopBand = kx;
    int32_t p = 0;
    while (targetStopBand < usb) {
        if (p >= SBR_MAX_PATCHES) return 1;
        SbrPatch& patch = patches.patch[p];
        patch.guardStartBand = targetStopBand;
        targetStopBand += patches.guard;
        patch.targetStartBand = targetStopBand;
        int32_t numBands = goalSb - targetStopBand;
        // The wanted patch exceeds the source subbands available below lsb, so it is shortened to
        // end on a master border. With master 11..20, 22 and kx = 11, the limit is 11 + 10 = 21,
        // so the patch ends at 20 with 9 bands.
        if (numBands >= lsb - sourceStartBand) {
            int32_t sourceSpan = (targetStopBand - sourceStartBand) & ~1;
            numBands = largestBorderAtMost(master, numMaster, lsb + sourceSpan) - targetStopBand;
        }
        // Rounding up to an even shift keeps sourceStopBand at or below lsb. In that example dist
        // is 10, and subbands 1..9 feed 11..19.
        int32_t dist = (numBands + targetStopBand - lsb + 1) & ~1;
        const int32_t previousGoal = goalSb;
        if (numBands > 0) {
            patch.sourceStartBand = targetStopBand - dist;
            patch.targetBandOffset = dist;
            patch.numBandsInPatch = numBands;
            patch.sourceStopBand = patch.sourceStartBand + numBands;
            targetStopBand += numBands;
            ++p;
        }
        // The offset by kx - lsb applies to the first pass only.
        sourceStartBand = patches.shiftStartSb;
        // Once the goal is nearly reached, the remaining patches aim for the top of the range.
        if (std::abs(targetStopBand - goalSb) < 3) goalSb = usb;
        // No patch and no new goal: the next pass would repeat this one forever.
        if (numBands <= 0 && goalSb == previousGoal) return 1;
    }
    // A last patch under three bands is dropped unless it is the only one. The example's second
    // patch, 20..21, goes this way, leaving those index entries 0.
    if (p > 1 && patches.patch[p - 1].numBandsInPatch < 3) --p;
    patches.numPatches = p;
    buildIndexVector(patches);
    return 0;
}

int32_t patchCutoffHz(const SbrPatchTable& patches, int32_t coreRate) {
    if (patches.numPatches == 0) return 0;
    const SbrPatch& last = patches.patch[patches.numPatches - 1];
    // Multiplying before dividing keeps the precision: a last patch of 9 bands from 11 at coreRate
    // 24000 gives 19 * 24000 / 64 = 7125.
    return (last.targetStartBand + last.numBandsInPatch - 1) * coreRate / 64;
}

}  // namespace aacout
