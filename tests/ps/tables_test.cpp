// Generated parametric stereo tables against the ISO/IEC 14496-3 data files
// and the derived constants against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ps/ps_tables.h"

namespace aacout {
namespace {

// Splits each line at whitespace, skipping empty lines and those starting with '#'. A file that
// cannot be opened gives no rows and no error, so callers must check the row count before they
// index or loop.
std::vector<std::vector<std::string>> readTable(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(std::string(AACOUT_FIXTURE_DIR) + "/tables/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        std::string f;
        while (fields >> f) row.push_back(f);
        rows.push_back(row);
    }
    return rows;
}

// Probes a single file as a sign that the fixture directory is present; the row counts catch other
// missing tables.
bool haveShared() {
    std::ifstream probe(std::string(AACOUT_FIXTURE_DIR) + "/tables/ps_f_huff_icc.tsv");
    return probe.good();
}

TEST(PsTables, PrototypesMatchData) {
    ASSERT_TRUE(haveShared()) << "tests/fixtures/tables is missing";
    const struct {
        const char* file;
        const float* table;
    } sets[] = {{"ps_hybrid_p8_13.tsv", PS_HYBRID_PROTOTYPE_8}, {"ps_hybrid_p2_13.tsv", PS_HYBRID_PROTOTYPE_2}};
    for (const auto& set : sets) {
        const auto rows = readTable(set.file);
        ASSERT_EQ(rows.size(), 13u) << set.file;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(std::stoi(rows[i][0]), static_cast<int>(i));
            EXPECT_EQ(set.table[i], std::strtof(rows[i][1].c_str(), nullptr)) << set.file << " " << i;
        }
    }
}

TEST(PsTables, HuffmanMatchData) {
    ASSERT_TRUE(haveShared()) << "tests/fixtures/tables is missing";
    const struct {
        const char* file;
        const uint8_t* lengths;
        const uint32_t* codes;
        size_t n;
    } sets[] = {{"ps_f_huff_iid_def.tsv", PS_HUFF_IID_LENGTH, PS_HUFF_IID_CODE, 29},
                {"ps_f_huff_icc.tsv", PS_HUFF_ICC_LENGTH, PS_HUFF_ICC_CODE, 15}};
    for (const auto& set : sets) {
        const auto rows = readTable(set.file);
        ASSERT_EQ(rows.size(), set.n) << set.file;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(set.lengths[i], std::stoul(rows[i][1])) << set.file << " " << i;
            // Column 1 holds the length in decimal, column 2 the codeword in hexadecimal.
            EXPECT_EQ(set.codes[i], std::stoul(rows[i][2], nullptr, 16)) << set.file << " " << i;
        }
    }
}

// Zero differences have the 1-bit codes that the shortest ps_data relies on.
TEST(PsTables, ZeroDifferenceCodes) {
    // Differences are stored with an offset: IID -14..14 maps to indices 0..28, so zero sits at
    // 14; in the 15-entry ICC table the middle index is 7.
    EXPECT_EQ(PS_HUFF_IID_LENGTH[14], 1);
    EXPECT_EQ(PS_HUFF_IID_CODE[14], 0u);
    EXPECT_EQ(PS_HUFF_ICC_LENGTH[7], 1);
    EXPECT_EQ(PS_HUFF_ICC_CODE[7], 0u);
}

TEST(PsTables, DerivedConstants) {
    const double pi = 3.14159265358979323846;
    for (int q = 0; q < 8; ++q)
        for (int i = 0; i < 13; ++i) {
            const double a = pi * (2 * q + 1) * (i - 6) / 8.0;
            EXPECT_NEAR(PS_HYBRID_MOD8_COS[13 * q + i], std::cos(a), 6e-8);
            EXPECT_NEAR(PS_HYBRID_MOD8_SIN[13 * q + i], std::sin(a), 6e-8);
        }
    // The vector hybrid filters form output 7 - q from the products of output
    // q: the same cosines, the sines negated (a zero sine is +0 in both).
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 13; ++i) {
            EXPECT_EQ(PS_HYBRID_MOD8_COS[13 * (7 - q) + i], PS_HYBRID_MOD8_COS[13 * q + i]);
            EXPECT_EQ(PS_HYBRID_MOD8_SIN[13 * (7 - q) + i], -PS_HYBRID_MOD8_SIN[13 * q + i]);
        }
    // They leave out the products known to be zero or exact: cos 0 at t = +-4
    // (taps 2 and 10), cos 1 and sin 0 at t = 0 (tap 6), and the 2-band
    // prototype's zeros at even t other than 0.
    for (int q = 0; q < 8; ++q) {
        EXPECT_EQ(PS_HYBRID_MOD8_COS[13 * q + 2], 0.0f) << q;
        EXPECT_EQ(PS_HYBRID_MOD8_COS[13 * q + 10], 0.0f) << q;
        EXPECT_EQ(PS_HYBRID_MOD8_COS[13 * q + 6], 1.0f) << q;
        EXPECT_EQ(PS_HYBRID_MOD8_SIN[13 * q + 6], 0.0f) << q;
    }
    for (int i = 0; i < 13; i += 2)
        if (i != 6) EXPECT_EQ(PS_HYBRID_PROTOTYPE_2[i], 0.0f) << i;
    for (int n = 0; n < 16; ++n) {
        EXPECT_NEAR(PS_DCT4_PRE_COS[n], std::cos(pi * (4 * n + 1) / 128.0), 6e-8);
        EXPECT_NEAR(PS_DCT4_PRE_SIN[n], std::sin(pi * (4 * n + 1) / 128.0), 6e-8);
        EXPECT_NEAR(PS_DCT4_POST_COS[n], std::cos(pi * n / 32.0), 6e-8);
        EXPECT_NEAR(PS_DCT4_POST_SIN[n], std::sin(pi * n / 32.0), 6e-8);
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(PS_DCT4_FFT_COS[k], std::cos(2.0 * pi * k / 16.0), 6e-8);
        EXPECT_NEAR(PS_DCT4_FFT_SIN[k], std::sin(2.0 * pi * k / 16.0), 6e-8);
    }
}

}  // namespace
}  // namespace aacout
