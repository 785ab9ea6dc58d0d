// Test-side AAC bitstream reader: ADTS header and raw_data_block syntax of
// ISO/IEC 14496-3, decoded with the library's Huffman tables and scalefactor
// band tables. Garbage yields an error text; nothing reads out of bounds.
#include "support/aac_reader.h"

#include <unordered_map>

#include "analysis/band_tables.h"
#include "coding/huffman_tables.h"

namespace aacout::test {

namespace {

// Turns AAC bits into ParsedFrame records that hold the decoded values and the number of bits each
// part took. An ADTS header gives the rate index and frame length, the block parser then loops
// over elements until END, and each channel stream is read in syntax order, since every stage
// needs results of earlier ones: the window info gives the band layout, the sections give the
// codebooks, and the codebooks decide which scalefactors and spectral tuples are present. One
// BitReader is passed down through all stages. Its failure flag latches and later reads return 0,
// so a parser may read several fields first and test the flag once afterwards.
constexpr int EIGHT_SHORT = 2;
// Checked before the next id is read, so a block can hold at most 511 elements ahead of its END.
constexpr int MAX_ELEMENTS = 512;

// Codeword (length, code) -> table index, for one Huffman table.
struct HuffmanDecoder {
    // The key holds the length above bit 24 and the code below it, so codes that differ only in
    // leading zeros stay apart: 01 gives 0x02000001 and 001 gives 0x03000001. Codes must fit in 24
    // bits.
    std::unordered_map<uint32_t, int> index;
    // Bounds the search in decodeHuffman; an empty decoder keeps 0 and so matches nothing without
    // reading a bit.
    int maxLength = 0;

