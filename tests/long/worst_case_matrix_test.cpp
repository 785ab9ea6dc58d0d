// The worst-case signals of tests/reliability/worst_case_test.cpp over the
// full matrix: every accepted sample rate, one to six channels, AAC-LC, HE-AAC
// and HE-AAC v2 at their lowest and highest accepted bit rates, and the lowest
// and highest VBR quality, 40 frames of every signal each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/reliability_support.h"

namespace aacout::test {
namespace {

std::vector<Config> longMatrix() {
    std::vector<Config> m;
    for (int rate : kAcceptedRates)
        for (int ch = 1; ch <= 6; ++ch) {
            for (int he = 0; he <= 2; ++he) addExtremes(m, he, ch, rate, (rate / 1000 + ch) % 2);
            m.push_back({0, ch, rate, 0, 1, 1});
            m.push_back({0, ch, rate, 0, 9, 0});
        }
    return m;
}

// Every adversarial signal through one configuration.
void runAllSignals(const Config& c, int framesOfInput) {
    for (Signal sig : kAllSignals) {
        const std::string problem = encodeAndCheck(c, sig, framesOfInput);
        EXPECT_EQ(problem, "") << configName(c) << " with " << signalName(sig);
    }
}

class WorstCaseMatrix : public ::testing::TestWithParam<Config> {};

TEST_P(WorstCaseMatrix, EveryFrameFitsParsesAndDecodes) {
    runAllSignals(GetParam(), 40);
}

INSTANTIATE_TEST_SUITE_P(Full, WorstCaseMatrix, ::testing::ValuesIn(longMatrix()),
                         [](const ::testing::TestParamInfo<Config>& i) { return configName(i.param); });

}  // namespace
}  // namespace aacout::test
