// SBR payload: fill element sizing, count and write passes, the Huffman code
// tables, and a reader that parses written payloads back.
#include "sbr/sbr_payload.h"

#include <gtest/gtest.h>

#include "support/stage_encoder.h"

#include "api/frame_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sbr/sbr_huffman_tables.h"

namespace aacout {
namespace {

// The payload does not carry band counts, so the parser below takes them from these constants.
// They must agree with what setUpChannel stores in `freq`, or the reader loses its place in the
// bits.
constexpr int32_t N_HIGH = 10;
constexpr int32_t N_LOW = 5;
constexpr int32_t NQ = 2;

using EncoderPtr = test::StageEncoderPtr;

EncoderPtr zeroEncoder() {
    return test::makeStageEncoder();
}

// A channel after set-up (freqScale 2, noiseBands 2: no header extras) with a
// one-envelope FIXFIX grid and flat values.
void setUpChannel(SbrChannelState& s) {
    // Clears the header extra flags, coupling and inverse filtering modes as well; parseInvf
    // relies on those modes being zero.
    std::memset(&s, 0, sizeof s);
    SbrHeaderConfig& h = s.header;
    h.startFreq = 11;
    h.stopFreq = 9;
    h.freqScale = 2;
    h.alterScale = 1;
    h.noiseBands = 2;
    h.limiterBands = 2;
    h.limiterGains = 2;
    h.interpolFreq = 1;
    h.smoothingMode = 1;
    s.headerFlag = 1;
    // The band counts are set directly instead of being derived from the header fields above, so
    // changing startFreq or stopFreq here does not change the number of bands.
    s.freq.numHigh = N_HIGH;
    s.freq.numLow = N_LOW;
    s.freq.NQ = NQ;
    resetSbrGrid(s.grid);
    setFixfixGrid(s.grid.frame, 1);
    s.grid.values.frameClass = SBR_CLASS_FIXFIX;
    // Equal neighbours make each coded difference zero, which gives the short, predictable sizes
    // that the size tests add up by hand.
    for (auto& row : s.env.envelope) {
        for (int32_t& v : row) v = 20;
    }
    for (int32_t& v : s.env.noise) v = 13;
}

// ---------------------------------------------------------------- reader

struct BitReader {
    const uint8_t* data;
    int32_t pos = 0;
    // Reads the most significant bit first: with a first byte of 0xCA (11001010), read(3) gives 6
    // and a following read(4) gives 5. `data` must hold all the bits asked for, and n may be at
    // most 32 for the result to fit.
    uint32_t read(int32_t n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i, ++pos) v = (v << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1u);
        return v;
    }
    // Difference decoded with a prefix code table of `count` entries.
    int32_t huffman(const SbrHuffmanCode* table, int32_t count, int32_t lav) {
        uint32_t code = 0;
        // Adds one bit at a time and looks for an entry with that exact length and code. No
        // codeword is a prefix of another, so the first match is the right one. In the 1.5 dB
        // envelope table the bits 100 match entry 61, which gives 61 - 60 = 1. The longest codes
        // have 20 bits.
        for (int32_t len = 1; len <= 20; ++len) {
            code = (code << 1) | read(1);
            for (int32_t i = 0; i < count; ++i) {
                if (table[i].length == len && table[i].code == code) return i - lav;
            }
        }
        // The failure is recorded and a zero difference returned, so parsing goes on and the later
        // checks still report.
        ADD_FAILURE() << "no codeword at bit " << pos;
        return 0;
    }
};

// One channel as read from the bits. Relative borders are kept in time slots, not as their 2-bit
// codes, so they compare directly with the encoder's values. For a coupled pair the second channel
// gets just `env` and `noise`; its grid fields keep these defaults.
struct ParsedChannel {
    int32_t frameClass = -1, numEnv = 0, numNoiseEnv = 0;
    int32_t varBord0 = 0, varBord1 = 0, numRel0 = 0, numRel1 = 0, pointer = 0;
    std::vector<int32_t> rel0, rel1, freqRes, invf;
    std::vector<std::vector<int32_t>> env;
    std::vector<int32_t> noise;  // envelope-major
};

// The smallest width that can hold the values 0 to numEnv: 1 envelope takes 1 bit, 2 or 3 take 2
// bits, 4 take 3 bits.
int32_t pointerBitsOf(int32_t numEnv) {
    int32_t b = 0;
    while ((1 << b) < numEnv + 1) ++b;
    return b;
}

// Reads the class and then the fields that class sends. The later parse steps depend on the
// envelope count, noise envelope count and resolutions left here, so this must run before them.
void parseGrid(BitReader& r, ParsedChannel& c) {
    c.frameClass = static_cast<int32_t>(r.read(2));
    // A 2-bit code c stands for a distance of 2 * (c + 1) slots, so codes 0 to 3 mean 2, 4, 6 and
    // 8.
    auto rels = [&](int32_t n) {
        std::vector<int32_t> v;
        for (int32_t i = 0; i < n; ++i) v.push_back(2 * (static_cast<int32_t>(r.read(2)) + 1));
        return v;
    };
    if (c.frameClass == 0) {
        // The envelope count is sent as its base-2 logarithm, and one resolution bit serves all
        // envelopes, so this class takes 5 bits in total.
        c.numEnv = 1 << r.read(2);
        const int32_t res = static_cast<int32_t>(r.read(1));
        c.freqRes.assign(c.numEnv, res);
    } else {
        if (c.frameClass == 1) {
            c.varBord1 = static_cast<int32_t>(r.read(2));
            c.numRel1 = static_cast<int32_t>(r.read(2));
            c.rel1 = rels(c.numRel1);
            // Each relative border splits off one more envelope, so n borders give n + 1
            // envelopes.
            c.numEnv = c.numRel1 + 1;
        } else if (c.frameClass == 2) {
            c.varBord0 = static_cast<int32_t>(r.read(2));
            c.numRel0 = static_cast<int32_t>(r.read(2));
            c.rel0 = rels(c.numRel0);
            c.numEnv = c.numRel0 + 1;
        } else {
            // Both absolute borders come first, then both counts, then both lists; reading one
            // side completely before the other would misplace the rest.
            c.varBord0 = static_cast<int32_t>(r.read(2));
            c.varBord1 = static_cast<int32_t>(r.read(2));
            c.numRel0 = static_cast<int32_t>(r.read(2));
            c.numRel1 = static_cast<int32_t>(r.read(2));
            c.rel0 = rels(c.numRel0);
            c.rel1 = rels(c.numRel1);
            c.numEnv = c.numRel0 + c.numRel1 + 1;
        }
        // The width of the pointer depends on numEnv, which is why it can be read only after the
        // relative border counts.
        c.pointer = static_cast<int32_t>(r.read(pointerBitsOf(c.numEnv)));
        c.freqRes.assign(c.numEnv, 0);
        for (int32_t i = 0; i < c.numEnv; ++i) {
            // FIXVAR sends the resolutions from the last envelope back to the first: with four
            // envelopes the first bit read belongs to envelope 3. The other variable classes send
            // them in time order.
            const int32_t e = c.frameClass == 1 ? c.numEnv - 1 - i : i;
            c.freqRes[e] = static_cast<int32_t>(r.read(1));
        }
    }
    c.numNoiseEnv = c.numEnv > 1 ? 2 : 1;
}

// One flag per envelope and per noise envelope. Zero means differences run along frequency, which
// parseEnvelope and parseNoise take for granted: each envelope opens with an absolute start value.
void parseDtdf(BitReader& r, const ParsedChannel& grid) {
    for (int32_t i = 0; i < grid.numEnv + grid.numNoiseEnv; ++i) EXPECT_EQ(r.read(1), 0u) << "dtdf";
}

void parseInvf(BitReader& r, ParsedChannel& c) {
    c.invf.clear();
    for (int32_t q = 0; q < NQ; ++q) c.invf.push_back(static_cast<int32_t>(r.read(2)));
    EXPECT_EQ(c.invf, std::vector<int32_t>(NQ, 0));
}

// `grid` supplies the envelope count and resolutions, and `c` receives the values. They are the
// same object except for the second channel of a coupled pair, which is read with the first
// channel's grid.
void parseEnvelope(BitReader& r, const ParsedChannel& grid, bool balance, ParsedChannel& c) {
    c.env.clear();
    for (int32_t e = 0; e < grid.numEnv; ++e) {
        const int32_t n = grid.freqRes[e] ? N_HIGH : N_LOW;
        std::vector<int32_t> v(n);
        if (balance) {
            // As a decoder reads it: the start value doubled, envelope balances
            // centred at 24 on the wire against 12 in the encoder.
            v[0] = 2 * static_cast<int32_t>(r.read(6)) - 12;
            // Differences are doubled like the start value, so parsed balances are even numbers.
            // An odd balance in the encoder state could not come back unchanged.
            for (int32_t k = 1; k < n; ++k) {
                v[k] = v[k - 1] + 2 * r.huffman(SBR_F_HUFFMAN_ENV_BAL_1_5DB, 49, 24);
            }
        } else {
            // A 7-bit absolute value, to which the signed differences of the higher bands are
            // added one after another.
            v[0] = static_cast<int32_t>(r.read(7));
            for (int32_t k = 1; k < n; ++k) v[k] = v[k - 1] + r.huffman(SBR_F_HUFFMAN_ENV_1_5DB, 121, 60);
        }
        c.env.push_back(v);
    }
}

void parseNoise(BitReader& r, const ParsedChannel& grid, bool balance, ParsedChannel& c) {
    c.noise.clear();
    for (int32_t e = 0; e < grid.numNoiseEnv; ++e) {
        // Each noise envelope starts again from a 5-bit absolute value, so nothing carries over
        // from the envelope before.
        int32_t prev = static_cast<int32_t>(r.read(5));
        if (balance) prev *= 2;  // noise balances: start value doubled, centred at 12
        c.noise.push_back(prev);
        for (int32_t q = 1; q < NQ; ++q) {
            // Noise has no frequency tables of its own here; it uses the 3 dB envelope tables,
            // with offsets of 12 for balances and 31 for levels.
            prev += balance ? 2 * r.huffman(SBR_F_HUFFMAN_ENV_BAL_3_0DB, 25, 12)
                            : r.huffman(SBR_F_HUFFMAN_ENV_3_0DB, 63, 31);
            c.noise.push_back(prev);
        }
    }
}

// The fields of one fill element. Values that may be absent start at -1 (freqScale,
// psExtensionBytes), so a test can tell "not sent" from a zero that was sent.
struct ParsedPayload {
    int32_t count = 0, escape = 0, headerFlag = 0, coupling = 0, fillElementBits = 0;
    int32_t headerExtra1 = 0, headerExtra2 = 0, startFreq = 0, stopFreq = 0, freqScale = -1;
    int32_t psExtensionBytes = -1;  // -1: no extension
    ParsedChannel ch[2];
};

// Reads the part after the SBR header in strict bit order. A field read wrongly shifts all that
// follows, so the first failure reported is usually the one to look at.
void parseChannelPayload(BitReader& r, bool pair, ParsedPayload& p) {
    EXPECT_EQ(r.read(1), 0u) << "bs_data_extra";
    if (!pair) {
        ParsedChannel& c = p.ch[0];
        parseGrid(r, c);
        parseDtdf(r, c);
        parseInvf(r, c);
        parseEnvelope(r, c, false, c);
        parseNoise(r, c, false, c);
        EXPECT_EQ(r.read(1), 0u) << "bs_add_harmonic_flag";
        if (r.read(1) != 0) {
            // The size takes 4 bits, and the value 15 calls for 8 more bits to be added to it.
            int32_t bytes = static_cast<int32_t>(r.read(4));
            if (bytes == 15) bytes += static_cast<int32_t>(r.read(8));
            p.psExtensionBytes = bytes;
            EXPECT_EQ(r.read(2), 2u) << "bs_extension_id";
            // The byte count includes the 2-bit id just read: an extension of 8 bytes leaves 62
            // bits to skip. Its contents are not examined here.
            r.pos += 8 * bytes - 2;
        }
        return;
    }
    p.coupling = static_cast<int32_t>(r.read(1));
    ParsedChannel& c0 = p.ch[0];
    ParsedChannel& c1 = p.ch[1];
    // A coupled pair sends one grid and one set of inverse filtering modes but two sets of
    // direction flags, both sized by the first channel's grid.
    if (p.coupling != 0) {
        parseGrid(r, c0);
        parseDtdf(r, c0);
        parseDtdf(r, c0);
        parseInvf(r, c0);
    } else {
        parseGrid(r, c0);
        parseGrid(r, c1);
        parseDtdf(r, c0);
        parseDtdf(r, c1);
        parseInvf(r, c0);
        parseInvf(r, c1);
    }
    // The order differs as well: a coupled pair sends envelope and noise of the first channel
    // before the balances of the second, while independent channels send both envelopes and then
    // both noise parts.
    if (p.coupling != 0) {
        parseEnvelope(r, c0, false, c0);
        parseNoise(r, c0, false, c0);
        parseEnvelope(r, c0, true, c1);
        parseNoise(r, c0, true, c1);
    } else {
        parseEnvelope(r, c0, false, c0);
        parseEnvelope(r, c1, false, c1);
        parseNoise(r, c0, false, c0);
        parseNoise(r, c1, false, c1);
    }
    EXPECT_EQ(r.read(2), 0u) << "bs_add_harmonic_flag";
    EXPECT_EQ(r.read(1), 0u) << "bs_extended_data";
}

// Reads a complete fill element from bit 0 of `data` and checks its framing. `pair` must match the
// element that was written, since the bits themselves do not say which layout follows.
ParsedPayload parseFillElement(const uint8_t* data, bool pair) {
    ParsedPayload p;
    BitReader r{data};
    EXPECT_EQ(r.read(3), 6u) << "ID_FIL";
    p.count = static_cast<int32_t>(r.read(4));
    int32_t bytes = p.count;
    if (p.count == 15) {
        p.escape = static_cast<int32_t>(r.read(8));
        // The count of 15 is itself covered by the escape, hence the -1: an escape of 1 means 15
        // bytes and 2 means 16.
        bytes = 15 + p.escape - 1;
    }
    // The byte count starts at the extension type, so the id, count and escape bits lie outside
    // it.
    const int32_t payloadStart = r.pos;
    EXPECT_EQ(r.read(4), 13u) << "EXT_SBR_DATA";
    p.headerFlag = static_cast<int32_t>(r.read(1));
    // Without extras the header fields add up to 1 + 4 + 4 + 3 + 2 + 1 + 1 = 16 bits. The first
    // extra group adds 5 bits and the second 6.
    if (p.headerFlag != 0) {
        r.read(1);  // bs_amp_res
        p.startFreq = static_cast<int32_t>(r.read(4));
        p.stopFreq = static_cast<int32_t>(r.read(4));
        EXPECT_EQ(r.read(3), 0u) << "bs_xover_band";
        EXPECT_EQ(r.read(2), 0u) << "bs_reserved";
        p.headerExtra1 = static_cast<int32_t>(r.read(1));
        p.headerExtra2 = static_cast<int32_t>(r.read(1));
        if (p.headerExtra1 != 0) {
            p.freqScale = static_cast<int32_t>(r.read(2));
            r.read(3);
        }
        if (p.headerExtra2 != 0) r.read(6);
    }
    parseChannelPayload(r, pair, p);
    const int32_t used = r.pos - payloadStart;
    // These two bounds allow 0 to 7 fill bits: the count must be the payload rounded up to whole
    // bytes, with no spare byte.
    EXPECT_LE(used, 8 * bytes) << "payload overruns its count";
    EXPECT_GT(used, 8 * bytes - 8) << "payload shorter than its count";
    while (r.pos < payloadStart + 8 * bytes) EXPECT_EQ(r.read(1), 0u) << "fill bit";
    // Counted from the start of the element, with its id, count and fill bits, so it compares
    // directly with what sizeSbrPayload returns.
    p.fillElementBits = r.pos;
    return p;
}

// Writes the fill element of `channel`, checking that counting gives the same bits.
struct Written {
    // The non-zero filling makes zero bits that the writer failed to store show up as wrong values
    // when parsed.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(600, 0xAA);
    int32_t bits = 0;
};

// The payload must have been sized beforehand. The count pass goes first because it changes
// nothing, whereas the write pass moves the parametric stereo records.
Written writeElement(AacEncoder& enc, int32_t channel) {
    Written w;
    const int32_t counted = writeSbrExtensionElement(enc, nullptr, channel, 0);
    BitBuffer buffer{w.bytes.data(), static_cast<int32_t>(w.bytes.size()), 0};
    w.bits = writeSbrExtensionElement(enc, &buffer, channel, 1);
    EXPECT_EQ(w.bits, counted);
    EXPECT_EQ(buffer.bitPosition, w.bits);
    return w;
}

void expectChannelMatches(const ParsedChannel& p, const SbrChannelState& s, bool balance) {
    const SbrFrameInfo& f = s.grid.frame;
    const SbrGridValues& v = s.grid.values;
    // These two are assertions because the loops below index the parsed vectors by the encoder's
    // envelope count; a mismatch ends the comparison here.
    ASSERT_EQ(p.frameClass, v.frameClass);
    ASSERT_EQ(p.numEnv, f.numEnv);
    for (int32_t e = 0; e < f.numEnv; ++e) EXPECT_EQ(p.freqRes[e], f.freqRes[e] == 0 ? 0 : 1);
    // Borders are compared only for the classes that send them. In the others the parsed fields
    // keep their defaults, and the encoder may hold anything there.
    if (v.frameClass == SBR_CLASS_FIXVAR || v.frameClass == SBR_CLASS_VARVAR) {
        EXPECT_EQ(p.varBord1, v.varBord1);
        EXPECT_EQ(p.rel1, std::vector<int32_t>(v.rel1, v.rel1 + v.numRel1));
    }
    if (v.frameClass == SBR_CLASS_VARFIX || v.frameClass == SBR_CLASS_VARVAR) {
        EXPECT_EQ(p.varBord0, v.varBord0);
        EXPECT_EQ(p.rel0, std::vector<int32_t>(v.rel0, v.rel0 + v.numRel0));
    }
    if (v.frameClass != SBR_CLASS_FIXFIX) EXPECT_EQ(p.pointer, 1);
    EXPECT_EQ(p.numNoiseEnv, f.numNoiseEnv);
    for (int32_t e = 0; e < f.numEnv; ++e) {
        const int32_t n = f.freqRes[e] != 0 ? N_HIGH : N_LOW;
        // A low-resolution envelope sends only its first N_LOW values, so the rest of the row is
        // left out of the comparison.
        EXPECT_EQ(p.env[e], std::vector<int32_t>(s.env.envelope[e], s.env.envelope[e] + n))
            << "envelope " << e << (balance ? " (balance)" : "");
    }
    EXPECT_EQ(p.noise, std::vector<int32_t>(s.env.noise, s.env.noise + f.numNoiseEnv * NQ));
}

// ---------------------------------------------------------------- sizes

TEST(SbrPayload, MonoElementFirstFrameAndLaterFrames) {
    EncoderPtr enc = zeroEncoder();
    SbrChannelState& s = enc->sbr[0];
    setUpChannel(s);
    EXPECT_EQ(writeSbrHeader(s.header, nullptr, 0), 16);
    // 1 (extra data) + 5 (grid) + 2 (directions) + 4 (inverse filtering) + 25 (envelope: 7 + 9 x
    // 2) + 6 (noise: 5 + 1) + 1 (harmonics) + 1 (extension) = 45.
    EXPECT_EQ(writeSbrSce(s, nullptr, nullptr, 0), 45);

    // 4 (type) + 1 (header flag) + 16 + 45 = 66 bits, rounded up to 9 bytes, plus 7 bits of id and
    // count: 72 + 7 = 79.
    EXPECT_EQ(sizeSbrPayload(s, nullptr, enc->hasPs() ? enc->ps : nullptr), 79);
    EXPECT_EQ(s.env.fillCount, 9);
    EXPECT_EQ(s.env.fillEscape, 0);
    Written first = writeElement(*enc, 0);
    EXPECT_EQ(first.bits, 79);
    EXPECT_EQ(s.headerFlag, 1);  // writing leaves the flag to the frame driver
    ParsedPayload p = parseFillElement(first.bytes.data(), false);
    EXPECT_EQ(p.count, 9);
    EXPECT_EQ(p.headerFlag, 1);
    EXPECT_EQ(p.startFreq, 11);
    EXPECT_EQ(p.stopFreq, 9);
    EXPECT_EQ(p.headerExtra1, 0);
    EXPECT_EQ(p.headerExtra2, 0);
    EXPECT_EQ(p.fillElementBits, 79);
    EXPECT_EQ(p.psExtensionBytes, -1);
    expectChannelMatches(p.ch[0], s, false);

    s.headerFlag = 0;  // a frame without the header
    // Without the header 4 + 1 + 45 = 50 bits remain, which take 7 bytes: 56 + 7 = 63.
    EXPECT_EQ(sizeSbrPayload(s, nullptr, enc->hasPs() ? enc->ps : nullptr), 63);
    EXPECT_EQ(s.env.fillCount, 7);
    Written later = writeElement(*enc, 0);
    EXPECT_EQ(later.bits, 63);
    p = parseFillElement(later.bytes.data(), false);
    EXPECT_EQ(p.headerFlag, 0);
    expectChannelMatches(p.ch[0], s, false);
}

TEST(SbrPayload, HeaderExtrasAreCountedFromTheFirstSizing) {
    EncoderPtr enc = zeroEncoder();
    SbrChannelState& s = enc->sbr[0];
    setUpChannel(s);
    s.header.freqScale = 3;
    // The flags follow the fields from the very first sizing on: a stream
    // whose first frame is never written (its buffer refused) must size its
    // first written header as it writes it.
    EXPECT_EQ(writeSbrHeader(s.header, nullptr, 0), 21);
    EXPECT_EQ(s.header.headerExtra1, 1);
    EXPECT_EQ(s.header.headerExtra2, 0);
    const int32_t bits = sizeSbrPayload(s, nullptr, enc->hasPs() ? enc->ps : nullptr);
    // The 5 extra header bits give 71 payload bits, which still fit 9 bytes. The total is
    // therefore 79, as without them, and only the parsed flags below show the difference.
    EXPECT_EQ(bits, 7 + 8 * ((4 + 1 + 21 + 45 + 7) / 8));
    Written w = writeElement(*enc, 0);
    ParsedPayload p = parseFillElement(w.bytes.data(), false);
    EXPECT_EQ(p.headerExtra1, 1);
    EXPECT_EQ(p.freqScale, 3);
    EXPECT_EQ(p.fillElementBits, bits);
}

// Varies the envelope values until the payload takes `target` bytes.
bool growPayloadTo(AacEncoder& enc, int32_t target) {
    SbrChannelState& s = enc.sbr[0];
    setFixfixGrid(s.grid.frame, 2);
    for (int32_t step = 0; step <= 40; ++step) {
        for (int32_t count = 0; count < 2 * (N_HIGH - 1); ++count) {
            for (int32_t e = 0; e < 2; ++e) {
                for (int32_t k = 0; k < N_HIGH; ++k) {
                    // Numbers the 18 values after the start values across both envelopes; those
                    // below `count` may be raised, and of these only odd bands are. With count 3
                    // and step 5, envelope 0 reads 40 45 40 45 40 and so on, giving differences +5
                    // -5 +5 -5. Raising either number changes the code lengths in small steps.
                    const int32_t index = e * (N_HIGH - 1) + k - 1;
                    const bool bumped = k > 0 && index < count;
                    s.env.envelope[e][k] = bumped && (k % 2 == 1) ? 40 + step : 40;
                }
            }
            sizeSbrPayload(s, nullptr, enc.hasPs() ? enc.ps : nullptr);
            // Takes off the bits in front of the payload: 3 for the id and 4 for the count, plus 8
            // for the escape when the count is 15.
            const int32_t bytes = (s.env.fillBits - (s.env.fillCount == 15 ? 15 : 7)) / 8;
            if (bytes == target) return true;
        }
    }
    return false;
}

TEST(SbrPayload, FifteenBytesUseTheEscapeCount) {
    struct Case {
        int32_t bytes, count, escape, bits;
    };
    // 14 is the largest size the 4-bit count can state alone. From 15 on the escape byte appears,
    // so one more payload byte costs 16 bits there: 119 grows to 135.
    for (const Case& c : {Case{14, 14, 0, 7 + 112}, Case{15, 15, 1, 15 + 120}, Case{16, 15, 2, 15 + 128}}) {
        SCOPED_TRACE(c.bytes);
        EncoderPtr enc = zeroEncoder();
        setUpChannel(enc->sbr[0]);
        enc->sbr[0].headerFlag = 0;
        ASSERT_TRUE(growPayloadTo(*enc, c.bytes));
        EXPECT_EQ(enc->sbr[0].env.fillCount, c.count);
        EXPECT_EQ(enc->sbr[0].env.fillEscape, c.escape);
        EXPECT_EQ(enc->sbr[0].env.fillBits, c.bits);
        Written w = writeElement(*enc, 0);
        EXPECT_EQ(w.bits, c.bits);
        ParsedPayload p = parseFillElement(w.bytes.data(), false);
        EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.escape, c.escape);
        EXPECT_EQ(p.fillElementBits, c.bits);
        expectChannelMatches(p.ch[0], enc->sbr[0], false);
    }
}

