// Encoder creation and release: derives the fixed stream configuration (core
// rate, channel layout, bit budget, reservoir, bandwidth, band limits, timing)
// and sets up every processing stage in a fixed order.
#include "api/creation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/filterbank.h"
#include "analysis/psy.h"
#include "analysis/tns.h"
#include "analysis/window_decision.h"
#include "api/host.h"
#include "api/settings.h"
#include "coding/quantizer.h"
#include "ps/ps_bitstream.h"
#include "ps/ps_encoder.h"
#include "api/he_setup.h"
#include "analysis/band_tables.h"

namespace aacout {
namespace {

void* AACOUT_CALL standardMalloc(uint32_t size) { return std::malloc(size); }
void AACOUT_CALL standardFree(void* block) { std::free(block); }

// Variable-bit-rate reference rates (bps) by SampleRateIndex.
constexpr int32_t kVbrSingleRate[12] = {19200, 26400, 28800, 38400, 52900, 57600,
                                        75200, 85300, 88600, 113900, 142900, 152300};
constexpr int32_t kVbrPairRate[12] = {28800, 39600, 43200, 57500, 79300, 86300,
                                      112800, 128000, 132900, 170900, 214400, 228400};

// Bandwidths (Hz) addressed by the number of bit-rate table entries not above
// the bandwidth reference rate.
constexpr int32_t kBandwidthTable[31] = {0,     1000,  1050,  1250,  1650,  2050,  2450,  2850,
                                         3650,  4450,  5250,  6050,  7650,  9250,  10850, 12450,
                                         13250, 14050, 14850, 15650, 17250, 18850, 20450, 22050,
                                         22050, 22050, 22050, 22050, 22050, 22050, 22050};

struct LayoutRow {
    int32_t inputMap[MAX_CHANNELS];
    char kind[MAX_CHANNELS];  // 'S' single, 'P' pair member, 'L' LFE
};

// Coding order: centre, left, right, surrounds, LFE.
constexpr LayoutRow kLayouts[MAX_CHANNELS] = {
    {{0}, {'S'}},
    {{0, 1}, {'P', 'P'}},
    {{2, 0, 1}, {'S', 'P', 'P'}},
    {{2, 0, 1, 3}, {'S', 'P', 'P', 'S'}},
    {{2, 0, 1, 3, 4}, {'S', 'P', 'P', 'P', 'P'}},
    {{2, 0, 1, 4, 5, 3}, {'S', 'P', 'P', 'P', 'P', 'L'}},
};

}  // namespace

void setChannelLayout(AacEncoder& enc) {
    const LayoutRow& row = kLayouts[enc.coreChannels - 1];
    bool firstOfPair = true;
    // element_instance_tag counts the elements of each kind (SCE, CPE, LFE)
    // in stream order, as decoders of the default channel configurations
    // expect: 5.1 is SCE 0, CPE 0, CPE 1, LFE 0.
    int32_t singles = 0, pairs = 0, lfes = 0;
    for (int32_t e = 0; e < MAX_CHANNELS; ++e) {
        enc.partner[e] = -9;
        enc.isSingle[e] = enc.isPair[e] = enc.isLfe[e] = 0;
        enc.elementTag[e] = 0;
        if (e >= enc.coreChannels) continue;
        enc.inputMap[e] = row.inputMap[e];
        switch (row.kind[e]) {
            case 'S':
                enc.isSingle[e] = 1;
                enc.elementTag[e] = singles++;
                break;
            case 'L':
                enc.isLfe[e] = 1;
                enc.elementTag[e] = lfes++;
                break;
            default:
                enc.isPair[e] = 1;
                enc.partner[e] = firstOfPair ? e + 1 : e - 1;
                enc.elementTag[e] = pairs;
                if (!firstOfPair) ++pairs;
                firstOfPair = !firstOfPair;
                break;
        }
    }
}

void setBitBudget(AacEncoder& enc, int32_t bitrateIndex) {
    const int32_t n = enc.coreChannels;
    const int32_t sri = enc.sampleRateIndex;
    const double rate = enc.coreRate;
    if (enc.bitrateType != 0) {
        const int32_t q = enc.bitrateType;
        enc.bitrate = 0;
        for (int32_t e = 0; e < n; ++e) {
            int32_t f;
            if (enc.isLfe[e])
                f = static_cast<int32_t>(204.8 * kVbrSingleRate[sri] / rate);
            else if (enc.isPair[e])
                f = static_cast<int32_t>(1024.0 * kVbrPairRate[sri] / rate * 0.5);
            else
                f = static_cast<int32_t>(1024.0 * kVbrSingleRate[sri] / rate);
            enc.vbrBits[e] = static_cast<int32_t>(0.5 * f + f * (q - 1) / 6.0);
            enc.channelBitrate[e] = static_cast<int32_t>(enc.vbrBits[e] * rate / 1024.0);
            enc.bitrate += enc.channelBitrate[e];
        }
        enc.infoMessage("Bitrate variable.");
    } else {
        enc.bitrate = bitrateFromIndex(bitrateIndex);
        enc.infoMessage("Bitrate: %d bits/sec", enc.bitrate);
        int32_t nS = 0, nP = 0, nL = 0;
        for (int32_t e = 0; e < n; ++e) {
            nS += enc.isSingle[e];
            nL += enc.isLfe[e];
            if (enc.isPair[e] && enc.partner[e] == e + 1) ++nP;
        }
        const double b = enc.bitrate;
        for (int32_t e = 0; e < n; ++e) {
            if (enc.isSingle[e])
                enc.channelBitrate[e] = static_cast<int32_t>(b / (nS + 1.6 * nP + 0.2 * nL));
            else if (enc.isPair[e])
                enc.channelBitrate[e] = static_cast<int32_t>(
                    static_cast<int32_t>(b / (0.625 * nS + nP + 0.125 * nL)) * 0.5);
            else
                enc.channelBitrate[e] = static_cast<int32_t>(b / (5.0 * nS + 8.0 * nP + nL));
            enc.meanBits[e] = static_cast<int32_t>(enc.channelBitrate[e] * 1024.0 / rate + 1.0);
        }
    }
    enc.totalMeanBits = 0;
    for (int32_t e = 0; e < n; ++e) enc.totalMeanBits += enc.meanBits[e];
    enc.outputBufferSize = 768 * n;
    enc.reservoirSize = 6144 * n - enc.totalMeanBits;
    enc.shortBlockReserveLimit = std::min(static_cast<int32_t>(enc.totalMeanBits * 0.5),
                                          static_cast<int32_t>(enc.reservoirSize * 0.5));
    for (int32_t e = 0; e < n; ++e)
        enc.bitrateShare[e] = static_cast<float>(enc.channelBitrate[e]) / static_cast<float>(enc.bitrate);
}

int32_t automaticBandwidth(const AacEncoder& enc) {
    int32_t x;
    if (enc.coreChannels == 1) {
        x = static_cast<int32_t>(enc.bitrate * 1.5);
    } else {
        int32_t firstPair = 0;
        while (firstPair < enc.coreChannels && !enc.isPair[firstPair]) ++firstPair;
        x = 2 * enc.channelBitrate[firstPair < enc.coreChannels ? firstPair : 0];
    }
    int32_t i = 0;
    for (int32_t k = 1; k <= 31; ++k)
        if (bitrateFromIndex(k) <= x) ++i;
    i = std::min(i, 30);
    if (enc.coreChannels == 1) i = std::min(i + 1, 30);
    return kBandwidthTable[i];
}

void setBandLimits(AacEncoder& enc) {
    const int32_t half = static_cast<int32_t>(enc.coreRate * 0.5);
    enc.lfeLineLong = static_cast<int32_t>(std::ceil(327680.0 / enc.coreRate));
    auto countStarts = [](const int32_t* starts, int32_t bands, int32_t line) {
        int32_t n = 0;
        for (int32_t b = 0; b < bands; ++b)
            if (starts[b] <= line) ++n;
        return std::max(n, 1);
    };
    enc.lfeLongBands = countStarts(enc.longBandStart, enc.longBandCount, enc.lfeLineLong);
    if (enc.bandwidth < half) {
        enc.cutoffLineLong = static_cast<int32_t>(std::ceil(enc.bandwidth * 2048.0 / enc.coreRate));
        enc.cutoffLineShort = static_cast<int32_t>(std::ceil(enc.bandwidth * 256.0 / enc.coreRate));
        enc.codedLongBands = countStarts(enc.longBandStart, enc.longBandCount, enc.cutoffLineLong);
        enc.codedShortBands = countStarts(enc.shortBandStart, enc.shortBandCount, enc.cutoffLineShort);
    } else {
        enc.cutoffLineLong = 1024;
        enc.cutoffLineShort = 128;
        enc.codedLongBands = enc.longBandCount;
        enc.codedShortBands = enc.shortBandCount;
    }
}

}  // namespace aacout

