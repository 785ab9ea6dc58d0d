// Writes (or counts) the parts of an AAC raw_data_block: the ADTS header, the
// single, LFE and pair elements with their individual_channel_stream syntax,
// fill elements and the end of the block.
#include "coding/bitstream_writer.h"

#include <algorithm>

#include "common/window_sequence.h"
#include "coding/huffman_tables.h"
#include "common/rates.h"

namespace aacout {

namespace {

// Each piece of syntax is described once and used in two modes: every function returns the width
// of its fields, and only write mode touches the buffer, so a caller can size a frame before
// emitting it. An element goes from writeElement to the single or pair writer, then to
// writeIndividualChannelStream, which lays down sections, scalefactors, TNS and spectral codewords
// in that fixed order. Sections and scalefactors run through a sink, FieldCounter or FieldWriter,
// so both modes walk the same code. The buffer's bitPosition is the shared state, and the
// scalefactor step may also change the quantizer record.
constexpr uint32_t ID_END = 7;

// Writes the field in write mode; returns its width in both modes.
inline int32_t put(BitBuffer* buffer, uint32_t value, int32_t count, int32_t write) {
    if (write) {
        writeBits(buffer, value, count);
    }
    return count;
}

// The fields of one syntax element in write mode, gathered into whole 32-bit
// words that go to writeBits at once: the same bits as one writeBits call
// per field, in far fewer calls. flush writes what is left.
struct FieldWriter {
    BitBuffer* buffer;
    // Bits above `held` are stale, already written ones; the 32-bit cast and the masking in
    // writeBits drop them. With held at most 31 and a field of at most 24 bits, no unwritten bit
    // is shifted out of the 64.
    uint64_t pending = 0;  // the low `held` bits, not yet written (held < 32)
    int32_t held = 0;
    // The low `count` bits of value (count 0..24).
    int32_t put(uint32_t value, int32_t count) {
        pending = (pending << count) | (value & ((1u << count) - 1u));
        held += count;
        if (held >= 32) {
            held -= 32;
            // The oldest 32 bits go out and the newest stay: 30 held bits plus a 5-bit field make
            // 35, so one word is written and 3 bits remain.
            writeBits(buffer, static_cast<uint32_t>(pending >> held), 32);
        }
        return count;
    }
    // Must run before anything else writes to the same buffer, or the held bits would land after
    // later fields; no destructor does it. With nothing held, writeBits returns at once.
    void flush() {
        writeBits(buffer, static_cast<uint32_t>(pending), held);
        held = 0;
    }
};

// Count mode: widths only.
struct FieldCounter {
    static int32_t put(uint32_t, int32_t count) { return count; }
};

// scale_factor_grouping: bit w (1..7) set when window w shares window w-1's group.
uint32_t scaleFactorGrouping(const QuantChannel& quant) {
    int32_t groupOf[8];
    int32_t w = 0;
    for (int32_t g = 0; g < quant.groupCount && g < 8; ++g) {
        for (int32_t j = 0; j < quant.groupLength[g] && w < 8; ++j) {
            groupOf[w++] = g;
        }
    }
    for (; w < 8; ++w) {
        groupOf[w] = 8 + w;  // windows not covered by the lengths start groups of their own
    }
    // Window 1 ends up in the highest of the seven bits. Group lengths 3 and 5 give groups
    // 0,0,0,1,1,1,1,1 and so the bits 1101111.
    uint32_t bits = 0;
    for (w = 1; w < 8; ++w) {
        bits = (bits << 1) | (groupOf[w] == groupOf[w - 1] ? 1u : 0u);
    }
    return bits;
}

// One run of equal codebooks: sect_cb and the escaped length fields.
template <class Sink>
int32_t writeSection(int32_t codebook, int32_t length, int32_t escape, int32_t width, Sink& sink) {
    int32_t bits = sink.put(static_cast<uint32_t>(codebook), 4);
    // The comparison includes equality because a field holding the escape value means that more
    // follows, so an exact multiple needs a closing zero. A long-window run of 70 bands is sent as
    // 31, 31, 8 (19 bits with the codebook); a short-window run of 7 as 7, 0 (10 bits).
    while (length >= escape) {
        bits += sink.put(static_cast<uint32_t>(escape), width);
        length -= escape;
    }
    return bits + sink.put(static_cast<uint32_t>(length), width);
}

template <class Sink>
int32_t sectionData(int32_t windowSequence, int32_t groupCount, int32_t maxSfb, const int32_t* codebooks, Sink& sink) {
    const bool isShort = windowSequence == EIGHT_SHORT_SEQUENCE;
    const int32_t escape = isShort ? 7 : 31;
    const int32_t width = isShort ? 3 : 5;
    int32_t bits = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        // Each group starts a new section even when its first codebook equals the last one of the
        // group before, since the inner search stops at maxSfb. With maxSfb 0 nothing is emitted.
        const int32_t* cb = codebooks + g * maxSfb;
        int32_t b = 0;
        while (b < maxSfb) {
            int32_t end = b + 1;
            while (end < maxSfb && cb[end] == cb[b]) ++end;
            bits += writeSection(cb[b], end - b, escape, width, sink);
            b = end;
        }
    }
    return bits;
}

// A window without a filter costs only its nFilt field. Otherwise the field widths depend on the
// window type: a long-window filter of order 5 takes 2 + 1 + 6 + 5 + 1 + 1 bits and five 4-bit
// coefficients, 36 in all.
int32_t writeTnsWindow(const TnsWindow& window, bool isShort, BitBuffer* buffer, int32_t write) {
    int32_t bits = put(buffer, static_cast<uint32_t>(window.nFilt), isShort ? 1 : 2, write);
    if (window.nFilt == 0) {
        return bits;
    }
    bits += put(buffer, static_cast<uint32_t>(window.coefRes), 1, write);
    bits += put(buffer, static_cast<uint32_t>(window.length), isShort ? 4 : 6, write);
    bits += put(buffer, static_cast<uint32_t>(window.order), isShort ? 3 : 5, write);
    bits += put(buffer, static_cast<uint32_t>(window.direction), 1, write);
    bits += put(buffer, static_cast<uint32_t>(window.coefCompress), 1, write);
    const int32_t order = window.order < 0 ? 0 : (window.order > 21 ? 21 : window.order);
    for (int32_t i = 0; i < order; ++i) {
        // The mask keeps the low four bits of the two's complement form, so -3 is sent as 1101.
        bits += put(buffer, static_cast<uint32_t>(window.coef[i]) & 0xFu, 4, write);
    }
    return bits;
}

int32_t writeMsInfo(const MsInfo& ms, int32_t groupCount, int32_t maxSfb, BitBuffer* buffer, int32_t write) {
    int32_t bits = put(buffer, static_cast<uint32_t>(ms.msMaskPresent), 2, write);
    // Only the value 1 is followed by per-band flags; for any other value the two bits are the
    // whole syntax.
    if (ms.msMaskPresent != 1) {
        return bits;
    }
    if (!write) {
        // One bit per band of every group, the same total as the loop below produces.
        return bits + (groupCount > 0 && maxSfb > 0 ? groupCount * maxSfb : 0);
    }
    FieldWriter writer{buffer};
    for (int32_t g = 0; g < groupCount; ++g) {
        for (int32_t b = 0; b < maxSfb; ++b) {
            const int32_t i = g * maxSfb + b;
            // Bands beyond the array are sent as 0 rather than skipped, which avoids reading past
            // msUsed and keeps the width equal to the counted one.
            const int32_t used = i < MAX_CODED_BANDS ? ms.msUsed[i] : 0;
            bits += writer.put(static_cast<uint32_t>(used), 1);
        }
    }
    writer.flush();
    return bits;
}

int32_t writeSpectralData(const CodewordList& list, BitBuffer* buffer, int32_t write) {
    int32_t bits = 0;
    const int32_t count = list.count > CODEWORD_CAPACITY ? CODEWORD_CAPACITY : list.count;
    if (write) {
        return writeBitFields(buffer, list.value, list.length, count);
    }
    // Skips lengths of zero or less just as writeBitFields does, so the counted and written totals
    // agree.
    for (int32_t i = 0; i < count; ++i) {
        if (list.length[i] > 0) {
            bits += put(buffer, list.value[i], list.length[i], write);
        }
    }
    return bits;
}

// single_channel_element or lfe_channel_element at channel.
int32_t writeSingleElement(const CodedChannels& channels, BitBuffer* buffer, int32_t channel, uint32_t id, int32_t tag,
                           int32_t write) {
    int32_t bits = put(buffer, id, 3, write);
    bits += put(buffer, static_cast<uint32_t>(tag), 4, write);
    return bits + writeIndividualChannelStream(channels, buffer, channel, write);
}

int32_t writeAlignment(BitBuffer* buffer) {
    // The outer modulo turns a pad of 8 into 0 when the position is already on a byte boundary; at
    // bit 3 of a byte the pad is 5.
    const int32_t pad = (8 - buffer->bitPosition % 8) % 8;
    writeBits(buffer, 0, pad);
    return pad;
}

}  // namespace

