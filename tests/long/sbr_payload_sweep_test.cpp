// SBR payloads of generated music and speech at every HE-AAC and HE-AAC v2
// sample rate, channel count (mono, stereo) and accepted bit rate, decoded by
// libavcodec without a warning and by faad2 without an error (label long;
// tests/e2e/sbr_payload_sweep_test.cpp runs a subset by default).
#include "support/payload_sweep.h"

#include <ostream>
#include <vector>

#include "support/require.h"

namespace aacout::test {
namespace {

std::vector<SweepConfig> allConfigs() {
    std::vector<SweepConfig> out;
    for (int rate : {16000, 22050, 24000, 32000, 44100, 48000}) {
        out.push_back({1, rate, 1});
        out.push_back({1, rate, 2});
        out.push_back({2, rate, 2});
    }
    return out;
}

void PrintTo(const SweepConfig& c, std::ostream* os) {
    *os << sweepName(c);
}

class SbrPayloadSweepAll : public ::testing::TestWithParam<SweepConfig> {};

TEST_P(SbrPayloadSweepAll, DecodersReadEveryPayload) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        expectCleanPayloads(GetParam(), 8.0, seed);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SbrPayloadSweepAll, ::testing::ValuesIn(allConfigs()),
                         [](const ::testing::TestParamInfo<SweepConfig>& i) { return sweepName(i.param); });

}  // namespace
}  // namespace aacout::test
