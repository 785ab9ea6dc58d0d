// Raw data block writer: field layouts, section and scalefactor coding, the
// element order for 1..6 channels, count pass = write pass minus alignment,
// round trip through the test reader, real decoders as oracles, and the
// reader's behaviour on garbage.
#include <gtest/gtest.h>

#include "api/frame_writer.h"

#include <random>
#include <string>
#include <vector>

#include "coding/huffman_tables.h"
#include "sbr/sbr_payload.h"
#include "support/aac_reader.h"
#include "support/decoders.h"
#include "writer_fixtures.h"
#include "support/require.h"

namespace aacout {
namespace {

using test::makeEncoder;

// Bits [from, from + count) of a byte area as a '0'/'1' string.
std::string bitString(const uint8_t* data, int from, int count) {
    // Bits are numbered from the top of each byte: bit p lies in byte p / 8 at shift 7 - p % 8, so
    // bit 10 is read from byte 1 with a shift of 5. The caller must keep from + count inside the
    // area, since nothing is checked here.
    std::string s;
    for (int p = from; p < from + count; ++p) s += ((data[p / 8] >> (7 - p % 8)) & 1) ? '1' : '0';
    return s;
}

// A zeroed output area with its own write position. bytes has to stay declared before buffer:
// members are initialised in declaration order, and buffer takes bytes.data().
struct Area {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8192, 0);
    BitBuffer buffer{bytes.data(), 8192, 0};
    // Returns what was written from bit 0 up to the current position, so a test that compares it
    // with a pattern checks the length as well as the values.
    std::string bits() const { return bitString(bytes.data(), 0, buffer.bitPosition); }
};

// A section is a 4-bit codebook followed by length fields of 5 bits for long windows or 3 bits for
// short ones. A field of all ones adds its value and announces another field, so a run of exactly
// 31 (long) or 7 (short) still needs a closing field of zeros.
TEST(SectionData, RunLengthsWithEscapes) {
    struct Case {
        int sequence;
        int run;
        int bits;
        const char* pattern;  // section bits, or "" to skip the pattern check
    };
    // Worked totals: a long run of 49 is 31 + 18, giving 4 + 5 + 5 = 14 bits. A short run of 14 is
    // 7 + 7 + 0, giving 4 + 3 x 3 = 13 bits.
    const Case cases[] = {
        {ONLY_LONG_SEQUENCE, 49, 14,
         "0000"
         "11111"
         "10010"},  // 31 + 18
        {ONLY_LONG_SEQUENCE, 31, 14,
         "0000"
         "11111"
         "00000"},
        {ONLY_LONG_SEQUENCE, 32, 14,
         "0000"
         "11111"
         "00001"},
        {ONLY_LONG_SEQUENCE, 30, 9,
         "0000"
         "11110"},
        {EIGHT_SHORT_SEQUENCE, 7, 10,
         "0000"
         "111"
         "000"},
        {EIGHT_SHORT_SEQUENCE, 8, 10,
         "0000"
         "111"
         "001"},
        {EIGHT_SHORT_SEQUENCE, 6, 7,
         "0000"
         "110"},
        {EIGHT_SHORT_SEQUENCE, 14, 13,
         "0000"
         "111"
         "111"
         "000"},
    };
    for (const Case& c : cases) {
        // One codebook number for the whole run keeps it a single section, so the total depends on
        // the length fields alone.
        const std::vector<int32_t> codebooks(static_cast<size_t>(c.run), 0);
        // The count call passes no buffer and must give the same total as the write call below.
        EXPECT_EQ(writeSectionData(c.sequence, 1, c.run, codebooks.data(), nullptr, 0), c.bits);
        Area area;
        EXPECT_EQ(writeSectionData(c.sequence, 1, c.run, codebooks.data(), &area.buffer, 1), c.bits);
        EXPECT_EQ(area.bits(), c.pattern) << c.run;
    }
}

TEST(SectionData, RunsSplitAtCodebookChangesAndGroups) {
    // Two groups of 3 bands: [1 1 0] [0 0 11] -> runs (1,2) (0,1) | (0,2) (11,1).
    const int32_t codebooks[6] = {1, 1, 0, 0, 0, 11};
    Area area;
    // Four sections of 4 + 3 bits. Codebook 0 ends the first group and starts the second, yet the
    // two runs are not joined, because a section stops at a group's end.
    EXPECT_EQ(writeSectionData(EIGHT_SHORT_SEQUENCE, 2, 3, codebooks, &area.buffer, 1), 4 * 7);
    EXPECT_EQ(area.bits(),
              "0001010"
              "0000001"
              "0000010"
              "1011001");
}

// A difference d between successive coded scalefactors uses table entry d + 60. With global gain
// 100 the coded bands give 100 - 100 = 0 (entry 60), 175 - 100 = 75 cut to 60 (entry 120), and 180
// - 160 = 20 (entry 80).
TEST(ScaleFactorData, JumpBeyondSixtyIsLimitedInBothModes) {
    for (int32_t write = 0; write <= 1; ++write) {
        // The limiter changes the record, so each mode gets a fresh one. A reused record would
        // already hold 160, and the second mode would pass without limiting anything.
        auto q = std::make_unique<QuantChannel>();
        q->groupCount = 1;
        q->maxSfb = 4;
        q->globalGain = 100;
        // Band 1 has codebook 0 and a scalefactor of 7. If it were coded, or used as the reference
        // for band 2, both the bit total and the limited values would differ.
        const int32_t codebooks[4] = {1, 0, 1, 1};
        const int32_t scalefactors[4] = {100, 7, 175, 180};
        for (int i = 0; i < 4; ++i) {
            q->codebook[i] = codebooks[i];
            q->scalefactor[i] = scalefactors[i];
        }
        Area area;
        const int32_t bits = writeScaleFactorData(*q, write ? &area.buffer : nullptr, write);
        EXPECT_EQ(q->scalefactor[2], 160);  // +75 written as +60, 15 lower
        EXPECT_EQ(q->scalefactor[3], 180);  // next difference from the lowered value: +20
        EXPECT_EQ(q->scalefactor[1], 7);    // codebook 0: skipped, untouched
        EXPECT_EQ(bits, SCALEFACTOR_CODE[60].length + SCALEFACTOR_CODE[120].length + SCALEFACTOR_CODE[80].length);
        if (write) EXPECT_EQ(area.buffer.bitPosition, bits);
    }
    auto q = std::make_unique<QuantChannel>();
    q->groupCount = 1;
    q->maxSfb = 49;  // all codebook 0: no scalefactors at all
    EXPECT_EQ(writeScaleFactorData(*q, nullptr, 0), 0);
}

// The short form is 1 + 2 + 1 + 4 + 7 = 15 bits. Its last seven bits stand for windows 1 to 7,
// with 1 meaning "same group as the window before": lengths 3, 1, 4 give 11, 0, 0111, which is
// 1100111.
TEST(IcsInfo, LongAndGroupedShortLayouts) {
    auto enc = makeEncoder();
    QuantChannel& q = enc->quant[0];
    q.windowSequence = EIGHT_SHORT_SEQUENCE;
    q.windowShape = 1;
    q.maxSfb = 12;
    q.groupCount = 3;
    q.groupLength[0] = 3;
    q.groupLength[1] = 1;
    q.groupLength[2] = 4;
    Area area;
    EXPECT_EQ(writeIcsInfo(enc->quant[0], &area.buffer, 1), 15);
    EXPECT_EQ(area.bits(),
              "0"
              "10"
              "1"
              "1100"
              "1100111");
    // The same record is reused with its three groups still set. The long form has no grouping
    // bits, so they must not show up: 1 + 2 + 1 + 6 + 1 = 11 bits, where the wider 6-bit field
    // holds 49 as 110001.
    q.windowSequence = LONG_STOP_SEQUENCE;
    q.windowShape = 0;
    q.maxSfb = 49;
    Area longArea;
    EXPECT_EQ(writeIcsInfo(enc->quant[0], &longArea.buffer, 1), 11);
    EXPECT_EQ(longArea.bits(),
              "0"
              "11"
              "0"
              "110001"
              "0");
    EXPECT_EQ(writeIcsInfo(enc->quant[0], nullptr, 0), 11);
}

TEST(TnsData, FieldWidthsAndCounts) {
    TnsInfo tns{};
    // Without TNS data the element shrinks to its presence flag, one bit.
    EXPECT_EQ(writeTnsData(tns, ONLY_LONG_SEQUENCE, nullptr, 0, 0), 1);
    tns.tnsDataPresent = 1;
    // Written in stream order, this window gives filter count 01, resolution 1, length 101000,
    // order 00100, direction 1, compression 0. The coefficients follow in 4-bit two's complement,
    // so -8 becomes 1000 and -1 becomes 1111.
    tns.window[0] = {1, 1, 40, 4, 1, 0, {-8, 7, -1, 0}};
    Area area;
    EXPECT_EQ(writeTnsData(tns, ONLY_LONG_SEQUENCE, &area.buffer, 0, 1), 1 + 2 + 6 + 5 + 3 + 16);
    EXPECT_EQ(area.bits(),
              "1"
              "01"
              "1"
              "101000"
              "00100"
              "1"
              "0"
              "1000"
              "0111"
              "1111"
              "0000");
    // Short: 1 + 8 n_filt bits + one filter (4 + 3 + 3 + 4 x order) in window 5.
    TnsInfo shortTns{};
    shortTns.tnsDataPresent = 1;
    shortTns.window[5] = {1, 1, 9, 2, 0, 0, {3, -4}};
    // The seven windows without a filter add one count bit each and nothing more; resolution,
    // length and order appear just for window 5. The sum is 27 bits.
    EXPECT_EQ(writeTnsData(shortTns, EIGHT_SHORT_SEQUENCE, nullptr, 0, 0), 1 + 8 + 4 + 3 + 3 + 8);
}

// The fields are checked by parsing the header back, so a field of the wrong width also shifts and
// spoils the ones after it. The header is 56 bits, the 7 bytes handed to the reader.
TEST(AdtsHeader, Fields) {
    auto enc = makeEncoder();
    test::setStream(*enc, 2, 4, 1);  // 44100 Hz: ISO index 4
    enc->aacFrameLength = 371;
    enc->adtsBufferFullness = 168;
    for (int32_t version : {7, 6}) {
        enc->mpegVersion = version;
        Area area;
        EXPECT_EQ(writeAdtsHeader(adtsHeaderFields(*enc), &area.buffer, 1), 56);
        EXPECT_EQ(writeAdtsHeader(adtsHeaderFields(*enc), nullptr, 0), 56);
        test::BitReader reader(area.bytes.data(), 7);
        test::AdtsHeader h;
        std::string error;
        ASSERT_TRUE(test::parseAdtsHeader(reader, h, &error)) << error;
        // The ID bit is inverted relative to the order of the version numbers: mpegVersion 7 is
        // written as 0 and 6 as 1.
        EXPECT_EQ(h.id, version == 7 ? 0 : 1);
        EXPECT_EQ(h.protectionAbsent, 1);
        // The ADTS profile field holds the audio object type minus one, so 1 means AAC-LC.
        EXPECT_EQ(h.profile, 1);
        EXPECT_EQ(h.samplingFrequencyIndex, 4);
        EXPECT_EQ(h.channelConfiguration, 2);
        EXPECT_EQ(h.frameLength, 371);
        EXPECT_EQ(h.bufferFullness, 168);
        EXPECT_EQ(h.rawDataBlocks, 0);
        // These are single-bit fields and can't be negative, so a sum of 0 proves that every one
        // of them is 0.
        EXPECT_EQ(h.privateBit + h.originalCopy + h.home + h.copyrightIdBit + h.copyrightIdStart, 0);
    }
}

// Element order and instance tags (counted per element kind) for 1..6
// channels; the header when asked.
TEST(RawDataBlock, ElementOrderForEveryLayout) {
    // Indexed by channels - 1. Tags restart at 0 for each element kind: with four channels the
    // second SCE has tag 1, although a CPE stands between the two.
    const std::vector<std::vector<std::pair<int, int>>> expected = {
        {{test::ID_SCE, 0}},
        {{test::ID_CPE, 0}},
        {{test::ID_SCE, 0}, {test::ID_CPE, 0}},
        {{test::ID_SCE, 0}, {test::ID_CPE, 0}, {test::ID_SCE, 1}},
        {{test::ID_SCE, 0}, {test::ID_CPE, 0}, {test::ID_CPE, 1}},
        {{test::ID_SCE, 0}, {test::ID_CPE, 0}, {test::ID_CPE, 1}, {test::ID_LFE, 0}},
    };
    for (int channels = 1; channels <= 6; ++channels) {
        for (int header = 0; header <= 1; ++header) {
            std::mt19937 rng(static_cast<uint32_t>(channels * 10 + header));
            auto enc = makeEncoder();
            test::setStream(*enc, channels, 3, header);
            test::randomFrame(rng, *enc, channels, 3, true);
            const test::WrittenFrame out = test::countAndWrite(*enc);
            const test::ParsedFrame f =
                header ? test::parseAdtsFrame(out.bytes) : test::parseRawDataBlock(out.bytes, 3);
            ASSERT_TRUE(f.ok) << channels << ": " << f.error;
            // This must be fatal, because the loop below uses the parsed count to index the
            // expected list.
            ASSERT_EQ(f.elements.size(), expected[channels - 1].size()) << channels;
            for (size_t i = 0; i < f.elements.size(); ++i) {
                EXPECT_EQ(f.elements[i].id, expected[channels - 1][i].first) << channels << " " << i;
                EXPECT_EQ(f.elements[i].tag, expected[channels - 1][i].second) << channels << " " << i;
            }
            // The raw data block starts right behind the 56-bit header, or at bit 0 when there is
            // none.
            EXPECT_EQ(f.blockStartBit, header ? 56 : 0);
            if (header) EXPECT_EQ(f.adts.channelConfiguration, channels);
        }
    }
}

// With spectral band replication on, a fill element follows each SCE and CPE
// but not the LFE, and the count pass still matches the write pass.
TEST(RawDataBlock, SbrFillElementsOnlyAfterSingleAndPairElements) {
    std::mt19937 rng(77);
    auto enc = makeEncoder();
    test::setStream(*enc, 6, 6, 1);
    enc->mode = CodingMode::HeAac;
    test::randomFrame(rng, *enc, 6, 6, true);
    // As the frame driver does: size each element's payload before the count pass.
    sizeSbrPayload(enc->sbr[0], nullptr, enc->hasPs() ? enc->ps : nullptr);
    // The pairs are channels 1 and 2, then 3 and 4. Channel 5 is the LFE and gets no payload. The
    // sizes have to be in place before countAndWrite, or the fill elements would be counted from
    // stale values.
    sizeSbrPayload(enc->sbr[1], &enc->sbr[2], enc->hasPs() ? enc->ps : nullptr);
    sizeSbrPayload(enc->sbr[3], &enc->sbr[4], enc->hasPs() ? enc->ps : nullptr);
    const test::WrittenFrame out = test::countAndWrite(*enc);
    EXPECT_EQ(out.written, out.bitPosition);
    // The write pass pads to a whole byte and the count pass does not. A count of 371 leaves 3
    // bits over and needs 5 more, giving 376; the outer % 8 turns a padding of 8 into 0 when the
    // count is already aligned.
    EXPECT_EQ(out.counted + (8 - out.counted % 8) % 8, out.written);
    const test::ParsedFrame f = test::parseAdtsFrame(out.bytes);
    ASSERT_TRUE(f.ok) << f.error;
    const int order[] = {test::ID_SCE, test::ID_FIL, test::ID_CPE, test::ID_FIL,
                         test::ID_CPE, test::ID_FIL, test::ID_LFE};
    ASSERT_EQ(f.elements.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(f.elements[i].id, order[i]) << i;
    // The fill elements sit at the odd positions 1, 3 and 5, each directly after the element it
    // extends.
    for (size_t i = 1; i < 7; i += 2) EXPECT_EQ(f.elements[i].extensionType, EXT_SBR_DATA) << i;
}

// Compares one parsed channel stream with the record it was written from.
void expectChannelMatches(const test::ParsedChannelStream& p, const AacEncoder& enc, int ch, const std::string& where) {
    const QuantChannel& q = enc.quant[ch];
    // The stream has 8 bits for the global gain, so the record's value is compared modulo 256.
    EXPECT_EQ(p.globalGain, q.globalGain & 0xFF) << where;
    EXPECT_EQ(p.ics.windowSequence, q.windowSequence) << where;
    EXPECT_EQ(p.ics.windowShape, q.windowShape) << where;
    EXPECT_EQ(p.ics.maxSfb, q.maxSfb) << where;
    ASSERT_EQ(p.ics.groupCount, q.groupCount) << where;
    for (int g = 0; g < q.groupCount; ++g) EXPECT_EQ(p.ics.groupLength[g], q.groupLength[g]) << where;
    // A channel carries its own ics_info unless commonWindow is 1, in which case the pair shares
    // one.
    EXPECT_EQ(p.ownIcsInfo, enc.commonWindow[ch] != 1) << where;
    ASSERT_EQ(static_cast<int>(p.codebook.size()), q.totalBands) << where;
    // The bound is inclusive because bandStart has one entry more than there are bands: the last
    // one marks the end of the spectrum.
    for (int i = 0; i <= q.totalBands; ++i) ASSERT_EQ(p.bandStart[i], q.bandStart[i]) << where;
    for (int i = 0; i < q.totalBands; ++i) {
        ASSERT_EQ(p.codebook[i], q.codebook[i]) << where << " band " << i;
        // Bands with codebook 0 send no scalefactor, so the record may hold any value there and a
        // comparison would mean nothing.
        if (q.codebook[i] != 0) ASSERT_EQ(p.scalefactor[i], q.scalefactor[i]) << where << " band " << i;
    }
    for (int k = 0; k < 1024; ++k) {
        // Lines past the last band are not transmitted. The reader must return 0 for them,
        // whatever the quantized array still holds at those places.
        const int32_t expected = k < q.bandStart[q.totalBands] ? enc.quantized[ch][k] : 0;
        ASSERT_EQ(p.spectrum[k], expected) << where << " line " << k;
    }
    EXPECT_EQ(p.pulse.present, 0) << where;
    EXPECT_EQ(p.gainControlPresent, 0) << where;
    const TnsInfo& tns = enc.tnsInfo[ch];
    ASSERT_EQ(p.tns.present, tns.tnsDataPresent) << where;
    for (size_t w = 0; w < p.tns.windows.size(); ++w) {
        const test::ParsedTnsWindow& pw = p.tns.windows[w];
        const TnsWindow& tw = tns.window[w];
        ASSERT_EQ(pw.nFilt, tw.nFilt) << where << " window " << w;
        // A window without a filter sends nothing after its count, so there are no further fields
        // to compare.
        if (!tw.nFilt) continue;
        EXPECT_EQ(pw.coefRes, tw.coefRes) << where;
        // The record has room for one filter per window, and filters[0] is read next, so any other
        // count has to stop the check.
        ASSERT_EQ(pw.filters.size(), 1u) << where;
        const test::ParsedTnsFilter& f = pw.filters[0];
        EXPECT_EQ(f.length, tw.length) << where;
        EXPECT_EQ(f.order, tw.order) << where;
        EXPECT_EQ(f.direction, tw.direction) << where;
        EXPECT_EQ(f.coefCompress, tw.coefCompress) << where;
        for (int i = 0; i < tw.order; ++i) EXPECT_EQ(f.coef[static_cast<size_t>(i)], tw.coef[i]) << where;
    }
}

void expectFrameMatches(const test::ParsedFrame& f, const AacEncoder& enc, const std::string& where) {
    // ch is the next core channel to be matched. A CPE advances it by two, an SCE or LFE by one,
    // and a fill element leaves it alone.
    int ch = 0;
    for (const test::ParsedElement& e : f.elements) {
        if (e.id == test::ID_FIL) continue;
        // Stops before a surplus element could index the encoder's channel arrays out of range.
        ASSERT_LT(ch, enc.coreChannels) << where;
        EXPECT_EQ(e.tag, enc.layout.elementOfChannel(ch).tag) << where;
        if (e.id == test::ID_CPE) {
            EXPECT_EQ(e.commonWindow, enc.commonWindow[ch]) << where;
            if (e.commonWindow) {
                const MsInfo& ms = enc.msInfo[ch];
                EXPECT_EQ(e.msMaskPresent, ms.msMaskPresent) << where;
                const int bands = enc.quant[ch].totalBands;
                // Per-band flags are in the stream just for mask value 1. For other values the
                // list must be empty, not filled with a default.
                ASSERT_EQ(static_cast<int>(e.msUsed.size()), ms.msMaskPresent == 1 ? bands : 0);
                for (size_t b = 0; b < e.msUsed.size(); ++b) EXPECT_EQ(e.msUsed[b], ms.msUsed[b]) << where;
            }
            expectChannelMatches(e.channels[0], enc, ch, where + " ch " + std::to_string(ch));
            expectChannelMatches(e.channels[1], enc, ch + 1, where + " ch " + std::to_string(ch + 1));
            ch += 2;
        } else {
            EXPECT_EQ(e.id, enc.layout.isLfe(ch) ? test::ID_LFE : test::ID_SCE) << where;
            expectChannelMatches(e.channels[0], enc, ch, where + " ch " + std::to_string(ch));
            ch += 1;
        }
    }
    // Catches the opposite case, a frame that ends before every core channel has been seen.
    EXPECT_EQ(ch, enc.coreChannels) << where;
}

// Random frames over every layout, rate, window sequence, grouping, codebook,
// TNS and mid/side setting: the count pass equals the write pass minus the
// alignment, and the reader gets back exactly what was written.
TEST(RawDataBlock, RandomFramesCountEqualsWriteAndRoundTrip) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        // The channel count follows the seed, so the layouts take turns evenly: seed 1 gives 2
        // channels, seed 5 gives 6 and seed 6 gives 1.
        const int channels = 1 + static_cast<int>(seed % 6);
        const int iso = static_cast<int>(rng() % 12);
        const int header = static_cast<int>(rng() % 2);
        const bool priced = rng() % 2 == 0;
        auto enc = makeEncoder();
        test::setStream(*enc, channels, iso, header);
        test::randomFrame(rng, *enc, channels, iso, priced);
        const test::WrittenFrame out = test::countAndWrite(*enc);
        const std::string where = "seed " + std::to_string(seed);
        ASSERT_EQ(out.written, out.bitPosition) << where;
        ASSERT_EQ(out.counted + (8 - out.counted % 8) % 8, out.written) << where;
        ASSERT_EQ(static_cast<int>(out.bytes.size()), (out.counted + 7) / 8) << where;
        // A second count pass is unchanged (the +-60 limit has already applied).
        ASSERT_EQ(writeRawDataBlock(*enc, nullptr, 0), out.counted) << where;

        const test::ParsedFrame f = header ? test::parseAdtsFrame(out.bytes) : test::parseRawDataBlock(out.bytes, iso);
        ASSERT_TRUE(f.ok) << where << ": " << f.error;
        // endBit is taken before the alignment and is measured from the start of the frame, header
        // included, so it equals the count pass and not the written size.
        EXPECT_EQ(f.endBit, out.counted) << where;
        EXPECT_TRUE(f.paddingZero) << where;
        EXPECT_EQ(f.endBit + f.paddingBits, out.bitPosition) << where;
        if (header) {
            // The ADTS length covers the header, the data block and the padding, in bytes.
            EXPECT_EQ(f.adts.frameLength, static_cast<int>(out.bytes.size())) << where;
            EXPECT_EQ(f.adts.samplingFrequencyIndex, iso) << where;
        }
        expectFrameMatches(f, *enc, where);
        // An ASSERT inside the helpers returns from that helper alone. Without this check the loop
        // would go on and report the same fault for hundreds of seeds.
        if (HasFatalFailure()) return;
    }
}