int32_t writeAdtsHeader(const AdtsHeaderFields& header, BitBuffer* buffer, int32_t write) {
    const bool mpeg4 = header.mpegVersion == 7;
    // MPEG-4 stores the object type less one, while the MPEG-2 branch separates only type 2 from
    // the rest. Type 2 becomes 1 either way.
    const uint32_t profile = mpeg4 ? static_cast<uint32_t>(header.objectType - 1) : (header.objectType == 2 ? 1u : 0u);
    int32_t bits = put(buffer, 0xFFF, 12, write);    // syncword
    bits += put(buffer, mpeg4 ? 0u : 1u, 1, write);  // ID
    bits += put(buffer, 0, 2, write);                // layer
    bits += put(buffer, 1, 1, write);                // protection_absent
    bits += put(buffer, profile, 2, write);          // profile
    bits += put(buffer, static_cast<uint32_t>(samplingFrequencyIndexFor(header.sampleRateIndex)), 4,
                write);                // sampling_frequency_index
    bits += put(buffer, 0, 1, write);  // private_bit
    bits += put(buffer, static_cast<uint32_t>(header.channelConfiguration), 3, write);
    bits += put(buffer, 0, 4, write);  // original_copy, home, copyright id bit and start
    bits += put(buffer, static_cast<uint32_t>(header.aacFrameLength), 13, write);
    bits += put(buffer, static_cast<uint32_t>(header.adtsBufferFullness), 11, write);
    return bits + put(buffer, 0, 2, write);  // number_of_raw_data_blocks_in_frame
}

