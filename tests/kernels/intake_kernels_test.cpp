// The PCM intake kernels: every kernel set this machine runs converts every
// 16-bit value to the float of the same integer, at every count (vector
// bodies and scalar tails) and from byte addresses of any alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/intake_kernels.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// All 65536 sample values, little-endian, after `offset` bytes of padding.
std::vector<uint8_t> everySample(size_t offset) {
    std::vector<uint8_t> bytes(offset + 2 * 65536, 0xA5);
    for (uint32_t v = 0; v < 65536; ++v) {
        bytes[offset + 2 * v] = static_cast<uint8_t>(v & 0xFFu);
        bytes[offset + 2 * v + 1] = static_cast<uint8_t>(v >> 8);
    }
    return bytes;
}

float expectedSample(const uint8_t* p) {
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))));
}

constexpr int32_t COUNTS[] = {0, 1, 3, 4, 7, 8, 9, 15, 17, 1024, 32768};

TEST(IntakeKernels, MonoConvertsEverySampleValue) {
    for (const KernelSet& set : kernelSets()) {
        for (size_t offset : {0u, 1u, 2u}) {
            const std::vector<uint8_t> bytes = everySample(offset);
            const uint8_t* first = bytes.data() + offset;
            std::vector<float> block(65536 + 1);
            set.kernels.intake.convertMono(first, 65536, block.data());
            for (int32_t i = 0; i < 65536; ++i)
                ASSERT_EQ(block[i], expectedSample(first + 2 * i)) << set.name << " sample " << i;
            for (int32_t count : COUNTS) {
                const float guard = -12345.0f;
                std::vector<float> part(static_cast<size_t>(count) + 1, guard);
                set.kernels.intake.convertMono(first + 2 * (32768 - count / 2), count, part.data());
                for (int32_t i = 0; i < count; ++i)
                    ASSERT_EQ(part[i], expectedSample(first + 2 * (32768 - count / 2 + i)))
                        << set.name << " count " << count << " sample " << i;
                EXPECT_EQ(part[count], guard) << set.name << " writes past count " << count;
            }
        }
    }
}

// Left takes the even samples of the byte run, right the odd ones, so both
// halves of the word see every value.
TEST(IntakeKernels, StereoSplitsEveryPair) {
    for (const KernelSet& set : kernelSets()) {
        for (size_t offset : {0u, 1u, 2u}) {
            const std::vector<uint8_t> bytes = everySample(offset);
            const uint8_t* first = bytes.data() + offset;
            for (int32_t shift : {0, 1}) {  // pairs starting at odd samples swap the roles
                const uint8_t* start = first + 2 * shift;
                const int32_t pairs = 32767;
                std::vector<float> left(pairs), right(pairs);
                set.kernels.intake.convertStereo(start, pairs, left.data(), right.data());
                for (int32_t i = 0; i < pairs; ++i) {
                    ASSERT_EQ(left[i], expectedSample(start + 4 * i)) << set.name << " pair " << i;
                    ASSERT_EQ(right[i], expectedSample(start + 4 * i + 2)) << set.name << " pair " << i;
                }
            }
            for (int32_t count : COUNTS) {
                if (count > 16384) continue;
                const float guard = -12345.0f;
                std::vector<float> left(static_cast<size_t>(count) + 1, guard), right = left;
                const uint8_t* start = first + 4 * (8192 - count / 2);
                set.kernels.intake.convertStereo(start, count, left.data(), right.data());
                for (int32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(left[i], expectedSample(start + 4 * i)) << set.name << " count " << count;
                    ASSERT_EQ(right[i], expectedSample(start + 4 * i + 2)) << set.name << " count " << count;
                }
                EXPECT_EQ(left[count], guard) << set.name << " writes past count " << count;
                EXPECT_EQ(right[count], guard) << set.name << " writes past count " << count;
            }
        }
    }
}

}  // namespace
}  // namespace aacout
