// The AVX2 kernels of the PCM intake: eight samples per register. This file
// alone is compiled with -mavx2 (see CMakeLists.txt) and runs only where the
// processor and the system support AVX2 (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include <cstdint>

#  include "api/intake_kernels.h"

namespace aacout {

// Eight pairs per step as eight 32-bit lanes, split as convertStereoSse2 does.
void convertStereoAvx2(const uint8_t* bytes, int32_t count, float* left, float* right) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 4 * i));
        _mm256_storeu_ps(left + i, _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16)));
        _mm256_storeu_ps(right + i, _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16)));
    }
    convertStereoReference(bytes + 4 * i, count - i, left + i, right + i);
}

// Eight samples per step, sign-extended to 32 bits in one instruction.
void convertMonoAvx2(const uint8_t* bytes, int32_t count, float* block) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        _mm256_storeu_ps(block + i, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(samples)));
    }
    convertMonoReference(bytes + 2 * i, count - i, block + i);
}

}  // namespace aacout
#endif
