// ps_data writer, extension sizing and the two-frame record delay.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ps/ps_analysis.h"
#include "ps/ps_bitstream.h"
#include "ps/ps_encoder.h"
#include "ps/ps_tables.h"

namespace aacout {
namespace {

// MSB-first reader over the bytes written by writeBits.
struct BitReader {
    const uint8_t* data;
    int32_t position;

    uint32_t read(int32_t bits) {
        uint32_t v = 0;
        for (int32_t i = 0; i < bits; ++i, ++position) v = (v << 1) | ((data[position / 8] >> (7 - position % 8)) & 1u);
        return v;
    }
};

// Decodes one codeword of a prefix code given as (length, code) arrays.
int32_t readHuffman(BitReader& r, const uint8_t* lengths, const uint32_t* codes, int32_t n) {
    uint32_t code = 0;
    for (int32_t len = 1; len <= 20; ++len) {
        code = (code << 1) | r.read(1);
        for (int32_t i = 0; i < n; ++i)
            if (lengths[i] == len && codes[i] == code) return i;
    }
    ADD_FAILURE() << "no codeword";
    return -1;
}

// Parses ps_data as ISO/IEC 14496-3 defines it (20-band IID/ICC, f-tables).
PsBitstreamRecord parsePsData(BitReader& r) {
    PsBitstreamRecord out{};
    out.enable_ps_header = static_cast<int32_t>(r.read(1));
    if (out.enable_ps_header != 0) {
        out.enable_iid = static_cast<int32_t>(r.read(1));
        if (out.enable_iid != 0) out.iid_mode = static_cast<int32_t>(r.read(3));
        out.enable_icc = static_cast<int32_t>(r.read(1));
        if (out.enable_icc != 0) out.icc_mode = static_cast<int32_t>(r.read(3));
        EXPECT_EQ(r.read(1), 0u) << "enable_ext";
    }
    out.frame_class = static_cast<int32_t>(r.read(1));
    out.num_env_idx = static_cast<int32_t>(r.read(2));
    const int32_t envelopes = psEnvelopeCount(out.frame_class, out.num_env_idx);
    if (out.frame_class != 0)
        for (int32_t e = 0; e < envelopes; ++e) out.border_position[e] = static_cast<int32_t>(r.read(5));
    if (out.enable_iid != 0)
        for (int32_t e = 0; e < envelopes; ++e) {
            out.iid_dt[e] = static_cast<int32_t>(r.read(1));
            for (int32_t b = 0; b < 20; ++b)
                out.iidDiff[b] = readHuffman(r, PS_HUFF_IID_LENGTH, PS_HUFF_IID_CODE, 29) - 14;
        }
    if (out.enable_icc != 0)
        for (int32_t e = 0; e < envelopes; ++e) {
            out.icc_dt[e] = static_cast<int32_t>(r.read(1));
            for (int32_t b = 0; b < 20; ++b) out.iccDiff[b] = readHuffman(r, PS_HUFF_ICC_LENGTH, PS_HUFF_ICC_CODE, 15);
        }
    return out;
}

std::unique_ptr<PsEncoder> makeEncoder() {
    auto ps = std::make_unique<PsEncoder>();
    std::memset(ps.get(), 0, sizeof(PsEncoder));
    psInit(*ps, 1);
    return ps;
}

// A live record as the analysis leaves it: modes set, given differences.
PsBitstreamRecord recordWith(const PsEncoder& ps, int32_t iidDiff, int32_t iccDiff) {
    PsBitstreamRecord r = ps.live;
    r.iid_mode = 1;
    r.icc_mode = 1;
    for (int32_t b = 0; b < 20; ++b) {
        r.iidDiff[b] = iidDiff;
        r.iccDiff[b] = iccDiff;
    }
    return r;
}

TEST(PsBitstream, InitialRecordAndEnvelopeCounts) {
    auto ps = makeEncoder();
    EXPECT_EQ(ps->enabled, 1);
    EXPECT_EQ(ps->live.bs_extended_data, 1);
    EXPECT_EQ(ps->live.enable_ps_header, 1);
    EXPECT_EQ(ps->live.enable_iid, 1);
    EXPECT_EQ(ps->live.enable_icc, 1);
    EXPECT_EQ(ps->live.num_env_idx, 1);
    EXPECT_EQ(ps->live.frame_class, 0);
    // The delayed records start as the neutral parameters (IID 0, ICC index
    // 0: the decoder plays the downmix in both channels), extension sized.
    for (const PsBitstreamRecord* r : {&ps->middle, &ps->oldest}) {
        EXPECT_EQ(r->bs_extended_data, 1);
        EXPECT_EQ(r->iid_mode, 1);
        EXPECT_EQ(r->icc_mode, 1);
        EXPECT_EQ(r->bs_extension_size, 8);
        EXPECT_EQ(r->bs_esc_count, 0);
        for (int32_t b = 0; b < 20; ++b) {
            EXPECT_EQ(r->iidDiff[b], 0);
            EXPECT_EQ(r->iccDiff[b], 7);
        }
    }
    const int32_t expected[2][4] = {{0, 1, 2, 4}, {1, 2, 3, 4}};
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(psEnvelopeCount(c, i), expected[c][i]);
}

// Sizes: the all-zero differences give the shortest ps_data (55 bits, 8 bytes);
// 15 bytes still fit the 4-bit field; 16 bytes need the escape.
TEST(PsBitstream, ExtensionSizeCases) {
    auto ps = makeEncoder();
    struct Case {
        int32_t bigIid;  // bands coded with difference +6 (8-bit codeword)
        int32_t bits;
        int32_t size;
        int32_t esc;
    };
    // n = 55 + 7 per band with difference +6 (8 bits instead of 1).
    const Case cases[] = {
        {0, 55, 8, 0},    // (55 + 13) / 8 = 8
        {7, 104, 14, 0},  // 117 / 8 = 14
        {8, 111, 15, 0},  // 124 / 8 = 15
        {9, 118, 15, 1},  // 131 / 8 = 16 -> escape
        {20, 195, 15, 11},
    };
    for (const Case& c : cases) {
        ps->live = recordWith(*ps, 0, 7);
        for (int32_t b = 0; b < c.bigIid; ++b) ps->live.iidDiff[b] = 6;
        EXPECT_EQ(writePsData(ps->live, nullptr, 0), c.bits) << c.bigIid;
        psExtensionSize(*ps);
        EXPECT_EQ(ps->live.bs_extension_size, c.size) << c.bigIid;
        EXPECT_EQ(ps->live.bs_esc_count, c.esc) << c.bigIid;
        const int32_t fill = 8 * (c.size + c.esc) - 2 - c.bits;
        EXPECT_GE(fill, 4);
        EXPECT_LT(fill, 12);
    }
}

// Random records (all flag combinations, both frame classes): the counted
// bits equal the written bits and a reader gets every field back.
TEST(PsBitstream, CountEqualsWriteAndRoundTrip) {
    const uint32_t seed = 20240601u;
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(512);
    for (int32_t trial = 0; trial < 300; ++trial) {
        PsBitstreamRecord r{};
        r.enable_ps_header = 1;
        r.enable_iid = static_cast<int32_t>(rng() % 4 != 0);
        r.enable_icc = static_cast<int32_t>(rng() % 4 != 0);
        r.iid_mode = r.enable_iid != 0 ? 1 : 0;
        r.icc_mode = r.enable_icc != 0 ? 1 : 0;
        r.frame_class = static_cast<int32_t>(rng() % 2);
        r.num_env_idx = static_cast<int32_t>(rng() % 4);
        for (int32_t e = 0; e < 4; ++e) {
            r.border_position[e] = r.frame_class != 0 ? static_cast<int32_t>(rng() % 32) : 0;
            r.iid_dt[e] = 0;
            r.icc_dt[e] = 0;
        }
        for (int32_t b = 0; b < 20; ++b) {
            r.iidDiff[b] = r.enable_iid != 0 ? static_cast<int32_t>(rng() % 29) - 14 : 0;
            r.iccDiff[b] = r.enable_icc != 0 ? static_cast<int32_t>(rng() % 15) : 0;
        }
        // Only envelope fields that are coded can be read back.
        const int32_t envelopes = psEnvelopeCount(r.frame_class, r.num_env_idx);
        for (int32_t e = envelopes; e < 4; ++e) r.border_position[e] = 0;
        if (envelopes == 0 || r.enable_iid == 0)
            for (int32_t& d : r.iidDiff) d = 0;
        if (envelopes == 0 || r.enable_icc == 0)
            for (int32_t& d : r.iccDiff) d = 0;

        std::fill(bytes.begin(), bytes.end(), 0xA5);
        BitBuffer buffer{bytes.data(), static_cast<int32_t>(bytes.size()), 0};
        const int32_t counted = writePsData(r, nullptr, 0);
        const int32_t written = writePsData(r, &buffer, 1);
        ASSERT_EQ(counted, written) << "seed " << seed << " trial " << trial;
        ASSERT_EQ(buffer.bitPosition, written) << "seed " << seed << " trial " << trial;

        BitReader reader{bytes.data(), 0};
        const PsBitstreamRecord back = parsePsData(reader);
        ASSERT_EQ(reader.position, written) << "seed " << seed << " trial " << trial;
        EXPECT_EQ(back.enable_iid, r.enable_iid);
        EXPECT_EQ(back.enable_icc, r.enable_icc);
        EXPECT_EQ(back.iid_mode, r.iid_mode);
        EXPECT_EQ(back.icc_mode, r.icc_mode);
        EXPECT_EQ(back.frame_class, r.frame_class);
        EXPECT_EQ(back.num_env_idx, r.num_env_idx);
        for (int32_t e = 0; e < 4; ++e) EXPECT_EQ(back.border_position[e], r.border_position[e]);
        for (int32_t b = 0; b < 20; ++b) {
            EXPECT_EQ(back.iidDiff[b], r.iidDiff[b]) << "seed " << seed << " trial " << trial;
            EXPECT_EQ(back.iccDiff[b], r.iccDiff[b]) << "seed " << seed << " trial " << trial;
        }
    }
}

// The shortest ps_data bit by bit: header 1 1 001 1 001 0, frame_class 0,
// num_env_idx 01, iid_dt 0 + twenty '0', icc_dt 0 + twenty '0'.
TEST(PsBitstream, ShortestPsDataBits) {
    auto ps = makeEncoder();
    const PsBitstreamRecord r = recordWith(*ps, 0, 7);
    uint8_t bytes[8];
    std::memset(bytes, 0xFF, sizeof(bytes));
    BitBuffer buffer{bytes, 8, 0};
    ASSERT_EQ(writePsData(r, &buffer, 1), 55);
    BitReader reader{bytes, 0};
    EXPECT_EQ(reader.read(10), 0x332u);  // 1 1 001 1 001 0
    EXPECT_EQ(reader.read(3), 1u);
    EXPECT_EQ(reader.read(21), 0u);
    EXPECT_EQ(reader.read(21), 0u);
}

// The writer reads the oldest record: call 1 (no output) shifts once, so the
// first output frame (call 2) carries the neutral start record and the second
// (call 3) the parameters of call 1.
TEST(PsBitstream, TwoFrameDelay) {
    auto ps = makeEncoder();
    auto analyse = [&](int32_t diff) {
        ps->live = recordWith(*ps, diff, 7);
        psExtensionSize(*ps);
    };
    analyse(1);           // call 1: frameCounter 0
    psShiftRecords(*ps);  // in place of writing a frame
    analyse(2);           // call 2: first output frame
    EXPECT_EQ(ps->oldest.bs_extended_data, 1);
    EXPECT_EQ(ps->oldest.iidDiff[0], 0);
    EXPECT_EQ(ps->oldest.iccDiff[0], 7);
    psShiftRecords(*ps);  // after its SBR payload
    analyse(3);           // call 3: second output frame
    EXPECT_EQ(ps->oldest.bs_extended_data, 1);
    EXPECT_EQ(ps->oldest.iidDiff[0], 1);
    EXPECT_EQ(ps->oldest.bs_extension_size, (writePsData(ps->oldest, nullptr, 0) + 13) / 8);
    psShiftRecords(*ps);
    EXPECT_EQ(ps->oldest.iidDiff[0], 2);
    EXPECT_EQ(ps->middle.iidDiff[0], 3);
}

}  // namespace
}  // namespace aacout