int32_t writeIcsInfo(const QuantChannel& quant, BitBuffer* buffer, int32_t write) {
    int32_t bits = put(buffer, 0, 1, write);  // ics_reserved_bit
    bits += put(buffer, static_cast<uint32_t>(quant.windowSequence), 2, write);
    bits += put(buffer, static_cast<uint32_t>(quant.windowShape), 1, write);
    if (quant.windowSequence == EIGHT_SHORT_SEQUENCE) {
        bits += put(buffer, static_cast<uint32_t>(quant.maxSfb), 4, write);
        return bits + put(buffer, scaleFactorGrouping(quant), 7, write);
    }
    bits += put(buffer, static_cast<uint32_t>(quant.maxSfb), 6, write);
    return bits + put(buffer, 0, 1, write);  // predictor_data_present
}

int32_t writeSectionData(int32_t windowSequence, int32_t groupCount, int32_t maxSfb, const int32_t* codebooks,
                         BitBuffer* buffer, int32_t write) {
    if (!write) {
        FieldCounter counter;
        return sectionData(windowSequence, groupCount, maxSfb, codebooks, counter);
    }
    FieldWriter writer{buffer};
    const int32_t bits = sectionData(windowSequence, groupCount, maxSfb, codebooks, writer);
    // The scalefactors that follow use a writer of their own, so the section bits must be in the
    // buffer before this returns.
    writer.flush();
    return bits;
}

