// Band energies, band-pass filtering and delay measurement for the decoder tests.
#include "support/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace aacout::test {

namespace {

// Measures decoded audio one channel at a time: channelOf takes a channel out of interleaved
// samples, and the measures work on such vectors. Spectra and correlation share the in-place fft,
// whose length must be a power of two; bandPass and bestLag round up with this helper (0 gives 1),
// while bandPowers uses a fixed block. A lag from bestLag has the sign correlationAt expects:
// positive when y is late.
size_t nextPowerOfTwo(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

std::vector<double> channelOf(const std::vector<float>& s, int channels, int c) {
    // The division drops an incomplete last frame; channels must not be zero.
    std::vector<double> out(s.size() / static_cast<size_t>(channels));
    for (size_t i = 0; i < out.size(); ++i) out[i] = s[i * channels + c];
    return out;
}

std::vector<double> channelOf(const std::vector<int16_t>& s, int channels, int c) {
    std::vector<double> out(s.size() / static_cast<size_t>(channels));
    for (size_t i = 0; i < out.size(); ++i) out[i] = s[i * channels + c];
    return out;
}

void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    // Bit-reversal reordering: j counts with its carry running down from the top bit, so for n = 8
    // it takes 4, 2, 6, 1, 5, 3, 7.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping only when i < j handles each pair once; a second swap would undo the first.
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2.0 * M_PI / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                // u and v are copies, because the next two lines overwrite both inputs.
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    if (inverse)
        for (auto& v : a) v /= static_cast<double>(n);
}

std::vector<double> bandPowers(const std::vector<double>& x, size_t from, size_t count, int rate,
                               const std::vector<double>& edgesHz) {
    constexpr size_t N = 2048, HOP = 1024;
    std::vector<double> window(N);
    // Dividing by N rather than N - 1 makes windows half a block apart add up to exactly 1.
    for (size_t i = 0; i < N; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / N);
    std::vector<double> out(edgesHz.size() > 0 ? edgesHz.size() - 1 : 0, 0.0);
    std::vector<std::complex<double>> buf(N);
    int blocks = 0;
    // Only whole blocks count: 4096 samples give three, and fewer than 2048 give none, leaving
    // every band at 0. The sums are not scaled by block length or window, so they suit comparisons
    // rather than absolute levels.
    for (size_t start = from; start + N <= from + count && start + N <= x.size(); start += HOP) {
        for (size_t i = 0; i < N; ++i) buf[i] = x[start + i] * window[i];
        fft(buf, false);
        // Real input mirrors the upper half of the spectrum, so bins above N / 2 would add nothing
        // new.
        for (size_t k = 0; k <= N / 2; ++k) {
            const double hz = static_cast<double>(k) * rate / N;
            for (size_t b = 0; b + 1 < edgesHz.size(); ++b)
                if (hz >= edgesHz[b] && hz < edgesHz[b + 1]) out[b] += std::norm(buf[k]);
        }
        ++blocks;
    }
    for (auto& v : out) v /= std::max(blocks, 1);
    return out;
}

std::vector<double> bandPass(const std::vector<double>& x, int rate, double loHz, double hiHz) {
    // The zero padding takes up ringing past the end, which the circular transform would otherwise
    // wrap onto the start.
    const size_t n = nextPowerOfTwo(2 * x.size());
    std::vector<std::complex<double>> buf(n);
    for (size_t i = 0; i < x.size(); ++i) buf[i] = x[i];
    fft(buf, false);
    for (size_t k = 0; k < n; ++k) {
        // Bins k and n - k carry the same frequency (for n = 8, bin 7 counts as 1). Clearing them
        // together keeps the output real.
        const size_t m = std::min(k, n - k);
        const double hz = static_cast<double>(m) * rate / static_cast<double>(n);
        if (hz < loHz || hz >= hiHz) buf[k] = 0.0;
    }
    fft(buf, true);
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = buf[i].real();
    return out;
}

int bestLag(const std::vector<double>& ref, const std::vector<double>& y, size_t from, size_t count, int maxLag) {
    // Cross-correlation through one FFT: r[L] = sum_i a[i] * y[from + i + L].
    const size_t span = count + static_cast<size_t>(maxLag);
    // Long enough that no lag up to maxLag wraps around.
    const size_t n = nextPowerOfTwo(2 * span);
    std::vector<std::complex<double>> a(n), b(n);
    for (size_t i = 0; i < count && from + i < ref.size(); ++i) a[i] = ref[from + i];
    for (size_t i = 0; i < span && from + i < y.size(); ++i) b[i] = y[from + i];
    fft(a, false);
    fft(b, false);
    // Conjugating the reference turns convolution into correlation: a y delayed by 5 samples peaks
    // at b[5].
    for (size_t k = 0; k < n; ++k) b[k] *= std::conj(a[k]);
    fft(b, true);
    int best = 0;
    // The strict comparison keeps the smallest lag on a tie, so silence yields 0.
    for (int lag = 1; lag <= maxLag; ++lag)
        if (b[static_cast<size_t>(lag)].real() > b[static_cast<size_t>(best)].real()) best = lag;
    return best;
}

double correlationAt(const std::vector<double>& ref, const std::vector<double>& y, size_t from, size_t count, int lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < from + count; ++i) {
        const size_t j = i + static_cast<size_t>(lag);
        // Energies cover only the samples both signals have, so a short y does not lower the
        // result.
        if (i >= ref.size() || j >= y.size()) break;
        xy += ref[i] * y[j];
        xx += ref[i] * ref[i];
        yy += y[j] * y[j];
    }
    // A silent side gives 0 instead of dividing by zero.
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

std::vector<double> blockPower(const std::vector<double>& x, size_t block) {
    // A partial last block is dropped: 100 samples in blocks of 32 give three values. block must
    // not be zero.
    std::vector<double> out(x.size() / block);
    for (size_t b = 0; b < out.size(); ++b) {
        double e = 0;
        for (size_t i = 0; i < block; ++i) e += x[b * block + i] * x[b * block + i];
        out[b] = e / static_cast<double>(block);
    }
    return out;
}

double powerDb(double ratio) {
    // The floor puts a zero ratio at -120 dB.
    return 10.0 * std::log10(std::max(ratio, 1e-12));
}

}  // namespace aacout::test
