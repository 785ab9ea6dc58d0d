// M4A muxer: box tree, sample tables and timing boxes read back with an
// independent reader, edit list trimming checked through libavformat +
// libavcodec, frames and esds configuration decoded by faad2, both SBR/PS
// signalling forms, the switch to 64-bit chunk offsets, and the gapless
// layout against the library's real framing. How players treat the timing is
// the player table's (m4a_players_test.cpp).
#include "aacout/mp4_boxes.h"
#include "aacout/mp4_gapless.h"
#include "aacout/mp4_muxer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include <unistd.h>

#include "support/decoders.h"
#include "support/encode.h"
#include "tools/mp4_box_reader.h"
#include "support/require.h"

#ifdef AACOUT_HAVE_AVFORMAT
extern "C" {
#  include <libavcodec/avcodec.h>
#  include <libavformat/avformat.h>
#  include <libavutil/log.h>
}
#endif

namespace aacout::test {
namespace {

using cli::GaplessLayout;
using cli::Mp4Muxer;
using cli::Mp4Tags;
using cli::Mp4TrackConfig;
using cli::SbrSignalling;
using mp4read::be16;
using mp4read::be32;
using mp4read::be64;
using mp4read::Box;

// One encoder mode under test. heAacType is 0 for AAC-LC, 1 for HE-AAC and 2 for HE-AAC v2, as the
// profile checks further down confirm; rate is the output rate, twice the core coder's with SBR.
// The name goes into test names, temporary file names and the key of the muxed-file cache, so two
// cases run by the same suite must not share one. The stream operator makes gtest print that name
// for a parameter.
struct Case {
    const char* name;
    int heAacType;
    int rate;
    int channels;
    int bitrateIndex;
    friend std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }
};

// The lengths, delays and sample counts expected in the parameterised tests are derived from these
// rows, so a new row needs no further numbers as long as its delay is that of its heAacType.
constexpr Case kCases[] = {
    {"lc_stereo_44100", 0, 44100, 2, 19}, {"lc_mono_32000", 0, 32000, 1, 15}, {"he_stereo_48000", 1, 48000, 2, 13},
    {"he_mono_32000", 1, 32000, 1, 11},   {"hev2_44100", 2, 44100, 2, 9},     {"hev2_22050", 2, 22050, 2, 7},
};

// Tone bursts (Hann-windowed 700 Hz, inside the core coder's band in every
// mode) near the start, in the middle and near the end of the input.
constexpr int kBurst = 512;
// Gives the first sample of each burst. For n = 70597 they are 64, 35298 and 69997, the last burst
// ending 88 samples before the end. Both margins exceed the 48 samples of lag searched by
// expectBurstsAligned. From n = 2224 on the bursts do not overlap; below 600 the last start would
// be negative.
std::vector<int> burstStarts(int n) {
    return {64, n / 2, n - kBurst - 88};
}

// Returns n samples per channel, interleaved, silent outside the bursts and with the same value in
// each channel. Channel 0 can therefore stand for the whole input when a decode is compared, even
// if the decoder puts out another number of channels.
std::vector<int16_t> burstPcm(int rate, int channels, int n) {
    std::vector<int16_t> pcm(static_cast<size_t>(n) * channels, 0);
    for (int start : burstStarts(n))
        for (int i = 0; i < kBurst; ++i) {
            // The window is 0 at i = 0 and 1 at i = 256, so a burst fades in and out without a
            // step that would spread its energy over the spectrum.
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kBurst);
            // The phase follows the absolute sample index, and the peak of 12000 leaves headroom
            // in 16 bits for coding error.
            const double v = 12000.0 * w * std::sin(2.0 * M_PI * 700.0 * (start + i) / rate);
            for (int c = 0; c < channels; ++c)
                pcm[static_cast<size_t>(start + i) * channels + c] = static_cast<int16_t>(std::lround(v));
        }
    return pcm;
}

// BoxTreeTablesAndTags compares these fields with the ilst items of the file; a changed track or
// trackTotal also needs the literal trkn bytes there changed.
Mp4Tags sampleTags() {
    Mp4Tags t;
    t.title = "Gapless \xC3\xA9t\xC3\xA9";  // UTF-8 text survives as bytes
    t.artist = "Test Artist";
    t.album = "Test Album";
    t.date = "2024";
    t.comment = "synthetic bursts";
    t.genre = "Test";
    t.encoder = "aacout test";
    t.track = 3;
    t.trackTotal = 12;
    return t;
}

// Holds what went into a file beside what was read back from it, so a test can compare the two. If
// the encoder could not be created, frames and path stay empty and file.ok stays false, which is
// why tests assert file.ok first. The struct does not delete the file at path: MuxedCache or the
// calling test does.
struct Muxed {
    std::vector<int16_t> pcm;  // the input
    GaplessLayout layout;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> asc;
    std::string path;
    mp4read::File file;
};

// A file name of this process under the test temporary directory: ctest runs
// the cases of this executable as parallel processes.
std::string tempPath(const std::string& name) {
    // The process id separates parallel processes; within one process the name has to differ,
    // which encodeAndMux gets from the case name plus a suffix.
    return ::testing::TempDir() + "/aacout_mp4_" + std::to_string(getpid()) + "_" + name + ".m4a";
}

// A file that cannot be opened gives an empty vector, the same as an empty file. The muxer refusal
// test relies on this to see that no output is left behind.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts from the AAC-LC settings and changes nothing but the type, so the bitrate index of the
// case is passed on unchanged for the SBR modes too.
AacSettings settingsFor(const Case& c) {
    AacSettings s = lcSettings(c.channels, c.bitrateIndex, 0);
    s.heAacType = c.heAacType;
    return s;
}

