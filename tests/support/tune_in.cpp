// Helpers of the tune-in tests.
#include "support/tune_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "support/spectrum.h"

namespace aacout::test {

namespace {
bool printFigures() {
    // Only the presence of the variable counts, not its value.
    return std::getenv("AACOUT_TEST_FIGURES") != nullptr;
}
}  // namespace

std::vector<int16_t> tuneInSignal(int rate, int channels, int frames) {
    // The fixed seed repeats the same noise on each run. Every frame draws the common value first
    // and then one value per channel, so changing the order or number of draws changes the whole
    // signal.
    std::mt19937 rng(23);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Moves between 0.4 and 1.0. The two slow rates together keep the level pattern from
        // repeating within short signals, which alignLag relies on to find the right region.
        const double contour = 0.7 + 0.3 * std::sin(2.0 * M_PI * 1.3 * t) * std::sin(2.0 * M_PI * 0.37 * t);
        const double common = g(rng);
        for (int c = 0; c < channels; ++c) {
            const double own = g(rng);
            const double tone = 0.15 * std::sin(2.0 * M_PI * (330.0 + 110.0 * c) * t);
            const double v = contour * (1800.0 * common + 2000.0 * own) + 6000.0 * tone;
            // The cast has no clamp and depends on the levels: the noise deviates by about 2700 at
            // full contour and the tone adds at most 0.15 * 6000 = 900, far below 32767.
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v));
        }
    }
    return pcm;
}

