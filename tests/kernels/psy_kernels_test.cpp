// The band-energy and mid/side kernel table (PsyKernels) in every kernel set
// this machine runs, against the scalar references, bit for bit, on every
// band layout of the rate tables and on awkward ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/psy.h"
#include "support/kernel_sets.h"

namespace aacout {
namespace {

// Band layouts for the kernels: every long and short table, and made-up ones
// whose neighbouring widths differ (four-band steps with tails of every
// length, the narrowest band in every position of a step) or that have fewer
// than four bands.
std::vector<std::vector<int32_t>> kernelLayouts() {
    std::vector<std::vector<int32_t>> layouts;
    for (const ScalefactorBandTable& table : SCALEFACTOR_BAND_TABLES) {
        std::vector<int32_t> start(MAX_LONG_BANDS + 1);
        bandStartsFromWidths(table.longWidth, table.longBandCount, start.data());
        start.resize(table.longBandCount + 1);
        layouts.push_back(start);
        start.assign(MAX_SHORT_BANDS + 1, 0);
        bandStartsFromWidths(table.shortWidth, table.shortBandCount, start.data());
        start.resize(table.shortBandCount + 1);
        layouts.push_back(start);
    }
    for (std::vector<int32_t> widths :
         {std::vector<int32_t>{4, 36, 8, 12, 60, 4, 4, 20, 16, 44, 8},
          std::vector<int32_t>{32, 16, 12, 4, 8, 8, 8, 4, 16, 24, 4, 28}, std::vector<int32_t>{96},
          std::vector<int32_t>{8, 4, 12}, std::vector<int32_t>{}}) {
        std::vector<int32_t> start(widths.size() + 1, 0);
        bandStartsFromWidths(widths.data(), static_cast<int32_t>(widths.size()), start.data());
        layouts.push_back(start);
    }
    return layouts;
}

// Every vector form against the scalar references, bit for bit, on
// wide-range lines with zeros of both signs, at an offset into the lines
// (the spectra of short windows start at multiples of 128).
TEST(PsyKernels, BandEnergiesMatchScalar) {
    const PsyKernels& ref = scalarKernels().psy;
    const std::vector<std::vector<int32_t>> layouts = kernelLayouts();
    for (const KernelSet& set : kernelSets()) {
        for (size_t i = 0; i < layouts.size(); ++i) {
            const std::vector<int32_t>& start = layouts[i];
            const int32_t count = static_cast<int32_t>(start.size()) - 1;
            const std::vector<float> left = awkwardValues(128 + 1024, 40 + static_cast<uint32_t>(i));
            const std::vector<float> right = awkwardValues(128 + 1024, 80 + static_cast<uint32_t>(i));
            for (int32_t offset : {0, 128}) {
                float a[MAX_LONG_BANDS], b[MAX_LONG_BANDS], am[MAX_LONG_BANDS], as[MAX_LONG_BANDS];
                float bm[MAX_LONG_BANDS], bs[MAX_LONG_BANDS];
                ref.bandEnergies(left.data() + offset, start.data(), count, a);
                set.kernels.psy.bandEnergies(left.data() + offset, start.data(), count, b);
                ref.midSideEnergies(left.data() + offset, right.data() + offset, start.data(), count, am, as);
                set.kernels.psy.midSideEnergies(left.data() + offset, right.data() + offset, start.data(), count, bm,
                                                bs);
                EXPECT_TRUE(sameBits(a, b, count)) << set.name << " layout " << i << " offset " << offset;
                EXPECT_TRUE(sameBits(am, bm, count)) << set.name << " mid, layout " << i << " offset " << offset;
                EXPECT_TRUE(sameBits(as, bs, count)) << set.name << " side, layout " << i << " offset " << offset;
            }
        }
    }
}

// The mid/side choice per band against the scalar reference: awkward values
// (zeros of both signs give 0 / 0 and tell which of two equal thresholds the
// minimum takes; equal thresholds and energies give ties),
// every count of bands the tables give and the tails of four-band steps.
TEST(PsyKernels, DecideMidSideMatchesScalar) {
    const PsyKernels& ref = scalarKernels().psy;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t count : {0, 1, 3, 4, 5, 14, 49, 120}) {
            std::vector<float> in[6];
            for (int i = 0; i < 6; ++i) in[i] = awkwardValues(120, 300 + 10 * static_cast<uint32_t>(count) + i);
            for (int32_t k = 0; k < count; k += 3) {  // ties: equal thresholds, mid/side costs equal to left/right
                in[1][k] = in[0][k];
                in[4][k] = in[2][k];
                in[5][k] = in[3][k];
            }
            for (int32_t k = 1; k < count; k += 3) {  // min(+0, -0) is the first: +0, and mid/side wins
                in[0][k] = 0.0f;
                in[1][k] = -0.0f;
                for (int i = 2; i < 6; ++i) in[i][k] = 1.0f;
            }
            std::vector<float> a[4], b[4];
            for (int i = 0; i < 4; ++i) a[i] = b[i] = in[i];
            int32_t usedA[120], usedB[120];
            std::fill(usedA, usedA + 120, -1);
            std::fill(usedB, usedB + 120, -1);
            ref.decideMidSide(a[0].data(), a[1].data(), a[2].data(), a[3].data(), in[4].data(), in[5].data(), count,
                              usedA);
            set.kernels.psy.decideMidSide(b[0].data(), b[1].data(), b[2].data(), b[3].data(), in[4].data(),
                                          in[5].data(), count, usedB);
            EXPECT_TRUE(std::equal(usedA, usedA + 120, usedB)) << set.name << " count " << count;
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(sameBits(a[i].data(), b[i].data(), 120))
                    << set.name << " count " << count << " array " << i;
        }
    }
}

