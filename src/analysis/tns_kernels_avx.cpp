// The AVX kernel of TNS: the autocorrelation sweep with eight lags per
// register. This file alone is compiled with -mavx (see CMakeLists.txt) and
// runs only where the processor and the system support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include <cstdint>

namespace aacout {

// sum[k] += x[i] x[i + k], k = 0 .. 15 in two registers of eight lags, i
// ascending: every lane is one lag's sum with the products and additions of
// autocorrelationSweepScalar in its order (no fused multiply-add). Two lines
// per step, the second added after the first; the unaligned loads fold into
// the multiplications.
void autocorrelationSweepAvx(const float* x, int32_t count, float* sum) {
    __m256 low = _mm256_loadu_ps(sum), high = _mm256_loadu_ps(sum + 8);
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 x0 = _mm256_broadcast_ss(x + i);
        low = _mm256_add_ps(low, _mm256_mul_ps(x0, _mm256_loadu_ps(x + i)));
        high = _mm256_add_ps(high, _mm256_mul_ps(x0, _mm256_loadu_ps(x + i + 8)));
        const __m256 x1 = _mm256_broadcast_ss(x + i + 1);
        low = _mm256_add_ps(low, _mm256_mul_ps(x1, _mm256_loadu_ps(x + i + 1)));
        high = _mm256_add_ps(high, _mm256_mul_ps(x1, _mm256_loadu_ps(x + i + 9)));
    }
    if (i < count) {
        const __m256 x0 = _mm256_broadcast_ss(x + i);
        low = _mm256_add_ps(low, _mm256_mul_ps(x0, _mm256_loadu_ps(x + i)));
        high = _mm256_add_ps(high, _mm256_mul_ps(x0, _mm256_loadu_ps(x + i + 8)));
    }
    _mm256_storeu_ps(sum, low);
    _mm256_storeu_ps(sum + 8, high);
}

}  // namespace aacout
#endif