namespace {

// scale_factor_data of writeScaleFactorData into sink (codewords of at most
// 19 bits).
template <class Sink>
int32_t scaleFactorData(QuantChannel& quant, Sink& sink) {
    int32_t n = quant.groupCount * quant.maxSfb;
    n = n < 0 ? 0 : (n > MAX_CODED_BANDS ? MAX_CODED_BANDS : n);
    // The table's address held locally: the stores to the scalefactors
    // would otherwise reload it from the global offset table each band.
    const WideCode* codes = SCALEFACTOR_CODE;
    // The first coded band is sent as a difference from the global gain, each later one from the
    // coded band before it.
    int32_t last = quant.globalGain;
    int32_t bits = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Bands with codebook 0 send no scalefactor and leave `last` alone, so the next difference
        // spans across them.
        if (quant.codebook[i] == 0) {
            continue;
        }
        int32_t delta = quant.scalefactor[i] - last;
        // The limited value is stored back so that later differences start from what a decoder
        // will rebuild: after 100, a scalefactor of 170 becomes 160, and a following 165 is sent
        // as +5. A second pass over the same record finds nothing left to limit, so counting first
        // and writing later give the same bits.
        if (delta > 60) {
            quant.scalefactor[i] = last + 60;
        } else if (delta < -60) {
            quant.scalefactor[i] = last - 60;
        }
        delta = quant.scalefactor[i] - last;
        // The limit above keeps the index within 0..120, with 60 standing for no change.
        const WideCode& code = codes[delta + 60];
        bits += sink.put(code.codeword, code.length);
        last = quant.scalefactor[i];
    }
    return bits;
}

}  // namespace

int32_t writeScaleFactorData(QuantChannel& quant, BitBuffer* buffer, int32_t write) {
    if (!write) {
        FieldCounter counter;
        return scaleFactorData(quant, counter);
    }
    FieldWriter writer{buffer};
    const int32_t bits = scaleFactorData(quant, writer);
    writer.flush();
    return bits;
}

int32_t writeTnsData(const TnsInfo& tns, int32_t windowSequence, BitBuffer* buffer, int32_t /*channel*/,
                     int32_t write) {
    int32_t bits = put(buffer, static_cast<uint32_t>(tns.tnsDataPresent), 1, write);
    if (tns.tnsDataPresent != 1) {
        return bits;
    }
    const bool isShort = windowSequence == EIGHT_SHORT_SEQUENCE;
    // Every short window sends its own filter count, so a short sequence with the flag set but no
    // filters still costs 1 + 8 bits.
    const int32_t windows = isShort ? 8 : 1;
    for (int32_t w = 0; w < windows; ++w) {
        bits += writeTnsWindow(tns.window[w], isShort, buffer, write);
    }
    return bits;
}

int32_t writeIndividualChannelStream(const CodedChannels& channels, BitBuffer* buffer, int32_t channel, int32_t write) {
    QuantChannel& quant = channels.quant[channel];
    int32_t bits = put(buffer, static_cast<uint32_t>(quant.globalGain), 8, write);
    // With a common window the pair writer has already sent ics_info for both channels, so
    // repeating it here would break the syntax.
    if (channels.commonWindow[channel] != 1) {
        bits += writeIcsInfo(quant, buffer, write);
    }
    bits += writeSectionData(quant.windowSequence, quant.groupCount, quant.maxSfb, quant.codebook, buffer, write);
    bits += writeScaleFactorData(quant, buffer, write);
    bits += put(buffer, 0, 1, write);  // pulse_data_present
    bits += writeTnsData(channels.tns[channel], quant.windowSequence, buffer, channel, write);
    bits += put(buffer, 0, 1, write);  // gain_control_data_present
    return bits + writeSpectralData(quant.codewords, buffer, write);
}

int32_t writeChannelPairElement(const CodedChannels& channels, BitBuffer* buffer, int32_t channel, int32_t tag,
                                int32_t write) {
    const int32_t commonWindow = channels.commonWindow[channel];
    int32_t bits = put(buffer, static_cast<uint32_t>(ID_CPE), 3, write);
    bits += put(buffer, static_cast<uint32_t>(tag), 4, write);
    bits += put(buffer, static_cast<uint32_t>(commonWindow), 1, write);
    // The first channel's window data and band counts are sent on behalf of both, so the second
    // channel's record must agree with them. Its commonWindow entry must be 1 too, or its stream
    // would add an ics_info of its own.
    if (commonWindow == 1) {
        const QuantChannel& quant = channels.quant[channel];
        bits += writeIcsInfo(quant, buffer, write);
        bits += writeMsInfo(channels.ms[channel], quant.groupCount, quant.maxSfb, buffer, write);
    }
    bits += writeIndividualChannelStream(channels, buffer, channel, write);
    return bits + writeIndividualChannelStream(channels, buffer, channel + 1, write);
}