    void add(int length, uint32_t code, int i) {
        index[(static_cast<uint32_t>(length) << 24) | code] = i;
        if (length > maxLength) maxLength = length;
    }
};

// Built once on first use, then shared. Entry 0 stays empty because codebook 0 has no codewords.
// The argument is used as an index directly, so callers must pass a codebook below
// SPECTRAL_CODEBOOK_COUNT; parseSections rejects 12 and above.
const HuffmanDecoder& spectralDecoder(int codebook) {
    static const std::vector<HuffmanDecoder> decoders = [] {
        std::vector<HuffmanDecoder> all(SPECTRAL_CODEBOOK_COUNT);
        for (int cb = 1; cb < SPECTRAL_CODEBOOK_COUNT; ++cb) {
            for (int i = 0; i < SPECTRAL_CODEBOOK_SIZE[cb]; ++i) {
                const SpectralCode& c = SPECTRAL_CODEBOOK[cb][i];
                all[cb].add(c.length, c.codeword, i);
            }
        }
        return all;
    }();
    return decoders[codebook];
}

const HuffmanDecoder& scalefactorDecoder() {
    static const HuffmanDecoder decoder = [] {
        HuffmanDecoder d;
        for (int i = 0; i < SCALEFACTOR_CODE_COUNT; ++i) {
            d.add(SCALEFACTOR_CODE[i].length, SCALEFACTOR_CODE[i].codeword, i);
        }
        return d;
    }();
    return decoder;
}

// Returns the table index of the next codeword, or -1.
int decodeHuffman(BitReader& r, const HuffmanDecoder& d) {
    // Grows the code by one bit at a time, first bit highest, and looks it up at each length.
    // Huffman codes are prefix-free, so the first hit is the codeword. Bits read before a failure
    // stay consumed.
    uint32_t code = 0;
    for (int length = 1; length <= d.maxLength; ++length) {
        code = (code << 1) | r.read(1);
        if (r.failed) return -1;
        const auto it = d.index.find((static_cast<uint32_t>(length) << 24) | code);
        if (it != d.index.end()) return it->second;
    }
    return -1;
}

// Returns false in every case so that callers can write "return fail(...)" or "!r.failed ||
// fail(...)". After a failed read the position is the end of the data, so a truncation error names
// that bit and not the field's start.
bool fail(std::string* error, const BitReader& r, const std::string& text) {
    if (error) *error = "bit " + std::to_string(r.position) + ": " + text;
    return false;
}

// Must hold before bandTable is called, which indexes without a check of its own.
bool validRateIndex(int iso) {
    return iso >= 0 && iso < BAND_TABLE_COUNT;
}

// The tables are stored in the reverse order of the bitstream index: index 0 selects the last
// entry and BAND_TABLE_COUNT - 1 the first.
const ScalefactorBandTable& bandTable(int iso) {
    return SCALEFACTOR_BAND_TABLES[BAND_TABLE_COUNT - 1 - iso];
}

// Window 0 opens the first group; each of the seven grouping bits, highest first, says whether the
// next window joins the current group. Bits 1100000 give lengths 3, 1, 1, 1, 1, 1, so the lengths
// add up to 8. Other window sequences get one group of length 1.
void deriveGroups(ParsedIcsInfo& ics) {
    ics.groupCount = 1;
    for (int g = 0; g < 8; ++g) ics.groupLength[g] = 0;
    ics.groupLength[0] = 1;
    if (ics.windowSequence != EIGHT_SHORT) return;
    for (int w = 1; w < 8; ++w) {
        if ((ics.scaleFactorGrouping >> (7 - w)) & 1) {
            ++ics.groupLength[ics.groupCount - 1];
        } else {
            ics.groupLength[ics.groupCount++] = 1;
        }
    }
}

// Lists the first line of each band in transmission order, group by group. A short band covers all
// windows of its group, so width 4 in a group of 3 takes 12 lines. maxSfb must already be checked
// against the table, as it indexes the widths.
void bandLayout(const ParsedIcsInfo& ics, int iso, std::vector<int>& start) {
    const ScalefactorBandTable& t = bandTable(iso);
    start.clear();
    int offset = 0;
    const bool isShort = ics.windowSequence == EIGHT_SHORT;
    for (int g = 0; g < ics.groupCount; ++g) {
        for (int b = 0; b < ics.maxSfb; ++b) {
            start.push_back(offset);
            offset += isShort ? ics.groupLength[g] * t.shortWidth[b] : t.longWidth[b];
        }
    }
    // The extra end entry lets parseSpectrum use bandStart[b + 1] for the last band too; with
    // maxSfb 0 it is the only entry.
    start.push_back(offset);
}

// Fills one codebook per band, indexed group * maxSfb + band, the same order as bandStart and
// scalefactor. Sections restart in each group and must cover its bands exactly.
bool parseSections(BitReader& r, ParsedChannelStream& s, std::string* error) {
    const bool isShort = s.ics.windowSequence == EIGHT_SHORT;
    const int width = isShort ? 3 : 5;
    const uint32_t escape = isShort ? 7 : 31;
    const int maxSfb = s.ics.maxSfb;
    s.codebook.assign(static_cast<size_t>(s.ics.groupCount * maxSfb), 0);
    const size_t begin = r.position;
    for (int g = 0; g < s.ics.groupCount; ++g) {
        int k = 0;
        while (k < maxSfb) {
            ParsedSection sec;
            sec.group = g;
            sec.start = k;
            sec.codebook = static_cast<int>(r.read(4));
            uint32_t incr = 0;
            // A length increment equal to the escape value means that another follows: in a short
            // window 7 then 2 gives 9, and 7 then 0 gives exactly 7.
            do {
                incr = r.read(width);
                sec.length += static_cast<int>(incr);
            } while (incr == escape && !r.failed);
            if (r.failed) return fail(error, r, "section_data truncated");
            // A section of length 0 would leave k where it is, so no band would be covered.
            if (sec.length == 0) return fail(error, r, "empty section");
            // Has to come before the loop that writes s.codebook, since it keeps the index inside
            // the current group's bands.
            if (k + sec.length > maxSfb) return fail(error, r, "section beyond max_sfb");
            if (sec.codebook == 12) return fail(error, r, "reserved codebook 12");
            if (sec.codebook > 12) return fail(error, r, "noise/intensity codebooks unsupported");
            for (int b = k; b < k + sec.length; ++b) s.codebook[g * maxSfb + b] = sec.codebook;
            s.sections.push_back(sec);
            k += sec.length;
        }
    }
    s.sectionBits = static_cast<int>(r.position - begin);
    return true;
}

// Scalefactors are coded as differences, starting from the global gain. Table index 60 means no
// change: with gain 140, indices 57 and 62 give 137 and then 139.
bool parseScalefactors(BitReader& r, ParsedChannelStream& s, std::string* error) {
    const size_t begin = r.position;
    s.scalefactor.assign(s.codebook.size(), 0);
    int last = s.globalGain;
    for (size_t i = 0; i < s.codebook.size(); ++i) {
        // Bands with codebook 0 have no codeword; they keep 0 and leave the running value alone,
        // so the next coded band continues from the last coded one.
        if (s.codebook[i] == 0) continue;
        const int index = decodeHuffman(r, scalefactorDecoder());
        if (index < 0) return fail(error, r, "bad scalefactor codeword");
        last += index - 60;
        s.scalefactor[i] = last;
    }
    s.scalefactorBits = static_cast<int>(r.position - begin);
    return true;
}

// Only records the pulses; parseSpectrum does not add them to the lines.
bool parsePulse(BitReader& r, ParsedChannelStream& s, std::string* error) {
    s.pulse.present = static_cast<int>(r.read(1));
    // A failed read also returns 0, so an absent pulse block has to be told apart from the end of
    // the data.
    if (!s.pulse.present) return !r.failed || fail(error, r, "truncated before pulse_data");
    if (s.ics.windowSequence == EIGHT_SHORT) return fail(error, r, "pulse data in short window");
    // The field stores the count minus one, giving 1 to 4 pulses.
    s.pulse.numberPulse = static_cast<int>(r.read(2)) + 1;
    s.pulse.startSfb = static_cast<int>(r.read(6));
    for (int i = 0; i < s.pulse.numberPulse; ++i) {
        s.pulse.offset[i] = static_cast<int>(r.read(5));
        s.pulse.amp[i] = static_cast<int>(r.read(4));
    }
    return !r.failed || fail(error, r, "pulse_data truncated");
}

// Flipping the sign bit and subtracting its weight maps two's complement to int: for width 3, 6
// becomes 2 - 4 = -2 and 3 becomes 7 - 4 = 3. The width must be at least 1.
int signExtend(uint32_t value, int width) {
    const uint32_t sign = 1u << (width - 1);
    return static_cast<int>((value ^ sign)) - static_cast<int>(sign);
}

// Field widths depend on the window type: short blocks have eight windows with at most one filter
// each, the others one window with up to three. The bit count includes the presence flag.
bool parseTns(BitReader& r, ParsedChannelStream& s, std::string* error) {
    const size_t begin = r.position;
    ParsedTns& tns = s.tns;
    tns.present = static_cast<int>(r.read(1));
    const bool isShort = s.ics.windowSequence == EIGHT_SHORT;
    if (tns.present) {
        tns.windows.resize(isShort ? 8 : 1);
        for (ParsedTnsWindow& w : tns.windows) {
            w.nFilt = static_cast<int>(r.read(isShort ? 1 : 2));
            if (w.nFilt == 0) continue;
            w.coefRes = static_cast<int>(r.read(1));
            for (int f = 0; f < w.nFilt && !r.failed; ++f) {
                ParsedTnsFilter filter;
                filter.length = static_cast<int>(r.read(isShort ? 4 : 6));
                filter.order = static_cast<int>(r.read(isShort ? 3 : 5));
                // A filter of order 0 ends here in the bitstream: direction, compression and
                // coefficients are sent only for a nonzero order.
                if (filter.order) {
                    filter.direction = static_cast<int>(r.read(1));
                    filter.coefCompress = static_cast<int>(r.read(1));
                    // Gives 2 to 4 bits per coefficient: the resolution flag adds one, compression
                    // drops one. Sign extension has to use this transmitted width.
                    const int width = w.coefRes + 3 - filter.coefCompress;
                    for (int i = 0; i < filter.order; ++i) {
                        filter.coef.push_back(signExtend(r.read(width), width));
                    }
                }
                w.filters.push_back(filter);
            }
        }
    }
    tns.bits = static_cast<int>(r.position - begin);
    return !r.failed || fail(error, r, "tns_data truncated");
}

// A run of n ones and a zero comes first, then n + 4 bits added to 2^(n + 4). Prefix 0 with 0101
// gives 16 + 5 = 21; prefix 10 with 00011 gives 32 + 3 = 35. With n limited to 8 the largest value
// is 8191.
bool decodeEscape(BitReader& r, int& value, std::string* error) {
    int n = 0;
    while (r.read(1) == 1 && !r.failed) {
        if (++n > 8) return fail(error, r, "escape prefix too long");
    }
    if (r.failed) return fail(error, r, "escape truncated");
    value = (1 << (n + 4)) + static_cast<int>(r.read(n + 4));
    return !r.failed || fail(error, r, "escape truncated");
}

// Reads the sign bits of the nonzero values of a tuple.
void readSigns(BitReader& r, int* q, int count) {
    for (int i = 0; i < count; ++i) {
        // The test for zero must come first, because a zero value has no sign bit and reading one
        // would shift everything after it.
        if (q[i] != 0 && r.read(1)) q[i] = -q[i];
    }
}

// Splits the table index into the digits of a mixed tuple: four base-3 digits for codebooks 1 to
// 4, two digits for the rest. Codebooks 1, 2, 5 and 6 carry the sign in the index by an offset, so
// index 40 is all zeros in each of them; the others send sign bits after the codeword.
bool decodeTuple(BitReader& r, int cb, int* q, std::string* error) {
    const int index = decodeHuffman(r, spectralDecoder(cb));
    if (index < 0) return fail(error, r, "bad spectral codeword, codebook " + std::to_string(cb));
    switch (cb) {
        case 1:
        case 2:
            q[0] = index / 27 - 1;
            q[1] = index / 9 % 3 - 1;
            q[2] = index / 3 % 3 - 1;
            q[3] = index % 3 - 1;
            return true;
        case 3:
        case 4:
            q[0] = index / 27;
            q[1] = index / 9 % 3;
            q[2] = index / 3 % 3;
            q[3] = index % 3;
            readSigns(r, q, 4);
            break;
        case 5:
        case 6:
            q[0] = index / 9 - 4;
            q[1] = index % 9 - 4;
            return true;
        default: {
            // Index 40 in codebook 7 gives 40 / 8 = 5 and 40 % 8 = 0, so a single sign bit
            // follows.
            const int mod = cb <= 8 ? 8 : (cb <= 10 ? 13 : 17);
            q[0] = index / mod;
            q[1] = index % mod;
            readSigns(r, q, 2);
            // In codebook 11 a magnitude of 16 announces an escape. Both sign bits come before the
            // first escape, so the signs are read first and carried over to the escaped value
            // here.
            for (int i = 0; cb == 11 && i < 2; ++i) {
                const int a = q[i] < 0 ? -q[i] : q[i];
                if (a != 16) continue;
                int v = 0;
                if (!decodeEscape(r, v, error)) return false;
                q[i] = q[i] < 0 ? -v : v;
            }
        }
    }
    return !r.failed || fail(error, r, "spectral data truncated");
}

// Lines are stored in transmission order, so for short windows they remain grouped by band;
// windowOrderSpectrum reorders them. Bands with codebook 0 and lines above the last band stay 0.
bool parseSpectrum(BitReader& r, ParsedChannelStream& s, std::string* error) {
    const size_t begin = r.position;
    s.spectrum.assign(1024, 0);
    for (size_t b = 0; b < s.codebook.size(); ++b) {
        const int cb = s.codebook[b];
        if (cb == 0) continue;
        const int tuple = cb <= 4 ? 4 : 2;
        // The bound keeps a whole tuple inside its band, so decodeTuple never writes into the next
        // one.
        for (int k = s.bandStart[b]; k + tuple <= s.bandStart[b + 1]; k += tuple) {
            if (!decodeTuple(r, cb, &s.spectrum[static_cast<size_t>(k)], error)) return false;
        }
    }
    s.spectralBits = static_cast<int>(r.position - begin);
    return true;
}

// Needs e.ics parsed first for the number of flags. Flags are sent only for mask value 1; with 0
// and 2 msUsed gets no entries.
bool parseMs(BitReader& r, ParsedElement& e, std::string* error) {
    e.msMaskPresent = static_cast<int>(r.read(2));
    if (e.msMaskPresent == 3) return fail(error, r, "reserved ms_mask_present 3");
    if (e.msMaskPresent == 1) {
        for (int i = 0; i < e.ics.groupCount * e.ics.maxSfb; ++i) {
            e.msUsed.push_back(static_cast<int>(r.read(1)));
        }
    }
    return !r.failed || fail(error, r, "ms data truncated");
}

bool readBytes(BitReader& r, int count, std::vector<uint8_t>& out, std::string* error) {
    // Checking the whole size first means that nothing is appended on truncation, and the error
    // names the bit where the payload starts.
    if (r.remaining() < static_cast<size_t>(count) * 8) return fail(error, r, "payload truncated");
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(r.read(8)));
    return true;
}

bool parseFill(BitReader& r, ParsedElement& e, std::string* error) {
    int count = static_cast<int>(r.read(4));
    // The extra byte is added to 14, not 15: 15 followed by 1 gives 15 bytes, and 15 followed by
    // 255 gives 269.
    if (count == 15) count += static_cast<int>(r.read(8)) - 1;
    if (r.failed) return fail(error, r, "fill element truncated");
    if (!readBytes(r, count, e.payload, error)) return false;
    // The type is the top four bits of the first payload byte, which also stays in the payload.
    if (!e.payload.empty()) e.extensionType = e.payload[0] >> 4;
    return true;
}

bool parseDataStream(BitReader& r, ParsedElement& e, std::string* error) {
    e.tag = static_cast<int>(r.read(4));
    e.dataByteAlign = static_cast<int>(r.read(1));
    int count = static_cast<int>(r.read(8));
    // Unlike the fill element there is no minus one here, so the count reaches 510.
    if (count == 255) count += static_cast<int>(r.read(8));
    // Skips to the next byte boundary of the buffer: 3 bits at position 13, none at 16. An ADTS
    // header is a whole number of bytes, so starting the buffer at the header does not change the
    // result.
    if (e.dataByteAlign) r.read(static_cast<int>((8 - r.position % 8) % 8));
    if (r.failed) return fail(error, r, "data stream element truncated");
    return readBytes(r, count, e.payload, error);
}

bool parseElement(BitReader& r, int iso, ParsedElement& e, std::string* error) {
    switch (e.id) {
        case ID_SCE:
        case ID_LFE:
            e.tag = static_cast<int>(r.read(4));
            e.channels.resize(1);
            return parseChannelStream(r, nullptr, iso, e.channels[0], error);
        case ID_CPE:
            e.tag = static_cast<int>(r.read(4));
            e.commonWindow = static_cast<int>(r.read(1));
            // With a common window the shared window info and the stereo mask come ahead of both
            // channels, and the mask must follow the info that sizes it.
            if (e.commonWindow && (!parseIcsInfo(r, iso, e.ics, error) || !parseMs(r, e, error))) {
                return false;
            }
            e.channels.resize(2);
            for (ParsedChannelStream& s : e.channels) {
                // The null pointer tells parseChannelStream that this channel carries its own
                // window info.
                if (!parseChannelStream(r, e.commonWindow ? &e.ics : nullptr, iso, s, error)) {
                    return false;
                }
            }
            return true;
        case ID_FIL:
            return parseFill(r, e, error);
        case ID_DSE:
            return parseDataStream(r, e, error);
        default:
            return fail(error, r, "unsupported element id " + std::to_string(e.id));
    }
}

void readPadding(BitReader& r, ParsedFrame& f) {
    const int pad = static_cast<int>((8 - r.position % 8) % 8);
    // Missing padding is not an error: the fields are left untouched and the block still counts as
    // parsed.
    if (r.remaining() < static_cast<size_t>(pad)) return;
    f.paddingBits = pad;
    f.paddingZero = r.read(pad) == 0;
}

}  // namespace

