// Generated Huffman tables against the data files, prefix-code completeness
// and the escape sequence table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coding/huffman_tables.h"

namespace aacout {
namespace {

// Checks the spectral, scalefactor and escape tables in separate ways: as complete prefix codes,
// entry by entry against text files, and against the escape formula. Table data and file data are
// brought into the same list of lengths and codewords, where the position is the table index, so
// order matters. Codewords are right-aligned, with the leading bit at position length - 1.
struct Entry {
    int length;
    uint32_t codeword;
};

// A file that cannot be opened gives an empty list and no failure here, so callers must compare
// the size before they index.
std::vector<Entry> readTable(const std::string& path) {
    std::ifstream in(path);
    std::vector<Entry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int index = 0;
        std::string length, code;
        fields >> index >> length >> code;
        // The index column must count up from 0, which exposes a missing, repeated or reordered
        // row.
        EXPECT_EQ(index, static_cast<int>(entries.size())) << path;
        entries.push_back({std::stoi(length), static_cast<uint32_t>(std::stoul(code, nullptr, 16))});
    }
    return entries;
}

std::string tablePath(const std::string& name) {
    return std::string(AACOUT_FIXTURE_DIR) + "/tables/" + name;
}

// No codeword is a prefix of another and the Kraft sum is exactly 1.
void expectCompletePrefixCode(const std::vector<Entry>& code, const std::string& name) {
    std::vector<std::string> words;
    uint64_t kraft = 0;  // in units of 2^-32
    for (const Entry& e : code) {
        // These bounds keep the shifts below defined. A failed ASSERT leaves this helper, not the
        // calling test.
        ASSERT_GT(e.length, 0) << name;
        ASSERT_LE(e.length, 32) << name;
        ASSERT_LT(static_cast<uint64_t>(e.codeword), uint64_t{1} << e.length) << name;
        std::string w;
        for (int i = e.length - 1; i >= 0; --i) w += ((e.codeword >> i) & 1) ? '1' : '0';
        words.push_back(w);
        // A word of length L fills 2^(32 - L) units: lengths 1, 2, 2 give 2^31 + 2^30 + 2^30 =
        // 2^32, a full code.
        kraft += uint64_t{1} << (32 - e.length);
    }
    // Once sorted, any words between a prefix and its extension share that prefix, so comparing
    // neighbours is enough. Duplicates fail too.
    std::sort(words.begin(), words.end());
    for (size_t i = 1; i < words.size(); ++i) {
        EXPECT_NE(words[i].rfind(words[i - 1], 0), 0u) << name << ": " << words[i - 1] << " prefixes " << words[i];
    }
    EXPECT_EQ(kraft, uint64_t{1} << 32) << name;
}

std::vector<Entry> spectralTable(int cb) {
    std::vector<Entry> out;
    for (int i = 0; i < SPECTRAL_CODEBOOK_SIZE[cb]; ++i) {
        out.push_back({SPECTRAL_CODEBOOK[cb][i].length, SPECTRAL_CODEBOOK[cb][i].codeword});
    }
    return out;
}

std::vector<Entry> scalefactorTable() {
    std::vector<Entry> out;
    for (const WideCode& c : SCALEFACTOR_CODE) out.push_back({c.length, c.codeword});
    return out;
}

TEST(HuffmanTables, SizesAndCompletePrefixCodes) {
    const int sizes[12] = {0, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    EXPECT_EQ(SPECTRAL_CODEBOOK[0], nullptr);
    for (int cb = 1; cb <= 11; ++cb) {
        EXPECT_EQ(SPECTRAL_CODEBOOK_SIZE[cb], sizes[cb]) << cb;
        expectCompletePrefixCode(spectralTable(cb), "codebook " + std::to_string(cb));
    }
    EXPECT_EQ(SCALEFACTOR_CODE_COUNT, 121);
    expectCompletePrefixCode(scalefactorTable(), "scalefactor");
    // A zero difference and an all-zero tuple have the shortest codes.
    EXPECT_EQ(SCALEFACTOR_CODE[60].length, 1);
    // Four values from -1 to 1 are base 3 digits shifted by one, so all zeros is 27 + 9 + 3 + 1 =
    // 40.
    EXPECT_EQ(SPECTRAL_CODEBOOK[1][40].length, 1);
    EXPECT_EQ(SPECTRAL_CODEBOOK[11][0].length, 4);
}

TEST(HuffmanTables, MatchDataFiles) {
    ASSERT_TRUE(std::filesystem::exists(tablePath("README.md"))) << "tests/fixtures/tables is missing";
    for (int cb = 1; cb <= 11; ++cb) {
        char name[32];
        std::snprintf(name, sizeof(name), "spectrum_cb%02d.tsv", cb);
        const std::vector<Entry> data = readTable(tablePath(name));
        // Must stop the test on a mismatch, since the loop indexes both tables up to data.size().
        ASSERT_EQ(static_cast<int>(data.size()), SPECTRAL_CODEBOOK_SIZE[cb]) << name;
        for (size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(SPECTRAL_CODEBOOK[cb][i].length, data[i].length) << name << " " << i;
            EXPECT_EQ(SPECTRAL_CODEBOOK[cb][i].codeword, data[i].codeword) << name << " " << i;
        }
    }
    const std::vector<Entry> sf = readTable(tablePath("scalefactor.tsv"));
    ASSERT_EQ(static_cast<int>(sf.size()), SCALEFACTOR_CODE_COUNT);
    for (size_t i = 0; i < sf.size(); ++i) {
        EXPECT_EQ(SCALEFACTOR_CODE[i].length, sf[i].length) << i;
        EXPECT_EQ(SCALEFACTOR_CODE[i].codeword, sf[i].codeword) << i;
    }
}

// Escape of v >= 16: N ones, a zero, then the N + 4 low bits of v, N = floor(log2 v) - 4.
TEST(HuffmanTables, EscapeSequences) {
    ASSERT_EQ(ESCAPE_CODE_COUNT, 8192);
    for (int v = 0; v < 16; ++v) EXPECT_EQ(ESCAPE_CODE[v].length, 0) << v;
    for (int v = 16; v < 8192; ++v) {
        // For v = 100, n stops at 2: length 9, prefix 110, then 100 - 64 = 36 in 6 bits.
        int n = 0;
        while ((v >> (n + 5)) != 0) ++n;
        const WideCode& e = ESCAPE_CODE[v];
        ASSERT_EQ(e.length, 2 * n + 5) << v;
        const uint32_t prefix = e.codeword >> (n + 4);
        EXPECT_EQ(prefix, ((1u << n) - 1u) << 1) << v;
        EXPECT_EQ(e.codeword & ((1u << (n + 4)) - 1u), static_cast<uint32_t>(v) - (1u << (n + 4))) << v;
    }
    EXPECT_EQ(ESCAPE_CODE[16].length, 5);
    EXPECT_EQ(ESCAPE_CODE[31].length, 5);
    EXPECT_EQ(ESCAPE_CODE[32].length, 7);
    EXPECT_EQ(ESCAPE_CODE[8191].length, 21);
    // Here n = 8: the prefix 111111110 is 0x1FE, followed by 8191 - 4096 = 0xFFF in 12 bits.
    EXPECT_EQ(ESCAPE_CODE[8191].codeword, 0x1FEFFFu);
}

}  // namespace
}  // namespace aacout
