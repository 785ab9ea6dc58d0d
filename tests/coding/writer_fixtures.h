// Builders of random but well-formed channel records and frames for the
// noiseless coder and raw data block writer tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "analysis/band_tables.h"
#include "common/window_sequence.h"
#include "api/encoder.h"
#include "support/stage_encoder.h"
#include "coding/bitbuffer.h"
#include "api/frame_writer.h"
#include "coding/bitstream_writer.h"
#include "coding/noiseless.h"
#include "common/rates.h"
#include "support/kernel_sets.h"
#include "support/reference_coder.h"

namespace aacout::test {

inline StageEncoderPtr makeEncoder() {
    return makeStageEncoder();
}

// Largest magnitude that a codebook can represent (8191 for codebook 11).
inline int32_t codebookLimit(int32_t cb) {
    static const int32_t LIMIT[12] = {0, 1, 1, 2, 2, 4, 4, 7, 7, 12, 12, 8191};
    return LIMIT[cb];
}

// Scalefactor band table of an ISO sampling frequency index (0 = 96000 Hz).
inline const ScalefactorBandTable& isoBandTable(int iso) {
    return SCALEFACTOR_BAND_TABLES[BAND_TABLE_COUNT - 1 - iso];
}

// Band layout of the channel: long bands, or for EIGHT_SHORT_SEQUENCE grouped
// bands laid out group by group, band by band, window by window.
inline void layOutBands(QuantChannel& q, int iso) {
    const ScalefactorBandTable& t = isoBandTable(iso);
    const bool isShort = q.windowSequence == EIGHT_SHORT_SEQUENCE;
    int32_t offset = 0;
    int32_t n = 0;
    for (int32_t g = 0; g < q.groupCount; ++g) {
        for (int32_t b = 0; b < q.maxSfb; ++b) {
            q.bandStart[n++] = offset;
            offset += isShort ? q.groupLength[g] * t.shortWidth[b] : t.longWidth[b];
        }
    }
    q.bandStart[n] = offset;
    q.totalBands = n;
}

// Random window sequence, shape, max_sfb and grouping.
inline void randomWindows(std::mt19937& rng, QuantChannel& q, int iso, int sequence) {
    const ScalefactorBandTable& t = isoBandTable(iso);
    q.windowSequence = sequence;
    q.windowShape = static_cast<int32_t>(rng() % 2);
    if (sequence == EIGHT_SHORT_SEQUENCE) {
        q.maxSfb = static_cast<int32_t>(rng() % (t.shortBandCount + 1));
        q.groupCount = 0;
        int32_t w = 0;
        while (w < 8) {
            const int32_t len = 1 + static_cast<int32_t>(rng() % (8 - w));
            q.groupLength[q.groupCount++] = len;
            w += len;
        }
    } else {
        q.maxSfb = static_cast<int32_t>(rng() % (t.longBandCount + 1));
        q.groupCount = 1;
        q.groupLength[0] = 1;
    }
    for (int32_t g = q.groupCount; g < 8; ++g) q.groupLength[g] = 0;
    layOutBands(q, iso);
}

// A random value of magnitude at most limit, often 0 or small.
inline int32_t randomValue(std::mt19937& rng, int32_t limit) {
    if (limit == 0 || rng() % 3 == 0) return 0;
    int32_t a = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(limit < 16 ? limit : 16));
    if (limit > 16 && rng() % 4 == 0) a = 16 + static_cast<int32_t>(rng() % (limit - 15));
    return rng() % 2 ? -a : a;
}

// Values for one band that fit codebook cb (cb 0: all zero).
inline void fillBand(std::mt19937& rng, const QuantChannel& q, int32_t band, int32_t cb, int32_t* quantized) {
    for (int32_t k = q.bandStart[band]; k < q.bandStart[band + 1]; ++k) {
        quantized[k] = randomValue(rng, codebookLimit(cb));
    }
}

// Random spectrum, codebooks chosen directly (any of 0..11 that the values
// fit), scalefactors with occasional jumps beyond +-60, codeword list built
// with encodeBandCodewords.
inline void randomCodedChannel(std::mt19937& rng, QuantChannel& q, int32_t* quantized) {
    std::memset(quantized, 0, 1024 * sizeof(int32_t));
    q.codewords.count = 0;
    q.globalGain = 60 + static_cast<int32_t>(rng() % 140);
    int32_t sf = q.globalGain;
    for (int32_t i = 0; i < q.totalBands; ++i) {
        const int32_t cb = static_cast<int32_t>(rng() % 12);
        q.codebook[i] = cb;
        fillBand(rng, q, i, cb, quantized);
        sf += rng() % 10 == 0 ? static_cast<int32_t>(rng() % 181) - 90 : static_cast<int32_t>(rng() % 21) - 10;
        q.scalefactor[i] = sf;
        encodeBandCodewords(q.codewords, cb, quantized, q.bandStart[i], q.bandStart[i + 1] - q.bandStart[i]);
    }
}

// Random spectrum with per-band magnitude classes, priced and coded by
// countChannelBits (codebooks by the trellis).
inline int32_t randomPricedChannel(std::mt19937& rng, AacEncoder& enc, int32_t channel) {
    QuantChannel& q = enc.quant[channel];
    int32_t* quantized = enc.quantized[channel];
    std::memset(quantized, 0, 1024 * sizeof(int32_t));
    for (int32_t i = 0; i < q.totalBands; ++i) {
        fillBand(rng, q, i, static_cast<int32_t>(rng() % 12), quantized);
        q.bandGainOffset[i] = static_cast<int32_t>(rng() % 40) - 20;
    }
    q.gain = static_cast<int32_t>(rng() % 60);
    return countChannelBits(channelPricing(enc, channel), q, quantized);
}