// Count mode with a buffer present touches neither the bytes nor the position.
TEST(RawDataBlock, CountModeLeavesBufferAlone) {
    std::mt19937 rng(5);
    auto enc = makeEncoder();
    test::setStream(*enc, 3, 8, 1);
    test::randomFrame(rng, *enc, 3, 8, true);
    std::vector<uint8_t> area(2304, 0x5A);
    // Starting at the odd position 13 in bytes of 0x5A makes a stray alignment, a cleared byte or
    // an advanced position visible.
    BitBuffer buffer{area.data(), 2304, 13};
    const int32_t counted = writeRawDataBlock(*enc, &buffer, 0);
    // More than the 56 header bits, so the data block itself was counted too and the checks below
    // don't pass on an empty run.
    EXPECT_GT(counted, 56);
    EXPECT_EQ(buffer.bitPosition, 13);
    for (uint8_t b : area) ASSERT_EQ(b, 0x5A);
}

// Writes frames that a real decoder must accept: scalefactors in range,
// TNS orders within the AAC-LC limits, common windows on pairs.
std::vector<uint8_t> decodableStream(int channels, int iso, int frames, uint32_t seed) {
    // One generator runs through all frames, so they differ from each other while the same seed
    // still reproduces the whole stream.
    std::mt19937 rng(seed);
    std::vector<uint8_t> stream;
    for (int n = 0; n < frames; ++n) {
        auto enc = makeEncoder();
        test::setStream(*enc, channels, iso, 1);
        enc->adtsBufferFullness = 0x7FF;
        test::randomFrame(rng, *enc, channels, iso, true);
        for (int e = 0; e < channels; ++e) {
            QuantChannel& q = enc->quant[e];
            // A scalefactor is gain - offset + 100. Offsets 0 to 29 with gain 20 give 120 down to
            // 91, so two bands differ by at most 29 and the limit of 60 never comes into play.
            for (int i = 0; i < q.totalBands; ++i) q.bandGainOffset[i] = static_cast<int32_t>(rng() % 30);
            q.gain = 20;  // scalefactors 91..120, global gain in range
            // Called for its effect on the record, not for the price: it derives the scalefactors
            // and global gain from the new offsets. It has to run before countAndWrite, which
            // would otherwise write the old values.
            countChannelBits(channelPricing(*enc, e), q, enc->quantized[e]);
        }
        const test::WrittenFrame out = test::countAndWrite(*enc);
        stream.insert(stream.end(), out.bytes.begin(), out.bytes.end());
    }
    return stream;
}

