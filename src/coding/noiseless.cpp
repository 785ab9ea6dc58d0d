// Noiseless coding of one channel: trellis codebook selection, Huffman coding
// of the spectral tuples into the codeword list, and the exact bit price that
// the raw data block writer will later spend on the channel.
#include "coding/noiseless.h"

#include <climits>

#include "analysis/window_sequence.h"
#include "coding/bitstream_writer.h"
#include "coding/huffman_tables.h"

namespace aacout {

namespace {

constexpr int CODEBOOKS = 12;

// Adds codeword lengths only (pricing).
struct CountSink {
    int32_t bits = 0;
    void put(uint32_t, int32_t length) { bits += length; }
};

// Appends entries to a codeword list while adding their lengths.
struct ListSink {
    CodewordList& list;
    int32_t bits = 0;
    void put(uint32_t value, int32_t length) {
        bits += length;
        if (list.count < CODEWORD_CAPACITY) {
            list.value[list.count] = value;
            list.length[list.count] = length;
            ++list.count;
        }
    }
};

inline int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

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

template <class Sink>
void codeQuads(Sink& sink, int32_t codebook, const int32_t* q, int32_t width) {
    const bool isSigned = codebook <= 2;
    for (int32_t k = 0; k < width; k += 4) {
        const int32_t* t = q + k;
        if (isSigned) {
            putCode(sink, codebook, 27 * t[0] + 9 * t[1] + 3 * t[2] + t[3] + 40);
        } else {
            putCode(sink, codebook,
                    27 * magnitude(t[0]) + 9 * magnitude(t[1]) + 3 * magnitude(t[2]) +
                        magnitude(t[3]));
            putSigns(sink, t, 4);
        }
    }
}

template <class Sink>
void putEscape(Sink& sink, int32_t a) {
    if (a >= 16) {
        const WideCode& code = ESCAPE_CODE[a];
        sink.put(code.codeword, code.length);
    }
}

template <class Sink>
void codePairs(Sink& sink, int32_t codebook, const int32_t* q, int32_t width) {
    for (int32_t k = 0; k < width; k += 2) {
        const int32_t* t = q + k;
        const int32_t a0 = magnitude(t[0]);
        const int32_t a1 = magnitude(t[1]);
        if (codebook <= 6) {
            putCode(sink, codebook, 9 * t[0] + t[1] + 40);
        } else if (codebook <= 8) {
            putCode(sink, codebook, 8 * a0 + a1);
            putSigns(sink, t, 2);
        } else if (codebook <= 10) {
            putCode(sink, codebook, 13 * a0 + a1);
            putSigns(sink, t, 2);
        } else {
            putCode(sink, codebook, 17 * (a0 < 16 ? a0 : 16) + (a1 < 16 ? a1 : 16));
            putSigns(sink, t, 2);
            putEscape(sink, a0);
            putEscape(sink, a1);
        }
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

// Smallest codebook that can represent a largest magnitude m.
int32_t smallestCodebook(int32_t m) {
    if (m == 0) return 0;
    if (m == 1) return 1;
    if (m == 2) return 3;
    if (m <= 4) return 5;
    if (m <= 7) return 7;
    if (m <= 12) return 9;
    return 11;
}

int32_t largestMagnitude(const int32_t* quantized, int32_t start, int32_t width) {
    int32_t m = 0;
    for (int32_t k = start; k < start + width; ++k) {
        const int32_t a = magnitude(quantized[k]);
        if (a > m) m = a;
    }
    return m;
}

struct Trellis {
    int32_t first[MAX_CODED_BANDS];              // smallest admissible codebook per band
    int32_t cost[MAX_CODED_BANDS][CODEBOOKS];
    int32_t best[MAX_CODED_BANDS][CODEBOOKS];
    int32_t from[MAX_CODED_BANDS][CODEBOOKS];
};

void priceBands(Trellis& t, const QuantChannel& quant, const int32_t* quantized, int32_t n) {
    for (int32_t b = 0; b < n; ++b) {
        const int32_t start = quant.bandStart[b];
        const int32_t width = quant.bandStart[b + 1] - start;
        t.first[b] = smallestCodebook(largestMagnitude(quantized, start, width));
        for (int32_t c = t.first[b]; c < CODEBOOKS; ++c) {
            t.cost[b][c] = c == 0 ? 0 : countBandBits(c, quantized, start, width);
        }
    }
}

void runTrellis(Trellis& t, int32_t n, int32_t penalty) {
    for (int32_t c = t.first[0]; c < CODEBOOKS; ++c) {
        t.best[0][c] = t.cost[0][c];
    }
    for (int32_t b = 1; b < n; ++b) {
        for (int32_t c = t.first[b]; c < CODEBOOKS; ++c) {
            int32_t bestValue = INT_MAX;
            int32_t bestFrom = t.first[b - 1];
            for (int32_t p = t.first[b - 1]; p < CODEBOOKS; ++p) {
                const int32_t v = t.best[b - 1][p] + t.cost[b][c] + (p != c ? penalty : 0);
                if (v < bestValue) {
                    bestValue = v;
                    bestFrom = p;
                }
            }
            t.best[b][c] = bestValue;
            t.from[b][c] = bestFrom;
        }
    }
}

void traceBack(const Trellis& t, int32_t n, int32_t* codebook) {
    int32_t last = t.first[n - 1];
    for (int32_t c = last + 1; c < CODEBOOKS; ++c) {
        if (t.best[n - 1][c] < t.best[n - 1][last]) last = c;
    }
    codebook[n - 1] = last;
    for (int32_t b = n - 2; b >= 0; --b) {
        codebook[b] = t.from[b + 1][codebook[b + 1]];
    }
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

int32_t encodeSpectrum(QuantChannel& quant, const int32_t* quantized) {
    const int32_t n = codedBandCount(quant);
    quant.codewords.count = 0;
    int32_t bits = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t start = quant.bandStart[i];
        bits += encodeBandCodewords(quant.codewords, quant.codebook[i], quantized, start,
                                    quant.bandStart[i + 1] - start);
    }
    return bits;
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

void selectCodebooks(QuantChannel& quant, const int32_t* quantized) {
    const int32_t n = codedBandCount(quant);
    if (n == 0) {
        return;
    }
    Trellis trellis;
    priceBands(trellis, quant, quantized, n);
    runTrellis(trellis, n, quant.windowSequence == EIGHT_SHORT_SEQUENCE ? 7 : 9);
    traceBack(trellis, n, quant.codebook);
}

int32_t countMsInfo(const MsInfo& msInfo, int32_t groupCount, int32_t maxSfb) {
    return 2 + (msInfo.msMaskPresent == 1 ? groupCount * maxSfb : 0);
}

int32_t countChannelBits(AacEncoder& encoder, QuantChannel& quant, const int32_t* quantized,
                         int32_t channel) {
    selectCodebooks(quant, quantized);
    const int32_t sectionBits = writeSectionData(quant.windowSequence, quant.groupCount,
                                                 quant.maxSfb, quant.codebook, nullptr, 0);
    assignScalefactors(quant);
    const int32_t scalefactorBits = writeScaleFactorData(quant, nullptr, 0);
    const int32_t spectralBits = encodeSpectrum(quant, quantized);
    const int32_t tnsBits =
        writeTnsData(encoder.tnsInfo[channel], quant.windowSequence, nullptr, channel, 0);
    const int32_t msBits = countMsInfo(encoder.msInfo[channel], quant.groupCount, quant.maxSfb);
    return sectionBits + scalefactorBits + spectralBits + tnsBits + 10 + msBits +
           encoder.sbrBits[channel] + encoder.adtsBitsPerChannel;
}

}  // namespace aacout
