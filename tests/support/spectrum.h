// Frequency-domain measures for decoded audio: band energies (averaged
// periodograms), brick-wall band-pass filtering, delay by cross-correlation and
// short-time energy envelopes. All work on one channel as doubles.
#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace aacout::test {

// Channel c of interleaved samples.
std::vector<double> channelOf(const std::vector<float>& interleaved, int channels, int c);
std::vector<double> channelOf(const std::vector<int16_t>& interleaved, int channels, int c);

// In-place radix-2 FFT (size a power of two); the inverse is scaled by 1/n.
void fft(std::vector<std::complex<double>>& a, bool inverse);

// Mean power per band of x[from .. from + count): Hann-windowed periodograms of
// 2048 samples, hop 1024, summed over the bins whose centre lies in
// [edgesHz[b], edgesHz[b + 1]). Returns edgesHz.size() - 1 values.
std::vector<double> bandPowers(const std::vector<double>& x, size_t from, size_t count, int rate,
                               const std::vector<double>& edgesHz);

// x with every frequency outside [loHz, hiHz) removed (zero-phase brick wall).
std::vector<double> bandPass(const std::vector<double>& x, int rate, double loHz, double hiHz);

// The lag L in [0, maxLag] that maximises sum_i ref[i] * y[i + L] over
// ref[from .. from + count).
int bestLag(const std::vector<double>& ref, const std::vector<double>& y, size_t from, size_t count, int maxLag);

// Normalised cross-correlation of ref[from .. from + count) with y shifted by lag.
double correlationAt(const std::vector<double>& ref, const std::vector<double>& y, size_t from, size_t count, int lag);

// Mean square of x over consecutive blocks of `block` samples.
std::vector<double> blockPower(const std::vector<double>& x, size_t block);

// Power ratio in dB, with a floor that keeps silent bands finite.
double powerDb(double ratio);

}  // namespace aacout::test