// The rotation of a run of bands into mid and side lines, every run length
// that bands give (multiples of four, vector bodies and tails) and beyond.
TEST(PsyKernels, RotateMidSideMatchesScalar) {
    const PsyKernels& ref = scalarKernels().psy;
    for (const KernelSet& set : kernelSets()) {
        for (int32_t count : {0, 4, 8, 12, 20, 28, 96, 1020, 1024}) {
            std::vector<float> la = awkwardValues(1024, 90 + static_cast<uint32_t>(count));
            std::vector<float> ra = awkwardValues(1024, 190 + static_cast<uint32_t>(count));
            std::vector<float> lb = la, rb = ra;
            ref.rotateMidSide(la.data(), ra.data(), count);
            set.kernels.psy.rotateMidSide(lb.data(), rb.data(), count);
            EXPECT_TRUE(sameBits(la.data(), lb.data(), 1024)) << set.name << " count " << count;
            EXPECT_TRUE(sameBits(ra.data(), rb.data(), 1024)) << set.name << " count " << count;
        }
    }
}

// The scalar reference sums each band line by line in ascending order: a
// band whose first line is huge and whose other lines are small keeps the
// rounding of that order (a reordered sum would differ).
TEST(PsyKernels, BandSumsRunInLineOrder) {
    const int32_t start[3] = {0, 32, 64};
    std::vector<float> lines(64, 1.0f), right(64, 0.0f);
    lines[0] = 4096.0f;  // 2^24: adding 1 is lost, adding the ones first would not be
    for (const KernelSet& set : kernelSets()) {
        float energy[2], mid[2], side[2];
        set.kernels.psy.bandEnergies(lines.data(), start, 2, energy);
        EXPECT_EQ(energy[0], 16777216.0f) << set.name;
        EXPECT_EQ(energy[1], 32.0f) << set.name;
        set.kernels.psy.midSideEnergies(lines.data(), right.data(), start, 2, mid, side);
        EXPECT_EQ(mid[0], 4194304.0f) << set.name;  // (4096 / 2)^2 + 31 x 0.25, each quarter lost
        EXPECT_EQ(side[1], 8.0f) << set.name;
    }
}

}  // namespace
}  // namespace aacout
