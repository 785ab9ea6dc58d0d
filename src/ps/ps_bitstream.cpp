// Parametric stereo payload: ps_data writer, SBR extension sizing and the
// two-frame delay of the ps_data records.
#include "ps/ps_bitstream.h"

#include "ps/ps_encoder.h"
#include "ps/ps_tables.h"

namespace aacout {

namespace {

// Writes `bits` bits of value when writing; returns the count either way.
int32_t putBits(BitBuffer* buffer, uint32_t value, int32_t bits, int32_t write) {
    // Counting and writing share this one path, so a length obtained with write == 0 matches what
    // a later write emits for the same record.
    if (write != 0) writeBits(buffer, value, bits);
    return bits;
}

int32_t clampIndex(int32_t index, int32_t last) {
    // A difference outside the table is coded as the nearest end entry rather than read out of
    // bounds.
    if (index < 0) return 0;
    return index > last ? last : index;
}

// Header part of ps_data: enable_ps_header and, when set, the mode fields.
int32_t writePsHeader(const PsBitstreamRecord& r, BitBuffer* buffer, int32_t write) {
    int32_t bits = putBits(buffer, static_cast<uint32_t>(r.enable_ps_header), 1, write);
    // Without the header only its flag bit goes out. With IID and ICC both enabled the header
    // takes 1+1+3+1+3+1 = 10 bits.
    if (r.enable_ps_header == 0) return bits;
    bits += putBits(buffer, static_cast<uint32_t>(r.enable_iid), 1, write);
    if (r.enable_iid != 0) bits += putBits(buffer, static_cast<uint32_t>(r.iid_mode), 3, write);
    bits += putBits(buffer, static_cast<uint32_t>(r.enable_icc), 1, write);
    if (r.enable_icc != 0) bits += putBits(buffer, static_cast<uint32_t>(r.icc_mode), 3, write);
    bits += putBits(buffer, 0, 1, write);  // enable_ext
    return bits;
}

// One envelope of IID or ICC: the dt flag and the 20 frequency-differential
// codewords (index = difference + offset, clamped to the table), written as
// one run of fields when writing.
int32_t writeEnvelope(int32_t dt, const int32_t* diff, int32_t offset, int32_t last, const uint32_t* codes,
                      const uint8_t* lengths, BitBuffer* buffer, int32_t write) {
    // The count starts at 1 for the dt flag, which the counting branch below never adds
    // separately.
    int32_t bits = 1;
    if (write == 0) {
        for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) bits += lengths[clampIndex(diff[b] + offset, last)];
        return bits;
    }
    uint32_t fieldValues[1 + PS_PARAMETER_BANDS];
    int32_t fieldLengths[1 + PS_PARAMETER_BANDS];
    fieldValues[0] = static_cast<uint32_t>(dt);
    fieldLengths[0] = 1;
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) {
        // Must stay the same index computation as in the counting branch, or the signalled
        // extension size would disagree with the bits written.
        const int32_t i = clampIndex(diff[b] + offset, last);
        fieldValues[1 + b] = codes[i];
        fieldLengths[1 + b] = lengths[i];
        bits += lengths[i];
    }
    writeBitFields(buffer, fieldValues, fieldLengths, 1 + PS_PARAMETER_BANDS);
    return bits;
}

int32_t writeIidEnvelope(const PsBitstreamRecord& r, int32_t env, BitBuffer* buffer, int32_t write) {
    // Differences of -14..14 become table indices 0..28, so a difference of -3 selects entry 11.
    // The record holds one difference array, so each envelope repeats the same codewords and only
    // dt varies.
    return writeEnvelope(r.iid_dt[env], r.iidDiff, 14, 28, PS_HUFF_IID_CODE, PS_HUFF_IID_LENGTH, buffer, write);
}

int32_t writeIccEnvelope(const PsBitstreamRecord& r, int32_t env, BitBuffer* buffer, int32_t write) {
    // The offset is 0 because iccDiff already includes its +7.
    return writeEnvelope(r.icc_dt[env], r.iccDiff, 0, 14, PS_HUFF_ICC_CODE, PS_HUFF_ICC_LENGTH, buffer, write);
}

}  // namespace

int32_t psEnvelopeCount(int32_t frameClass, int32_t numEnvIdx) {
    static const int32_t fixed[4] = {0, 1, 2, 4};
    static const int32_t variable[4] = {1, 2, 3, 4};
    // The mask matches the 2-bit field and keeps the lookup inside the tables. A fixed frame with
    // index 0 has no envelopes, so it carries no IID or ICC codewords. Neither table exceeds
    // PS_MAX_ENVELOPES, which bounds the per-envelope arrays of the record.
    const int32_t idx = numEnvIdx & 3;
    return frameClass != 0 ? variable[idx] : fixed[idx];
}

int32_t writePsData(const PsBitstreamRecord& record, BitBuffer* buffer, int32_t write) {
    int32_t bits = writePsHeader(record, buffer, write);
    bits += putBits(buffer, static_cast<uint32_t>(record.frame_class), 1, write);
    bits += putBits(buffer, static_cast<uint32_t>(record.num_env_idx), 2, write);
    const int32_t envelopes = psEnvelopeCount(record.frame_class, record.num_env_idx);
    if (record.frame_class != 0) {
        for (int32_t e = 0; e < envelopes; ++e)
            bits += putBits(buffer, static_cast<uint32_t>(record.border_position[e]), 5, write);
    }
    // These flags are consulted even when the header was left out, so they must agree with the
    // last header the decoder received.
    if (record.enable_iid != 0) {
        for (int32_t e = 0; e < envelopes; ++e) bits += writeIidEnvelope(record, e, buffer, write);
    }
    if (record.enable_icc != 0) {
        for (int32_t e = 0; e < envelopes; ++e) bits += writeIccEnvelope(record, e, buffer, write);
    }
    return bits;
}

namespace {

void sizeExtension(PsBitstreamRecord& record) {
    const int32_t bits = writePsData(record, nullptr, 0);
    // Rounds bits + 6 up to whole bytes: the 2-bit extension id and at least 4 fill bits. For
    // example, 106 bits give 119 / 8 = 14 bytes, exactly full, while 107 bits give 15.
    const int32_t bytes = (bits + 13) / 8;
    // Exactly 15 bytes also uses the escape, with a count of 0, since a size of 15 always
    // announces one.
    if (bytes > 15) {
        record.bs_extension_size = 15;
        record.bs_esc_count = bytes - 15;
    } else {
        record.bs_extension_size = bytes;
        record.bs_esc_count = 0;
    }
}

}  // namespace

void psExtensionSize(PsEncoder& ps) {
    sizeExtension(ps.live);
}

void psSetHeader(PsEncoder& ps, int32_t enablePsHeader) {
    // A record without the PS extension has nothing to size, so its fields stay untouched.
    if (ps.oldest.bs_extended_data == 0) return;
    ps.oldest.enable_ps_header = enablePsHeader != 0 ? 1 : 0;
    // Switching the header changes the length of ps_data, so the size computed while this record
    // was live no longer holds.
    sizeExtension(ps.oldest);
}

void psShiftRecords(PsEncoder& ps) {
    // The middle record must be copied out before it is overwritten; in the reverse order both
    // would hold the live record and one frame of delay would be lost.
    ps.oldest = ps.middle;
    ps.middle = ps.live;
}

}  // namespace aacout