// ---------------------------------------------------------------- grids and pairs

enum GridKind { FIXFIX1, FIXFIX2, FIXVAR_EARLY, FIXVAR_LATE, VARFIX, VARVAR, GRID_KINDS };

// Puts the channel's grid into one of the kinds, starting from a reset state. The builds for the
// last two kinds depend on the order of the calls.
void setGrid(SbrChannelState& s, int32_t kind) {
    SbrGridState& g = s.grid;
    resetSbrGrid(g);
    auto fixvar = [&](int32_t t, int32_t loud) {
        g.transient.positions[0] = t;
        g.transient.loud[0] = loud;
        g.transient.count = 1;
        g.values.frameClass = SBR_CLASS_FIXVAR;
        buildVariableGrid(g.values, g.transient, SBR_CLASS_FIXVAR, g.frame);
    };
    switch (kind) {
        case FIXFIX1:
        case FIXFIX2:
            setFixfixGrid(g.frame, kind == FIXFIX1 ? 1 : 2);
            g.values.frameClass = SBR_CLASS_FIXFIX;
            break;
        case FIXVAR_EARLY:
            fixvar(0, 1);
            break;
        case FIXVAR_LATE:
            fixvar(13, 1);
            break;
        case VARFIX:
            // The grid is first built as FIXVAR and then rebuilt as VARFIX on the same state,
            // because a variable leading border continues from the trailing border of the frame
            // before.
            fixvar(16, 1);
            g.values.frameClass = SBR_CLASS_VARFIX;
            buildVariableGrid(g.values, g.transient, SBR_CLASS_VARFIX, g.frame);
            break;
        default:
            fixvar(12, 1);
            // Only the position changes between the two builds: the transient at 12 shapes the
            // preceding frame, the one at 6 the frame under test.
            g.transient.positions[0] = 6;
            g.values.frameClass = SBR_CLASS_VARVAR;
            buildVariableGrid(g.values, g.transient, SBR_CLASS_VARVAR, g.frame);
            break;
    }
}

