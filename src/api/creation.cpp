// Encoder creation and release: derives the fixed stream configuration (core
// rate, channel layout, bit budget, reservoir, bandwidth, band limits)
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
#include "api/frame_writer.h"
#include "api/host.h"
#include "api/settings.h"
#include "coding/quantizer.h"
#include "coding/rate_loop.h"
#include "ps/ps_bitstream.h"
#include "ps/ps_encoder.h"
#include "api/he_setup.h"
#include "analysis/band_tables.h"

namespace aacout {
namespace {

// Builds a complete encoder instance from the caller's settings and releases it again.
// createEncoder checks a copy of the settings, chooses the allocator, obtains one zeroed block for
// the record and its arrays, and fills the record step by step. Each step reads fields written by
// earlier ones: the layout and core rate feed the bit budget, which feeds the automatic bandwidth,
// which together with the band tables feeds the band limits. The chosen free function is kept in
// the record, so release matches allocation.
void* AACOUT_CALL standardMalloc(uint32_t size) {
    return std::malloc(size);
}
void AACOUT_CALL standardFree(void* block) {
    std::free(block);
}

// Variable-bit-rate reference rates (bps) by SampleRateIndex.
constexpr int32_t kVbrSingleRate[12] = {19200, 26400, 28800, 38400,  52900,  57600,
                                        75200, 85300, 88600, 113900, 142900, 152300};
// Rates for both channels of a pair together; setBitBudget halves them per channel.
constexpr int32_t kVbrPairRate[12] = {28800,  39600,  43200,  57500,  79300,  86300,
                                      112800, 128000, 132900, 170900, 214400, 228400};

// Bandwidths (Hz) addressed by the number of bit-rate table entries not above
// the bandwidth reference rate.
constexpr int32_t kBandwidthTable[31] = {0,     1000,  1050,  1250,  1650,  2050,  2450,  2850,  3650,  4450,  5250,
                                         6050,  7650,  9250,  10850, 12450, 13250, 14050, 14850, 15650, 17250, 18850,
                                         20450, 22050, 22050, 22050, 22050, 22050, 22050, 22050, 22050};

// One row per core channel count, with the first `count` entries in use. A single-channel element
// names one input, and its second entry is left at 0 as filler.
struct LayoutRow {
    int32_t count;
    int32_t kind[MAX_CHANNELS];
    int32_t input[MAX_CHANNELS][2];
};

// Elements in coding order (centre, left, right, surrounds, LFE) and the input
// channels that feed them: the input carries left, right, centre first and,
// with six channels, the LFE as input channel 3.
constexpr LayoutRow kLayouts[MAX_CHANNELS] = {
    {1, {ID_SCE}, {{0}}},
    {1, {ID_CPE}, {{0, 1}}},
    {2, {ID_SCE, ID_CPE}, {{2}, {0, 1}}},
    {3, {ID_SCE, ID_CPE, ID_SCE}, {{2}, {0, 1}, {3}}},
    {3, {ID_SCE, ID_CPE, ID_CPE}, {{2}, {0, 1}, {3, 4}}},
    {4, {ID_SCE, ID_CPE, ID_CPE, ID_LFE}, {{2}, {0, 1}, {4, 5}, {3}}},
};

// Places `count` elements of T at the next multiple of 64 bytes from the
// start of the block at base (whose own alignment is the host allocator's);
// the field (if any: none when only measuring) stays null for count 0.
template <typename T>
void placeArray(uint8_t* base, size_t& offset, T** field, int32_t count) {
    // Rounds up to a multiple of 64: an offset of 100 becomes 128, while 128 stays 128.
    offset = (offset + 63) & ~static_cast<size_t>(63);
    if (field != nullptr) *field = count > 0 ? reinterpret_cast<T*>(base + offset) : nullptr;
    offset += sizeof(T) * static_cast<size_t>(count > 0 ? count : 0);
}

// Lays out the sized arrays after the record (only measures when enc is
// null); returns the bytes of the block.
size_t placeArrays(AacEncoder* enc, const EncoderShape& shape) {
    // The measuring pass and the placing pass run the same list with the same counts, so the size
    // returned for a null record is exactly what placement later needs. An array added here is
    // covered by both.
    uint8_t* base = reinterpret_cast<uint8_t*>(enc);
    const bool he = shape.mode != CodingMode::AacLc;
    const bool ps = shape.mode == CodingMode::HeAacV2;
    const int32_t inputs = shape.inputChannels;
    const int32_t cores = shape.coreChannels;
    size_t offset = sizeof(AacEncoder);
#define AACOUT_PLACE(field, count) placeArray(base, offset, enc != nullptr ? &enc->field : nullptr, count)
    // Counted in elements, not bytes: a stereo input takes 4096 in AAC-LC and 8192 in the HE
    // modes.
    AACOUT_PLACE(pcmStash, (he ? 2048 : 1024) * 2 * inputs);
    // The intake arrays depend on the mode: AAC-LC places only this one, HE-AAC v1 this one and
    // intake2048, and HE-AAC v2 only intakeStereo.
    AACOUT_PLACE(intake1024, ps ? 0 : inputs);
    AACOUT_PLACE(intake2048, he && !ps ? inputs : 0);
    AACOUT_PLACE(intakeStereo, ps ? 2 : 0);
    AACOUT_PLACE(currentBlock, cores);
    AACOUT_PLACE(lookaheadBlock, cores);
    AACOUT_PLACE(sbrCurrentBlock, he && !ps ? cores : 0);
    AACOUT_PLACE(sbrLookaheadBlock, he && !ps ? cores : 0);
    AACOUT_PLACE(spectrum, cores);
    AACOUT_PLACE(quantized, cores);
    AACOUT_PLACE(overlap, cores);
    AACOUT_PLACE(quant, cores);
    // HE-AAC v2 has one core channel but gets two of these, so this count cannot simply follow the
    // core channels.
    AACOUT_PLACE(sbr, he ? (ps ? 2 : cores) : 0);
    AACOUT_PLACE(ps, ps ? 1 : 0);
#undef AACOUT_PLACE
    return offset;
}

}  // namespace

size_t encoderAllocationBytes(const EncoderShape& shape) {
    return placeArrays(nullptr, shape);
}

AacEncoder* allocateEncoder(AacMallocFunction hostMalloc, AacFreeFunction hostFree, const EncoderShape& shape) {
    const size_t bytes = encoderAllocationBytes(shape);
    auto* enc = static_cast<AacEncoder*>(hostMalloc(static_cast<uint32_t>(bytes)));
    if (enc == nullptr) return nullptr;
    // Clear first, then place: the array pointers lie inside this block and would be wiped by a
    // later memset. The zeros also let releaseEncoder tell which separate buffers were ever
    // allocated.
    std::memset(static_cast<void*>(enc), 0, bytes);
    placeArrays(enc, shape);
    enc->hostMalloc = hostMalloc;
    enc->hostFree = hostFree;
    return enc;
}

void setChannelLayout(AacEncoder& enc) {
    // Needs coreChannels from 1 to MAX_CHANNELS, since it indexes the table directly.
    const LayoutRow& row = kLayouts[enc.coreChannels - 1];
    enc.layout = ChannelLayout{};
    for (int32_t i = 0; i < row.count; ++i) appendElement(enc.layout, row.kind[i], row.input[i][0], row.input[i][1]);
}

void setBitBudget(AacEncoder& enc, int32_t bitrateIndex) {
    const int32_t n = enc.coreChannels;
    const int32_t sri = enc.sampleRateIndex;
    const double rate = enc.coreRate;
    // A nonzero bitrateType selects variable bit rate and is itself the quality step; bitrateIndex
    // is then ignored and meanBits is not written.
    if (enc.bitrateType != 0) {
        const int32_t q = enc.bitrateType;
        enc.bitrate = 0;
        for (int32_t e = 0; e < n; ++e) {
            int32_t f;
            // f is the channel's reference bits per 1024-sample frame. An LFE gets a fifth of a
            // single channel's share (204.8 = 1024 / 5).
            if (enc.layout.isLfe(e))
                f = static_cast<int32_t>(204.8 * kVbrSingleRate[sri] / rate);
            else if (enc.layout.isPair(e))
                f = static_cast<int32_t>(1024.0 * kVbrPairRate[sri] / rate * 0.5);
            else
                f = static_cast<int32_t>(1024.0 * kVbrSingleRate[sri] / rate);
            // Scales f by 0.5 + (q - 1) / 6, so q = 1 gives half and q = 4 gives all of it. For a
            // pair at 44100 Hz, f is 1486; q = 4 keeps 1486 bits, which the next line turns back
            // into 63996 bits/s.
            enc.vbrBits[e] = static_cast<int32_t>(0.5 * f + f * (q - 1) / 6.0);
            enc.channelBitrate[e] = static_cast<int32_t>(enc.vbrBits[e] * rate / 1024.0);
            enc.bitrate += enc.channelBitrate[e];
        }
        enc.infoMessage("Bitrate variable.");
    } else {
        enc.bitrate = bitrateFromIndex(bitrateIndex);
        enc.infoMessage("Bitrate: %d bits/sec", enc.bitrate);
        int32_t nS = 0, nP = 0, nL = 0;
        for (int32_t i = 0; i < enc.layout.elementCount; ++i) {
            const int32_t kind = enc.layout.element[i].kind;
            nS += kind == ID_SCE;
            nP += kind == ID_CPE;
            nL += kind == ID_LFE;
        }
        const double b = enc.bitrate;
        for (int32_t e = 0; e < n; ++e) {
            // The three formulas share one weighting: a pair counts 1.6 and an LFE 0.2 of a single
            // channel. At 320000 bits/s with six channels the centre gets 72727, each pair channel
            // 58181 and the LFE 14545. Truncation leaves the sum at 319996, slightly below the
            // total.
            if (enc.layout.elementOfChannel(e).kind == ID_SCE)
                enc.channelBitrate[e] = static_cast<int32_t>(b / (nS + 1.6 * nP + 0.2 * nL));
            else if (enc.layout.isPair(e))
                enc.channelBitrate[e] =
                    static_cast<int32_t>(static_cast<int32_t>(b / (0.625 * nS + nP + 0.125 * nL)) * 0.5);
            else
                enc.channelBitrate[e] = static_cast<int32_t>(b / (5.0 * nS + 8.0 * nP + nL));
            // The channel's whole bits per frame; the fractions of all
            // channels reach the frame through the reservoir (below).
            enc.meanBits[e] = static_cast<int32_t>(enc.channelBitrate[e] * 1024.0 / rate);
        }
    }
    // Constant bit rate: a frame of 1024 core samples is paid
    // bitrate x 1024 / coreRate bits, carried exactly from frame to frame
    // (frameMeanBits); totalMeanBits is the largest frame's share, whole
    // bits rounded up, from which the decoder buffer leaves reservoirSize.
    enc.meanBitsPerFrameScaled = enc.bitrateType == 0 ? int64_t{enc.bitrate} * 1024 : 0;
    enc.meanBitsCarry = 0;
    // Integer ceiling: 128000 bits/s at 44100 Hz is 2972.15 bits per frame and becomes 2973. With
    // variable bit rate the result is 0.
    enc.totalMeanBits = static_cast<int32_t>((enc.meanBitsPerFrameScaled + enc.coreRate - 1) / enc.coreRate);
    enc.outputBufferSize = 768 * n;
    // For that stereo stream 12288 - 2973 leaves 9315 bits. The limit below is then the smaller of
    // 1486 and 4657.
    enc.reservoirSize = 6144 * n - enc.totalMeanBits;
    enc.shortBlockReserveLimit =
        std::min(static_cast<int32_t>(enc.totalMeanBits * 0.5), static_cast<int32_t>(enc.reservoirSize * 0.5));
    // Reads the rates of whichever branch ran above, so bitrate must be nonzero here. With
    // constant bit rate the shares may add up to slightly less than 1.
    for (int32_t e = 0; e < n; ++e)
        enc.bitrateShare[e] = static_cast<float>(enc.channelBitrate[e]) / static_cast<float>(enc.bitrate);
}

int32_t automaticBandwidth(const AacEncoder& enc) {
    int32_t x;
    if (enc.coreChannels == 1) {
        x = static_cast<int32_t>(enc.bitrate * 1.5);
    } else {
        // Skips a leading centre channel, so with three or more channels the rate comes from the
        // left and right pair. Channel 0 is the fallback when the layout has no pair.
        int32_t firstPair = 0;
        while (firstPair < enc.coreChannels && !enc.layout.isPair(firstPair)) ++firstPair;
        x = 2 * enc.channelBitrate[firstPair < enc.coreChannels ? firstPair : 0];
    }
    // 30 is the last index of the table. The cap is repeated after the extra step that mono
    // receives, so neither path reads past the end.
    int32_t i = std::min(countBitratesNotAbove(x), 30);
    if (enc.coreChannels == 1) i = std::min(i + 1, 30);
    return kBandwidthTable[i];
}

void setBandLimits(AacEncoder& enc) {
    const int32_t half = static_cast<int32_t>(enc.coreRate * 0.5);
    // 327680 is 160 x 2048, the 160 Hz that setBandwidth reports for the LFE expressed as a
    // spectral line. At 48000 Hz it is 6.83, rounded up to 7.
    enc.lfeLineLong = static_cast<int32_t>(std::ceil(327680.0 / enc.coreRate));
    // Counts the bands that start at or below the line, so a band beginning exactly on it is
    // included. The result is at least 1, even if no start qualifies.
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
        // At half the core rate nothing is cut: all 1024 long or 128 short lines and every band
        // are coded.
        enc.cutoffLineLong = 1024;
        enc.cutoffLineShort = 128;
        enc.codedLongBands = enc.longBandCount;
        enc.codedShortBands = enc.shortBandCount;
    }
}

}  // namespace aacout

