// The codebook trellis kernel table (NoiselessKernels) in every kernel set
// this machine runs: the trellis against the scalar reference, the band
// prices against the codeword counts of the Huffman tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "coding/codebook_trellis.h"
#include "coding/noiseless.h"
#include "support/kernel_sets.h"
#include "support/reference_coder.h"

namespace aacout {
namespace {

// The codebook trellis on random prices, with smallest admissible codebooks
// that rise and fall from band to band, many equal prices (ties between
// staying and switching, and between predecessors) and both penalties: the
// path values, the switch sources and the predecessors of every admissible
// codebook agree.
TEST(NoiselessKernels, TrellisMatchesScalar) {
    const NoiselessKernels& ref = scalarKernels().noiseless;
    for (const KernelSet& set : kernelSets()) {
        std::mt19937 rng(17);
        for (int32_t round = 0; round < 40; ++round) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % MAX_CODED_BANDS);
            const int32_t penalty = round % 2 == 0 ? 9 : 7;
            auto a = std::make_unique<CodebookTrellis>();
            for (int32_t b = 0; b < n; ++b) {
                a->first[b] = static_cast<int32_t>(rng() % (round % 4 == 0 ? 2 : CODEBOOK_COUNT));
                for (int32_t c = 0; c < CODEBOOK_COUNT; ++c)
                    a->cost[b][c] =
                        round % 3 == 0 ? static_cast<int32_t>(rng() % 3) * 4 : static_cast<int32_t>(rng() % 400);
            }
            auto b = std::make_unique<CodebookTrellis>(*a);
            ref.runTrellis(*a, n, penalty);
            set.kernels.noiseless.runTrellis(*b, n, penalty);
            for (int32_t band = 0; band < n; ++band) {
                if (band > 0) ASSERT_EQ(a->switchFrom[band], b->switchFrom[band]) << set.name << " band " << band;
                for (int32_t c = a->first[band]; c < CODEBOOK_COUNT; ++c) {
                    ASSERT_EQ(a->best[band][c], b->best[band][c])
                        << set.name << " round " << round << " band " << band << " codebook " << c;
                    if (band > 0) {
                        ASSERT_EQ(trellisPredecessor(*a, band, c, penalty), trellisPredecessor(*b, band, c, penalty))
                            << set.name << " round " << round << " band " << band << " codebook " << c;
                    }
                }
            }
        }
    }
}

// Band prices of every kernel set against the codeword count of each
// admissible codebook: bands of 4 to 96 lines (whole steps of eight lines with
// and without a last four), each magnitude class at its bounds (0, 1, 2, 3,
// 4, 5, 7, 8, 12, 13, 16 and the largest escape), signs mixed, lines of zero
// among them, and a band ending at the array's end (no kernel may read past
// its last line).
TEST(NoiselessKernels, BandPricesMatchCodewordCounts) {
    const int32_t limits[] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 13, 16, 8191};
    for (const KernelSet& set : kernelSets()) {
        std::mt19937 rng(29);
        for (int32_t round = 0; round < 60; ++round) {
            int32_t bandStart[MAX_CODED_BANDS + 1];
            int32_t bandMax[MAX_CODED_BANDS];
            const int32_t n = 1 + static_cast<int32_t>(rng() % 40);
            bandStart[0] = 0;
            for (int32_t b = 0; b < n; ++b)
                bandStart[b + 1] = bandStart[b] + 4 * (1 + static_cast<int32_t>(rng() % 24));
            // Exactly as long as the bands: a read past the last line leaves
            // the heap block (caught by the sanitiser builds).
            std::vector<int32_t> q(static_cast<size_t>(bandStart[n]));
            for (int32_t b = 0; b < n; ++b) {
                const int32_t limit = limits[rng() % std::size(limits)];
                int32_t m = 0;
                for (int32_t k = bandStart[b]; k < bandStart[b + 1]; ++k) {
                    const int32_t kind = static_cast<int32_t>(rng() % 4);
                    int32_t v = kind == 0 ? 0 : (kind == 1 ? limit : static_cast<int32_t>(rng() % (limit + 1)));
                    if (rng() % 2 == 0) v = -v;
                    q[static_cast<size_t>(k)] = v;
                    m = std::max(m, v < 0 ? -v : v);
                }
                bandMax[b] = m;
            }
            auto t = std::make_unique<CodebookTrellis>();
            set.kernels.noiseless.priceBands(*t, bandStart, q.data(), bandMax, n);
            for (int32_t b = 0; b < n; ++b) {
                const int32_t width = bandStart[b + 1] - bandStart[b];
                ASSERT_GE(t->first[b], 0);
                for (int32_t c = t->first[b]; c < CODEBOOK_COUNT; ++c) {
                    ASSERT_EQ(t->cost[b][c], countBandBits(c, q.data(), bandStart[b], width))
                        << set.name << " round " << round << " band " << b << " width " << width << " largest "
                        << bandMax[b] << " codebook " << c;
                }
                const int32_t m = bandMax[b];
                const int32_t smallest = m == 0    ? 0
                                         : m == 1  ? 1
                                         : m == 2  ? 3
                                         : m <= 4  ? 5
                                         : m <= 7  ? 7
                                         : m <= 12 ? 9
                                                   : 11;
                ASSERT_EQ(t->first[b], smallest) << set.name << " largest " << m;
            }
        }
    }
}

}  // namespace
}  // namespace aacout
