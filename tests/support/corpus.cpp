// Reads excerpts of the shared recordings through libsndfile.
#include "support/corpus.h"

#ifdef AACOUT_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace aacout::test {

namespace {

CorpusExcerpt readFlacExcerpt(const std::string& path, double startSeconds, double seconds) {
    CorpusExcerpt out;
#ifdef AACOUT_HAVE_SNDFILE
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return out;
    const sf_count_t start = static_cast<sf_count_t>(startSeconds * info.samplerate);
    const sf_count_t frames = static_cast<sf_count_t>(seconds * info.samplerate);
    if (start + frames <= info.frames && sf_seek(f, start, SEEK_SET) == start) {
        out.pcm.resize(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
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
    return readFlacExcerpt(std::string(AACOUT_SHARED_DIR) + "/corpus/" + name, startSeconds, seconds);
}

CorpusExcerpt readBundledExcerpt(double startSeconds, double seconds) {
    return readFlacExcerpt(std::string(AACOUT_SOURCE_DIR) + "/samples/demo.flac", startSeconds, seconds);
}

}  // namespace aacout::test
