// The AVX kernel of TNS: the autocorrelation sweep with eight lags per
// register. This file alone is compiled with -mavx (see CMakeLists.txt) and
// runs only where the processor and the system support AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#  include <immintrin.h>

#  include <cstdint>

#  include "analysis/transform_kernels.h"

namespace aacout {

// sum[k] += x[i] x[i + k], k = 0 .. 15 in two registers of eight lags, i
// ascending: every lane is one lag's sum with the products and additions of
// autocorrelationSweepScalar in its order (no fused multiply-add). Four
// lines per step, each added after the one before; the unaligned loads fold
// into the multiplications.
void autocorrelationSweepAvx(const float* x, int32_t count, float* sum) {
    __m256 low = _mm256_loadu_ps(sum), high = _mm256_loadu_ps(sum + 8);
    auto line = [&low, &high](const float* p) {
        const __m256 xi = _mm256_broadcast_ss(p);
        low = _mm256_add_ps(low, _mm256_mul_ps(xi, _mm256_loadu_ps(p)));
        high = _mm256_add_ps(high, _mm256_mul_ps(xi, _mm256_loadu_ps(p + 8)));
    };
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        line(x + i);
        line(x + i + 1);
        line(x + i + 2);
        line(x + i + 3);
    }
    for (; i < count; ++i) line(x + i);
    _mm256_storeu_ps(sum, low);
    _mm256_storeu_ps(sum + 8, high);
}

}  // namespace aacout
#endif