int32_t writeElement(const CodedChannels& channels, const ChannelElement& element, BitBuffer* buffer, int32_t write) {
    if (element.kind == ID_CPE)
        return writeChannelPairElement(channels, buffer, element.firstChannel, element.tag, write);
    // The element kind itself serves as the three-bit syntax id, so single and LFE elements differ
    // only in that field.
    return writeSingleElement(channels, buffer, element.firstChannel, static_cast<uint32_t>(element.kind), element.tag,
                              write);
}

// Counting returns 3, whereas writing returns 3 to 10 because the padding depends on the buffer's
// actual position. A caller that sizes a frame by counting has to allow for the alignment
// separately.
int32_t writeEndOfBlock(BitBuffer* buffer, int32_t write) {
    int32_t bits = put(buffer, ID_END, 3, write);
    if (write) {
        bits += writeAlignment(buffer);
    }
    return bits;
}

namespace {

constexpr int32_t FILL_SHORT_MAX_BYTES = 14;      // count alone: 0..14 bytes
// An esc_count of 1 stands for 15 bytes, hence the minus one: its top value 255 gives 269 bytes.
constexpr int32_t FILL_MAX_BYTES = 15 + 255 - 1;  // count 15 plus esc_count
constexpr uint32_t EXT_FILL = 0;
constexpr uint32_t FILL_BYTE = 0xA5;  // fill_byte '10100101'

// Bits of one fill element of `bytes` payload bytes.
constexpr int32_t fillElementSize(int32_t bytes) {
    // The fixed part is a 3-bit id and a 4-bit count, plus 8 bits of esc_count from 15 bytes on.
    // The size therefore jumps from 119 bits at 14 bytes to 135 at 15.
    return bytes > FILL_SHORT_MAX_BYTES ? 15 + 8 * bytes : 7 + 8 * bytes;
}

// Payload bytes of the largest single fill element of at most `bits` bits, or
// -1 when none fits.
int32_t largestFillBytes(int32_t bits) {
    if (bits >= fillElementSize(FILL_SHORT_MAX_BYTES + 1)) return std::min((bits - 15) / 8, FILL_MAX_BYTES);
    // The cap matters for 127 to 134 bits, where the division yields 15 but the longer header
    // would not fit.
    if (bits >= fillElementSize(0)) return std::min((bits - 7) / 8, FILL_SHORT_MAX_BYTES);
    return -1;
}

}  // namespace

// Takes the largest element that fits until fewer than 7 bits remain. For 130 bits that is 14
// bytes (119 bits) and then an empty element (7), giving 126 and leaving 4 unused.
int32_t fillElementBits(int32_t available) {
    int32_t total = 0;
    for (int32_t bytes; (bytes = largestFillBytes(available - total)) >= 0;) total += fillElementSize(bytes);
    return total;
}

int32_t writeFillElements(int32_t bits, BitBuffer* buffer, int32_t write) {
    int32_t written = 0;
    // Repeats the greedy split of fillElementBits, so a total from there breaks into the same
    // elements and is used up exactly.
    for (int32_t bytes; (bytes = largestFillBytes(bits - written)) >= 0;) {
        written += put(buffer, static_cast<uint32_t>(ID_FIL), 3, write);
        written += put(buffer, static_cast<uint32_t>(std::min(bytes, FILL_SHORT_MAX_BYTES + 1)), 4, write);
        if (bytes > FILL_SHORT_MAX_BYTES)
            written += put(buffer, static_cast<uint32_t>(bytes - FILL_SHORT_MAX_BYTES), 8, write);
        // The type and the fill nibble together form the first payload byte, which is why the loop
        // below starts at 1.
        if (bytes > 0) written += put(buffer, EXT_FILL, 4, write) + put(buffer, 0, 4, write);  // fill_nibble
        for (int32_t i = 1; i < bytes; ++i) written += put(buffer, FILL_BYTE, 8, write);
    }
    return written;
}

}  // namespace aacout
