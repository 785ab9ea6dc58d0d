// writeBitFields against one writeBits call per field: random field lists
// from every start bit, across the end of the ring, with length-0 entries
// and high value bits that must be ignored.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coding/bitbuffer.h"

namespace aacout {
namespace {

TEST(BitFields, SameBytesAsSingleWrites) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> length(0, 32);
    for (int32_t size : {5, 64, 333}) {
        for (int32_t start : {0, 3, 8, 8 * size - 13, 8 * size + 5}) {
            std::vector<uint32_t> values(400);
            std::vector<int32_t> lengths(values.size());
            for (size_t i = 0; i < values.size(); ++i) {
                values[i] = rng();
                lengths[i] = i % 9 == 0 ? 0 : length(rng) % (size < 64 ? 9 : 33);
            }
            const int32_t count = size < 64 ? 4 : static_cast<int32_t>(values.size()) / (size < 100 ? 6 : 1);
            std::vector<uint8_t> a(static_cast<size_t>(size), 0x5A), b = a;
            BitBuffer one{a.data(), size, start}, many{b.data(), size, start};
            int32_t bits = 0;
            for (int32_t i = 0; i < count; ++i) {
                writeBits(&one, values[i], lengths[i]);
                bits += lengths[i];
            }
            EXPECT_EQ(writeBitFields(&many, values.data(), lengths.data(), count), bits);
            EXPECT_EQ(many.bitPosition, one.bitPosition);
            EXPECT_EQ(a, b) << "size " << size << " start " << start;
        }
    }
}

}  // namespace
}  // namespace aacout
