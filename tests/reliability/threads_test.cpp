// Instances are independent: eight encoders with different settings (AAC-LC,
// HE-AAC, HE-AAC v2; one to six channels; 8 to 96 kHz; CBR and VBR; ADTS and
// raw) encoding at the same time on eight threads give exactly the bytes and
// frame records of the same encodes run one after the other. Any state shared
// between instances (a lazily built table, a static scratch buffer) shows up
// here as different output, and under -fsanitize=thread (scripts/ci/tsan.sh)
// as a data race.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "reliability/reliability_support.h"

namespace aacout::test {
namespace {

struct Job {
    const char* name;
    int heAacType, channels, rate, bitrateIndex, vbr, headerType;
    Signal signal;
};

constexpr Job kJobs[8] = {
    {"lc_mono_8000", 0, 1, 8000, 8, 0, 1, Signal::ClippedSine},
    {"lc_stereo_44100", 0, 2, 44100, 19, 0, 1, Signal::WhiteNoise},
    {"lc_5.1_48000_raw", 0, 6, 48000, 24, 0, 0, Signal::Square},
    {"lc_stereo_96000_vbr", 0, 2, 96000, 0, 7, 1, Signal::Impulses},
    {"he_mono_32000", 1, 1, 32000, 8, 0, 1, Signal::SilenceThenFullScale},
    {"he_stereo_48000_raw", 1, 2, 48000, 13, 0, 0, Signal::ClippedSine},
    {"hev2_44100", 2, 2, 44100, 8, 0, 1, Signal::AntiPhaseNoise},
    {"he_4ch_44100", 1, 4, 44100, 17, 0, 1, Signal::WhiteNoise},
};

struct Result {
    std::string error;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> stamps;
};

// Encodes 32 frames and a part frame in pieces of a job-specific size.
Result encode(const Job& j) {
    Result r;
    const AacSettings s = settingsFor(j.channels, j.heAacType, j.bitrateIndex, j.vbr, j.headerType);
    AacEncoder* enc = aacOutAudioNew(nullptr, &s, 0, 0, j.rate);
    if (enc == nullptr) {
        r.error = "creation failed";
        return r;
    }
    CheckingStream out;
    aacOutAudioInit(enc, out.stream());
    const int frameLength = j.heAacType ? 2048 : 1024;
    const auto pcm = pcmBytes(adversarialPcm(j.signal, j.channels, 32 * frameLength + 77, j.rate,
                                             static_cast<uint32_t>(j.rate + j.channels)));
    const size_t piece = 1000 + 333 * static_cast<size_t>(j.channels);
    int32_t status = 0;
    for (size_t pos = 0; pos < pcm.size() && status == 0; pos += piece)
        status = aacOutAudioPutBytes(enc, pcm.data() + pos, static_cast<uint32_t>(std::min(piece, pcm.size() - pos)));
    if (status == 0) status = aacOutAudioDone(enc, 0);
    aacOutAudioFree(enc);
    if (status != 0)
        r.error = "status " + std::to_string(status);
    else if (!out.violations.empty())
        r.error = out.violations.front();
    r.bytes = out.bytes();
    r.stamps = out.stamps;
    return r;
}

TEST(Threads, ConcurrentInstancesMatchSequentialOnes) {
    std::vector<Result> sequential;
    for (const Job& j : kJobs) sequential.push_back(encode(j));
    for (size_t i = 0; i < sequential.size(); ++i) {
        ASSERT_EQ(sequential[i].error, "") << kJobs[i].name;
        ASSERT_GT(sequential[i].bytes.size(), 0u) << kJobs[i].name;
    }

    // Twice, so that no thread can finish before the others have started.
    for (int round = 0; round < 2; ++round) {
        std::vector<Result> concurrent(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < 8; ++i) threads.emplace_back([&concurrent, i] { concurrent[i] = encode(kJobs[i]); });
        for (std::thread& t : threads) t.join();
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(concurrent[i].error, "") << kJobs[i].name;
            EXPECT_TRUE(concurrent[i].bytes == sequential[i].bytes) << kJobs[i].name << " round " << round;
            EXPECT_EQ(concurrent[i].stamps, sequential[i].stamps) << kJobs[i].name;
        }
    }
}

}  // namespace
}  // namespace aacout::test