// Encodes `n` samples of bursts and muxes them into a file under the test
// temporary directory.
Muxed encodeAndMux(const Case& c, int n, SbrSignalling signalling, const std::string& suffix) {
    // The steps run from input to file and back: the layout is predicted from n alone, then the
    // encoder makes the frames, the muxer writes them, and the box reader parses the result.
    // Because the prediction does not look at the frames, tests can hold one against the other.
    Muxed m;
    m.pcm = burstPcm(c.rate, c.channels, n);
    m.layout = cli::gaplessLayout(n, c.rate, c.heAacType);
    AacSettings s = settingsFor(c);
    // The check takes a pointer to non-const settings, so it gets a copy and the encoder still
    // runs with exactly what settingsFor returned.
    AacSettings checked = s;
    EXPECT_EQ(aacOutAudioChkSettings(nullptr, &checked, 0, c.rate, 0), 0u) << c.name;
    Encoded e = encodePcm(s, c.rate, m.pcm);
    EXPECT_TRUE(e.created) << c.name;
    // Stops before e.stream is used; the expectation above has already recorded the failure.
    if (!e.created) return m;
    m.frames = e.stream->frames;

    Mp4TrackConfig config;
    config.sampleRate = c.rate;
    config.channels = c.channels;
    config.heAacType = c.heAacType;
    config.signalling = signalling;
    Mp4Muxer muxer;
    std::string error;
    EXPECT_TRUE(muxer.open(config, ::testing::TempDir(), error)) << error;
    for (const auto& f : m.frames) EXPECT_TRUE(muxer.addFrame(f.data(), static_cast<uint32_t>(f.size())));
    m.asc = muxer.asc();
    m.path = tempPath(c.name + suffix);
    // The muxer is told the input length n, without delay or padding; it needs that number for the
    // edit list and iTunSMPB.
    EXPECT_TRUE(muxer.finish(m.path, n, sampleTags(), error)) << error;
    // Parses the bytes read back from disk, so the checks cover what was really written.
    m.file = mp4read::parseFile(readAll(m.path));
    return m;
}

// Long enough for two chunks, the second one partly filled.
int inputLength(const Case& c) {
    // About 1.6 s. The extra 37 samples keep the input off a frame edge: at 32000 Hz the first
    // term is 51200, exactly 50 frames of 1024, and at 48000 Hz it is 76800, exactly 75.
    return c.rate * 8 / 5 + 37;
}

// One muxed file per case, shared by the checks of that case; the files go
// when the process ends.
struct MuxedCache {
    // Owns the Muxed objects by case name and removes their files in its destructor. As the single
    // instance is a static local of muxed(), that happens at normal process exit, after the tests
    // have run.
    std::map<std::string, std::unique_ptr<Muxed>> files;
    ~MuxedCache() {
        for (auto& [name, m] : files) std::remove(m->path.c_str());
    }
};

// Encodes and muxes on the first request for a name and returns the same object afterwards, valid
// until the process ends. The lookup uses the name alone, so the other fields of the case play no
// part in it. Expectations that fail during the encode are reported by whichever test asked first.
const Muxed& muxed(const Case& c) {
    static MuxedCache cache;
    auto& slot = cache.files[c.name];
    if (!slot) slot = std::make_unique<Muxed>(encodeAndMux(c, inputLength(c), SbrSignalling::Hierarchical, ""));
    return *slot;
}

std::vector<uint64_t> frameOffsets(const mp4read::File& f, const Box& stbl) {
    return mp4read::sampleOffsets(f, stbl);
}

// Builds the iTunSMPB text: twelve hexadecimal fields with a space before each, the fourth 16
// digits wide and the others 8. For lc_stereo_44100 the input of 70597 samples and the delay of
// 1024 take 70 frames, which leaves 59 of padding, so the text starts " 00000000 00000400 0000003B
// 00000000000113C5" and eight zero fields follow.
std::string expectedSmpb(int64_t priming, int64_t padding, int64_t samples) {
    char head[64];
    std::snprintf(head, sizeof head, " 00000000 %08X %08X %016" PRIX64, static_cast<unsigned>(priming),
                  static_cast<unsigned>(padding), static_cast<uint64_t>(samples));
    std::string s = head;
    for (int i = 0; i < 8; ++i) s += " 00000000";
    return s;
}

// Checks that every burst of the input lies at the same place in channel 0 of
// `decoded` (interleaved, `channels` wide) shifted by `offset` samples, with
// about the input's energy.
void expectBurstsAligned(const std::vector<int16_t>& pcm, int inChannels, const std::vector<float>& decoded,
                         int channels, int64_t offset, const char* what) {
    // Samples per channel, from which burstStarts gives the same places that burstPcm used.
    const int n = static_cast<int>(pcm.size() / inChannels);
    for (int start : burstStarts(n)) {
        // A silent decode cannot pass: its correlation is 0 at each lag, the first lag of -48 wins
        // over -1e300, and later ties do not replace it, so bestLag is not 0.
        int bestLag = -1000;
        double best = -1e300, inEnergy = 0, outEnergy = 0;
        // Cross-correlates input and output at each shift. One period of 700 Hz is only 31.5
        // samples at 22050 Hz, so a shift by a whole period lies inside the search range; the Hann
        // window makes the true position score higher than such a neighbour.
        for (int lag = -48; lag <= 48; ++lag) {
            double acc = 0;
            for (int i = start; i < start + kBurst; ++i) {
                const int64_t j = i + lag + offset;
                // Positions outside the decoded audio add nothing, as if it were silent there.
                if (j < 0 || static_cast<size_t>(j * channels) >= decoded.size()) continue;
                acc += pcm[static_cast<size_t>(i) * inChannels] * static_cast<double>(decoded[j * channels]);
            }
            if (acc > best) {
                best = acc;
                bestLag = lag;
            }
        }
        // Measures energy at lag 0, not at the best lag, so a misplaced burst can fail here as
        // well.
        for (int i = start; i < start + kBurst; ++i) {
            const double x = pcm[static_cast<size_t>(i) * inChannels];
            const int64_t j = i + offset;
            // A negative position turns into a huge size_t and fails the comparison, so it counts
            // as silence just like one past the end.
            const double y = static_cast<size_t>(j * channels) < decoded.size() ? decoded[j * channels] : 0.0;
            inEnergy += x * x;
            outEnergy += y * y;
        }
        EXPECT_EQ(bestLag, 0) << what << ": burst at " << start;
        // The output may differ from the input by a factor of two in energy, about 3 dB either
        // way. Unlike the lag, this depends on scale: decoded has to be in 16-bit units, not in -1
        // to 1.
        EXPECT_GT(outEnergy, 0.5 * inEnergy) << what << ": burst at " << start;
        EXPECT_LT(outEnergy, 2.0 * inEnergy) << what << ": burst at " << start;
    }
}

// The fixture keeps no state; the tests share their file through muxed().
class Mp4MuxerCase : public ::testing::TestWithParam<Case> {};

