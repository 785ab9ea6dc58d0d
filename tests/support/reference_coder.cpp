// The tests' reference Huffman coder of spectral bands (see reference_coder.h).
#include "support/reference_coder.h"

#include "coding/huffman_tables.h"

namespace aacout {

namespace {

constexpr int CODEBOOKS = SPECTRAL_CODEBOOK_COUNT;

// Adds codeword lengths only (pricing). Only the sum matters, so a codeword
// and its sign bits may come as one field.
struct CountSink {
    static constexpr bool CONCATENATES = true;
    int32_t bits = 0;
    void put(uint32_t, int32_t length) { bits += length; }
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

constexpr int32_t magnitude(int32_t v) {
    return v < 0 ? -v : v;
}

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
                        27 * magnitude(t[0]) + 9 * magnitude(t[1]) + 3 * magnitude(t[2]) + magnitude(t[3]), t, 4);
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
void codeBand(Sink& sink, int32_t codebook, const int32_t* quantized, int32_t start, int32_t width) {
    if (codebook <= 0 || codebook >= CODEBOOKS) {
        return;
    }
    if (codebook <= 4) {
        codeQuads(sink, codebook, quantized + start, width);
    } else {
        codePairs(sink, codebook, quantized + start, width);
    }
}

}  // namespace

int32_t countBandBits(int32_t codebook, const int32_t* quantized, int32_t start, int32_t width) {
    CountSink sink;
    codeBand(sink, codebook, quantized, start, width);
    return sink.bits;
}

int32_t encodeBandCodewords(CodewordList& list, int32_t codebook, const int32_t* quantized, int32_t start,
                            int32_t width) {
    ListSink sink{list};
    if (codebook == 0) {
        sink.put(0, 0);
        return 0;
    }
    codeBand(sink, codebook, quantized, start, width);
    return sink.bits;
}

}  // namespace aacout