// Reads up to 32 bits, first bit highest: 4 bits at position 4 of byte 0xA5 give 5. A request that
// does not fit delivers no partial value; it sets the flag, moves to the end and returns 0. A
// count of 0 returns 0 without touching the state.
uint32_t BitReader::read(int count) {
    if (count <= 0) return 0;
    if (failed || count > 32 || remaining() < static_cast<size_t>(count)) {
        failed = true;
        position = sizeBits;
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const size_t p = position + static_cast<size_t>(i);
        value = (value << 1) | ((data[p / 8] >> (7 - p % 8)) & 1u);
    }
    position += static_cast<size_t>(count);
    return value;
}

int ParsedFrame::count(int id) const {
    int n = 0;
    for (const ParsedElement& e : elements) n += e.id == id ? 1 : 0;
    return n;
}

// A short block sends a 4-bit band count and the grouping, the others a 6-bit count and the
// predictor flag, so a successful parse takes 15 or 11 bits.
bool parseIcsInfo(BitReader& r, int iso, ParsedIcsInfo& ics, std::string* error) {
    if (!validRateIndex(iso)) return fail(error, r, "invalid sampling frequency index");
    const size_t begin = r.position;
    ics.reservedBit = static_cast<int>(r.read(1));
    ics.windowSequence = static_cast<int>(r.read(2));
    ics.windowShape = static_cast<int>(r.read(1));
    const ScalefactorBandTable& t = bandTable(iso);
    if (ics.windowSequence == EIGHT_SHORT) {
        ics.maxSfb = static_cast<int>(r.read(4));
        ics.scaleFactorGrouping = static_cast<int>(r.read(7));
        // This limit and the long one below keep every later access to the band widths inside the
        // table.
        if (ics.maxSfb > t.shortBandCount) return fail(error, r, "short max_sfb too large");
    } else {
        ics.maxSfb = static_cast<int>(r.read(6));
        ics.predictorDataPresent = static_cast<int>(r.read(1));
        if (ics.maxSfb > t.longBandCount) return fail(error, r, "long max_sfb too large");
        if (ics.predictorDataPresent) return fail(error, r, "predictor data unsupported");
    }
    if (r.failed) return fail(error, r, "ics_info truncated");
    if (ics.reservedBit) return fail(error, r, "ics_reserved_bit set");
    deriveGroups(ics);
    ics.bits = static_cast<int>(r.position - begin);
    return true;
}