namespace aacout {
namespace {

// Message of step 14: the cut-off of each core channel.
void reportCutoffs(AacEncoder& enc, const int32_t* reportedCutoff) {
    const int32_t half = static_cast<int32_t>(enc.coreRate * 0.5);
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        if (enc.bandwidth == half)
            enc.infoMessage("High frequency cut-off for channel %d not used.", e + 1);
        else
            enc.infoMessage("High frequency cut-off for channel %d at %d Hz.", e + 1, reportedCutoff[e]);
    }
}

void setBandwidth(AacEncoder& enc, int32_t cutOffFrequency) {
    int32_t requested = automaticBandwidth(enc);
    if (cutOffFrequency == 1)
        requested = enc.coreRate / 2;
    else if (cutOffFrequency != 0)
        requested = cutOffFrequency;
    int32_t reported[MAX_CHANNELS] = {};
    if (enc.heAacType == 0) {
        enc.bandwidth = requested;
        if (enc.bandwidth > static_cast<int32_t>(enc.coreRate * 0.5)) {
            enc.bandwidth = enc.coreRate / 2;
            if (cutOffFrequency != 0)
                enc.warningMessage(
                    "High frequency cut-off higher than the Nyquist frequency. No cut-off will be used.");
        }
        for (int32_t e = 0; e < enc.coreChannels; ++e) reported[e] = enc.isLfe[e] ? 160 : enc.bandwidth;
    } else {
        sbrCoreBandwidth(enc, reported);
        if (cutOffFrequency != 0)
            enc.warningMessage("User defined high frequency cut-off irrelevant when using HE AAC type.");
    }
    reportCutoffs(enc, reported);
}

void setBandTables(AacEncoder& enc) {
    const ScalefactorBandTable* t = psyInit(enc.psy, enc.coreRate);
    enc.longBandCount = t->longBandCount;
    enc.shortBandCount = t->shortBandCount;
    bandStartsFromWidths(t->longWidth, t->longBandCount, enc.longBandStart);
    bandStartsFromWidths(t->shortWidth, t->shortBandCount, enc.shortBandStart);
}

// Releases everything the instance owns, in the order coefficient array,
// delay lines, instance.
void releaseEncoder(AacEncoder* enc) {
    AacFreeFunction hostFree = enc->hostFree;
    if (enc->downsampler.coeffs) hostFree(enc->downsampler.coeffs);
    for (int32_t e = 0; e < MAX_CHANNELS; ++e)
        if (enc->heDelay[e]) hostFree(enc->heDelay[e]);
    hostFree(enc);
}

}  // namespace