// Holds the boxes against three sources: numbers written out here, the predicted GaplessLayout,
// and the encoder's own frames. The box offsets used are those of version 0 boxes, which these
// short files fit.
TEST_P(Mp4MuxerCase, BoxTreeTablesAndTags) {
    const Case& c = GetParam();
    const Muxed& m = muxed(c);
    const auto& f = m.file;
    const auto& d = f.bytes;
    // Has to stop the test, since the lines below pick the top-level boxes by position.
    ASSERT_TRUE(f.ok) << "box sizes do not nest";
    ASSERT_EQ(f.root.children.size(), 3u);
    EXPECT_EQ(f.root.children[0].type, "ftyp");
    EXPECT_EQ(f.root.children[1].type, "moov");  // fast start: moov before mdat
    EXPECT_EQ(f.root.children[2].type, "mdat");
    // The major brand follows the 4-byte size and the 4-byte type of the first box.
    EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 12), "M4A ");

    const GaplessLayout& g = m.layout;
    const int fs = c.heAacType == 0 ? 1024 : 2048;
    const int delay = c.heAacType == 0 ? 1024 : c.heAacType == 1 ? 3117 : 3970;
    const int64_t n = inputLength(c);
    EXPECT_EQ(g.frameSamples, fs);
    // The delay is compared with numbers written out above, not with the result of encoderDelay,
    // so a change of delay in the code under test fails here.
    EXPECT_EQ(g.delay, delay);
    EXPECT_EQ(static_cast<int64_t>(m.frames.size()), g.frames) << "layout disagrees with the library";
    // Padding is what remains of the last frame. For he_stereo_48000, 3117 + 76837 = 79954 samples
    // need 40 frames of 2048, or 81920, which leaves 1966.
    EXPECT_EQ(g.padding, g.frames * fs - delay - n);
    EXPECT_GE(g.padding, 0);

    // Timing: media and movie count output samples (1024 per frame for
    // AAC-LC, 2048 with SBR). iTunSMPB counts core samples: the priming is
    // the delay in core samples, rounded down (HE-AAC's 3117 leaves one
    // output sample), the presented part ends at the last input sample. AAC-LC has it as an
    // edit list, the movie duration running to the edit's end on the media
    // timeline; the SBR modes have no edit list (iTunSMPB only) and present
    // the whole media.
    const int k = c.heAacType == 0 ? 1 : 2;
    const int64_t priming = c.heAacType == 0 ? 1024 : c.heAacType == 1 ? 1558 : 1985;
    // Two times 1558 core samples skip 3116 of HE-AAC's 3117 samples of delay, so one priming
    // sample is presented before the n input samples. The delays 1024 and 3970 divide without a
    // remainder.
    const int64_t presented = n + (c.heAacType == 1 ? 1 : 0);
    const Box& moov = f.root.children[1];
    const Box* mvhd = moov.child("mvhd");
    ASSERT_NE(mvhd, nullptr);
    // Version and flags take 4 bytes and the two 32-bit times 8 more, which puts the time scale at
    // 12 and the duration at 16.
    EXPECT_EQ(be32(d, mvhd->bodyOffset() + 12), static_cast<uint32_t>(c.rate));  // time scale
    EXPECT_EQ(be32(d, mvhd->bodyOffset() + 16),
              static_cast<uint32_t>(c.heAacType == 0 ? delay + n : g.frames * fs));  // duration
    const Box* tkhd = moov.find("trak/tkhd");
    ASSERT_NE(tkhd, nullptr);
    EXPECT_EQ(be32(d, tkhd->bodyOffset() + 12), 1u);  // track ID
    // For AAC-LC the track lasts as long as its edit, n samples, while the movie header above
    // counts the delay as well.
    EXPECT_EQ(be32(d, tkhd->bodyOffset() + 20), static_cast<uint32_t>(c.heAacType == 0 ? n : g.frames * fs));

    // After the entry count at 4, the single entry holds its duration at 8, its start in the media
    // at 12 and its rate at 16.
    const Box* elst = moov.find("trak/edts/elst");
    if (c.heAacType == 0) {
        ASSERT_NE(elst, nullptr);
        EXPECT_EQ(be32(d, elst->bodyOffset() + 4), 1u);
        EXPECT_EQ(be32(d, elst->bodyOffset() + 8), static_cast<uint32_t>(n));         // segment duration
        EXPECT_EQ(be32(d, elst->bodyOffset() + 12), static_cast<uint32_t>(priming));  // media time
        EXPECT_EQ(be32(d, elst->bodyOffset() + 16), 0x00010000u);                     // rate 1.0
    } else {
        EXPECT_EQ(moov.find("trak/edts"), nullptr) << "no edit list with SBR";
    }

    const Box* mdhd = moov.find("trak/mdia/mdhd");
    ASSERT_NE(mdhd, nullptr);
    EXPECT_EQ(be32(d, mdhd->bodyOffset() + 12), static_cast<uint32_t>(c.rate));
    // The media duration counts whole frames, priming and padding included: 70 * 1024 = 71680 for
    // lc_stereo_44100.
    EXPECT_EQ(be32(d, mdhd->bodyOffset() + 16), static_cast<uint32_t>(g.frames * fs));
    const Box* hdlr = moov.find("trak/mdia/hdlr");
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(std::string(d.begin() + hdlr->bodyOffset() + 8, d.begin() + hdlr->bodyOffset() + 12), "soun");
    EXPECT_NE(moov.find("trak/mdia/minf/smhd"), nullptr);
    // The space belongs to the four-character type "url "; the path is split at slashes only.
    EXPECT_NE(moov.find("trak/mdia/minf/dinf/dref/url "), nullptr);

    const Box* stbl = moov.find("trak/mdia/minf/stbl");
    ASSERT_NE(stbl, nullptr);
    const Box* mp4a = stbl->find("stsd/mp4a");
    ASSERT_NE(mp4a, nullptr);
    // HE-AAC v2 carries a mono core plus stereo parameters, yet the sample entry has to state the
    // two output channels.
    EXPECT_EQ(be16(d, mp4a->bodyOffset() + 16), c.heAacType == 2 ? 2 : c.channels);
    // The rate is a 16.16 fixed-point number, hence the shift; with SBR it is the output rate, not
    // the core's.
    EXPECT_EQ(be32(d, mp4a->bodyOffset() + 24), static_cast<uint32_t>(c.rate) << 16);
    const Box* esds = mp4a->child("esds");
    ASSERT_NE(esds, nullptr);
    // The signalling form is left at the default of audioSpecificConfig, which has to agree with
    // the hierarchical form that muxed() requests.
    EXPECT_EQ(mp4read::esdsAsc(f, *esds), cli::audioSpecificConfig(c.rate, c.channels, c.heAacType));

    const Box* stts = stbl->child("stts");
    ASSERT_NE(stts, nullptr);
    // One entry covers the whole track because each frame has the same duration.
    EXPECT_EQ(be32(d, stts->bodyOffset() + 4), 1u);
    EXPECT_EQ(be32(d, stts->bodyOffset() + 8), static_cast<uint32_t>(m.frames.size()));
    EXPECT_EQ(be32(d, stts->bodyOffset() + 12), static_cast<uint32_t>(fs));
    const Box* stsz = stbl->child("stsz");
    ASSERT_NE(stsz, nullptr);
    // The count must match before the loop below reads one size per frame, at 12 + 4 * i.
    ASSERT_EQ(be32(d, stsz->bodyOffset() + 8), static_cast<uint32_t>(m.frames.size()));
    EXPECT_NE(stbl->child("stco"), nullptr);
    EXPECT_EQ(stbl->child("co64"), nullptr);

    // Every frame sits where stsc/stco/stsz say, and mdat holds nothing else.
    const std::vector<uint64_t> offsets = frameOffsets(f, *stbl);
    // Also guards the indexing in the loop and, with at least one frame, the call of front() after
    // it.
    ASSERT_EQ(offsets.size(), m.frames.size());
    const Box& mdat = f.root.children[2];
    uint64_t payload = 0;
    for (size_t i = 0; i < m.frames.size(); ++i) {
        ASSERT_EQ(be32(d, stsz->bodyOffset() + 12 + 4 * i), m.frames[i].size()) << "frame " << i;
        // Keeps the comparison that follows inside the buffer if an offset is wrong.
        ASSERT_LE(offsets[i] + m.frames[i].size(), d.size());
        ASSERT_TRUE(std::equal(m.frames[i].begin(), m.frames[i].end(), d.begin() + static_cast<long>(offsets[i])))
            << "frame " << i << " not at its chunk offset";
        payload += m.frames[i].size();
    }
    // The first frame starts right at the payload, and the payload is as long as all frames
    // together, which leaves no room for other bytes.
    EXPECT_EQ(offsets.front(), mdat.bodyOffset());
    EXPECT_EQ(mdat.bodySize(), payload);

    const Box* ilst = moov.find("udta/meta/ilst");
    ASSERT_NE(ilst, nullptr);
    const Box* metaHdlr = moov.find("udta/meta/hdlr");
    ASSERT_NE(metaHdlr, nullptr);
    EXPECT_EQ(std::string(d.begin() + metaHdlr->bodyOffset() + 8, d.begin() + metaHdlr->bodyOffset() + 12), "mdir");
    const Mp4Tags t = sampleTags();
    EXPECT_EQ(mp4read::itemText(f, ilst->child("\xA9nam")), t.title);
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break, the A of ART would be read as part of \xA9. "nam" and "too" start with no hex digit
    // and need no split.
    EXPECT_EQ(mp4read::itemText(f, ilst->child("\xA9"
                                               "ART")),
              t.artist);
    EXPECT_EQ(mp4read::itemText(f, ilst->child("\xA9"
                                               "alb")),
              t.album);
    EXPECT_EQ(mp4read::itemText(f, ilst->child("\xA9"
                                               "day")),
              t.date);
    EXPECT_EQ(mp4read::itemText(f, ilst->child("\xA9"
                                               "cmt")),
              t.comment);
    EXPECT_EQ(mp4read::itemText(f, ilst->child("\xA9"
                                               "gen")),
              t.genre);
    EXPECT_EQ(mp4read::itemText(f, ilst->child("\xA9too")), t.encoder);
    const std::string trkn = mp4read::itemText(f, ilst->child("trkn"));
    // The length is given explicitly since the text starts with a zero byte and would otherwise
    // end there. Track 3 and total 12 are 16-bit big-endian numbers at bytes 2 and 4.
    EXPECT_EQ(trkn, std::string("\0\0\0\x03\0\x0c\0\0", 8));
    // iTunSMPB in core samples (the edit list's media samples for AAC-LC).
    const int64_t smpbSamples = (presented + k - 1) / k;
    // The sample count is rounded up to whole core samples. he_stereo_48000 presents 76838 output
    // samples, so 38419 core samples, and the padding is 40 * 1024 - 1558 - 38419 = 983. For
    // hev2_44100 the 70597 samples become 35299, one output sample more than the input.
    EXPECT_EQ(mp4read::itemText(f, mp4read::freeformItem(ilst, f, "iTunSMPB")),
              expectedSmpb(priming, g.frames * 1024 - priming - smpbSamples, smpbSamples));
}

