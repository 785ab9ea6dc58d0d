// The AVX2 codebook trellis of the noiseless coder. This file alone is
// compiled with -mavx2 (see CMakeLists.txt) and runs only where the
// processor and the system support AVX2 (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include "coding/codebook_trellis.h"

namespace aacout {

// The SSE2 trellis (codebook_trellis.cpp) with codebooks 0..7 in one vector
// and 8..11 in another, with the native minimum and blend: the same path
// values (UNREACHABLE below a band's smallest codebook) and switch sources.
void runTrellisAvx2(CodebookTrellis& t, int32_t n, int32_t penalty) {
    constexpr int32_t UNREACHABLE = 0x3FFFFFFF;
    const __m256i unreachable8 = _mm256_set1_epi32(UNREACHABLE);
    const __m128i unreachable4 = _mm_set1_epi32(UNREACHABLE);
    const __m256i lanes8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i lanes4 = _mm_setr_epi32(8, 9, 10, 11);
    const __m128i step = _mm_set1_epi32(penalty);
    __m256i low8;   // codebooks 0..7 of the current row
    __m128i high4;  // codebooks 8..11
    {
        const __m128i first = _mm_set1_epi32(t.first[0]);
        low8 = _mm256_blendv_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.cost[0])), unreachable8,
                                  _mm256_cmpgt_epi32(_mm256_broadcastd_epi32(first), lanes8));
        high4 = _mm_blendv_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cost[0] + 8)), unreachable4,
                                _mm_cmpgt_epi32(first, lanes4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t.best[0]), low8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.best[0] + 8), high4);
    }
    for (int32_t b = 1; b < n; ++b) {
        // The smallest value of the previous row, in every lane.
        __m128i low = _mm_min_epi32(_mm_min_epi32(_mm256_castsi256_si128(low8), _mm256_extracti128_si256(low8, 1)),
                                    high4);
        low = _mm_min_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
        low = _mm_min_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m256i low256 = _mm256_broadcastd_epi32(low);
        // p1: the first codebook holding it.
        const uint32_t equal =
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(low8, low256)))) |
            static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(high4, low)))) << 8;
        t.switchFrom[b] = __builtin_ctz(equal);
        const __m128i switched = _mm_add_epi32(low, step);
        const __m128i first = _mm_set1_epi32(t.first[b]);
        const __m256i cost8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.cost[b]));
        const __m128i cost4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.cost[b] + 8));
        low8 = _mm256_blendv_epi8(_mm256_add_epi32(_mm256_min_epi32(low8, _mm256_broadcastd_epi32(switched)), cost8),
                                  unreachable8, _mm256_cmpgt_epi32(_mm256_broadcastd_epi32(first), lanes8));
        high4 = _mm_blendv_epi8(_mm_add_epi32(_mm_min_epi32(high4, switched), cost4), unreachable4,
                                _mm_cmpgt_epi32(first, lanes4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t.best[b]), low8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.best[b] + 8), high4);
    }
}

}  // namespace aacout

#endif