void randomValues(SbrChannelState& s, std::mt19937& rng, bool balance) {
    for (auto& row : s.env.envelope) {
        for (int32_t& v : row) {
            // Levels run from 0 to 60, so no difference leaves the -60 to 60 range of the table; a
            // larger span would be limited and would not come back. Balances go through mapBalance
            // to become values the encoder can send.
            v = balance ? mapBalance(static_cast<int32_t>(rng() % 41) - 20) : static_cast<int32_t>(rng() % 61);
        }
    }
    for (int32_t& v : s.env.noise) {
        // Levels up to 30 fit the 5-bit start value and keep differences within the 31 the noise
        // table allows.
        v = balance ? mapBalance(static_cast<int32_t>(rng() % 41) - 20) : static_cast<int32_t>(rng() % 31);
    }
}

TEST(SbrPayload, SingleChannelRoundTripForEveryGridClass) {
    // A fixed seed keeps failures repeatable. The generator is shared by all kinds, so adding or
    // reordering kinds changes the values of those after it.
    std::mt19937 rng(11);
    for (int32_t kind = 0; kind < GRID_KINDS; ++kind) {
        SCOPED_TRACE(kind);
        EncoderPtr enc = zeroEncoder();
        SbrChannelState& s = enc->sbr[0];
        setUpChannel(s);
        setGrid(s, kind);
        randomValues(s, rng, false);
        const int32_t bits = sizeSbrPayload(s, nullptr, enc->hasPs() ? enc->ps : nullptr);
        Written w = writeElement(*enc, 0);
        EXPECT_EQ(w.bits, bits);
        ParsedPayload p = parseFillElement(w.bytes.data(), false);
        EXPECT_EQ(p.fillElementBits, bits);
        expectChannelMatches(p.ch[0], s, false);
    }
}

