// Window tables and the MDCT analysis filterbank (long and eight-short transforms).
#include "analysis/filterbank.h"

#include <cmath>
#include <cstring>

#include "analysis/transform_kernels.h"
#include "common/window_sequence.h"

namespace aacout {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int LONG_N = 2048;
constexpr int SHORT_N = 256;
constexpr int HALF = 1024;
constexpr int SHORT_OFFSET = 448;  // first sample of short window 0 in the work buffer
constexpr int SHORT_HOP = 128;
constexpr int SHORT_END = 1600;  // end of the short-window region

// Zeroth-order modified Bessel function by its power series.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    int j = 0;
    do {
        ++j;
        double f = x / (2.0 * j);
        term = term * (f * f);
        sum = sum + term;
    } while (sum * 1e-30 <= term);
    return sum;
}

void buildSineWindow(float* w, int N) {
    for (int n = 0; n < N; ++n) w[n] = static_cast<float>(std::sin(PI * (n + 0.5) / N));
}

void buildKbdWindow(float* w, int N, double alpha) {
    double kernel[LONG_N / 2];
    double denominator = besselI0(PI * alpha);
    double total = 0.0;
    for (int n = 0; n < N / 2; ++n) {
        double r = 4.0 * n / N - 1.0;
        kernel[n] = besselI0(PI * alpha * std::sqrt(1.0 - r * r)) / denominator;
        total += kernel[n];
    }
    double running = 0.0;
    for (int n = 0; n < N / 2; ++n) {
        running += kernel[n];
        w[n] = static_cast<float>(std::sqrt(running / total));
        w[N - 1 - n] = w[n];
    }
}

// (c, s) <- (c, s) * (stepC, stepS) as complex numbers, in float32.
inline void rotate(float& c, float& s, float stepC, float stepS) {
    float nc = c * stepC - s * stepS;
    float ns = s * stepC + c * stepS;
    c = nc;
    s = ns;
}

