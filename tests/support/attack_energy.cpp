// Energy around attacks, decoded against input.
#include "support/attack_energy.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "support/spectrum.h"

namespace aacout::test {

// Measures how much decoded power sits just before and at each attack, relative to the input. Both
// signals pass through smoothBandPass and attackBlocks, findAttackBlocks picks the attacks from
// the input's block powers, and attackEnergies compares the two power lists at those indices. Both
// lists must share one time line, since blocks are matched by index alone.
std::vector<double> smoothBandPass(const std::vector<double>& x, int rate, double loHz, double hiHz, double edgeHz) {
    size_t n = 1;
    while (n < x.size()) n <<= 1;
    std::vector<std::complex<double>> buf(n);
    for (size_t i = 0; i < x.size(); ++i) buf[i] = x[i];
    fft(buf, false);
    auto ramp = [edgeHz](double d) {  // 0 at -edge/2, 1 at +edge/2
        if (d <= -edgeHz / 2) return 0.0;
        if (d >= edgeHz / 2) return 1.0;
        return 0.5 - 0.5 * std::cos(M_PI * (d + edgeHz / 2) / edgeHz);
    };
    for (size_t k = 0; k < n; ++k) {
        // Bins above n / 2 hold the negative frequencies. Folding them gives each mirrored pair
        // the same gain, so the inverse transform stays real: with n = 1024, bin 1000 is treated
        // like bin 24.
        const double hz = static_cast<double>(std::min(k, n - k)) * rate / static_cast<double>(n);
        buf[k] *= ramp(hz - loHz) * ramp(hiHz - hz);
    }
    fft(buf, true);
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = buf[i].real();
    return out;
}

std::vector<double> attackBlocks(const std::vector<double>& x) {
    return blockPower(x, static_cast<size_t>(kAttackBlock));
}

std::vector<long> findAttackBlocks(const std::vector<double>& blocks) {
    std::vector<long> attacks;
    const double jump = std::pow(10.0, kAttackJumpDb / 10.0);
    for (long b = kAttackHistory; b < static_cast<long>(blocks.size()); ++b) {
        if (!attacks.empty() && b - attacks.back() < kAttackHistory) continue;
        double mean = 0.0;
        for (long j = b - kAttackHistory; j < b; ++j) mean += blocks[j];
        mean /= kAttackHistory;
        // After pure silence the mean is 0, so a block with any power counts as an attack.
        if (blocks[b] > jump * mean && blocks[b] > 0.0) attacks.push_back(b);
    }
    return attacks;
}

namespace {

double sumOf(const std::vector<double>& blocks, long from, long to) {
    double s = 0.0;
    for (long b = std::max(from, 0L); b < to && b < static_cast<long>(blocks.size()); ++b) s += blocks[b];
    return s;
}

double ratioDb(double num, double den, double floor) {
    return 10.0 * std::log10((num + floor) / (den + floor));
}

}  // namespace

std::vector<AttackEnergy> attackEnergies(const std::vector<double>& input, const std::vector<double>& decoded,
                                         const std::vector<long>& attacks) {
    std::vector<AttackEnergy> out;
    for (long a : attacks) {
        // An attack too close to the end of the decoded blocks is dropped, so the result can be
        // shorter than `attacks`; match entries by `block`, not by index.
        if (a + kAttackAt > static_cast<long>(decoded.size())) continue;
        AttackEnergy e;
        e.block = a;
        // Block powers are means per sample, so the floor grows by one per block summed: 14 - 3 =
        // 11 here.
        const double beforeFloor = kAttackFloor * (kAttackBefore - kAttackGap);
        e.beforeDb = ratioDb(sumOf(decoded, a - kAttackBefore, a - kAttackGap),
                             sumOf(input, a - kAttackBefore, a - kAttackGap), beforeFloor);
        e.atDb = ratioDb(sumOf(decoded, a, a + kAttackAt), sumOf(input, a, a + kAttackAt), kAttackFloor * kAttackAt);
        out.push_back(e);
    }
    return out;
}

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

}  // namespace aacout::test