TEST(SbrPayload, ChannelPairRoundTripIndependentAndCoupled) {
    std::mt19937 rng(5);
    for (int32_t coupled = 0; coupled < 2; ++coupled) {
        for (int32_t kind = 0; kind < GRID_KINDS; ++kind) {
            SCOPED_TRACE(testing::Message() << "coupled " << coupled << " grid " << kind);
            EncoderPtr enc = zeroEncoder();
            // Enters channels 0 and 1 as a pair in the layout, from which the writer learns that
            // channel 0 has a partner.
            appendElement(enc->layout, ID_CPE, 0, 1);
            SbrChannelState& s0 = enc->sbr[0];
            SbrChannelState& s1 = enc->sbr[1];
            setUpChannel(s0);
            setUpChannel(s1);
            setGrid(s0, kind);
            // Coupled channels must share one grid. Independent ones get the next kind, wrapping
            // from VARVAR to FIXFIX1, so a writer that mixed up the two grids would be caught.
            setGrid(s1, coupled ? kind : (kind + 1) % GRID_KINDS);
            randomValues(s0, rng, false);
            randomValues(s1, rng, coupled != 0);
            s0.coupling = s1.coupling = coupled;
            const int32_t bits = sizeSbrPayload(s0, &s1, enc->hasPs() ? enc->ps : nullptr);
            Written w = writeElement(*enc, 0);
            EXPECT_EQ(w.bits, bits);
            ParsedPayload p = parseFillElement(w.bytes.data(), true);
            EXPECT_EQ(p.coupling, coupled);
            EXPECT_EQ(p.fillElementBits, bits);
            expectChannelMatches(p.ch[0], s0, false);
            if (coupled != 0) {
                // The second channel uses the first one's grid.
                ParsedChannel c1 = p.ch[0];
                c1.env = p.ch[1].env;
                c1.noise = p.ch[1].noise;
                expectChannelMatches(c1, s1, true);
            } else {
                expectChannelMatches(p.ch[1], s1, false);
            }
        }
    }
}

