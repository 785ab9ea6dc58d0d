// Noiseless coding of one channel: trellis codebook selection, Huffman coding
// of the spectral tuples into the codeword list, and the exact bit price that
// the raw data block writer will later spend on the channel.
#include "coding/noiseless.h"

#include <algorithm>
#include <climits>

#include "analysis/window_sequence.h"
#include "coding/bitstream_writer.h"
#include "coding/codebook_trellis.h"
#include "coding/huffman_tables.h"

namespace aacout {

namespace {

constexpr int CODEBOOKS = CODEBOOK_COUNT;

// Adds codeword lengths only (pricing). Only the sum matters, so a codeword
// and its sign bits may come as one field.
struct CountSink {
    static constexpr bool CONCATENATES = true;
    int32_t bits = 0;
    void put(uint32_t, int32_t length) { bits += length; }
};

// Packs the fields of a whole channel into list entries of 32 bits (the last
// one shorter), most significant first: the writer emits the entries' bits in
// order, so the bitstream is the same as with one entry per field, in far
// fewer entries. Each field is at most 32 bits (an escape at most 21), so the
// held bits (below 32 between fields) and a new field fit in 64 bits. The full
// word is stored unconditionally and counted only when complete.
struct PackedSink {
    static constexpr bool CONCATENATES = true;
    CodewordList& list;
    int32_t count;
    int32_t bits = 0;
    uint64_t pending = 0;   // the low `held` bits are the ones not yet in the list
    int32_t held = 0;
    explicit PackedSink(CodewordList& target) : list(target), count(target.count) {}
    ~PackedSink() {
        if (held > 0 && count < CODEWORD_CAPACITY) {
            list.value[count] = static_cast<uint32_t>(pending) & ((1u << held) - 1u);
            list.length[count] = held;
            ++count;
        }
        list.count = count;
    }
    PackedSink(const PackedSink&) = delete;
    PackedSink& operator=(const PackedSink&) = delete;
    void put(uint32_t value, int32_t length) {
        bits += length;
        pending = (pending << length) | (static_cast<uint64_t>(value) & ((uint64_t{1} << length) - 1u));
        held += length;
        const int32_t full = held >= 32 ? 1 : 0;
        if (count < CODEWORD_CAPACITY) {
            list.value[count] = static_cast<uint32_t>(pending >> (full ? held - 32 : 0));
            list.length[count] = 32;
            count += full;
        }
        held -= 32 * full;
    }
};

// Appends entries to a codeword list while adding their lengths. The count
// is kept here and stored back at the end: the list's int32_t lengths could
// alias list.count, which would otherwise be reloaded after every entry.
struct ListSink {
    static constexpr bool CONCATENATES = false;
    CodewordList& list;
    int32_t count;
    int32_t bits = 0;
    explicit ListSink(CodewordList& target) : list(target), count(target.count) {}
    ~ListSink() { list.count = count; }
    ListSink(const ListSink&) = delete;
    ListSink& operator=(const ListSink&) = delete;
    void put(uint32_t value, int32_t length) {
        bits += length;
        if (count < CODEWORD_CAPACITY) {
            list.value[count] = value;
            list.length[count] = length;
            ++count;
        }
    }
};

constexpr int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

template <class Sink>
void putSigns(Sink& sink, const int32_t* q, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (q[i] != 0) {
            sink.put(q[i] < 0 ? 1u : 0u, 1);
        }
    }
}

template <class Sink>
void putCode(Sink& sink, int32_t codebook, int32_t index) {
    const SpectralCode& code = SPECTRAL_CODEBOOK[codebook][index];
    sink.put(code.codeword, code.length);
}

// The codeword of an unsigned codebook and the sign bits of the tuple's count
// values: one field where the sink only concatenates, else one entry each.
template <class Sink>
void putCodeAndSigns(Sink& sink, int32_t codebook, int32_t index, const int32_t* t, int32_t count) {
    const SpectralCode& code = SPECTRAL_CODEBOOK[codebook][index];
    if constexpr (Sink::CONCATENATES) {
        // Branch-free: each nonzero value shifts in its sign bit.
        uint32_t value = code.codeword;
        int32_t length = code.length;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t nonzero = t[i] != 0 ? 1 : 0;
            value = (value << nonzero) | (t[i] < 0 ? 1u : 0u);
            length += nonzero;
        }
        sink.put(value, length);
    } else {
        sink.put(code.codeword, code.length);
        putSigns(sink, t, count);
    }
}