#ifdef AACOUT_HAVE_AVFORMAT
// Result of demuxAndDecode. Packets are kept in file order for comparison with the encoder's
// frames; samples are interleaved and scaled to 16-bit units. When ok is false, the other fields
// may be partly filled.
struct Demuxed {
    bool ok = false;
    std::string error;
    int sampleRate = 0;
    int channels = 0;
    int profile = -1;
    int64_t streamDuration = 0;  // in the stream time base
    std::vector<std::vector<uint8_t>> packets;
    std::vector<float> samples;  // every decoded sample, no skipping
};

// Reads the file with libavformat and decodes every packet with libavcodec,
// leaving the trimming to the caller (AV_CODEC_FLAG2_SKIP_MANUAL).
Demuxed demuxAndDecode(const std::string& path) {
    Demuxed out;
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* fmt = nullptr;
    // On failure avformat_open_input frees the context itself, so this return has nothing to
    // close, unlike the next one.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) {
        out.error = "avformat_open_input failed";
        return out;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0 || fmt->nb_streams != 1) {
        out.error = "no single stream";
        avformat_close_input(&fmt);
        return out;
    }
    AVStream* st = fmt->streams[0];
    out.streamDuration = st->duration;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    // Without this flag libavcodec would drop the samples that the container marks as priming, and
    // the caller could not apply the edit list or iTunSMPB itself.
    ctx->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    // If the decoder does not open, the read loop is skipped and control still reaches the
    // clean-up at the end.
    out.ok = codec != nullptr && avcodec_open2(ctx, codec, nullptr) == 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out all frames that are ready. It runs after each packet because the decoder may
    // refuse further input while output is waiting.
    auto drain = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            out.sampleRate = frame->sample_rate;
            out.channels = frame->ch_layout.nb_channels;
            out.profile = ctx->profile;
            // The decoder delivers one plane of floats per channel; this interleaves them and
            // scales by 32768 to match the input PCM. The cast holds for planar float only, which
            // is checked after the loop.
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int ch = 0; ch < out.channels; ++ch)
                    out.samples.push_back(reinterpret_cast<float*>(frame->extended_data[ch])[i] * 32768.0f);
        }
    };
    while (out.ok && av_read_frame(fmt, pkt) == 0) {
        // The bytes are copied here because av_packet_unref below may release them.
        out.packets.emplace_back(pkt->data, pkt->data + pkt->size);
        if (avcodec_send_packet(ctx, pkt) < 0) {
            out.ok = false;
            out.error = "avcodec_send_packet failed";
        }
        av_packet_unref(pkt);
        drain();
    }
    // A null packet tells the decoder that the input has ended, so that it hands out the frames it
    // still holds back.
    avcodec_send_packet(ctx, nullptr);
    drain();
    // Marks the result as failed if the samples were read in a format other than planar float.
    if (ctx->sample_fmt != AV_SAMPLE_FMT_FLTP && out.ok) {
        out.ok = false;
        out.error = "unexpected sample format";
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return out;
}