void bitReverse(float* data, int M) {
    int j = 0;
    for (int i = 0; i < M - 1; ++i) {
        if (i < j) {
            float tr = data[2 * i], ti = data[2 * i + 1];
            data[2 * i] = data[2 * j];
            data[2 * i + 1] = data[2 * j + 1];
            data[2 * j] = tr;
            data[2 * j + 1] = ti;
        }
        int bit = M >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// (cos, sin) of phi / 8 + i phi, i = 0 .. count - 1, phi = 2 pi / N, by the
// running float32 rotation that the pre- and post-twiddle step through.
void buildTwiddles(float* cosines, float* sines, int N) {
    const double phi = 2.0 * PI / N;
    const float stepC = static_cast<float>(std::cos(phi));
    const float stepS = static_cast<float>(std::sin(phi));
    float c = static_cast<float>(std::cos(phi / 8.0));
    float s = static_cast<float>(std::sin(phi / 8.0));
    for (int i = 0; i < N / 4; ++i) {
        cosines[i] = c;
        sines[i] = s;
        rotate(c, s, stepC, stepS);
    }
}

// The twiddles of FFT stages of span 2 .. M, stage s at s / 2 - 1.
void buildFftStages(float* cosines, float* sines, int M) {
    float previousHalfSine = 0.0f;  // sin(pi), the rotation of the first stage is never used
    for (int span = 2; span <= M; span <<= 1) {
        float halfSine = static_cast<float>(std::sin(PI / span));
        float stepC = 1.0f - 2.0f * halfSine * halfSine;  // cos(2 pi / span)
        float stepS = previousHalfSine;                   // sin(2 pi / span)
        previousHalfSine = halfSine;
        float wr = 1.0f, wi = 0.0f;
        for (int k = 0; k < span / 2; ++k) {
            cosines[span / 2 - 1 + k] = wr;
            sines[span / 2 - 1 + k] = wi;
            rotate(wr, wi, stepC, -stepS);
        }
    }
}

// The index order bitReverse leaves: reversed[i] is the source of slot i.
void buildBitReversal(int16_t* reversed, int M) {
    int j = 0;
    for (int i = 0; i < M; ++i) {
        reversed[i] = static_cast<int16_t>(j);
        int bit = M >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// Span 2 alone, then the stages two at a time (fewer passes over the data),
// the last one alone when their count is odd.
void fftStages(float* data, int M, const TransformTables& tables, const TransformKernels& kernels) {
    if (M < 2) return;
    kernels.fftStage(data, M, 2, tables);
    int span = 4;
    for (; 2 * span <= M; span <<= 2) kernels.fftStagePair(data, M, span, tables);
    if (span <= M) kernels.fftStage(data, M, span, tables);
}

// The MDCT of N = 2048 or 256: pre-twiddle into a, the FFT of the N/4 values
// (bit reversal and the first three stages in one pass from a into f, then the
// stages of span 16 and up three at a time: 512 and 64 values have nine and
// six stages), post-twiddle into out.
void mdctWithTables(const MdctBlock& x, int N, const int16_t* reversed, const TransformTables& tables,
                    const TransformKernels& kernels, float* out) {
    const int quarter = N / 4;
    float a[LONG_N / 2], f[LONG_N / 2];
    kernels.mdctPreTwiddle(x, N, tables, a);
    kernels.fftFirstStages(a, f, quarter, reversed, tables);
    for (int span = 16; span <= quarter; span <<= 3) kernels.fftStageTriple(f, quarter, span, tables);
    kernels.mdctPostTwiddle(f, N, tables, out);
}

// The four quarters of the N samples from `start` of the work buffer that is
// overlap followed by currentBlock (a quarter never straddles the two: the
// short windows start at multiples of 64), with the quarters of the window
// (w0 on the first half, w1 on the second; the windows are symmetric, so the
// falling edge w1[N - 1 - n] is w1[n]).
MdctBlock workBlock(const float* overlap, const float* currentBlock, int start, int N, const float* w0,
                    const float* w1) {
    MdctBlock block{};
    for (int j = 0; j < 4; ++j) {
        const int p = start + j * (N / 4);
        block.samples[j] = p < HALF ? overlap + p : currentBlock + (p - HALF);
        block.window[j] = (j < 2 ? w0 : w1) + j * (N / 4);
    }
    return block;
}

// Multiplies the work buffer by the window of a long sequence.
void windowLong(float* z, int32_t windowSequence, const float* longL, const float* shortL, const float* longR,
                const float* shortR) {
    if (windowSequence == LONG_STOP_SEQUENCE) {
        for (int n = 0; n < SHORT_OFFSET; ++n) z[n] = 0.0f;
        for (int n = 0; n < SHORT_HOP; ++n) z[SHORT_OFFSET + n] *= shortL[n];
    } else {
        for (int n = 0; n < HALF; ++n) z[n] *= longL[n];
    }
    if (windowSequence == LONG_START_SEQUENCE) {
        for (int n = 0; n < SHORT_HOP; ++n) z[HALF + SHORT_OFFSET + n] *= shortR[SHORT_HOP - 1 - n];
        for (int n = SHORT_END; n < LONG_N; ++n) z[n] = 0.0f;
    } else if (windowSequence == LONG_STOP_SEQUENCE) {
        for (int n = 0; n < HALF; ++n) z[HALF + n] *= longR[HALF - 1 - n];
    } else {
        for (int n = 0; n < HALF; ++n) z[LONG_N - 1 - n] *= longR[n];
    }
}

// Eight windowed 256-point transforms of the work buffer's samples
// 448 .. 1599, window-major into spectrum.
void analyzeShort(const float* overlap, const float* currentBlock, const float* shortL, const float* shortR,
                  const TransformTables& tables, const TransformKernels& kernels, float* spectrum) {
    for (int w = 0; w < 8; ++w) {
        const MdctBlock block =
            workBlock(overlap, currentBlock, SHORT_OFFSET + SHORT_HOP * w, SHORT_N, w == 0 ? shortL : shortR, shortR);
        mdctWindowed(block, SHORT_N, tables, kernels, spectrum + SHORT_HOP * w);
    }
}

}  // namespace

void buildWindowTables(WindowTables& tables) {
    buildKbdWindow(tables.kbdShort, SHORT_N, 6.0);
    buildKbdWindow(tables.kbdLong, LONG_N, 4.0);
    buildSineWindow(tables.sineShort, SHORT_N);
    buildSineWindow(tables.sineLong, LONG_N);
    buildTransformTables(tables.transform);
}

void buildTransformTables(TransformTables& tables) {
    buildTwiddles(tables.twiddleLong[0], tables.twiddleLong[1], LONG_N);
    buildTwiddles(tables.twiddleShort[0], tables.twiddleShort[1], SHORT_N);
    buildFftStages(tables.fftStage[0], tables.fftStage[1], LONG_N / 4);
    for (int k = 0; k < LONG_N / 4 - 1; ++k) {
        tables.fftStageLanes[0][2 * k] = tables.fftStage[0][k];
        tables.fftStageLanes[0][2 * k + 1] = tables.fftStage[0][k];
        tables.fftStageLanes[1][2 * k] = -tables.fftStage[1][k];
        tables.fftStageLanes[1][2 * k + 1] = tables.fftStage[1][k];
    }
    constexpr int LANE_ORDER[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int part = 0; part < 2; ++part) {
        for (int i = 0; i < LONG_N / 4; ++i)
            tables.twiddleLongLanes[part][i] = tables.twiddleLong[part][i - i % 8 + LANE_ORDER[i % 8]];
        for (int i = 0; i < SHORT_N / 4; ++i)
            tables.twiddleShortLanes[part][i] = tables.twiddleShort[part][i - i % 8 + LANE_ORDER[i % 8]];
    }
    buildBitReversal(tables.bitReversed512, LONG_N / 4);
    buildBitReversal(tables.bitReversed64, SHORT_N / 4);
}

void filterbankAnalyze(int32_t previousWindowShape, int32_t windowShape, int32_t windowSequence,
                       const WindowTables& tables, float* overlap, const float* currentBlock, float* spectrum,
                       const TransformKernels& kernels) {
    const float* longL = previousWindowShape == WINDOW_SHAPE_KBD ? tables.kbdLong : tables.sineLong;
    const float* shortL = previousWindowShape == WINDOW_SHAPE_KBD ? tables.kbdShort : tables.sineShort;
    const float* longR = windowShape == WINDOW_SHAPE_KBD ? tables.kbdLong : tables.sineLong;
    const float* shortR = windowShape == WINDOW_SHAPE_KBD ? tables.kbdShort : tables.sineShort;

    if (windowSequence == EIGHT_SHORT_SEQUENCE) {
        analyzeShort(overlap, currentBlock, shortL, shortR, tables.transform, kernels, spectrum);
    } else if (windowSequence == ONLY_LONG_SEQUENCE) {
        // The kernel windows the samples where they are.
        const MdctBlock block = workBlock(overlap, currentBlock, 0, LONG_N, longL, longR);
        mdctWindowed(block, LONG_N, tables.transform, kernels, spectrum);
    } else {
        // Start and stop windows, with their flat and zero parts, on a copy.
        float z[LONG_N];
        std::memcpy(z, overlap, sizeof(float) * HALF);
        std::memcpy(z + HALF, currentBlock, sizeof(float) * HALF);
        windowLong(z, windowSequence, longL, shortL, longR, shortR);
        mdctForward(z, LONG_N, tables.transform, kernels);
        std::memcpy(spectrum, z, sizeof(float) * HALF);
    }
    std::memcpy(overlap, currentBlock, sizeof(float) * HALF);
}

void mdctWindowed(const MdctBlock& x, int N, const TransformTables& tables, const TransformKernels& kernels,
                  float* out) {
    mdctWithTables(x, N, N == LONG_N ? tables.bitReversed512 : tables.bitReversed64, tables, kernels, out);
}

void mdctForward(float* buffer, int N, const TransformTables& tables, const TransformKernels& kernels) {
    MdctBlock block{};
    for (int j = 0; j < 4; ++j) block.samples[j] = buffer + j * (N / 4);
    mdctWindowed(block, N, tables, kernels, buffer);
}

void fftComplex(float* data, int M, const TransformKernels& kernels) {
    // The stage twiddles are the same for every size.
    bitReverse(data, M);
    fftStages(data, M, WINDOW_TABLES.transform, kernels);
}

}  // namespace aacout