AacEncoder* createEncoder(ResourceLookup lookup, const AacSettings* settings, int32_t sampleRate) {
    MessageFunction early = lookupMessage(lookup, "err_printf");
    if (settings == nullptr) {
        early("aacOutAudioNew failed - invalid user settings");
        return nullptr;
    }
    AacSettings s = *settings;
    if (aacOutAudioChkSettings(lookup, &s, 0, sampleRate, AAC_CHECK_SKIP_VIDEO) != 0) {
        early("aacOutAudioNew failed - invalid user settings");
        return nullptr;
    }
    AacMallocFunction hostMalloc = standardMalloc;
    AacFreeFunction hostFree = standardFree;
    if (lookup) {
        AacGenericFunction m = lookup("malloc");
        AacGenericFunction f = lookup("free");
        if (m && f) {
            hostMalloc = reinterpret_cast<AacMallocFunction>(m);
            hostFree = reinterpret_cast<AacFreeFunction>(f);
        }
    }
    auto* enc = static_cast<AacEncoder*>(hostMalloc(sizeof(AacEncoder)));
    if (enc == nullptr) {
        early("Cannot allocate memory for encoder instance");
        return nullptr;
    }
    std::memset(static_cast<void*>(enc), 0, sizeof(AacEncoder));
    enc->hostMalloc = hostMalloc;
    enc->hostFree = hostFree;
    enc->errorMessage = lookupMessage(lookup, "err_printf");
    enc->warningMessage = lookupMessage(lookup, "wrn_printf");
    enc->infoMessage = lookupMessage(lookup, "inf_printf");

    enc->heAacType = s.heAacType;
    enc->inputRate = sampleRate;
    enc->coreRate = s.heAacType != 0 ? sampleRate / 2 : sampleRate;
    enc->infoMessage("Sample rate: %d Hz", enc->coreRate);
    enc->sampleRateIndex = sampleRateIndexOf(enc->coreRate);

    enc->infoMessage("Channels: %d", s.channels);
    enc->inputChannels = s.channels;
    enc->psEnabled = s.heAacType == 2 ? 1 : 0;
    enc->coreChannels = enc->psEnabled ? 1 : s.channels;
    setChannelLayout(*enc);

    enc->mpegVersion = s.mpegVersion;
    enc->objectType = s.objectType;
    enc->headerType = s.headerType;
    enc->bitrateType = s.bitrateType;
    enc->msEnabled = enc->coreChannels != 1 ? 1 : 0;
    setBitBudget(*enc, s.bitrateIndex);

    if (enc->heAacType != 0) {
        const HeSetupResult he = setUpHeAac(*enc);
        if (he != HeSetupResult::Ok) {
            enc->errorMessage(he == HeSetupResult::NoMemory ? "Cannot allocate memory for encoder instance"
                                                            : "Could not initialize the HE module.");
            releaseEncoder(enc);
            return nullptr;
        }
    }

    setBandwidth(*enc, s.cutOffFrequency);
    setBandTables(*enc);
    setBandLimits(*enc);

    initChannelWindows(*enc);
    for (int32_t e = 0; e < MAX_CHANNELS; ++e) {
        enc->quant[e].partner = enc->partner[e];
        initQuantChannel(enc->quant[e], enc->meanBits[e]);
    }
    enc->framePeriod = (1.0f / static_cast<float>(enc->coreRate)) * 27648000000.0f;
    enc->timestampAccumulator = -enc->framePeriod;
    enc->adtsBitsPerChannel = enc->headerType == 1 ? 56 / enc->coreChannels : 0;

    initKernels(enc->kernels, detectCpuFeatures());
    buildWindowTables(enc->windows);
    tnsInit(*enc);
    enc->attackThreshold = attackThresholdFor(enc->sampleRateIndex);
    enc->frameCounter = -1;
    psInit(enc->ps, enc->psEnabled);

    enc->frameLength = enc->heAacType != 0 ? 2048 : 1024;
    enc->bitBuffer.size = enc->outputBufferSize;
    return enc;
}

void freeEncoder(AacEncoder* enc) {
    if (enc != nullptr) releaseEncoder(enc);
}

}  // namespace aacout