// The gain comes before the window info, even when the info is the channel's own. Shared info is
// copied in, and its bits are not part of s.bits.
bool parseChannelStream(BitReader& r, const ParsedIcsInfo* commonIcs, int iso, ParsedChannelStream& s,
                        std::string* error) {
    if (!validRateIndex(iso)) return fail(error, r, "invalid sampling frequency index");
    const size_t begin = r.position;
    s.globalGain = static_cast<int>(r.read(8));
    s.ownIcsInfo = commonIcs == nullptr;
    if (commonIcs) {
        s.ics = *commonIcs;
    } else if (!parseIcsInfo(r, iso, s.ics, error)) {
        return false;
    }
    bandLayout(s.ics, iso, s.bandStart);
    // The order is that of the bitstream, and the short circuit stops at the first stage that
    // fails, so its error text is kept.
    if (!parseSections(r, s, error) || !parseScalefactors(r, s, error) || !parsePulse(r, s, error) ||
        !parseTns(r, s, error)) {
        return false;
    }
    s.gainControlPresent = static_cast<int>(r.read(1));
    if (r.failed) return fail(error, r, "truncated before spectral data");
    if (s.gainControlPresent) return fail(error, r, "gain control data unsupported");
    if (!parseSpectrum(r, s, error)) return false;
    s.bits = static_cast<int>(r.position - begin);
    return true;
}

