// Noiseless coding of one channel: trellis codebook selection, Huffman coding
// of the spectral tuples into the codeword list, and the exact bit price that
// the raw data block writer will later spend on the channel.
#include "coding/noiseless.h"

#include <algorithm>
#include <climits>

#include "common/window_sequence.h"
#include "coding/bitstream_writer.h"
#include "coding/codebook_trellis.h"
#include "coding/huffman_tables.h"

namespace aacout {

namespace {

constexpr int CODEBOOKS = CODEBOOK_COUNT;

constexpr int32_t magnitude(int32_t v) {
    return v < 0 ? -v : v;
}

// Signed codeword tables for the channel's codeword list: per codebook, one
// entry per signed tuple, the codeword with the tuple's sign bits appended
// (one per nonzero value, 1 = negative, in spectral order) as
// (bits << 5) | length; at most 16 + 4 bits. Codebook 11 takes the values
// clamped to -16 .. 16, its escapes following separately. Index of a signed
// tuple: base-(2r+1) digits q + r, r the codebook's largest value.
constexpr int32_t SIGNED_RADIX[CODEBOOKS] = {0, 3, 3, 5, 5, 9, 9, 15, 15, 25, 25, 33};

struct SignedCodes {
    uint32_t book1[81], book2[81], book3[625], book4[625];
    uint32_t book5[81], book6[81], book7[225], book8[225], book9[625], book10[625], book11[1089];
};

// The table of codebook c (1..11) inside t.
constexpr uint32_t* signedTable(SignedCodes& t, int32_t c) {
    uint32_t* tables[CODEBOOKS] = {nullptr, t.book1, t.book2, t.book3, t.book4,  t.book5,
                                   t.book6, t.book7, t.book8, t.book9, t.book10, t.book11};
    return tables[c];
}

constexpr uint32_t signedEntry(int32_t codebook, const int32_t* q, int32_t count) {
    int32_t index = 0;
    if (codebook <= 2 || codebook == 5 || codebook == 6) {
        // Signed codebooks: the tuple's own index, no sign bits.
        for (int32_t i = 0; i < count; ++i) index = index * (codebook <= 2 ? 3 : 9) + q[i] + (codebook <= 2 ? 1 : 4);
        const SpectralCode& code = SPECTRAL_CODEBOOK[codebook][index];
        return (static_cast<uint32_t>(code.codeword) << 5) | code.length;
    }
    const int32_t stride = codebook <= 4 ? 3 : codebook <= 8 ? 8 : codebook <= 10 ? 13 : 17;
    for (int32_t i = 0; i < count; ++i) index = index * stride + magnitude(q[i]);
    const SpectralCode& code = SPECTRAL_CODEBOOK[codebook][index];
    uint32_t bits = code.codeword;
    uint32_t length = code.length;
    for (int32_t i = 0; i < count; ++i) {
        if (q[i] != 0) {
            bits = (bits << 1) | (q[i] < 0 ? 1u : 0u);
            ++length;
        }
    }
    return (bits << 5) | length;
}

constexpr SignedCodes buildSignedCodes() {
    SignedCodes t{};
    for (int32_t c = 1; c <= 4; ++c) {
        const int32_t radix = SIGNED_RADIX[c], r = radix / 2;
        for (int32_t i = 0; i < radix * radix * radix * radix; ++i) {
            const int32_t q[4] = {i / (radix * radix * radix) - r, (i / (radix * radix)) % radix - r,
                                  (i / radix) % radix - r, i % radix - r};
            signedTable(t, c)[i] = signedEntry(c, q, 4);
        }
    }
    for (int32_t c = 5; c <= 11; ++c) {
        const int32_t radix = SIGNED_RADIX[c], r = radix / 2;
        for (int32_t i = 0; i < radix * radix; ++i) {
            const int32_t q[2] = {i / radix - r, i % radix - r};
            signedTable(t, c)[i] = signedEntry(c, q, 2);
        }
    }
    return t;
}

constexpr SignedCodes SIGNED_CODES = buildSignedCodes();

// Packs the fields of a whole channel into list entries of 32 bits (the last
// one shorter), most significant first: the writer emits the entries' bits in
// order, so the bitstream is the same as with one entry per field, in far
// fewer entries. Each field is at most 32 bits (an escape at most 21), so the
// held bits (below 32 between fields) and a new field fit in 64 bits. No
// capacity test per field: a channel of 1024 lines takes at most 512 pairs of
// 12 + 2 + 2 * 21 bits, far fewer whole words than the list holds.
struct WordPacker {
    CodewordList& list;
    int32_t count;
    uint64_t pending = 0;  // the low `held` bits are the ones not yet in the list
    int32_t held = 0;
    explicit WordPacker(CodewordList& target) : list(target), count(target.count) {}
    WordPacker(const WordPacker&) = delete;
    WordPacker& operator=(const WordPacker&) = delete;
    // value < 2^length, 0 < length <= 32.
    void put(uint32_t value, int32_t length) {
        pending = (pending << length) | value;
        held += length;
        if (held >= 32) {
            held -= 32;
            list.value[count] = static_cast<uint32_t>(pending >> held);
            list.length[count] = 32;
            ++count;
        }
    }
    void putEntry(uint32_t entry) { put(entry >> 5, static_cast<int32_t>(entry & 31u)); }
    // The last, partial entry; returns the bits packed since the list's start.
    int32_t finish(int32_t startCount) {
        if (held > 0) {
            list.value[count] = static_cast<uint32_t>(pending) & ((1u << held) - 1u);
            list.length[count] = held;
            ++count;
        }
        list.count = count;
        return 32 * (count - startCount) - (held > 0 ? 32 - held : 0);
    }
};
static_assert(CODEWORD_CAPACITY * 32 >= 512 * (12 + 2 + 2 * 21) + 32, "a channel's packed words fit the list");

template <int32_t RADIX>
void packQuads(WordPacker& packer, const uint32_t* table, const int32_t* q, int32_t width) {
    constexpr int32_t r = RADIX / 2;
    constexpr int32_t offset = r * (RADIX * RADIX * RADIX + RADIX * RADIX + RADIX + 1);
    for (int32_t k = 0; k < width; k += 4) {
        packer.putEntry(table[RADIX * (RADIX * (RADIX * q[k] + q[k + 1]) + q[k + 2]) + q[k + 3] + offset]);
    }
}

template <int32_t RADIX>
void packPairs(WordPacker& packer, const uint32_t* table, const int32_t* q, int32_t width) {
    constexpr int32_t offset = (RADIX / 2) * (RADIX + 1);
    for (int32_t k = 0; k < width; k += 2) packer.putEntry(table[RADIX * q[k] + q[k + 1] + offset]);
}

inline int32_t clampEscape(int32_t v) {
    return v < -16 ? -16 : (v > 16 ? 16 : v);
}

void packEscapePairs(WordPacker& packer, const int32_t* q, int32_t width) {
    const uint32_t* table = SIGNED_CODES.book11;
    for (int32_t k = 0; k < width; k += 2) {
        const int32_t q0 = q[k], q1 = q[k + 1];
        packer.putEntry(table[33 * clampEscape(q0) + clampEscape(q1) + 16 * 34]);
        const int32_t a0 = magnitude(q0), a1 = magnitude(q1);
        if (a0 >= 16) {
            const WideCode& code = ESCAPE_CODE[a0];
            packer.put(code.codeword & ((1u << code.length) - 1u), code.length);
        }
        if (a1 >= 16) {
            const WideCode& code = ESCAPE_CODE[a1];
            packer.put(code.codeword & ((1u << code.length) - 1u), code.length);
        }
    }
}

// The fields of one band under codebook (the values fit it; nothing for 0).
void packBand(WordPacker& packer, int32_t codebook, const int32_t* q, int32_t width) {
    switch (codebook) {
        case 1:
            packQuads<3>(packer, SIGNED_CODES.book1, q, width);
            return;
        case 2:
            packQuads<3>(packer, SIGNED_CODES.book2, q, width);
            return;
        case 3:
            packQuads<5>(packer, SIGNED_CODES.book3, q, width);
            return;
        case 4:
            packQuads<5>(packer, SIGNED_CODES.book4, q, width);
            return;
        case 5:
            packPairs<9>(packer, SIGNED_CODES.book5, q, width);
            return;
        case 6:
            packPairs<9>(packer, SIGNED_CODES.book6, q, width);
            return;
        case 7:
            packPairs<15>(packer, SIGNED_CODES.book7, q, width);
            return;
        case 8:
            packPairs<15>(packer, SIGNED_CODES.book8, q, width);
            return;
        case 9:
            packPairs<25>(packer, SIGNED_CODES.book9, q, width);
            return;
        case 10:
            packPairs<25>(packer, SIGNED_CODES.book10, q, width);
            return;
        case 11:
            packEscapePairs(packer, q, width);
            return;
        default:
            return;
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
int32_t traceBack(const CodebookTrellis& t, int32_t n, int32_t penalty, int32_t* codebook) {
    int32_t last = t.first[n - 1];
    for (int32_t c = last + 1; c < CODEBOOKS; ++c) {
        if (t.best[n - 1][c] < t.best[n - 1][last]) last = c;
    }
    codebook[n - 1] = last;
    int32_t bits = t.cost[n - 1][last];
    for (int32_t b = n - 2; b >= 0; --b) {
        last = trellisPredecessor(t, b + 1, last, penalty);
        codebook[b] = last;
        bits += t.cost[b][last];
    }
    return bits;
}

// Trellis selection into quant.codebook; returns the spectral bits of the
// chosen codebooks.
int32_t chooseCodebooks(const NoiselessKernels& kernels, QuantChannel& quant, const int32_t* quantized,
                        const int32_t* bandMax, int32_t n) {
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
    trellis.first[0] = 0;  // (n > 0: always set by priceBands; quiets a false warning)
    kernels.priceBands(trellis, quant.bandStart, quantized, bandMax, n);
    const int32_t penalty = quant.windowSequence == EIGHT_SHORT_SEQUENCE ? 7 : 9;
    kernels.runTrellis(trellis, n, penalty);
    return traceBack(trellis, n, penalty, quant.codebook);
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

void selectCodebooks(const NoiselessKernels& kernels, QuantChannel& quant, const int32_t* quantized) {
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
    WordPacker packer{quant.codewords};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t start = quant.bandStart[i];
        packBand(packer, quant.codebook[i], quantized + start, quant.bandStart[i + 1] - start);
    }
    return packer.finish(0);
}

int32_t priceChannelBits(const ChannelPricing& pricing, QuantChannel& quant, const int32_t* quantized,
                         const int32_t* bandMax) {
    const int32_t n = codedBandCount(quant);
    const int32_t spectralBits = n > 0 ? chooseCodebooks(*pricing.kernels, quant, quantized, bandMax, n) : 0;
    const int32_t sectionBits =
        writeSectionData(quant.windowSequence, quant.groupCount, quant.maxSfb, quant.codebook, nullptr, 0);
    assignScalefactors(quant);
    const int32_t scalefactorBits = writeScaleFactorData(quant, nullptr, 0);
    const int32_t tnsBits = writeTnsData(*pricing.tns, quant.windowSequence, nullptr, pricing.channel, 0);
    const int32_t msBits = countMsInfo(*pricing.ms, quant.groupCount, quant.maxSfb);
    return sectionBits + scalefactorBits + spectralBits + tnsBits + 10 + msBits + pricing.extraBits;
}

int32_t countChannelBits(const ChannelPricing& pricing, QuantChannel& quant, const int32_t* quantized) {
    const int32_t bits = priceChannelBits(pricing, quant, quantized, nullptr);
    encodeChannelSpectrum(quant, quantized);
    return bits;
}

}  // namespace aacout