template <class Sink>
void codeQuads(Sink& sink, int32_t codebook, const int32_t* q, int32_t width) {
    if (codebook <= 2) {
        for (int32_t k = 0; k < width; k += 4) {
            const int32_t* t = q + k;
            putCode(sink, codebook, 27 * t[0] + 9 * t[1] + 3 * t[2] + t[3] + 40);
        }
        return;
    }
    for (int32_t k = 0; k < width; k += 4) {
        const int32_t* t = q + k;
        putCodeAndSigns(sink, codebook,
                        27 * magnitude(t[0]) + 9 * magnitude(t[1]) + 3 * magnitude(t[2]) +
                            magnitude(t[3]),
                        t, 4);
    }
}

// The escape sequence of a magnitude a >= 16 (a <= 8191). A sink that only
// concatenates takes the table's empty entry (length 0) below 16 instead of a
// branch.
template <class Sink>
void putEscape(Sink& sink, int32_t a) {
    if constexpr (Sink::CONCATENATES) {
        const WideCode& code = ESCAPE_CODE[a];
        sink.put(code.codeword, a >= 16 ? code.length : 0);
    } else if (a >= 16) {
        const WideCode& code = ESCAPE_CODE[a];
        sink.put(code.codeword, code.length);
    }
}

// One loop per codebook family, so that the loop body holds no choice of
// codebook.
template <class Sink>
void codePairs(Sink& sink, int32_t codebook, const int32_t* q, int32_t width) {
    if (codebook <= 6) {
        for (int32_t k = 0; k < width; k += 2) putCode(sink, codebook, 9 * q[k] + q[k + 1] + 40);
        return;
    }
    const int32_t stride = codebook <= 8 ? 8 : 13;
    if (codebook <= 10) {
        for (int32_t k = 0; k < width; k += 2) {
            const int32_t* t = q + k;
            putCodeAndSigns(sink, codebook, stride * magnitude(t[0]) + magnitude(t[1]), t, 2);
        }
        return;
    }
    for (int32_t k = 0; k < width; k += 2) {
        const int32_t* t = q + k;
        const int32_t a0 = magnitude(t[0]);
        const int32_t a1 = magnitude(t[1]);
        putCodeAndSigns(sink, codebook, 17 * (a0 < 16 ? a0 : 16) + (a1 < 16 ? a1 : 16), t, 2);
        putEscape(sink, a0);
        putEscape(sink, a1);
    }
}

template <class Sink>
void codeBand(Sink& sink, int32_t codebook, const int32_t* quantized, int32_t start,
              int32_t width) {
    if (codebook <= 0 || codebook >= CODEBOOKS) {
        return;
    }
    if (codebook <= 4) {
        codeQuads(sink, codebook, quantized + start, width);
    } else {
        codePairs(sink, codebook, quantized + start, width);
    }
}

int32_t largestMagnitude(const int32_t* quantized, int32_t start, int32_t width) {
    int32_t m = 0;
    for (int32_t k = start; k < start + width; ++k) {
        const int32_t a = magnitude(quantized[k]);
        if (a > m) m = a;
    }
    return m;
}

// The chosen codebooks into codebook; returns the sum of their band prices.
int32_t traceBack(const CodebookTrellis& t, int32_t n, int32_t* codebook) {
    int32_t last = t.first[n - 1];
    for (int32_t c = last + 1; c < CODEBOOKS; ++c) {
        if (t.best[n - 1][c] < t.best[n - 1][last]) last = c;
    }
    codebook[n - 1] = last;
    int32_t bits = t.cost[n - 1][last];
    for (int32_t b = n - 2; b >= 0; --b) {
        last = t.from[b + 1][last];
        codebook[b] = last;
        bits += t.cost[b][last];
    }
    return bits;
}

