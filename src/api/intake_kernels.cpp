// Scalar and SSE2 kernels of the PCM intake (see api/intake_kernels.h).
#include "api/intake_kernels.h"

#include "simd/simd.h"

namespace aacout {

namespace {

// Each pair's four bytes assembled as one little-endian word (one load where
// the compiler sees it): left in the low half, right in the high half.
void convertStereoScalar(const uint8_t* bytes, int32_t count, float* left, float* right) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + 4 * i;
        const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        left[i] = static_cast<float>(static_cast<int16_t>(word & 0xFFFFu));
        right[i] = static_cast<float>(static_cast<int16_t>(word >> 16));
    }
}

void convertMonoScalar(const uint8_t* bytes, int32_t count, float* block) {
    for (int32_t i = 0; i < count; ++i)
        block[i] = static_cast<float>(static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}

#if AACOUT_SSE2

// Four pairs per step as four 32-bit lanes: the left sample is the low half
// sign-extended (shift up, arithmetic shift down), the right one the high
// half (arithmetic shift down); int32 to float is exact for them.
void convertStereoSse2(const uint8_t* bytes, int32_t count, float* left, float* right) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
        _mm_storeu_ps(left + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16)));
        _mm_storeu_ps(right + i, _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16)));
    }
    convertStereoScalar(bytes + 4 * i, count - i, left + i, right + i);
}

// Eight samples per step: each sample duplicated into both halves of a
// 32-bit lane, then shifted down arithmetically (sign extension).
void convertMonoSse2(const uint8_t* bytes, int32_t count, float* block) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        _mm_storeu_ps(block + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16)));
        _mm_storeu_ps(block + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16)));
    }
    convertMonoScalar(bytes + 2 * i, count - i, block + i);
}

#endif

}  // namespace

// The scalar references for the vector files' tails.
void convertStereoReference(const uint8_t* bytes, int32_t count, float* left, float* right) {
    convertStereoScalar(bytes, count, left, right);
}

void convertMonoReference(const uint8_t* bytes, int32_t count, float* block) {
    convertMonoScalar(bytes, count, block);
}

void initIntakeKernels(IntakeKernels& kernels, [[maybe_unused]] CpuLevel level) {
    kernels.convertStereo = convertStereoScalar;
    kernels.convertMono = convertMonoScalar;
#if AACOUT_SSE2
    if (level >= CpuLevel::Sse2) {
        kernels.convertStereo = convertStereoSse2;
        kernels.convertMono = convertMonoSse2;
    }
#endif
#if AACOUT_AVX
    if (level >= CpuLevel::Avx2) {
        kernels.convertStereo = convertStereoAvx2;
        kernels.convertMono = convertMonoAvx2;
    }
#endif
}

}  // namespace aacout
