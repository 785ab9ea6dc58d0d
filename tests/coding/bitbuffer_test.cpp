// writeBits: MSB-first packing, clearing of fresh bytes, ring addressing,
// against a bit-vector model.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coding/bitbuffer.h"

namespace aacout {
namespace {

TEST(BitBuffer, WriteAtBitSevenSpillsIntoClearedNextByte) {
    uint8_t area[4] = {0x00, 0xFF, 0xFF, 0xFF};
    BitBuffer buffer{area, 4, 7};
    writeBits(&buffer, 5, 3);  // 101: one bit in byte 0, "01" at the top of byte 1
    EXPECT_EQ(buffer.bitPosition, 10);
    EXPECT_EQ(area[0], 0x01);
    EXPECT_EQ(area[1], 0x40);  // cleared first: the old ones are gone
    EXPECT_EQ(area[2], 0xFF);  // not reached
}

TEST(BitBuffer, OrsIntoPartialByteAndIgnoresHighValueBits) {
    uint8_t area[2] = {0xFF, 0xFF};
    BitBuffer buffer{area, 2, 0};
    writeBits(&buffer, 0xFFFFFFF2u, 4);  // only the low 4 bits (0010) count
    EXPECT_EQ(area[0], 0x20);
    writeBits(&buffer, 0x3, 2);
    EXPECT_EQ(area[0], 0x2C);
    writeBits(&buffer, 0x0, 0);  // nothing
    EXPECT_EQ(buffer.bitPosition, 6);
    EXPECT_EQ(area[1], 0xFF);
}

TEST(BitBuffer, ThirtyTwoBitValue) {
    uint8_t area[6] = {0xA0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};  // "1010" already written
    BitBuffer buffer{area, 6, 4};
    writeBits(&buffer, 0x12345678u, 32);
    EXPECT_EQ(buffer.bitPosition, 36);
    EXPECT_EQ(area[0], 0xA1);  // earlier bits kept, then the top nibble 0x1
    EXPECT_EQ(area[1], 0x23);
    EXPECT_EQ(area[2], 0x45);
    EXPECT_EQ(area[3], 0x67);
    EXPECT_EQ(area[4], 0x80);
    EXPECT_EQ(area[5], 0xAA);
}

TEST(BitBuffer, WrapsAroundTheArea) {
    uint8_t area[2] = {0x00, 0x00};
    BitBuffer buffer{area, 2, 12};
    writeBits(&buffer, 0xFF, 8);  // 4 bits at the end of byte 1, 4 bits at the top of byte 0
    EXPECT_EQ(buffer.bitPosition, 20);
    EXPECT_EQ(area[1], 0x0F);
    EXPECT_EQ(area[0], 0xF0);
}

// Random field sequences against a plain bit vector.
TEST(BitBuffer, MatchesBitVectorModel) {
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> area(64, 0xFF);
        BitBuffer buffer{area.data(), static_cast<int32_t>(area.size()), 0};
        std::vector<int> bits;
        while (bits.size() < 480) {
            const int32_t count = static_cast<int32_t>(rng() % 33);
            const uint32_t value = static_cast<uint32_t>(rng());
            writeBits(&buffer, value, count);
            for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
        }
        ASSERT_EQ(buffer.bitPosition, static_cast<int32_t>(bits.size())) << "seed " << seed;
        for (size_t p = 0; p < bits.size(); ++p) {
            ASSERT_EQ((area[p / 8] >> (7 - p % 8)) & 1, bits[p]) << "seed " << seed << " bit " << p;
        }
        for (size_t p = bits.size(); p % 8 != 0; ++p) {
            ASSERT_EQ((area[p / 8] >> (7 - p % 8)) & 1, 0) << "seed " << seed << " tail bit " << p;
        }
    }
}

// Random fields into a small ring area that they wrap around many times: the
// last bytes written hold the model's last bits, whatever the start position.
TEST(BitBuffer, RingMatchesBitVectorModel) {
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        std::mt19937 rng(seed);
        const int32_t size = 5 + static_cast<int32_t>(seed % 7);
        std::vector<uint8_t> area(size, 0xFF);
        const int32_t start = static_cast<int32_t>(rng() % (8 * size));
        BitBuffer buffer{area.data(), size, start};
        std::vector<int> bits(start, 0);
        while (bits.size() < static_cast<size_t>(start) + 400) {
            const int32_t count = static_cast<int32_t>(rng() % 33);
            const uint32_t value = static_cast<uint32_t>(rng());
            writeBits(&buffer, value, count);
            for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
        }
        ASSERT_EQ(buffer.bitPosition, static_cast<int32_t>(bits.size())) << "seed " << seed;
        // The whole bytes written last, up to the area's size less the partial one.
        const size_t end = bits.size() / 8 * 8;
        for (size_t p = end - 8 * (size - 1); p < end; ++p) {
            ASSERT_EQ((area[(p / 8) % size] >> (7 - p % 8)) & 1, bits[p]) << "seed " << seed << " bit " << p;
        }
    }
}

}  // namespace
}  // namespace aacout
