// Excerpts of the shared test recordings (FLAC, read through libsndfile) as
// interleaved 16-bit PCM.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace aacout::test {

struct CorpusExcerpt {
    bool ok = false;  // false when the file or libsndfile is not available
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> pcm;  // interleaved
};

// `seconds` seconds from `startSeconds` of the recording `name` (a file name
// of the developers' corpus, e.g. "dv06_strings_wide.flac"): from the
// repository's excerpt tests/fixtures/<item>_<start>s.flac when there is one,
// else from the shared corpus folder beside the repository.
CorpusExcerpt readCorpusExcerpt(const std::string& name, double startSeconds, double seconds);

// The same from the recording bundled with the project (samples/demo.flac:
// 16.5 s of strings, 44100 Hz stereo).
CorpusExcerpt readBundledExcerpt(double startSeconds, double seconds);

}  // namespace aacout::test