// The size covers the buffer from its first byte, not from startBit. On failure ok is not set;
// elements completed earlier are kept and the failing one is dropped.
ParsedFrame parseRawDataBlock(const uint8_t* data, size_t size, int iso, size_t startBit) {
    ParsedFrame f;
    BitReader r(data, size, startBit);
    f.blockStartBit = static_cast<int>(startBit);
    if (!validRateIndex(iso)) {
        fail(&f.error, r, "invalid sampling frequency index");
        return f;
    }
    for (;;) {
        if (f.elements.size() >= MAX_ELEMENTS) {
            fail(&f.error, r, "too many elements");
            return f;
        }
        ParsedElement e;
        e.startBit = static_cast<int>(r.position);
        e.id = static_cast<int>(r.read(3));
        if (r.failed) {
            fail(&f.error, r, "raw_data_block ends without END");
            return f;
        }
        // END is not stored as an element, but its three bits count towards endBit.
        if (e.id == ID_END) break;
        if (!parseElement(r, iso, e, &f.error)) return f;
        e.bits = static_cast<int>(r.position) - e.startBit;
        f.elements.push_back(std::move(e));
    }
    f.endBit = static_cast<int>(r.position);
    readPadding(r, f);
    f.ok = true;
    return f;
}

ParsedFrame parseRawDataBlock(const std::vector<uint8_t>& bytes, int iso) {
    return parseRawDataBlock(bytes.data(), bytes.size(), iso, 0);
}