// Follows a player's path: demux, decode, cut out the presented part as the file's own timing
// describes it, and find the bursts where the input has them. AAC-LC goes through the edit list,
// the SBR modes through iTunSMPB.
TEST_P(Mp4MuxerCase, LibavformatTrimmedByEditListGivesTheInput) {
    const Case& c = GetParam();
    const Muxed& m = muxed(c);
    ASSERT_TRUE(m.file.ok);
    const Demuxed dm = demuxAndDecode(m.path);
    ASSERT_TRUE(dm.ok) << dm.error;
    EXPECT_EQ(dm.packets, m.frames) << "libavformat reads other frames than were written";
    EXPECT_EQ(dm.sampleRate, c.rate);
    EXPECT_EQ(dm.profile, c.heAacType == 0   ? FF_PROFILE_AAC_LOW
                          : c.heAacType == 1 ? FF_PROFILE_AAC_HE
                                             : FF_PROFILE_AAC_HE_V2);
    ASSERT_GT(dm.channels, 0);

    // Trim by the edit list as ISO/IEC 14496-12 defines it, both times
    // converted to output samples, or without one by iTunSMPB (core samples).
    const mp4read::Presentation p = mp4read::presentation(m.file);
    ASSERT_TRUE(p.ok);
    int64_t mediaTime = 0, segment = 0;
    if (p.edit) {
        // Multiplies before dividing so that nothing is lost to integer division when the time
        // scale differs from the output rate.
        mediaTime = p.mediaTime * dm.sampleRate / p.mediaTimeScale;
        segment = static_cast<int64_t>(p.segmentDuration) * dm.sampleRate / p.movieTimeScale;
    } else {
        // A missing ilst or item ends up as an empty text, since both helpers accept null; the
        // scan below then does not find its four fields and the test stops with a message.
        const std::string smpb = mp4read::itemText(
            m.file, mp4read::freeformItem(m.file.root.find("moov/udta/meta/ilst"), m.file, "iTunSMPB"));
        unsigned zero = 0, priming = 0, padding = 0;
        unsigned long long samples = 0;
        ASSERT_EQ(std::sscanf(smpb.c_str(), " %x %x %x %llx", &zero, &priming, &padding, &samples), 4) << smpb;
        // iTunSMPB counts core samples, and SBR doubles the rate, so one of them stands for two
        // output samples.
        const int64_t perCore = c.heAacType == 0 ? 1 : 2;
        mediaTime = int64_t{priming} * perCore;
        segment = static_cast<int64_t>(samples) * perCore;
    }
    // libavformat reports the edit's duration, or the whole media's, in the
    // media time scale.
    EXPECT_NEAR(static_cast<double>(dm.streamDuration) * dm.sampleRate / p.mediaTimeScale,
                static_cast<double>(p.edit ? segment : static_cast<int64_t>(m.frames.size()) * m.layout.frameSamples),
                1.0)
        << "duration";
    const int64_t decoded = static_cast<int64_t>(dm.samples.size()) / dm.channels;
    // Must hold before the copy below, whose iterators would otherwise run past the decoded
    // samples.
    ASSERT_GE(decoded, mediaTime + segment) << "the stream ends before the last input sample";
    const std::vector<float> trimmed(dm.samples.begin() + mediaTime * dm.channels,
                                     dm.samples.begin() + (mediaTime + segment) * dm.channels);
    // HE-AAC's odd delay leaves one priming sample in front of the input.
    const int64_t lead = m.layout.delay - mediaTime;
    // HE-AAC gives 3117 - 2 * 1558 = 1; for the other two modes the priming covers the delay
    // exactly.
    EXPECT_EQ(lead, c.heAacType == 1 ? 1 : 0);
    // iTunSMPB counts whole core samples: one more output sample may follow.
    EXPECT_GE(static_cast<int64_t>(trimmed.size()) / dm.channels,
              static_cast<int64_t>(m.pcm.size()) / c.channels + lead);
    // The extra sample shows up in hev2_44100: 2 * 35299 = 70598 for an input of 70597. An edit
    // list counts output samples, so with one no surplus is allowed.
    EXPECT_LE(static_cast<int64_t>(trimmed.size()) / dm.channels,
              static_cast<int64_t>(m.pcm.size()) / c.channels + lead + (p.edit ? 0 : 1));
    expectBurstsAligned(m.pcm, c.channels, trimmed, dm.channels, lead, "libavcodec, trimmed");
}
#endif

// Takes both the frames and the decoder configuration out of the file, not from the encoder, so
// wrong sample tables or a wrong esds box would show up in the decode.
TEST_P(Mp4MuxerCase, FaadDecodesTheFramesWithTheEsdsConfig) {
    AACOUT_REQUIRE(haveFaad(), "faad2");
    const Case& c = GetParam();
    const Muxed& m = muxed(c);
    ASSERT_TRUE(m.file.ok);
    const Box* stbl = m.file.root.find("moov/trak/mdia/minf/stbl");
    ASSERT_NE(stbl, nullptr);
    const Box* esds = stbl->find("stsd/mp4a/esds");
    ASSERT_NE(esds, nullptr);
    const std::vector<uint64_t> offsets = frameOffsets(m.file, *stbl);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t size = be32(m.file.bytes, stbl->child("stsz")->bodyOffset() + 12 + 4 * i);
        frames.emplace_back(m.file.bytes.begin() + static_cast<long>(offsets[i]),
                            m.file.bytes.begin() + static_cast<long>(offsets[i] + size));
    }
    const DecodedAudio a = decodeRawWithFaad(frames, mp4read::esdsAsc(m.file, *esds));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.sampleRate, c.rate);
    EXPECT_EQ(a.sbr, c.heAacType != 0);
    EXPECT_EQ(a.ps, c.heAacType == 2);
    if (c.heAacType == 2) {
        EXPECT_EQ(a.channels, 2);
    }
    // faad2 outputs nothing for the first frame: its output starts one frame late.
    const int64_t lead = m.layout.delay - m.layout.frameSamples;
    // The remaining delay is 0 samples for AAC-LC, 3117 - 2048 = 1069 for HE-AAC and 3970 - 2048 =
    // 1922 for HE-AAC v2. The output has to reach the last input sample after it.
    ASSERT_GE(static_cast<int64_t>(a.samples.size()) / a.channels, lead + m.layout.originalSamples);
    expectBurstsAligned(m.pcm, c.channels, a.samples, a.channels, lead, "faad2");
}