namespace aacout {
namespace {

// Tells the host the cut-off of each core channel (numbered from 1), or that
// none is used when the bandwidth is the Nyquist frequency.
void reportCutoffs(AacEncoder& enc, const int32_t* reportedCutoff) {
    const int32_t half = static_cast<int32_t>(enc.coreRate * 0.5);
    for (int32_t e = 0; e < enc.coreChannels; ++e) {
        // An exact comparison works because setBandwidth stores the same truncated half rate when
        // it limits the bandwidth.
        if (enc.bandwidth == half)
            enc.infoMessage("High frequency cut-off for channel %d not used.", e + 1);
        else
            enc.infoMessage("High frequency cut-off for channel %d at %d Hz.", e + 1, reportedCutoff[e]);
    }
}

void setBandwidth(AacEncoder& enc, int32_t cutOffFrequency) {
    // A cutOffFrequency of 0 keeps this automatic value, 1 asks for the full half rate, and
    // anything else is taken as Hz.
    int32_t requested = automaticBandwidth(enc);
    if (cutOffFrequency == 1)
        requested = enc.coreRate / 2;
    else if (cutOffFrequency != 0)
        requested = cutOffFrequency;
    int32_t reported[MAX_CHANNELS] = {};
    if (!enc.hasSbr()) {
        enc.bandwidth = requested;
        // The automatic value can also exceed the limit, as the table reaches 22050 Hz whatever
        // the core rate. It is then lowered silently; the warning is only for a value the user
        // gave.
        if (enc.bandwidth > static_cast<int32_t>(enc.coreRate * 0.5)) {
            enc.bandwidth = enc.coreRate / 2;
            if (cutOffFrequency != 0)
                enc.warningMessage(
                    "High frequency cut-off higher than the Nyquist frequency. No cut-off will be used.");
        }
        for (int32_t e = 0; e < enc.coreChannels; ++e) reported[e] = enc.layout.isLfe(e) ? 160 : enc.bandwidth;
    } else {
        // With SBR the requested value is not used at all; this call supplies the cut-offs to
        // report.
        sbrCoreBandwidth(enc, reported);
        if (cutOffFrequency != 0)
            enc.warningMessage("User defined high frequency cut-off irrelevant when using HE AAC type.");
    }
    reportCutoffs(enc, reported);
}

// Must run before setBandLimits, which counts coded bands from the start tables and band counts
// written here.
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
    // The null checks let this release an instance whose HE setup stopped halfway. The arrays laid
    // out behind the record have no free of their own, as they go with the record's block.
    if (enc->downsampler.coeffs) hostFree(enc->downsampler.coeffs);
    for (int32_t e = 0; e < MAX_CHANNELS; ++e)
        if (enc->heDelay[e]) hostFree(enc->heDelay[e]);
    hostFree(enc);
}

}  // namespace