// All fields are read before any is judged, so a rejected header still shows its raw values. The
// CRC is stored without being compared.
bool parseAdtsHeader(BitReader& r, AdtsHeader& h, std::string* error) {
    h.syncword = static_cast<int>(r.read(12));
    h.id = static_cast<int>(r.read(1));
    h.layer = static_cast<int>(r.read(2));
    h.protectionAbsent = static_cast<int>(r.read(1));
    h.profile = static_cast<int>(r.read(2));
    h.samplingFrequencyIndex = static_cast<int>(r.read(4));
    h.privateBit = static_cast<int>(r.read(1));
    h.channelConfiguration = static_cast<int>(r.read(3));
    h.originalCopy = static_cast<int>(r.read(1));
    h.home = static_cast<int>(r.read(1));
    h.copyrightIdBit = static_cast<int>(r.read(1));
    h.copyrightIdStart = static_cast<int>(r.read(1));
    h.frameLength = static_cast<int>(r.read(13));
    h.bufferFullness = static_cast<int>(r.read(11));
    h.rawDataBlocks = static_cast<int>(r.read(2));
    if (!h.protectionAbsent) h.crc = static_cast<int>(r.read(16));
    if (r.failed) return fail(error, r, "ADTS header truncated");
    if (h.syncword != 0xFFF) return fail(error, r, "no ADTS syncword");
    if (h.layer != 0) return fail(error, r, "ADTS layer not 0");
    if (!validRateIndex(h.samplingFrequencyIndex)) {
        return fail(error, r, "invalid sampling frequency index");
    }
    if (h.rawDataBlocks != 0) return fail(error, r, "several raw data blocks unsupported");
    // The header takes 56 bits, or 72 with the CRC, so the frame length must be at least 7 or 9
    // bytes. This also guarantees that parseAdtsStream moves forward after a good frame.
    if (h.frameLength * 8 < static_cast<int>(r.position)) {
        return fail(error, r, "aac_frame_length shorter than the header");
    }
    return true;
}

