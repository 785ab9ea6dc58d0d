// Window tables and the MDCT analysis filterbank (long and eight-short transforms).
#pragma once
#include <cstdint>

#include "analysis/transform_kernels.h"

namespace aacout {

// Rotation factors of the transforms, the float32 values that the running
// complex rotations of the MDCT and fftComplex step through, stored so the
// transforms need not recompute them: the pre- and post-twiddle (cos, sin) of
// line pair i, and per FFT stage of span s the twiddle of butterfly group k
// at index s / 2 - 1 + k (every stage is the same for any transform size).
// The vector kernels read the same values rearranged: fftStageLanes holds
// each FFT twiddle k as the two lane pairs (wr, wr) and (-wi, wi) at 2 k, the
// factors of an interleaved (re, im) value and of its swapped copy; the
// *Lanes twiddles of the MDCT hold each block of eight i in the lane order
// 0 1 4 5 2 3 6 7, the order in which two interleaved eight-float loads
// split into their even and odd elements.
struct TransformTables {
    float twiddleLong[2][512];  // N = 2048
    float twiddleShort[2][64];  // N = 256
    float fftStage[2][511];     // spans 2 .. 512
    float fftStageLanes[2][1022];
    float twiddleLongLanes[2][512];
    float twiddleShortLanes[2][64];
    int16_t bitReversed512[512];  // bit-reversed index, 9 bits
    int16_t bitReversed64[64];    // 6 bits
};

// Whole symmetric windows, float32.
struct WindowTables {
    float kbdShort[256];  // Kaiser-Bessel-derived, alpha 6
    float kbdLong[2048];  // Kaiser-Bessel-derived, alpha 4
    float sineShort[256];
    float sineLong[2048];
    TransformTables transform;
};

// The tables of every instance: constants (window_tables.cpp) that hold
// exactly what buildWindowTables computes.
extern const WindowTables WINDOW_TABLES;

// Fills the four window tables and the transform tables.
void buildWindowTables(WindowTables& tables);

// Fills the rotation factors of the transforms.
void buildTransformTables(TransformTables& tables);

// One frame of one channel: the work buffer is overlap followed by currentBlock,
// windowed by the sequence with the previous shape on the rising and the current
// shape on the falling edge, transformed into 1024 lines (eight short windows
// window-major for EIGHT_SHORT_SEQUENCE). overlap is then replaced by currentBlock.
void filterbankAnalyze(int32_t previousWindowShape, int32_t windowShape, int32_t windowSequence,
                       const WindowTables& tables, float* overlap, const float* currentBlock, float* spectrum,
                       const TransformKernels& kernels);

// MDCT with gain 2 of N (2048 or 256) windowed samples, in place, with the
// rotation factors taken from tables: the N/2 coefficients end up in
// buffer[0..N/2-1]; the rest of the buffer is scratch.
void mdctForward(float* buffer, int N, const TransformTables& tables, const TransformKernels& kernels);

// The same MDCT of the N samples of x (windowed by the kernel where x has a
// window) into the N/2 coefficients out (which may be the storage of x: all
// of x is read before out is written).
void mdctWindowed(const MdctBlock& x, int N, const TransformTables& tables, const TransformKernels& kernels,
                  float* out);

// In-place forward complex FFT (kernel e^{-j2 pi ik/M}) of M interleaved
// re/im pairs; M is a power of two, at most 512.
void fftComplex(float* data, int M, const TransformKernels& kernels);

}  // namespace aacout
