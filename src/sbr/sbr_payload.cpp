// SBR extension payload: sizing and the writers of the fill element carrying
// sbr_extension_data() (ISO/IEC 14496-3) with the parametric stereo extension.
#include "sbr/sbr_payload.h"

#include "ps/ps_bitstream.h"
#include "sbr/sbr_huffman_tables.h"

namespace aacout {

namespace {

constexpr int32_t ENV_START_BITS = 7;          // level start value, 1.5 dB steps
constexpr int32_t ENV_BALANCE_START_BITS = 6;  // balance start value
constexpr int32_t NOISE_START_BITS = 5;

// The width is returned whether or not anything is written, and this is what keeps the counting
// and writing passes in step. A new field should go through here rather than call writeBits
// directly, or the sized length and the written length will drift apart.
int32_t put(BitBuffer* buffer, uint32_t value, int32_t bits, int32_t write) {
    if (write != 0 && bits > 0) writeBits(buffer, value, bits);
    return bits;
}

// Splits the run into pieces of at most 32 bits, since the value passed on is a uint32_t: 70 bits
// go out as 32, 32 and 6. A zero or negative count writes nothing and returns 0, so callers may
// pass a computed remainder.
int32_t putZeros(BitBuffer* buffer, int32_t bits, int32_t write) {
    int32_t left = bits;
    while (left > 0) {
        const int32_t n = left > 32 ? 32 : left;
        put(buffer, 0, n, write);
        left -= n;
    }
    return bits > 0 ? bits : 0;
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// freqRes -1 (not set) is sent as high resolution.
uint32_t freqResBit(int32_t res) {
    return res == 0 ? 0u : 1u;
}

// ceil(log2(numEnv + 1)) bits of bs_pointer.
int32_t pointerBits(int32_t numEnv) {
    // The loop finds the smallest width that can hold the values 0..numEnv: 1 envelope gives 1
    // bit, 2 or 3 give 2 bits, and 4 give 3 bits because 1 << 2 is still below 5.
    int32_t bits = 0;
    while ((1 << bits) < numEnv + 1) ++bits;
    return bits;
}

// A relative border of 2, 4, 6 or 8 slots is sent as 0..3.
int32_t putRelative(BitBuffer* buffer, const int32_t* rel, int32_t count, int32_t write) {
    int32_t bits = 0;
    for (int32_t i = 0; i < count && i < SBR_MAX_REL_BORDERS; ++i) {
        bits += put(buffer, static_cast<uint32_t>(rel[i] / 2 - 1), 2, write);
    }
    return bits;
}

// One resolution bit per envelope. With `reversed` the last envelope goes first, the order the
// bitstream uses for FIXVAR frames, whose borders are counted back from the end of the frame.
int32_t putFreqRes(BitBuffer* buffer, const SbrFrameInfo& f, bool reversed, int32_t write) {
    int32_t bits = 0;
    for (int32_t i = 0; i < f.numEnv; ++i) {
        const int32_t e = reversed ? f.numEnv - 1 - i : i;
        bits += put(buffer, freqResBit(f.freqRes[e]), 1, write);
    }
    return bits;
}

// The two-bit code is the base-2 logarithm of the envelope count: 1, 2 and 4 map to 0, 1 and 2.
// Any other count also gives 0, which a decoder reads as one envelope, so a FIXFIX grid must hold
// 1, 2 or 4.
int32_t fixfixEnvelopeCode(int32_t numEnv) {
    if (numEnv == 4) return 2;
    return numEnv == 2 ? 1 : 0;
}

// One direction flag per envelope, then one per noise envelope. They are all zero because
// writeDifferences codes along frequency only; coding along time would need these flags and the
// Huffman tables changed together.
int32_t writeDtdf(const SbrChannelState& s, BitBuffer* buffer, int32_t write) {
    return putZeros(buffer, s.grid.frame.numEnv + s.grid.frame.numNoiseEnv, write);
}

int32_t writeInvf(const SbrChannelState& s, BitBuffer* buffer, int32_t write) {
    int32_t bits = 0;
    for (int32_t q = 0; q < s.freq.NQ; ++q) {
        bits += put(buffer, static_cast<uint32_t>(s.env.invfModes[q]), 2, write);
    }
    return bits;
}

// Balance values (channel 1 of a coupled pair) are centred at 12. The decoder
// scales a balance start value and every balance difference by 2 and centres
// envelope balances at 24 and noise balances at 12, so the start value is sent
// as (v[0] + 12) / 2 for an envelope and v[0] / 2 for a noise floor; balance
// values are even, so nothing is lost.
constexpr int32_t ENV_BALANCE_START_OFFSET = 12;
constexpr int32_t NOISE_BALANCE_START_OFFSET = 0;

// Values v[0..n-1] as a start value and frequency differences; `halve` marks
// balance values, whose start value is shifted by `balanceOffset` and halved.
// Written, the fields go out in one writeBitFields call (the same bits as a
// writeBits call per field).
int32_t writeDifferences(const int32_t* v, int32_t n, int32_t startBits, bool halve, int32_t balanceOffset,
                         const SbrHuffmanCode* table, int32_t lav, BitBuffer* buffer, int32_t write) {
    uint32_t values[SBR_MAX_ENV_BANDS];
    int32_t lengths[SBR_MAX_ENV_BANDS];
    // The start value goes out even for n = 0; at most SBR_MAX_ENV_BANDS values.
    const int32_t count = n < 1 ? 1 : (n < SBR_MAX_ENV_BANDS ? n : SBR_MAX_ENV_BANDS);
    const int32_t start = halve ? (v[0] + balanceOffset) / 2 : v[0];
    values[0] = static_cast<uint32_t>(start);
    lengths[0] = startBits;
    int32_t bits = startBits;
    for (int32_t k = 1; k < count; ++k) {
        int32_t d = v[k] - v[k - 1];
        if (halve) d /= 2;
        d = clampInt(d, -lav, lav);
        const SbrHuffmanCode& code = table[d + lav];
        values[k] = code.code;
        lengths[k] = code.length;
        bits += code.length;
    }
    if (write != 0) writeBitFields(buffer, values, lengths, count);
    return bits;
}

// The parametric stereo extension of sbr_single_channel_element().
int32_t writePsExtension(const PsBitstreamRecord& record, BitBuffer* buffer, int32_t write) {
    int32_t bits = put(buffer, static_cast<uint32_t>(record.bs_extended_data), 1, write);
    if (record.bs_extended_data == 0) return bits;
    // The size is in bytes and covers the 2-bit extension id, the parametric stereo data and the
    // padding. A size of 15 announces an 8-bit count that is added to it, so the largest extension
    // is 15 + 255 = 270 bytes.
    const int32_t size = record.bs_extension_size;
    bits += put(buffer, static_cast<uint32_t>(size), 4, write);
    int32_t bytes = size;
    if (size == 15) {
        bits += put(buffer, static_cast<uint32_t>(record.bs_esc_count), 8, write);
        bytes = 15 + record.bs_esc_count;
    }
    bits += put(buffer, static_cast<uint32_t>(PS_EXTENSION_ID), 2, write);
    const int32_t psBits = writePsData(record, buffer, write);
    bits += psBits;
    // Fills up to the announced size, which the decoder uses to find the end of the extension.
    // With 5 bytes and 37 data bits, 40 - 2 - 37 = 1 zero bit follows. The record's size must
    // already cover the data, because a negative remainder adds nothing.
    bits += putZeros(buffer, 8 * bytes - 2 - psBits, write);
    return bits;
}

int32_t writeElement(SbrChannelState& first, SbrChannelState* second, const PsEncoder* ps, BitBuffer* buffer,
                     int32_t write) {
    if (second != nullptr) return writeSbrCpe(first, *second, buffer, write);
    return writeSbrSce(first, ps, buffer, write);
}

}  // namespace

int32_t sbrHeaderPeriod(int32_t sbrRate) {
    const int32_t frames = (3 * sbrRate) / (10 * 2048);
    return frames > 1 ? frames : 1;
}

int32_t writeSbrHeader(SbrHeaderConfig& c, BitBuffer* buffer, int32_t write) {
    // bs_header_extra_1/2 flag fields that differ from their defaults. They
    // are derived before anything is sized or written, so that every pass
    // over the header (the fill element's sizing included) counts the same bits.
    const bool defaults1 = c.freqScale == 2 && c.alterScale == 1 && c.noiseBands == 2;
    const bool defaults2 = c.limiterBands == 2 && c.limiterGains == 2 && c.interpolFreq == 1 && c.smoothingMode == 1;
    c.headerExtra1 = defaults1 ? 0 : 1;
    c.headerExtra2 = defaults2 ? 0 : 1;
    int32_t bits = put(buffer, static_cast<uint32_t>(c.ampRes), 1, write);
    bits += put(buffer, static_cast<uint32_t>(c.startFreq), 4, write);
    bits += put(buffer, static_cast<uint32_t>(c.stopFreq), 4, write);
    bits += put(buffer, static_cast<uint32_t>(c.xoverBand), 3, write);
    bits += put(buffer, 0, 2, write);  // bs_reserved
    bits += put(buffer, static_cast<uint32_t>(c.headerExtra1), 1, write);
    bits += put(buffer, static_cast<uint32_t>(c.headerExtra2), 1, write);
    if (c.headerExtra1 != 0) {
        bits += put(buffer, static_cast<uint32_t>(c.freqScale), 2, write);
        bits += put(buffer, static_cast<uint32_t>(c.alterScale), 1, write);
        bits += put(buffer, static_cast<uint32_t>(c.noiseBands), 2, write);
    }
    if (c.headerExtra2 != 0) {
        bits += put(buffer, static_cast<uint32_t>(c.limiterBands), 2, write);
        bits += put(buffer, static_cast<uint32_t>(c.limiterGains), 2, write);
        bits += put(buffer, static_cast<uint32_t>(c.interpolFreq), 1, write);
        bits += put(buffer, static_cast<uint32_t>(c.smoothingMode), 1, write);
    }
    return bits;
}

// The borders come from the grid values, the envelope count and resolutions from the frame info,
// so both must describe the same grid. Outside FIXFIX the envelope count is not sent: the decoder
// derives it from the number of relative borders, and a mismatch would shift every later field.
int32_t writeSbrGrid(const SbrChannelState& state, BitBuffer* buffer, int32_t write) {
    const SbrFrameInfo& f = state.grid.frame;
    const SbrGridValues& v = state.grid.values;
    const int32_t frameClass = v.frameClass;
    int32_t bits = put(buffer, static_cast<uint32_t>(frameClass), 2, write);
    if (frameClass == SBR_CLASS_FIXFIX) {
        bits += put(buffer, static_cast<uint32_t>(fixfixEnvelopeCode(f.numEnv)), 2, write);
        // A FIXFIX frame has a single resolution bit for all its envelopes, so they must share the
        // resolution of envelope 0. It has no pointer either, and the grid ends here after 5 bits.
        return bits + put(buffer, freqResBit(f.freqRes[0]), 1, write);
    }
    if (frameClass == SBR_CLASS_FIXVAR) {
        bits += put(buffer, static_cast<uint32_t>(v.varBord1), 2, write);
        bits += put(buffer, static_cast<uint32_t>(v.numRel1), 2, write);
        bits += putRelative(buffer, v.rel1, v.numRel1, write);
    } else if (frameClass == SBR_CLASS_VARFIX) {
        bits += put(buffer, static_cast<uint32_t>(v.varBord0), 2, write);
        bits += put(buffer, static_cast<uint32_t>(v.numRel0), 2, write);
        bits += putRelative(buffer, v.rel0, v.numRel0, write);
    } else {
        // With both borders variable, the two border positions come first, then the two counts,
        // then the two lists. The decoder needs both counts before it can split the relative
        // borders.
        bits += put(buffer, static_cast<uint32_t>(v.varBord0), 2, write);
        bits += put(buffer, static_cast<uint32_t>(v.varBord1), 2, write);
        bits += put(buffer, static_cast<uint32_t>(v.numRel0), 2, write);
        bits += put(buffer, static_cast<uint32_t>(v.numRel1), 2, write);
        bits += putRelative(buffer, v.rel0, v.numRel0, write);
        bits += putRelative(buffer, v.rel1, v.numRel1, write);
    }
    // The pointer's width depends on the envelope count. A FIXVAR grid with one relative border
    // and two envelopes takes 2 + 2 + 2 + 2 bits up to here, then 2 for the pointer and 2 for the
    // resolutions, 12 in all.
    bits += put(buffer, static_cast<uint32_t>(v.pointer), pointerBits(f.numEnv), write);
    return bits + putFreqRes(buffer, f, frameClass == SBR_CLASS_FIXVAR, write);
}

int32_t writeSbrEnvelope(const SbrChannelState& state, const int32_t (*values)[SBR_MAX_ENV_BANDS], BitBuffer* buffer,
                         int32_t balance, int32_t /*channel*/, int32_t write) {
    const SbrFrameInfo& f = state.grid.frame;
    int32_t bits = 0;
    for (int32_t e = 0; e < f.numEnv && e < SBR_MAX_ENVELOPES; ++e) {
        const int32_t n = f.freqRes[e] != 0 ? state.freq.numHigh : state.freq.numLow;
        if (balance != 0) {
            bits += writeDifferences(values[e], n, ENV_BALANCE_START_BITS, true, ENV_BALANCE_START_OFFSET,
                                     SBR_F_HUFFMAN_ENV_BAL_1_5DB, SBR_F_HUFFMAN_ENV_BAL_1_5DB_LAV, buffer, write);
        } else {
            bits += writeDifferences(values[e], n, ENV_START_BITS, false, 0, SBR_F_HUFFMAN_ENV_1_5DB,
                                     SBR_F_HUFFMAN_ENV_1_5DB_LAV, buffer, write);
        }
    }
    return bits;
}

int32_t writeSbrNoise(const SbrChannelState& state, const int32_t* values, BitBuffer* buffer, int32_t balance,
                      int32_t write) {
    const int32_t nq = state.freq.NQ;
    int32_t bits = 0;
    for (int32_t e = 0; e < state.grid.frame.numNoiseEnv; ++e) {
        const int32_t* q = values + e * nq;
        if (balance != 0) {
            bits += writeDifferences(q, nq, NOISE_START_BITS, true, NOISE_BALANCE_START_OFFSET,
                                     SBR_F_HUFFMAN_ENV_BAL_3_0DB, SBR_F_HUFFMAN_ENV_BAL_3_0DB_LAV, buffer, write);
        } else {
            bits += writeDifferences(q, nq, NOISE_START_BITS, false, 0, SBR_F_HUFFMAN_ENV_3_0DB,
                                     SBR_F_HUFFMAN_ENV_3_0DB_LAV, buffer, write);
        }
    }
    return bits;
}

int32_t writeSbrSce(const SbrChannelState& state, const PsEncoder* ps, BitBuffer* buffer, int32_t write) {
    int32_t bits = put(buffer, 0, 1, write);  // bs_data_extra
    bits += writeSbrGrid(state, buffer, write);
    bits += writeDtdf(state, buffer, write);
    bits += writeInvf(state, buffer, write);
    bits += writeSbrEnvelope(state, state.env.envelope, buffer, 0, 0, write);
    bits += writeSbrNoise(state, state.env.noise, buffer, 0, write);
    bits += put(buffer, static_cast<uint32_t>(state.env.addHarmonic), 1, write);
    if (ps != nullptr) return bits + writePsExtension(ps->oldest, buffer, write);
    return bits + put(buffer, 0, 1, write);  // bs_extended_data
}

int32_t writeSbrCpe(const SbrChannelState& s0, const SbrChannelState& s1, BitBuffer* buffer, int32_t write) {
    const int32_t coupled = s0.coupling != 0 ? 1 : 0;
    int32_t bits = put(buffer, 0, 1, write);  // bs_data_extra
    bits += put(buffer, static_cast<uint32_t>(coupled), 1, write);
    if (coupled != 0) {
        bits += writeSbrGrid(s0, buffer, write);
        bits += writeDtdf(s0, buffer, write);
        bits += writeDtdf(s1, buffer, write);
        bits += writeInvf(s0, buffer, write);
        bits += writeSbrEnvelope(s0, s0.env.envelope, buffer, 0, 0, write);
        bits += writeSbrNoise(s0, s0.env.noise, buffer, 0, write);
        bits += writeSbrEnvelope(s1, s1.env.envelope, buffer, 1, 1, write);
        bits += writeSbrNoise(s1, s1.env.noise, buffer, 1, write);
    } else {
        bits += writeSbrGrid(s0, buffer, write);
        bits += writeSbrGrid(s1, buffer, write);
        bits += writeDtdf(s0, buffer, write);
        bits += writeDtdf(s1, buffer, write);
        bits += writeInvf(s0, buffer, write);
        bits += writeInvf(s1, buffer, write);
        bits += writeSbrEnvelope(s0, s0.env.envelope, buffer, 0, 0, write);
        bits += writeSbrEnvelope(s1, s1.env.envelope, buffer, 0, 1, write);
        bits += writeSbrNoise(s0, s0.env.noise, buffer, 0, write);
        bits += writeSbrNoise(s1, s1.env.noise, buffer, 0, write);
    }
    bits += put(buffer, static_cast<uint32_t>(s0.env.addHarmonic), 1, write);
    bits += put(buffer, static_cast<uint32_t>(s1.env.addHarmonic), 1, write);
    return bits + put(buffer, 0, 1, write);  // bs_extended_data
}

namespace {

// The payload of the fill element: extension_type, bs_header_flag, the
// header when due, the element and the alignment.
int32_t writePayload(SbrChannelState& first, SbrChannelState* second, const PsEncoder* ps, BitBuffer* buffer,
                     int32_t write) {
    int32_t payload = put(buffer, static_cast<uint32_t>(EXT_SBR_DATA), 4, write);
    payload += put(buffer, static_cast<uint32_t>(first.headerFlag), 1, write);
    if (first.headerFlag != 0) payload += writeSbrHeader(first.header, buffer, write);
    payload += writeElement(first, second, ps, buffer, write);
    return payload + putZeros(buffer, (8 - payload % 8) % 8, write);
}

// Appends `bytes` bytes of `data`, a 32-bit field per four bytes.
void copyBytes(BitBuffer* buffer, const uint8_t* data, int32_t bytes) {
    uint32_t values[SBR_PAYLOAD_BYTES / 4 + 3];
    int32_t lengths[SBR_PAYLOAD_BYTES / 4 + 3];
    int32_t count = 0;
    int32_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        values[count] = (static_cast<uint32_t>(data[i]) << 24) | (static_cast<uint32_t>(data[i + 1]) << 16) |
                        (static_cast<uint32_t>(data[i + 2]) << 8) | data[i + 3];
        lengths[count++] = 32;
    }
    for (; i < bytes; ++i) {
        values[count] = data[i];
        lengths[count++] = 8;
    }
    writeBitFields(buffer, values, lengths, count);
}

}  // namespace

// The sizing writes the payload into the element's own bytes; the fill
// element copies them (the state it was written from stays as it was until
// then: the frame driver sizes, counts and writes one frame's elements in
// that order).
int32_t sizeSbrPayload(SbrChannelState& first, SbrChannelState* second, const PsEncoder* ps) {
    BitBuffer held{first.env.payload, SBR_PAYLOAD_BYTES, 0};
    const int32_t bytes = writePayload(first, second, ps, &held, 1) / 8;
    first.env.payloadBytes = bytes;
    first.env.fillCount = bytes < 15 ? bytes : 15;
    first.env.fillEscape = bytes > 14 ? bytes - 14 : 0;
    first.env.fillBits = 8 * bytes + (first.env.fillCount == 15 ? 15 : 7);
    return first.env.fillBits;
}

int32_t writeSbrExtensionElement(SbrChannelState& first, SbrChannelState* second, PsEncoder* ps, BitBuffer* buffer,
                                 int32_t write) {
    // The sizing of this frame has counted the same fields already.
    if (write == 0) return first.env.fillBits;
    int32_t bits = put(buffer, static_cast<uint32_t>(ID_FIL), 3, write);
    bits += put(buffer, static_cast<uint32_t>(first.env.fillCount), 4, write);
    if (first.env.fillCount == 15) {
        bits += put(buffer, static_cast<uint32_t>(first.env.fillEscape), 8, write);
    }
    int32_t payload = 0;
    if (first.env.payloadBytes <= SBR_PAYLOAD_BYTES) {
        copyBytes(buffer, first.env.payload, first.env.payloadBytes);
        payload = 8 * first.env.payloadBytes;
    } else {
        payload = writePayload(first, second, ps, buffer, 1);  // more than the held bytes
    }
    if (second == nullptr && ps != nullptr) psShiftRecords(*ps);
    return bits + payload;
}

}  // namespace aacout