// A payload longer than the bytes a state holds (more than a fill element can
// count, so only an unreachable configuration makes one: 27 bands in four
// envelopes of extreme differences per channel) is serialised afresh when the
// fill element is written: the same bits as the writers give directly.
TEST(SbrPayload, PayloadsBeyondTheHeldBytesAreWrittenDirectly) {
    EncoderPtr enc = zeroEncoder();
    appendElement(enc->layout, ID_CPE, 0, 1);
    SbrChannelState& s0 = enc->sbr[0];
    SbrChannelState& s1 = enc->sbr[1];
    for (SbrChannelState* s : {&s0, &s1}) {
        setUpChannel(*s);
        s->freq.numHigh = SBR_MAX_ENV_BANDS;
        setFixfixGrid(s->grid.frame, 4);
        for (int32_t e = 0; e < SBR_MAX_ENVELOPES; ++e) {
            // Neighbours alternate between 0 and 60, so the differences use the longest codes: 20
            // bits for +60 and 19 for -60. One envelope of 27 bands then takes 7 + 13 x 39 = 514
            // bits.
            for (int32_t k = 0; k < SBR_MAX_ENV_BANDS; ++k) s->env.envelope[e][k] = (e + k) % 2 == 0 ? 0 : 60;
        }
    }
    const int32_t sized = sizeSbrPayload(s0, &s1, nullptr);
    // Makes sure the payload really exceeds the held bytes; otherwise the comparison would pass
    // without reaching the direct path.
    ASSERT_GT(s0.env.payloadBytes, SBR_PAYLOAD_BYTES);

    std::vector<uint8_t> expected(2048, 0);
    BitBuffer direct{expected.data(), static_cast<int32_t>(expected.size()), 0};
    writeBits(&direct, ID_FIL, 3);
    // The count and escape are taken from the sizing, so this test compares the payload bits and
    // does not check the count itself.
    writeBits(&direct, static_cast<uint32_t>(s0.env.fillCount), 4);
    writeBits(&direct, static_cast<uint32_t>(s0.env.fillEscape), 8);
    const int32_t start = direct.bitPosition;
    writeBits(&direct, EXT_SBR_DATA, 4);
    writeBits(&direct, 1, 1);
    writeSbrHeader(s0.header, &direct, 1);
    writeSbrCpe(s0, s1, &direct, 1);
    // Pads to a whole byte counted from the payload start, not from the buffer start: 5 bits over
    // need 3 more, and none over need none.
    writeBits(&direct, 0, (8 - (direct.bitPosition - start) % 8) % 8);

    std::vector<uint8_t> written(2048, 0xAA);
    BitBuffer buffer{written.data(), static_cast<int32_t>(written.size()), 0};
    EXPECT_EQ(writeSbrExtensionElement(*enc, &buffer, 0, 1), direct.bitPosition);
    EXPECT_EQ(buffer.bitPosition, direct.bitPosition);
    EXPECT_EQ(sized, direct.bitPosition);
    // The element ends 7 bits into its last byte. The one bit left unwritten is zero in both
    // fillings, 0x00 and 0xAA, so whole bytes can be compared.
    const size_t bytes = static_cast<size_t>(direct.bitPosition + 7) / 8;
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + bytes, expected.begin()));
}