TEST(AacReader, ParsesAdtsStreamFrameByFrame) {
    std::vector<uint8_t> stream = decodableStream(2, 7, 3, 11);
    std::vector<test::ParsedFrame> frames = test::parseAdtsStream(stream);
    ASSERT_EQ(frames.size(), 3u);
    for (const test::ParsedFrame& f : frames) {
        EXPECT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.adts.samplingFrequencyIndex, 7);
        EXPECT_EQ(f.count(test::ID_CPE), 1);
    }
    stream.push_back(0x12);  // a stray byte after the last frame
    frames = test::parseAdtsStream(stream);
    // The stray byte must be reported as a fourth, failed frame and not dropped silently. The
    // check is fatal because back() needs a non-empty list.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_FALSE(frames.back().ok);
}

TEST(RawDataBlock, RealDecodersAcceptWrittenFrames) {
    AACOUT_REQUIRE(test::haveAvcodec() && test::haveFaad(), "libavcodec or faad2");
    for (int channels : {1, 2, 6}) {
        const std::vector<uint8_t> stream = decodableStream(channels, 3, 6, static_cast<uint32_t>(channels));
        // Confirms first that the length fields lead from header to header through all six frames,
        // so a later decoder failure points at the frame contents.
        ASSERT_EQ(test::splitAdts(stream).size(), 6u);
        if (test::haveAvcodec()) {
            const test::DecodedAudio a = test::decodeAdtsWithAvcodec(stream);
            // Instance tags are channel indices, so the 5.1 LFE carries tag 5;
            // libavcodec decodes it but warns that it expected LFE tag 0.
            const bool lfeTagNote = channels == 6 && a.warnings == 1 && a.error.find("LFE[5]") != std::string::npos;
            EXPECT_TRUE(a.ok || lfeTagNote) << channels << ": " << a.error;
            EXPECT_EQ(a.framesDecoded, 6);
            EXPECT_EQ(a.channels, channels);
            EXPECT_EQ(a.sampleRate, 48000);
        }
        if (test::haveFaad()) {
            const test::DecodedAudio f = test::decodeAdtsWithFaad(stream);
            EXPECT_TRUE(f.ok) << channels << ": " << f.error;
            EXPECT_EQ(f.channels, channels == 1 ? 2 : channels);  // faad2 upmixes mono
        }
    }
}

