// SBR payloads of generated music and speech decoded by libavcodec without a
// warning and by faad2 without an error: a representative subset (the pairs
// at 16 and 24 kHz whose payloads libavcodec misread while a FIXFIX channel 1
// could take mixed resolutions, 48 kHz pairs, HE-AAC v2 and mono);
// tests/long/sbr_payload_sweep_test.cpp sweeps every rate.
#include "support/payload_sweep.h"

#include <ostream>

#include "support/require.h"

namespace aacout::test {
namespace {

struct SubsetCase {
    SweepConfig config;
    double seconds;
    uint32_t seed;
};

constexpr SubsetCase kCases[] = {
    {{1, 16000, 2}, 8.0, 2}, {{1, 24000, 2}, 8.0, 2}, {{1, 48000, 2}, 3.0, 1},
    {{2, 44100, 2}, 3.0, 1}, {{1, 32000, 1}, 3.0, 1},
};

void PrintTo(const SubsetCase& c, std::ostream* os) {
    *os << sweepName(c.config);
}

class SbrPayloadSweep : public ::testing::TestWithParam<SubsetCase> {};

TEST_P(SbrPayloadSweep, DecodersReadEveryPayload) {
    AACOUT_REQUIRE(haveAvcodec() && haveFaad(), "libavcodec or faad2");
    expectCleanPayloads(GetParam().config, GetParam().seconds, GetParam().seed);
}

INSTANTIATE_TEST_SUITE_P(Rates, SbrPayloadSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SubsetCase>& i) { return sweepName(i.param.config); });

}  // namespace
}  // namespace aacout::test