TEST(SbrPayload, CoupledPairWritesOneGrid) {
    EncoderPtr enc = zeroEncoder();
    SbrChannelState& s0 = enc->sbr[0];
    SbrChannelState& s1 = enc->sbr[1];
    setUpChannel(s0);
    setUpChannel(s1);
    setGrid(s0, FIXVAR_EARLY);
    setGrid(s1, FIXVAR_EARLY);
    // The value 12 serves both readings: it is a valid level and also the centre of the balance
    // scale. All differences are then zero, whichever tables are used.
    for (auto* s : {&s0, &s1}) {
        for (auto& row : s->env.envelope) {
            for (int32_t& v : row) v = 12;
        }
        for (int32_t& v : s->env.noise) v = 12;
    }
    const int32_t grid = writeSbrGrid(s0, nullptr, 0);
    EXPECT_EQ(grid, 6 + 2 * 3 + 3 + 4);  // FIXVAR, 3 relative borders, 4 envelopes
    const int32_t independent = writeSbrCpe(s0, s1, nullptr, 0);
    s0.coupling = s1.coupling = 1;
    const int32_t coupled = writeSbrCpe(s0, s1, nullptr, 0);
    const int32_t level =
        writeSbrEnvelope(s1, s1.env.envelope, nullptr, 0, 1, 0) + writeSbrNoise(s1, s1.env.noise, nullptr, 0, 0);
    const int32_t bal =
        writeSbrEnvelope(s1, s1.env.envelope, nullptr, 1, 1, 0) + writeSbrNoise(s1, s1.env.noise, nullptr, 1, 0);
    // Coupling saves the second grid, the second channel's 2 x NQ inverse filtering bits, and the
    // gap between coding its values as levels and as balances. The direction flags are sent twice
    // in both layouts and cancel out.
    EXPECT_EQ(independent - coupled, grid + 2 * NQ + level - bal);
}

