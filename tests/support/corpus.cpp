// Reads excerpts of the recordings through libsndfile: the repository's
// fixtures first, the shared corpus beside the repository otherwise.
#include "support/corpus.h"

#include <cstdio>

#ifdef AACOUT_HAVE_SNDFILE
#  include <sndfile.h>
#endif

namespace aacout::test {

namespace {

// Returns either the complete excerpt or a result with ok false and empty pcm, so a caller never
// sees a shortened one. Built without libsndfile, it gives the default result, just as for a file
// that does not open.
CorpusExcerpt readFlacExcerpt(const std::string& path, double startSeconds, double seconds) {
    CorpusExcerpt out;
#ifdef AACOUT_HAVE_SNDFILE
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return out;
    const sf_count_t start = static_cast<sf_count_t>(startSeconds * info.samplerate);
    const sf_count_t frames = static_cast<sf_count_t>(seconds * info.samplerate);
    // The whole range has to lie inside the file: 1.0 s from 2.0 s at 44100 Hz needs 88200 + 44100
    // = 132300 frames.
    if (start + frames <= info.frames && sf_seek(f, start, SEEK_SET) == start) {
        out.pcm.resize(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
        // sf_readf_short counts frames, not single samples, so the buffer holds frames times
        // channels values.
        out.ok = sf_readf_short(f, out.pcm.data(), frames) == frames;
        out.sampleRate = info.samplerate;
        out.channels = info.channels;
    }
    sf_close(f);
    if (!out.ok) out.pcm.clear();
#else
    (void)path;
    (void)startSeconds;
    (void)seconds;
#endif
    return out;
}

}  // namespace

CorpusExcerpt readCorpusExcerpt(const std::string& name, double startSeconds, double seconds) {
    // The excerpts the tests use are in the repository (tests/fixtures:
    // "<item>_<start>s.flac", starting at that second).
    const std::string stem = name.substr(0, name.rfind('.'));
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%.1fs.flac", startSeconds);
    const CorpusExcerpt fixture = readFlacExcerpt(std::string(AACOUT_FIXTURE_DIR) + "/" + stem + suffix, 0.0, seconds);
    if (fixture.ok) return fixture;
    return readFlacExcerpt(std::string(AACOUT_SHARED_DIR) + "/corpus/" + name, startSeconds, seconds);
}

CorpusExcerpt readBundledExcerpt(double startSeconds, double seconds) {
    return readFlacExcerpt(std::string(AACOUT_SOURCE_DIR) + "/samples/demo.flac", startSeconds, seconds);
}

}  // namespace aacout::test