ParsedFrame parseAdtsFrame(const uint8_t* data, size_t size) {
    ParsedFrame f;
    BitReader r(data, size);
    if (!parseAdtsHeader(r, f.adts, &f.error)) return f;
    if (static_cast<size_t>(f.adts.frameLength) > size) {
        fail(&f.error, r, "aac_frame_length beyond the data");
        return f;
    }
    // The next assignment replaces the whole frame, header included, so the header is saved here
    // and put back afterwards.
    const AdtsHeader header = f.adts;
    // Passing the frame length and not the full size stops elements from running into the
    // following frame.
    f = parseRawDataBlock(data, static_cast<size_t>(header.frameLength), header.samplingFrequencyIndex, r.position);
    f.hasAdts = true;
    f.adts = header;
    return f;
}

ParsedFrame parseAdtsFrame(const std::vector<uint8_t>& bytes) {
    return parseAdtsFrame(bytes.data(), bytes.size());
}

// Frames must follow each other without gaps. A frame that fails is kept as the last entry with
// its error, and there is no search for a later syncword; an empty stream gives an empty list.
std::vector<ParsedFrame> parseAdtsStream(const std::vector<uint8_t>& stream) {
    std::vector<ParsedFrame> frames;
    size_t pos = 0;
    while (pos < stream.size()) {
        frames.push_back(parseAdtsFrame(stream.data() + pos, stream.size() - pos));
        const ParsedFrame& f = frames.back();
        if (!f.ok || f.adts.frameLength <= 0) break;
        pos += static_cast<size_t>(f.adts.frameLength);
    }
    return frames;
}

std::vector<int> windowOrderSpectrum(const ParsedChannelStream& s, int iso) {
    if (s.ics.windowSequence != EIGHT_SHORT || !validRateIndex(iso) || s.spectrum.size() < 1024) {
        return s.spectrum;
    }
    std::vector<int> out(1024, 0);
    const ScalefactorBandTable& t = bandTable(iso);
    int window = 0;
    for (int g = 0; g < s.ics.groupCount; ++g) {
        int bandLine = 0;  // first line of band b inside one window
        for (int b = 0; b < s.ics.maxSfb; ++b) {
            const int width = t.shortWidth[b];
            const int base = s.bandStart[static_cast<size_t>(g * s.ics.maxSfb + b)];
            for (int w = 0; w < s.ics.groupLength[g]; ++w) {
                for (int k = 0; k < width; ++k) {
                    out[static_cast<size_t>((window + w) * 128 + bandLine + k)] =
                        s.spectrum[static_cast<size_t>(base + w * width + k)];
                }
            }
            bandLine += width;
        }
        window += s.ics.groupLength[g];
    }
    return out;
}

}  // namespace aacout::test