AacEncoder* createEncoder(ResourceLookup lookup, const AacSettings* settings, int32_t sampleRate) {
    // Errors before the instance exists have no record to report through, so this function is
    // fetched separately.
    MessageFunction early = lookupMessage(lookup, "err_printf");
    if (settings == nullptr) {
        early("aacOutAudioNew failed - invalid user settings");
        return nullptr;
    }
    // The check receives a writable pointer, so it works on a copy: the caller's settings stay
    // untouched, and everything below reads the checked copy.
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
        // The host's functions are taken only as a pair. With just one of them, memory from one
        // allocator would be handed to the other's free.
        if (m && f) {
            hostMalloc = reinterpret_cast<AacMallocFunction>(m);
            hostFree = reinterpret_cast<AacFreeFunction>(f);
        }
    }
    // HE-AAC v2 codes one channel: parametric stereo rebuilds the two.
    const CodingMode mode = static_cast<CodingMode>(s.heAacType);
    const int32_t coreChannels = mode == CodingMode::HeAacV2 ? 1 : s.channels;
    AacEncoder* enc = allocateEncoder(hostMalloc, hostFree, EncoderShape{s.channels, coreChannels, mode});
    if (enc == nullptr) {
        early("Cannot allocate memory for encoder instance");
        return nullptr;
    }
    enc->errorMessage = lookupMessage(lookup, "err_printf");
    enc->warningMessage = lookupMessage(lookup, "wrn_printf");
    enc->infoMessage = lookupMessage(lookup, "inf_printf");

    enc->mode = mode;
    // Rates, bands and thresholds below all follow the core rate: 48000 Hz input with SBR is set
    // up as a 24000 Hz core.
    enc->coreRate = enc->hasSbr() ? sampleRate / 2 : sampleRate;
    enc->infoMessage("Sample rate: %d Hz", enc->coreRate);
    enc->sampleRateIndex = sampleRateIndexOf(enc->coreRate);

    enc->infoMessage("Channels: %d", s.channels);
    enc->inputChannels = s.channels;
    enc->coreChannels = coreChannels;
    setChannelLayout(*enc);

    enc->mpegVersion = s.mpegVersion;
    enc->objectType = s.objectType;
    enc->transport = transportSyntax(static_cast<Transport>(s.headerType));
    enc->bitrateType = s.bitrateType;
    enc->msEnabled = enc->coreChannels != 1 ? 1 : 0;
    // Needs the core rate, its index, the layout and bitrateType, all set above.
    setBitBudget(*enc, s.bitrateIndex);

    if (enc->hasSbr()) {
        const HeSetupResult he = setUpHeAac(*enc);
        if (he != HeSetupResult::Ok) {
            enc->errorMessage(he == HeSetupResult::NoMemory ? "Cannot allocate memory for encoder instance"
                                                            : "Could not initialize the HE module.");
            // From here the HE setup may have left buffers outside the main block, so a plain free
            // of the record would not be enough.
            releaseEncoder(enc);
            return nullptr;
        }
    }

    setBandwidth(*enc, s.cutOffFrequency);
    setBandTables(*enc);
    setBandLimits(*enc);

    initChannelWindows(enc->quant, enc->transient, enc->coreChannels);
    for (int32_t e = 0; e < enc->coreChannels; ++e) initQuantChannel(enc->quant[e], enc->meanBits[e]);
    enc->headerBitsPerChannel = enc->transport.headerBits / enc->coreChannels;

    initKernels(enc->kernels, detectCpuLevel());
    // Takes codedLongBands, so it has to follow setBandLimits.
    tnsInit(enc->tnsConfig, enc->coreRate, enc->sampleRateIndex, enc->longBandStart, enc->codedLongBands);
    enc->attackThreshold = attackThresholdFor(enc->sampleRateIndex);
    enc->frameCounter = -1;
    // The pointer is set only in HE-AAC v2, where placeArrays reserves one element for it.
    if (enc->ps != nullptr) psInit(*enc->ps, enc->hasPs() ? 1 : 0);

    enc->frameLength = aacOutFrameSamples(s.heAacType);
    enc->bitBuffer.size = enc->outputBufferSize;
    return enc;
}

void freeEncoder(AacEncoder* enc) {
    if (enc != nullptr) releaseEncoder(enc);
}

}  // namespace aacout