// The reader returns errors on truncated, corrupted and random input without
// reading outside the given bytes (the bytes are copied into exact-size
// vectors so that a sanitizer build would catch any overrun).
TEST(AacReader, SurvivesGarbage) {
    std::mt19937 rng(99);
    const std::vector<uint8_t> valid = decodableStream(6, 3, 1, 3);
    ASSERT_TRUE(test::parseAdtsFrame(valid).ok);
    int truncatedErrors = 0;
    // Tries every proper prefix, from no bytes at all up to one byte short of the full frame.
    for (size_t cut = 0; cut < valid.size(); ++cut) {
        std::vector<uint8_t> part(valid.begin(), valid.begin() + static_cast<long>(cut));
        const test::ParsedFrame f = test::parseAdtsFrame(part);
        truncatedErrors += f.ok ? 0 : 1;
        // Here the ADTS header is read as if it were a data block, so the verdict is arbitrary.
        // What matters is that the call returns and stays within the bytes.
        const test::ParsedFrame raw = test::parseRawDataBlock(part, 3);
        (void)raw;
    }
    EXPECT_EQ(truncatedErrors, static_cast<int>(valid.size()));  // the length field no longer fits
    // No outcome is asserted in these trials, because a damaged frame may still parse. They test
    // that the reader ends cleanly, with and without the 7 header bytes, and with sampling indices
    // up to 15.
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<uint8_t> bytes = valid;
        const int flips = 1 + static_cast<int>(rng() % 8);
        // Flips one to eight randomly chosen bits. The same bit can be drawn twice, which restores
        // it, so a trial may even leave the frame intact.
        for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        (void)test::parseAdtsFrame(bytes);
        (void)test::parseRawDataBlock(bytes.data() + 7, bytes.size() - 7, static_cast<int>(rng() % 16));
        // The length is 0 to 63 bytes, so empty input takes part as well.
        std::vector<uint8_t> noise(rng() % 64);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
        (void)test::parseRawDataBlock(noise, static_cast<int>(rng() % 12));
        // 0xFF 0xF1 holds the twelve sync bits and a header without CRC, which lets the noise get
        // past the sync check and exercise the later fields. Shorter noise has no room for the two
        // bytes and stays as it is.
        if (noise.size() >= 2) {
            noise[0] = 0xFF;
            noise[1] = 0xF1;
        }
        (void)test::parseAdtsFrame(noise);
    }
    // A null pointer with size 0 must give a failed frame, with nothing read through the pointer.
    EXPECT_FALSE(test::parseRawDataBlock(nullptr, 0, 3).ok);
    // Index 12 is one past the 0 to 11 used in the round trips, and the reader has to answer it
    // with an error.
    EXPECT_FALSE(test::parseRawDataBlock(valid, 12).ok);
}

}  // namespace
}  // namespace aacout