// The lag L with piece[i] ~ whole[i + L]: block energies of the two find the
// region (the level contour makes them distinct), the samples the lag.
int alignLag(const std::vector<double>& whole, const std::vector<double>& piece, int rate) {
    const size_t block = 64;
    const std::vector<double> wb = blockPower(whole, block);
    const std::vector<double> pb = blockPower(piece, block);
    // The first 0.3 s of the piece are left out because the decoder may still be settling after
    // the join. At 44100 Hz the comparison starts at block 206 and spans up to 413 blocks.
    const size_t from = static_cast<size_t>(0.3 * rate) / block;
    const size_t count =
        std::min<size_t>(static_cast<size_t>(0.6 * rate) / block, pb.size() > from ? pb.size() - from : 0);
    // Too little material, under 16 blocks or a whole shorter than the window, gives lag 0, which
    // the caller cannot tell from a real lag of 0.
    if (count < 16 || wb.size() < count) return 0;
    double best = -2;
    long bestShift = 0;
    // Starts at -from so that the window can sit at the very beginning of the whole; from + shift
    // is then 0 and the indices below stay in range.
    for (long shift = -static_cast<long>(from); shift + from + count <= wb.size(); ++shift) {
        double sxy = 0, sxx = 0, syy = 0, mx = 0, my = 0;
        for (size_t i = 0; i < count; ++i) {
            mx += pb[from + i];
            my += wb[from + i + shift];
        }
        mx /= count;
        my /= count;
        for (size_t i = 0; i < count; ++i) {
            const double x = pb[from + i] - mx, y = wb[from + i + shift] - my;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        // Removing the means and dividing by the spreads makes the match independent of gain and
        // offset. The tiny constant gives 0 instead of a division by zero when the energies are
        // constant.
        const double r = sxy / std::sqrt(sxx * syy + 1e-30);
        if (r > best) {
            best = r;
            bestShift = shift;
        }
    }
    // Refine on the samples around the block lag.
    const long coarse = bestShift * static_cast<long>(block);
    // The search begins four blocks ahead of the coarse lag, since the true lag can fall between
    // block positions. For shift 100, coarse is 6400 and lo 6144; bestLag then counts from lo,
    // which is why lo is added back to its result.
    const long lo = std::max(0L, coarse - 4 * static_cast<long>(block));
    std::vector<double> w(whole.begin() + lo, whole.end());
    const size_t sFrom = static_cast<size_t>(0.3 * rate);
    const size_t sCount = std::min<size_t>(4096, piece.size() > sFrom ? piece.size() - sFrom : 0);
    return static_cast<int>(lo + bestLag(piece, w, sFrom, sCount, 8 * static_cast<int>(block)));
}

// Compares `piece` (decoded from the join on) with `whole` in 50 ms blocks
// over kJoinSeconds + kMeasureSeconds: the high band [loHz, hiHz) of every
// channel and, for stereo, the L/R correlation of 0.1 s windows.
Recovery compareFromJoin(const std::vector<float>& whole, int wholeChannels, const std::vector<float>& piece,
                         int pieceChannels, int rate, double loHz, double hiHz, bool stereoImage) {
    Recovery r;
    r.channels = pieceChannels;
    // An early return leaves seconds at 1e9, so expectRecovered fails; channels is set beforehand
    // so that a mismatch shows up there.
    if (pieceChannels != wholeChannels || piece.empty()) return r;
    const int n = wholeChannels;
    const std::vector<double> w0 = channelOf(whole, n, 0), p0 = channelOf(piece, n, 0);
    // The lag of channel 0 serves all channels, so a shift between channels shows as a deviation
    // instead of being aligned away.
    const int lag = alignLag(w0, p0, rate);
    const size_t block = static_cast<size_t>(rate / 20);
    const size_t blocks = static_cast<size_t>((kJoinSeconds + kMeasureSeconds) * rate) / block;
    // At 44100 Hz a block has 2205 samples, blocks is 30 and firstChecked is 10.
    const size_t firstChecked = static_cast<size_t>(kJoinSeconds * rate) / block;
    std::vector<bool> bad(blocks, false);
    for (int c = 0; c < n; ++c) {
        if (n == 6 && c == 3) continue;  // LFE
        const std::vector<double> wc = channelOf(whole, n, c), pc = channelOf(piece, n, c);
        if (wc.size() < lag + blocks * block || pc.size() < blocks * block) return r;
        // Both signals are cut to the same stretch before filtering, so that block b covers the
        // same time in each.
        std::vector<double> ws(wc.begin() + lag, wc.begin() + lag + static_cast<long>(blocks * block));
        std::vector<double> ps(pc.begin(), pc.begin() + static_cast<long>(blocks * block));
        const std::vector<double> wp = blockPower(bandPass(ws, rate, loHz, hiHz), block);
        const std::vector<double> pp = blockPower(bandPass(ps, rate, loHz, hiHz), block);
        for (size_t b = 0; b < blocks; ++b) {
            // The small offset keeps the ratio finite in silence and makes two silent blocks
            // equal. The absolute value counts too loud and too quiet alike.
            const double db = std::fabs(powerDb((pp[b] + 1e-3) / (wp[b] + 1e-3)));
            // One channel over the limit marks the block for all of them. Blocks before
            // firstChecked are marked too, as they determine the recovery time, but stay out of
            // worstDb.
            if (db > 3.0) bad[b] = true;
            if (b >= firstChecked) r.worstDb = std::max(r.worstDb, db);
        }
    }
    if (stereoImage && n == 2) {
        const std::vector<double> wl = channelOf(whole, 2, 0), wr = channelOf(whole, 2, 1);
        const std::vector<double> pl = channelOf(piece, 2, 0), pr = channelOf(piece, 2, 1);
        const size_t window = 2 * block;
        // Windows are two blocks long and advance by one, so they overlap by half. The length
        // check in the channel loop above has already made sure that both signals reach the last
        // window.
        for (size_t b = 0; b + 2 <= blocks; ++b) {
            const double cw = correlationAt(std::vector<double>(wl.begin() + lag, wl.end()),
                                            std::vector<double>(wr.begin() + lag, wr.end()), b * block, window, 0);
            const double cp = correlationAt(pl, pr, b * block, window, 0);
            const double d = std::fabs(cw - cp);
            if (d > 0.05) bad[b + 1] = true;  // the window ends in block b + 1
            if (b >= firstChecked) r.worstCorr = std::max(r.worstCorr, d);
        }
    }
    // The last bad block decides, so a good spell followed by a relapse does not count as
    // recovered. With 7 the last bad block at 44100 Hz, seconds is 8 * 2205 / 44100 = 0.4.
    size_t lastBad = 0;
    bool any = false;
    for (size_t b = 0; b < blocks; ++b)
        if (bad[b]) {
            lastBad = b;
            any = true;
        }
    r.seconds = any ? static_cast<double>((lastBad + 1) * block) / rate : 0.0;
    return r;
}

void expectRecovered(const Recovery& r, int channels, bool ps, const std::string& what) {
    if (printFigures())
        std::printf("figures %s: back after %.2f s, worst after %.1f s: high band %.1f dB, L/R correlation %.3f\n",
                    what.c_str(), r.seconds, kJoinSeconds, r.worstDb, r.worstCorr);
    EXPECT_EQ(r.channels, channels) << what;
    // Bad blocks up to index 9 still pass at 44100 Hz, since (9 + 1) * 2205 / 44100 is exactly
    // 0.5.
    EXPECT_LE(r.seconds, kJoinSeconds) << what << ": high band or stereo image off for " << r.seconds << " s";
    EXPECT_LE(r.worstDb, 3.0) << what;
    if (ps) EXPECT_LE(r.worstCorr, 0.05) << what;
}

Wav readWavFile(const std::string& path) {
    Wav w;
    std::ifstream f(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Builds a little-endian value from single bytes, whatever the host's byte order: 44 AC 00 00
    // gives 0xAC44, or 44100. The caller must have checked that four bytes are there.
    auto u32 = [&b](size_t p) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[p + i]);
        return v;
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return w;
    for (size_t p = 12; p + 8 <= b.size();) {
        const uint32_t size = u32(p + 4);
        if (std::memcmp(&b[p], "fmt ", 4) == 0 && p + 12 <= b.size()) w.channels = static_cast<uint8_t>(b[p + 10]);
        if (std::memcmp(&b[p], "data", 4) == 0) {
            // Limits the stated size to the bytes present, so a placeholder length from a writer
            // that could not seek back still reads to the end. With 0xFFFFFFFF stated and 1001
            // bytes left, n is 500 and the odd byte is dropped.
            const size_t n = std::min<size_t>(size, b.size() - p - 8) / 2;
            w.samples.resize(n);
            for (size_t i = 0; i < n; ++i) {
                int16_t v;
                std::memcpy(&v, &b[p + 8 + 2 * i], 2);
                // Samples keep their 16-bit scale and are not brought to the range -1 to 1.
                w.samples[i] = v;
            }
            break;
        }
        p += 8 + size + (size & 1);
    }
    return w;
}

bool haveGstElements(const char* elements) {
    // The shell splits the list at spaces and stops at the first element not found. A missing
    // gst-inspect-1.0 program also gives false, so callers need no separate check for GStreamer.
    const std::string cmd =
        std::string("for e in ") + elements + "; do gst-inspect-1.0 $e >/dev/null 2>&1 || exit 1; done";
    return std::system(cmd.c_str()) == 0;
}

bool haveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the data is flushed before a
    // decoder started afterwards opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Wav gstDecode(const std::string& in, const std::string& decode, const std::string& out) {
    // The strings enter the shell command unquoted, so paths must not contain spaces. The
    // conversion to S16LE is needed because readWavFile takes the data as 16-bit samples. A
    // pipeline that hangs is ended after 60 s and gives an empty Wav, as any failure does.
    const std::string cmd = "timeout 60 gst-launch-1.0 -q filesrc location=" + in + " ! " + decode +
                            " ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=" + out +
                            " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return readWavFile(out);
}

Wav ffmpegDecode(const std::string& in, const std::string& out, const std::string& options) {
    const std::string cmd =
        "ffmpeg -v error -y " + options + " -i " + in + " -c:a pcm_s16le " + out + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return readWavFile(out);
}

}  // namespace aacout::test