TEST(SbrPayload, GridFieldSizes) {
    SbrChannelState s;
    struct Case {
        int32_t kind, bits;
    };
    // FIXFIX 5; FIXVAR/VARFIX 6 + 2 rel + pointer + numEnv; VARVAR 10 + ...
    const Case cases[] = {
        {FIXFIX1, 5},
        {FIXFIX2, 5},
        {FIXVAR_EARLY, 6 + 6 + 3 + 4},  // 4 envelopes
        {FIXVAR_LATE, 6 + 4 + 2 + 3},   // 3 envelopes
        {VARFIX, 6 + 6 + 3 + 4},        // 4 envelopes: 0 2 6 8 16
        {VARVAR, 10 + 6 + 3 + 4},       // 4 envelopes, 3 trailing relative borders
    };
    for (const Case& c : cases) {
        // Clears the whole state for each case, so `s` needs no initial value and no grid carries
        // over into the next one.
        setUpChannel(s);
        setGrid(s, c.kind);
        EXPECT_EQ(writeSbrGrid(s, nullptr, 0), c.bits) << c.kind;
    }
}

TEST(SbrPayload, DifferencesAreLimitedToTheTables) {
    SbrChannelState s;
    setUpChannel(s);
    s.env.envelope[0][0] = 0;
    // The step back to 20 is taken from the unlimited 127, not from the 60 that was sent, so it
    // becomes -107 and is limited in its turn.
    s.env.envelope[0][1] = 127;  // +127 is sent as +60
    const int32_t bits = writeSbrEnvelope(s, s.env.envelope, nullptr, 0, 0, 0);
    // 7 + code(+60) + code(-107 -> -60) + 7 x code(0)
    EXPECT_EQ(bits, 7 + 20 + 19 + 7 * 2);
}

// ---------------------------------------------------------------- parametric stereo

TEST(SbrPayload, ParametricStereoExtensionTravelsTwoFramesBehind) {
    EncoderPtr enc = zeroEncoder();
    enc->mode = CodingMode::HeAacV2;
    SbrChannelState& s = enc->sbr[0];
    setUpChannel(s);
    s.headerFlag = 0;
    psInit(*enc->ps, 1);
    enc->ps->live.iid_mode = 1;
    enc->ps->live.icc_mode = 1;
    for (int32_t b = 0; b < PS_PARAMETER_BANDS; ++b) enc->ps->live.iccDiff[b] = 7;
    // Stores the size in the live record, so it must follow the last change to the modes and
    // differences.
    psExtensionSize(*enc->ps);
    ASSERT_EQ(enc->ps->live.bs_extension_size, 8);

    // Frame 1 carries the neutral start record (same size as all-zero
    // differences): 50 payload bits + 4 (size) + 8 bytes of extension = 118
    // bits -> 15 bytes.
    const int32_t first = sizeSbrPayload(s, nullptr, enc->hasPs() ? enc->ps : nullptr);
    EXPECT_EQ(first, 15 + 8 * 15);
    Written w = writeElement(*enc, 0);
    EXPECT_EQ(parseFillElement(w.bytes.data(), false).psExtensionBytes, 8);
    // Writing has moved the live record to the middle place and the start record to the oldest,
    // from which the next frame is sent.
    EXPECT_EQ(enc->ps->middle.bs_extension_size, 8);
    EXPECT_EQ(enc->ps->oldest.bs_extended_data, 1);

    // Frame 2: the record of frame 1 is the middle one; frame 3 carries it.
    sizeSbrPayload(s, nullptr, enc->hasPs() ? enc->ps : nullptr);
    writeElement(*enc, 0);
    // After the second write the record of frame 1 has reached the oldest place, so the sizing
    // below counts that one.
    EXPECT_EQ(enc->ps->oldest.bs_extension_size, 8);
    const int32_t withPs = sizeSbrPayload(s, nullptr, enc->hasPs() ? enc->ps : nullptr);
    // 50 payload bits + 4 (size) + 8 bytes of extension = 118 bits -> 15 bytes.
    EXPECT_EQ(withPs, 15 + 8 * 15);
    w = writeElement(*enc, 0);
    ParsedPayload p = parseFillElement(w.bytes.data(), false);
    EXPECT_EQ(p.psExtensionBytes, 8);
    EXPECT_EQ(p.fillElementBits, withPs);
    expectChannelMatches(p.ch[0], s, false);

    // Counting moves nothing.
    const PsBitstreamRecord before = enc->ps->oldest;
    writeSbrExtensionElement(*enc, nullptr, 0, 0);
    EXPECT_EQ(std::memcmp(&before, &enc->ps->oldest, sizeof before), 0);
}

