// QuantChannel: the per-channel coding record shared by the window decision,
// the quantizer and rate loop, the noiseless coder and the bitstream writer.
#pragma once
#include <cstdint>

#include "common/ms_info.h"

namespace aacout {

constexpr int CODEWORD_CAPACITY = 5000;

// Spectral codewords of one channel in bitstream order; length-0 entries are
// placeholders that the writer skips. encodeChannelSpectrum packs the fields
// into 32-bit entries (the last one shorter); the tests' reference coder
// appends one entry per codeword, sign bit and escape.
struct CodewordList {
    int32_t count;
    uint32_t value[CODEWORD_CAPACITY];
    int32_t length[CODEWORD_CAPACITY];
};

struct QuantChannel {
    int32_t globalGain;                       // global_gain to be written (scalefactor of band 0)
    int32_t gain;                             // working global gain g of the rate loop
    int32_t bandGainOffset[MAX_CODED_BANDS];  // per coded band, flattened group-major
    int32_t scalefactor[MAX_CODED_BANDS];     // g - offset + 100, after the +-60 limit
    int32_t lastGainLong, lastGainShort;
    int32_t lastBitsLong, lastBitsShort;
    int32_t zeroCount;
    int32_t lastZerosLong, lastZerosShort;
    int32_t codebook[MAX_CODED_BANDS];  // Huffman codebook 0..11 per coded band
    int32_t bandStart[128];             // start line of each coded band; [totalBands] = end
    int32_t totalBands;                 // group count x max_sfb
    int32_t maxSfb;
    int32_t groupCount, nextGroupCount;
    int32_t groupLength[8], nextGroupLength[8];
    int32_t windowSequence, windowShape, previousWindowShape;
    CodewordList codewords;
    int32_t switchState;  // block-switching state 0, 2 or 3
};

// The coded bands of a channel: totalBands within 0 .. MAX_CODED_BANDS.
inline int32_t codedBandCount(const QuantChannel& quant) {
    const int32_t n = quant.totalBands;
    return n < 0 ? 0 : (n > MAX_CODED_BANDS ? MAX_CODED_BANDS : n);
}

}  // namespace aacout