// Trellis selection into quant.codebook; returns the spectral bits of the
// chosen codebooks.
int32_t chooseCodebooks(const NoiselessKernels& kernels, QuantChannel& quant, const int32_t* quantized,
                        const int32_t* bandMax,
                        int32_t n) {
    if (n <= 0) {
        return 0;
    }
    int32_t measured[MAX_CODED_BANDS];
    if (bandMax == nullptr) {
        for (int32_t b = 0; b < n; ++b) {
            const int32_t start = quant.bandStart[b];
            measured[b] = largestMagnitude(quantized, start, quant.bandStart[b + 1] - start);
        }
        bandMax = measured;
    }
    CodebookTrellis trellis;
    trellis.first[0] = 0;   // (n > 0: always set by priceBands; quiets a false warning)
    kernels.priceBands(trellis, quant.bandStart, quantized, bandMax, n);
    kernels.runTrellis(trellis, n, quant.windowSequence == EIGHT_SHORT_SEQUENCE ? 7 : 9);
    return traceBack(trellis, n, quant.codebook);
}

int32_t codedBandCount(const QuantChannel& quant) {
    const int32_t n = quant.totalBands;
    return n < 0 ? 0 : (n > MAX_CODED_BANDS ? MAX_CODED_BANDS : n);
}

// scalefactor = g - offset + 100 for every coded band; global_gain is band 0's.
void assignScalefactors(QuantChannel& quant) {
    const int32_t n = codedBandCount(quant);
    for (int32_t i = 0; i < n; ++i) {
        quant.scalefactor[i] = quant.gain - quant.bandGainOffset[i] + 100;
    }
    quant.globalGain = quant.gain - quant.bandGainOffset[0] + 100;
}

}  // namespace

int32_t countBandBits(int32_t codebook, const int32_t* quantized, int32_t start, int32_t width) {
    CountSink sink;
    codeBand(sink, codebook, quantized, start, width);
    return sink.bits;
}

int32_t encodeBandCodewords(CodewordList& list, int32_t codebook, const int32_t* quantized,
                            int32_t start, int32_t width) {
    ListSink sink{list};
    if (codebook == 0) {
        sink.put(0, 0);
        return 0;
    }
    codeBand(sink, codebook, quantized, start, width);
    return sink.bits;
}

void selectCodebooks(const NoiselessKernels& kernels, QuantChannel& quant,
                     const int32_t* quantized) {
    const int32_t n = codedBandCount(quant);
    if (n == 0) {
        return;
    }
    chooseCodebooks(kernels, quant, quantized, nullptr, n);
}

int32_t countMsInfo(const MsInfo& msInfo, int32_t groupCount, int32_t maxSfb) {
    return 2 + (msInfo.msMaskPresent == 1 ? groupCount * maxSfb : 0);
}

int32_t encodeChannelSpectrum(QuantChannel& quant, const int32_t* quantized) {
    const int32_t n = codedBandCount(quant);
    quant.codewords.count = 0;
    PackedSink sink{quant.codewords};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t start = quant.bandStart[i];
        codeBand(sink, quant.codebook[i], quantized, start, quant.bandStart[i + 1] - start);
    }
    return sink.bits;
}

int32_t priceChannelBits(const ChannelPricing& pricing, QuantChannel& quant, const int32_t* quantized,
                         const int32_t* bandMax) {
    const int32_t n = codedBandCount(quant);
    const int32_t spectralBits =
        n > 0 ? chooseCodebooks(*pricing.kernels, quant, quantized, bandMax, n) : 0;
    const int32_t sectionBits = writeSectionData(quant.windowSequence, quant.groupCount,
                                                 quant.maxSfb, quant.codebook, nullptr, 0);
    assignScalefactors(quant);
    const int32_t scalefactorBits = writeScaleFactorData(quant, nullptr, 0);
    const int32_t tnsBits =
        writeTnsData(*pricing.tns, quant.windowSequence, nullptr, pricing.channel, 0);
    const int32_t msBits = countMsInfo(*pricing.ms, quant.groupCount, quant.maxSfb);
    return sectionBits + scalefactorBits + spectralBits + tnsBits + 10 + msBits +
           pricing.extraBits;
}

int32_t countChannelBits(const ChannelPricing& pricing, QuantChannel& quant, const int32_t* quantized) {
    const int32_t bits = priceChannelBits(pricing, quant, quantized, nullptr);
    encodeChannelSpectrum(quant, quantized);
    return bits;
}

}  // namespace aacout