inline void randomTns(std::mt19937& rng, TnsInfo& tns, int32_t sequence) {
    std::memset(&tns, 0, sizeof(tns));
    tns.tnsDataPresent = static_cast<int32_t>(rng() % 2);
    const bool isShort = sequence == EIGHT_SHORT_SEQUENCE;
    for (int w = 0; w < (isShort ? 8 : 1); ++w) {
        TnsWindow& win = tns.window[w];
        win.nFilt = static_cast<int32_t>(rng() % 2);
        win.coefRes = 1;
        win.coefCompress = 0;
        win.length = static_cast<int32_t>(rng() % (isShort ? 16 : 64));
        win.order = 2 + static_cast<int32_t>(rng() % (isShort ? 6 : 11));
        win.direction = static_cast<int32_t>(rng() % 2);
        for (int i = 0; i < win.order; ++i) win.coef[i] = static_cast<int32_t>(rng() % 16) - 8;
    }
}

inline void randomMs(std::mt19937& rng, MsInfo& ms) {
    ms.msMaskPresent = static_cast<int32_t>(rng() % 3);
    for (int i = 0; i < MAX_CODED_BANDS; ++i) ms.msUsed[i] = static_cast<int32_t>(rng() % 2);
}

// Channel layout of 1..6 core channels in coding order (centre, left/right
// pair, surrounds, LFE).
inline void setLayout(AacEncoder& enc, int32_t channels) {
    static const int32_t KIND[7][4] = {{},
                                       {ID_SCE},
                                       {ID_CPE},
                                       {ID_SCE, ID_CPE},
                                       {ID_SCE, ID_CPE, ID_SCE},
                                       {ID_SCE, ID_CPE, ID_CPE},
                                       {ID_SCE, ID_CPE, ID_CPE, ID_LFE}};
    enc.coreChannels = channels;
    enc.layout = ChannelLayout{};
    for (int32_t i = 0; enc.layout.channels < channels; ++i) appendElement(enc.layout, KIND[channels][i], 0, 1);
}

// The stream configuration fields that the writer reads.
inline void setStream(AacEncoder& enc, int32_t channels, int iso, int32_t headerType) {
    setLayout(enc, channels);
    enc.mpegVersion = 7;
    enc.objectType = 2;
    enc.transport = transportSyntax(static_cast<Transport>(headerType));
    enc.sampleRateIndex = sampleRateIndexOf(sampleRateOfSamplingFrequencyIndex(iso));
    enc.headerBitsPerChannel = enc.transport.headerBits / channels;
    enc.adtsBufferFullness = 0x7FF;
}

// A complete random frame: every channel random, pairs with common window
// (shared window set) or not, random TNS and mid/side. priced selects
// countChannelBits (trellis codebooks) instead of directly chosen codebooks.
inline void randomFrame(std::mt19937& rng, AacEncoder& enc, int32_t channels, int iso, bool priced) {
    for (int32_t e = 0; e < channels; ++e) {
        QuantChannel& q = enc.quant[e];
        const bool second = enc.layout.isPairSecond(e);
        const bool common = second && enc.commonWindow[e - 1] == 1;
        enc.commonWindow[e] = 0;
        if (enc.layout.isPair(e) && !second) enc.commonWindow[e] = static_cast<int32_t>(rng() % 4 != 0);
        if (common) {
            enc.commonWindow[e] = 1;
            const QuantChannel& first = enc.quant[e - 1];
            q.windowSequence = first.windowSequence;
            q.windowShape = first.windowShape;
            q.maxSfb = first.maxSfb;
            q.groupCount = first.groupCount;
            std::memcpy(q.groupLength, first.groupLength, sizeof(q.groupLength));
            layOutBands(q, iso);
        } else {
            const int32_t sequence = enc.layout.isLfe(e) ? ONLY_LONG_SEQUENCE : static_cast<int32_t>(rng() % 4);
            randomWindows(rng, q, iso, sequence);
        }
        randomTns(rng, enc.tnsInfo[e], q.windowSequence);
        std::memset(&enc.msInfo[e], 0, sizeof(MsInfo));
        if (enc.layout.isPair(e) && !second) randomMs(rng, enc.msInfo[e]);
        if (priced) {
            randomPricedChannel(rng, enc, e);
        } else {
            randomCodedChannel(rng, q, enc.quantized[e]);
        }
    }
}

// Count pass, then the write pass into bytes (ADTS length from the count).
struct WrittenFrame {
    int32_t counted = 0;
    int32_t written = 0;
    int32_t bitPosition = 0;
    std::vector<uint8_t> bytes;
};

inline WrittenFrame countAndWrite(AacEncoder& enc) {
    WrittenFrame out;
    out.counted = writeRawDataBlock(enc, nullptr, 0);
    enc.aacFrameLength = (out.counted + 7) / 8;
    std::vector<uint8_t> area(static_cast<size_t>(768 * (enc.coreChannels > 0 ? enc.coreChannels : 1)), 0xA5);
    BitBuffer buffer{area.data(), static_cast<int32_t>(area.size()), 0};
    out.written = writeRawDataBlock(enc, &buffer, 1);
    out.bitPosition = buffer.bitPosition;
    area.resize(static_cast<size_t>((buffer.bitPosition + 7) / 8));
    out.bytes = area;
    return out;
}

}  // namespace aacout::test