INSTANTIATE_TEST_SUITE_P(Modes, Mp4MuxerCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Both SBR/PS signalling forms: exact bytes, and every decoder recognises the
// extension and outputs at the full rate.
TEST(Mp4Asc, BothSignallingFormsDecode) {
    // One configuration with the exact bytes expected for it. Cases with SBR appear once per
    // signalling form; plain AAC-LC has no extension to signal and appears with one form.
    struct AscCase {
        int heAacType, rate, channels;
        SbrSignalling form;
        std::vector<uint8_t> bytes;
    };
    const AscCase cases[] = {
        {0, 44100, 2, SbrSignalling::Hierarchical, {0x12, 0x10}},
        {0, 48000, 6, SbrSignalling::Hierarchical, {0x11, 0xB0}},
        {1, 44100, 2, SbrSignalling::Hierarchical, {0x2B, 0x92, 0x08, 0x00}},
        {1, 44100, 2, SbrSignalling::BackwardCompatible, {0x13, 0x90, 0x56, 0xE5, 0xA0}},
        {2, 44100, 2, SbrSignalling::Hierarchical, {0xEB, 0x8A, 0x08, 0x00}},
        {2, 44100, 2, SbrSignalling::BackwardCompatible, {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80}},
    };
    for (const AscCase& k : cases) {
        const std::vector<uint8_t> asc = cli::audioSpecificConfig(k.rate, k.channels, k.heAacType, k.form);
        EXPECT_EQ(asc, k.bytes) << "type " << k.heAacType << " form " << static_cast<int>(k.form);
    }
    // An empty result means the configuration is refused. With SBR the core runs at half the
    // output rate, here 4000 Hz, which is not in the MPEG-4 table of sampling rates; neither is
    // 44000 Hz below.
    EXPECT_TRUE(cli::audioSpecificConfig(8000, 2, 1).empty()) << "4 kHz core has no index";
    EXPECT_TRUE(cli::audioSpecificConfig(44000, 2, 0).empty());

    const Case he = {"he", 1, 44100, 2, 13};
    const Case hev2 = {"hev2", 2, 44100, 2, 9};
    for (const Case& c : {he, hev2}) {
        const std::vector<int16_t> pcm = burstPcm(c.rate, c.channels, c.rate / 2);
        // One encode serves both forms: the signalling changes how the stream is described to the
        // decoder, not the frames.
        const Encoded e = encodePcm(settingsFor(c), c.rate, pcm);
        ASSERT_TRUE(e.created);
        for (SbrSignalling form : {SbrSignalling::Hierarchical, SbrSignalling::BackwardCompatible}) {
            const auto asc = cli::audioSpecificConfig(c.rate, c.channels, c.heAacType, form);
            const std::string what =
                std::string(c.name) + (form == SbrSignalling::Hierarchical ? " hierarchical" : " backward-compatible");
            // A decoder that is not available just leaves out its own checks, and the rest of the
            // test still runs.
            if (haveAvcodec()) {
                const DecodedAudio a = decodeRawWithAvcodec(e.stream->frames, asc);
                EXPECT_TRUE(a.ok) << what << ": " << a.error;
                EXPECT_EQ(a.sampleRate, c.rate) << what;
                EXPECT_EQ(a.channels, 2) << what;
            }
            if (haveFaad()) {
                const DecodedAudio f = decodeRawWithFaad(e.stream->frames, asc);
                EXPECT_TRUE(f.ok) << what << ": " << f.error;
                EXPECT_EQ(f.sampleRate, c.rate) << what;
                EXPECT_TRUE(f.sbr) << what;
                EXPECT_EQ(f.ps, c.heAacType == 2) << what;
            }
#ifdef AACOUT_HAVE_AVFORMAT
            // The suffix keeps the two forms in separate files. They do not go through muxed(), so
            // the cache does not know them and the test removes them itself.
            const Muxed m = encodeAndMux(c, c.rate / 2, form, form == SbrSignalling::Hierarchical ? "_h" : "_bc");
            const Demuxed dm = demuxAndDecode(m.path);
            EXPECT_TRUE(dm.ok) << what << ": " << dm.error;
            EXPECT_EQ(dm.sampleRate, c.rate) << what;
            EXPECT_EQ(dm.profile, c.heAacType == 1 ? FF_PROFILE_AAC_HE : FF_PROFILE_AAC_HE_V2) << what;
            std::remove(m.path.c_str());
#endif
        }
    }
}

// A synthetic layout past 4 GiB: chunk offsets switch to co64 and mdat to a
// 64-bit size, with every offset still exact.
TEST(Mp4Layout, LargeOffsetsSwitchToCo64) {
    // Case of the offset test; wide tells whether 64-bit chunk offsets are expected.
    struct SizeCase {
        uint32_t frames, frameBytes;
        bool wide;
    };
    const uint64_t first = 4096;
    // A 32-bit offset ends at 4294967295. With 4000 frames the data ends at 4000004096, below it;
    // with 4400 frames the last chunk starts at 4371004096, above it. Only the moov box is built,
    // so no payload of that size is needed.
    for (const SizeCase& k : {SizeCase{4000, 1000000, false}, SizeCase{4400, 1000000, true}}) {
        // The layout keeps a pointer to this vector, which therefore has to live until moovBox has
        // run.
        const std::vector<uint32_t> sizes(k.frames, k.frameBytes);
        cli::mp4::MoovLayout l;
        l.track.sampleRate = 48000;
        l.track.channels = 2;
        l.asc = cli::audioSpecificConfig(48000, 2, 0);
        l.sizes = &sizes;
        l.timing = cli::trackTiming(48000, 0, k.frames, int64_t{k.frames} * 1024 - 2048);
        l.firstSampleOffset = first;
        // 47 divides neither count: 4000 frames fill 85 chunks and leave 5 frames, 4400 fill 93
        // and leave 29. The tables thus have to describe a shorter last chunk too.
        l.framesPerChunk = 47;
        mp4read::File f = mp4read::parseFile(cli::mp4::moovBox(l));
        ASSERT_TRUE(f.ok);
        const Box* stbl = f.root.find("moov/trak/mdia/minf/stbl");
        ASSERT_NE(stbl, nullptr);
        EXPECT_EQ(stbl->child("co64") != nullptr, k.wide);
        EXPECT_EQ(stbl->child("stco") != nullptr, !k.wide);
        const std::vector<uint64_t> offsets = frameOffsets(f, *stbl);
        ASSERT_EQ(offsets.size(), sizes.size());
        for (size_t i = 0; i < offsets.size(); ++i)
            ASSERT_EQ(offsets[i], first + uint64_t{k.frameBytes} * i) << "frame " << i;
    }
    // Durations past 32 bits (a day at 96 kHz is 8.3e9 samples) take the
    // version 1 boxes; a creation time is kept in every header.
    {
        // Three frames cannot hold a day of audio; the mismatch is harmless here because only
        // header fields are checked, and it lets a long edit meet a short media duration in one
        // moov.
        const std::vector<uint32_t> sizes(3, 100);
        cli::mp4::MoovLayout l;
        l.track.sampleRate = 96000;
        l.track.channels = 1;
        l.track.creationTime = 1700000000;
        l.asc = cli::audioSpecificConfig(96000, 1, 0);
        l.sizes = &sizes;
        l.timing = cli::trackTiming(96000, 0, 3, 8294400000);
        mp4read::File f = mp4read::parseFile(cli::mp4::moovBox(l));
        ASSERT_TRUE(f.ok);
        const auto& d = f.bytes;
        const Box* mvhd = f.root.find("moov/mvhd");
        const Box* elst = f.root.find("moov/trak/edts/elst");
        const Box* mdhd = f.root.find("moov/trak/mdia/mdhd");
        ASSERT_TRUE(mvhd && elst && mdhd);
        EXPECT_EQ(d[mvhd->bodyOffset()], 1);
        // MP4 times count from 1904, 2082844800 seconds before the Unix epoch. The sum of
        // 3782844800 still fits 32 bits, so the version 0 mdhd below can hold it as well.
        EXPECT_EQ(be64(d, mvhd->bodyOffset() + 4), 1700000000ull + 2082844800ull);  // since 1904
        // In version 1 the two times take 8 bytes each, which moves the time scale to 20 and the
        // duration, now 64 bits wide, to 24.
        EXPECT_EQ(be32(d, mvhd->bodyOffset() + 20), 96000u);
        EXPECT_EQ(be64(d, mvhd->bodyOffset() + 24), 8294400000ull + 1024);  // to the edit's media end
        EXPECT_EQ(d[elst->bodyOffset()], 1);
        EXPECT_EQ(be64(d, elst->bodyOffset() + 8), 8294400000ull);
        EXPECT_EQ(be64(d, elst->bodyOffset() + 16), 1024u);
        EXPECT_EQ(d[mdhd->bodyOffset()], 0);  // 3 frames: the media duration fits
        EXPECT_EQ(be32(d, mdhd->bodyOffset() + 4), static_cast<uint32_t>(1700000000ull + 2082844800ull));
        const Box* mp4a = f.root.find("moov/trak/mdia/minf/stbl/stsd/mp4a");
        ASSERT_NE(mp4a, nullptr);
        // The integer half of the field ends at 65535, so the rate is expected as 0 here, while
        // the time scale in mvhd still carries 96000.
        EXPECT_EQ(be32(d, mp4a->bodyOffset() + 24), 0u) << "96 kHz does not fit the 16.16 field";
    }
    const std::vector<uint8_t> small = cli::mp4::mdatHeader(1000);
    // The size counts the 8 header bytes: 1008 is 0x3F0.
    EXPECT_EQ(small, (std::vector<uint8_t>{0, 0, 0x03, 0xF0, 'm', 'd', 'a', 't'}));
    const uint64_t big = 5000000000ull;
    const std::vector<uint8_t> large = cli::mp4::mdatHeader(big);
    ASSERT_EQ(large.size(), 16u);
    // A size field of 1 announces a 64-bit size after the type, which makes the header 16 bytes
    // long; the size includes them.
    EXPECT_EQ(be32(large, 0), 1u);
    EXPECT_EQ(be64(large, 8), big + 16);
}

// The layout and the timing against what the library really writes, around
// frame edges and the delays: the frames reach the last input sample and the
// edit list and iTunSMPB cover it, with nothing extra fed.
TEST(Mp4Gapless, LayoutMatchesLibraryFraming) {
    // All three modes run at 32000 Hz, with silence as input, since only the number of frames
    // matters here.
    const Case modes[] = {{"lc", 0, 32000, 1, 15}, {"he", 1, 32000, 1, 11}, {"hev2", 2, 32000, 2, 7}};
    for (const Case& c : modes) {
        const int64_t fs = c.heAacType == 0 ? 1024 : 2048;
        const int64_t k = fs / 1024;
        const int64_t delay = cli::encoderDelay(c.rate, c.heAacType);
        // The two lengths built from the remainder sit on the edge where another frame becomes
        // necessary. For HE-AAC, 3117 % 2048 = 1069 gives n = 5075, and 3117 + 5075 = 8192 fills
        // exactly 4 frames; one sample more needs a fifth.
        for (int64_t n : {int64_t{0}, int64_t{1}, fs - 1, fs, fs + 1, 2 * fs, 3 * fs - delay % fs,
                          3 * fs - delay % fs + 1, 5 * fs + 77}) {
            const GaplessLayout g = cli::gaplessLayout(n, c.rate, c.heAacType);
            const Encoded e =
                encodePcm(settingsFor(c), c.rate, std::vector<int16_t>(static_cast<size_t>(n) * c.channels, 0));
            ASSERT_TRUE(e.created);
            const int64_t frames = static_cast<int64_t>(e.stream->frames.size());
            EXPECT_EQ(g.extraSilence, 0) << c.name << " n=" << n;
            EXPECT_EQ(frames, g.frames) << c.name << " n=" << n;
            EXPECT_EQ(g.padding, g.frames * fs - delay - n) << c.name << " n=" << n;
            EXPECT_GE(g.padding, 0) << c.name << " n=" << n;
            // With the check above, this makes the frame count the smallest one that still covers
            // delay and input.
            EXPECT_LT(g.padding, fs) << c.name << " n=" << n << ": a whole frame of padding";

            // Uses the number of frames the library really produced, not the predicted one.
            const cli::TrackTiming t = cli::trackTiming(c.rate, c.heAacType, frames, n);
            EXPECT_EQ(t.mediaDuration, static_cast<uint64_t>(frames * fs));
            EXPECT_EQ(t.mediaTimeScale, static_cast<uint32_t>(c.rate));
            EXPECT_EQ(t.sampleDelta, static_cast<uint32_t>(fs));
            EXPECT_EQ(t.editList, c.heAacType == 0);
            // The priming skips up to input sample 0 (at most one output
            // sample short of it); the edit ends exactly after the last one.
            EXPECT_GE(delay - k * t.smpbPriming, 0) << c.name << " n=" << n;
            // The rest is 1 for HE-AAC and 0 in the other two modes.
            EXPECT_LT(delay - k * t.smpbPriming, k) << c.name << " n=" << n;
            if (t.editList) {
                EXPECT_EQ(t.mediaTime, t.smpbPriming);
                // The edit list exists for AAC-LC only, where k is 1, so media time and segment
                // duration add up in the same unit.
                EXPECT_EQ(k * t.mediaTime + static_cast<int64_t>(t.segmentDuration), delay + n) << c.name << " n=" << n;
                EXPECT_EQ(t.movieDuration, static_cast<uint64_t>(delay + n));
            } else {
                EXPECT_EQ(t.movieDuration, t.mediaDuration);
            }
            // iTunSMPB (core samples): priming + samples + padding = the
            // frames' core samples, the samples reaching the last input sample.
            EXPECT_GE(t.smpbPadding, 0) << c.name << " n=" << n;
            EXPECT_EQ(t.smpbPriming + t.smpbSamples + t.smpbPadding, frames * 1024);
            // For HE-AAC with n = 5075, priming 1558 and 2538 samples make 4096 core samples, with
            // no padding left; doubled, that is 8192, exactly delay plus input.
            EXPECT_GE(k * (t.smpbPriming + t.smpbSamples), delay + n) << c.name << " n=" << n;
        }
    }
}

// A track text has to be a number or number/total as a whole: "3/" and "2 of 9" give no track at
// all instead of a 3 or a 2. Zero stands for an absent value, and 70000 does not fit the 16-bit
// field of trkn.
TEST(Mp4Tags, FromCommandLineTags) {
    struct TrackCase {
        const char* text;
        int track, total;
    };
    for (const TrackCase& k :
         {TrackCase{"3", 3, 0}, TrackCase{"3/12", 3, 12}, TrackCase{"", 0, 0}, TrackCase{"x", 0, 0},
          TrackCase{"3/", 0, 0}, TrackCase{"0", 0, 0}, TrackCase{"70000", 0, 0}, TrackCase{"2 of 9", 0, 0}}) {
        cli::Tags t;
        t.title = "T";
        t.genre = "G";
        t.track = k.text;
        const Mp4Tags m = cli::mp4Tags(t, "enc");
        EXPECT_EQ(m.track, k.track) << k.text;
        EXPECT_EQ(m.trackTotal, k.total) << k.text;
        EXPECT_EQ(m.title, "T");
        EXPECT_EQ(m.genre, "G");
        EXPECT_EQ(m.encoder, "enc");
    }
}

// Walks through the stages at which the muxer can refuse: open, addFrame and finish. Apart from
// the first addFrame, each refusal is checked for its text or for what it leaves behind, or
// repeats open with another setting.
TEST(Mp4Muxer, RefusesWhatWouldMakeABrokenFile) {
    Mp4TrackConfig config;
    config.sampleRate = 44100;
    config.channels = 1;
    config.heAacType = 2;
    std::string error;
    Mp4Muxer bad;
    // HE-AAC v2 builds its stereo image from parameters, so one channel contradicts it.
    EXPECT_FALSE(bad.open(config, "", error));
    EXPECT_NE(error.find("stereo"), std::string::npos) << error;
    config.heAacType = 0;
    config.sampleRate = 44000;
    EXPECT_FALSE(bad.open(config, "", error));
    // After a failed open the muxer takes no frames.
    EXPECT_FALSE(bad.addFrame(reinterpret_cast<const uint8_t*>("\x21"), 1));

    config.sampleRate = 44100;
    Mp4Muxer m;
    ASSERT_TRUE(m.open(config, ::testing::TempDir(), error)) << error;
    const uint8_t adts[] = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x7F, 0xFC, 0x21};
    // MP4 stores bare AAC frames, and the configuration sits in esds; a frame that still has its
    // ADTS header would not decode as one.
    EXPECT_FALSE(m.addFrame(adts, sizeof adts));
    EXPECT_NE(m.lastError().find("ADTS"), std::string::npos);

    // Two frames hold 2048 decoded samples: 1024 of delay plus at most 1024.
    Mp4Muxer two;
    ASSERT_TRUE(two.open(config, "", error));
    const uint8_t frame[] = {0x21, 0x00, 0x49, 0x90, 0x02, 0x19, 0x00, 0x23, 0x80};
    ASSERT_TRUE(two.addFrame(frame, sizeof frame));
    ASSERT_TRUE(two.addFrame(frame, sizeof frame));
    const std::string path = tempPath("short");
    // The delay of 1024 plus 1025 input samples makes 2049, one more than the two frames hold.
    EXPECT_FALSE(two.finish(path, 1025, Mp4Tags{}, error));
    EXPECT_NE(error.find("closing frames"), std::string::npos) << error;
    EXPECT_TRUE(readAll(path).empty()) << "a failed file is removed";

    Mp4Muxer ok;
    ASSERT_TRUE(ok.open(config, "", error));
    ASSERT_TRUE(ok.addFrame(frame, sizeof frame));
    ASSERT_TRUE(ok.addFrame(frame, sizeof frame));
    // Here 1024 samples fit the two frames exactly, so the missing directory is the one reason
    // left to fail, and the message has to name the path.
    EXPECT_FALSE(ok.finish("/nonexistent-dir/x.m4a", 1024, Mp4Tags{}, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.m4a"), std::string::npos) << error;
}

// Writes lc.m4a, he.m4a and hev2.m4a (44.1 kHz stereo, 88237 samples, the
// sample tags) into $AACOUT_M4A_SAMPLE_DIR for the external readers of the
// CI step scripts/ci/m4a-readers.sh; skipped when the variable is unset.
TEST(Mp4ReaderSamples, WriteFilesForExternalReaders) {
    const char* dir = std::getenv("AACOUT_M4A_SAMPLE_DIR");
    // An empty variable counts as unset, so the files do not end up in the root directory.
    if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "AACOUT_M4A_SAMPLE_DIR not set";
    const Case cases[] = {{"lc", 0, 44100, 2, 19}, {"he", 1, 44100, 2, 13}, {"hev2", 2, 44100, 2, 9}};
    for (const Case& c : cases) {
        const Muxed m = encodeAndMux(c, 88237, SbrSignalling::Hierarchical, "_sample");
        ASSERT_TRUE(m.file.ok) << c.name;
        const std::string out = std::string(dir) + "/" + c.name + ".m4a";
        std::ofstream f(out, std::ios::binary);
        // Writes the bytes that were read back and parsed, under the plain case name; the
        // temporary file they came from is removed afterwards.
        f.write(reinterpret_cast<const char*>(m.file.bytes.data()), static_cast<std::streamsize>(m.file.bytes.size()));
        EXPECT_TRUE(f.good()) << out;
        std::remove(m.path.c_str());
    }
}

}  // namespace
}  // namespace aacout::test
