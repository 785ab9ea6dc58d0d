// The AVX kernel of the SBR analysis of a QMF frame (slot energies and
// tonality): the vector body of envelope_vector.h with eight subbands per vector. This file alone is compiled with -mavx (see
// CMakeLists.txt) and runs only where the processor and the system support
// AVX (simd/cpu.h).
#include "simd/simd.h"

#if AACOUT_AVX
#include <immintrin.h>

#include "sbr/envelope_vector.h"

namespace aacout {

namespace {

struct AvxLanes {
    using Vector = __m256;
    static constexpr int32_t WIDTH = 8;
    static Vector zero() { return _mm256_setzero_ps(); }
    static Vector broadcast(float v) { return _mm256_set1_ps(v); }
    static Vector load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vector v) { _mm256_store_ps(p, v); }
    static void storeu(float* p, Vector v) { _mm256_storeu_ps(p, v); }
    static Vector add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm256_sub_ps(a, b); }
    static Vector mul(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    static Vector div(Vector a, Vector b) { return _mm256_div_ps(a, b); }
    static Vector bitAnd(Vector a, Vector b) { return _mm256_and_ps(a, b); }
    static Vector bitOr(Vector a, Vector b) { return _mm256_or_ps(a, b); }
    static Vector bitAndNot(Vector a, Vector b) { return _mm256_andnot_ps(a, b); }
    static Vector bitXor(Vector a, Vector b) { return _mm256_xor_ps(a, b); }
    // Ordered equality and unordered inequality, as _mm_cmpeq_ps and _mm_cmpneq_ps.
    static Vector equal(Vector a, Vector b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static Vector notEqual(Vector a, Vector b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
};

}  // namespace

void analyzeQmfFrameAvx(SbrEnvelopeState& env, float (*E)[64], const QmfMatrix& qmf, int32_t k2) {
    analyzeQmfFrameVector<AvxLanes>(env, E, qmf, k2);
}

}  // namespace aacout
#endif