// ---------------------------------------------------------------- code tables

TEST(SbrHuffmanTables, SampleEntries) {
    struct Case {
        const SbrHuffmanCode* table;
        int32_t lav, d;
        uint32_t code;
        int32_t length;
    };
    const Case cases[] = {
        {SBR_F_HUFFMAN_ENV_1_5DB, 60, -60, 0x7ffe7, 19}, {SBR_F_HUFFMAN_ENV_1_5DB, 60, -1, 0x1, 2},
        {SBR_F_HUFFMAN_ENV_1_5DB, 60, 0, 0x0, 2},        {SBR_F_HUFFMAN_ENV_1_5DB, 60, 1, 0x4, 3},
        {SBR_F_HUFFMAN_ENV_1_5DB, 60, 60, 0xfffff, 20},  {SBR_F_HUFFMAN_ENV_BAL_1_5DB, 24, -24, 0x3ffe2, 18},
        {SBR_F_HUFFMAN_ENV_BAL_1_5DB, 24, 0, 0x0, 1},    {SBR_F_HUFFMAN_ENV_BAL_1_5DB, 24, 24, 0x7ffff, 19},
        {SBR_F_HUFFMAN_ENV_3_0DB, 31, -31, 0xffff0, 20}, {SBR_F_HUFFMAN_ENV_3_0DB, 31, 0, 0x0, 1},
        {SBR_F_HUFFMAN_ENV_3_0DB, 31, 1, 0x6, 3},        {SBR_F_HUFFMAN_ENV_BAL_3_0DB, 12, -12, 0x1ff7, 13},
        {SBR_F_HUFFMAN_ENV_BAL_3_0DB, 12, 0, 0x0, 1},    {SBR_F_HUFFMAN_ENV_BAL_3_0DB, 12, -1, 0x2, 2},
    };
    for (const Case& c : cases) {
        // Tables start at the most negative difference, so `lav` is added to get the index: -60 is
        // entry 0 and +60 entry 120 of the 1.5 dB envelope table.
        EXPECT_EQ(c.table[c.d + c.lav].code, c.code) << c.d;
        EXPECT_EQ(c.table[c.d + c.lav].length, c.length) << c.d;
    }
}

TEST(SbrHuffmanTables, CompletePrefixCodes) {
    struct Table {
        const SbrHuffmanCode* codes;
        int32_t count;
    };
    for (const Table& t : {Table{SBR_F_HUFFMAN_ENV_1_5DB, 121}, Table{SBR_F_HUFFMAN_ENV_BAL_1_5DB, 49},
                           Table{SBR_F_HUFFMAN_ENV_3_0DB, 63}, Table{SBR_F_HUFFMAN_ENV_BAL_3_0DB, 25}}) {
        // Each code of length n takes up 2^-n of the code space. Lengths 1, 2 and 2 would give
        // 2^31 + 2^30 + 2^30 = 2^32, a full code in which no bit pattern is left over. The sum
        // needs 64 bits because 2^32 does not fit in 32.
        uint64_t kraft = 0;  // in units of 2^-32
        for (int32_t i = 0; i < t.count; ++i) {
            ASSERT_LT(t.codes[i].code, 1u << t.codes[i].length);
            kraft += uint64_t{1} << (32 - t.codes[i].length);
            for (int32_t j = 0; j < t.count; ++j) {
                // Shorter codes are skipped because that pair is tested when the roles are
                // swapped. Codes of equal length are shifted by 0, so duplicates are caught too.
                if (i == j || t.codes[j].length < t.codes[i].length) continue;
                const uint32_t prefix = t.codes[j].code >> (t.codes[j].length - t.codes[i].length);
                ASSERT_NE(prefix, t.codes[i].code) << i << " is a prefix of " << j;
            }
        }
        EXPECT_EQ(kraft, uint64_t{1} << 32) << t.count;
    }
}

TEST(SbrHuffmanTables, MatchTheDataFiles) {
    const std::string dir = std::string(AACOUT_FIXTURE_DIR) + "/tables/";
    struct Table {
        const char* file;
        const SbrHuffmanCode* codes;
        int32_t count;
    };
    const Table tables[] = {
        {"sbr_f_huffman_env_1_5dB.tsv", SBR_F_HUFFMAN_ENV_1_5DB, 121},
        {"sbr_f_huffman_env_bal_1_5dB.tsv", SBR_F_HUFFMAN_ENV_BAL_1_5DB, 49},
        {"sbr_f_huffman_env_3_0dB.tsv", SBR_F_HUFFMAN_ENV_3_0DB, 63},
        {"sbr_f_huffman_env_bal_3_0dB.tsv", SBR_F_HUFFMAN_ENV_BAL_3_0DB, 25},
    };
    for (const Table& t : tables) {
        std::ifstream in(dir + t.file);
        // A missing file must fail here, as the loop below would otherwise compare nothing.
        ASSERT_TRUE(in) << "no table data at " << dir << t.file;
        std::string line;
        int32_t rows = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream cols(line);
            int32_t index = 0, length = 0;
            std::string code;
            cols >> index >> length >> code;
            // Rows must be numbered from 0 without gaps. The bound is asserted next, before the
            // index is used on the table.
            ASSERT_EQ(index, rows) << t.file;
            ASSERT_LT(index, t.count) << t.file;
            EXPECT_EQ(t.codes[index].length, length) << t.file << " " << index;
            EXPECT_EQ(t.codes[index].code, std::stoul(code, nullptr, 16)) << t.file << " " << index;
            ++rows;
        }
        // Catches a file that ends early, whose rows so far would all have matched.
        EXPECT_EQ(rows, t.count) << t.file;
    }
}

}  // namespace
}  // namespace aacout
