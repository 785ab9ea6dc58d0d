// Window tables and the MDCT analysis filterbank (long and eight-short transforms).
#include "analysis/filterbank.h"

#include <cmath>
#include <cstring>

#include "analysis/transform_kernels.h"
#include "analysis/window_sequence.h"

namespace aacout {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int LONG_N = 2048;
constexpr int SHORT_N = 256;
constexpr int HALF = 1024;
constexpr int SHORT_OFFSET = 448;    // first sample of short window 0 in the work buffer
constexpr int SHORT_HOP = 128;
constexpr int SHORT_END = 1600;      // end of the short-window region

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
    float previousHalfSine = 0.0f;   // sin(pi), the rotation of the first stage is never used
    for (int span = 2; span <= M; span <<= 1) {
        float halfSine = static_cast<float>(std::sin(PI / span));
        float stepC = 1.0f - 2.0f * halfSine * halfSine;   // cos(2 pi / span)
        float stepS = previousHalfSine;                    // sin(2 pi / span)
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

// bitReverse by a table of the reversed indices (the same swaps).
void bitReverseByTable(float* data, int M, const int16_t* reversed) {
    for (int i = 0; i < M; ++i) {
        const int j = reversed[i];
        if (i < j) {
            const float tr = data[2 * i], ti = data[2 * i + 1];
            data[2 * i] = data[2 * j];
            data[2 * i + 1] = data[2 * j + 1];
            data[2 * j] = tr;
            data[2 * j + 1] = ti;
        }
    }
}

// The swaps of bitReverse for M points as a list of the pairs (i, j), i < j,
// built by the compiler: the permutation without a test per index.
template <int M, int BITS>
struct BitReversalSwaps {
    static constexpr int reverse(int i) {
        int r = 0;
        for (int b = 0; b < BITS; ++b) r |= ((i >> b) & 1) << (BITS - 1 - b);
        return r;
    }
    static constexpr int countSwaps() {
        int n = 0;
        for (int i = 0; i < M; ++i) n += i < reverse(i) ? 1 : 0;
        return n;
    }
    static constexpr int COUNT = countSwaps();
    int16_t first[COUNT] = {};
    int16_t second[COUNT] = {};
    constexpr BitReversalSwaps() {
        int n = 0;
        for (int i = 0; i < M; ++i)
            if (i < reverse(i)) {
                first[n] = static_cast<int16_t>(i);
                second[n] = static_cast<int16_t>(reverse(i));
                ++n;
            }
    }
    void apply(float* data) const {
        for (int n = 0; n < COUNT; ++n) {
            float* a = data + 2 * first[n];
            float* b = data + 2 * second[n];
            const float tr = a[0], ti = a[1];
            a[0] = b[0];
            a[1] = b[1];
            b[0] = tr;
            b[1] = ti;
        }
    }
};

constexpr BitReversalSwaps<512, 9> SWAPS_512{};
constexpr BitReversalSwaps<64, 6> SWAPS_64{};

// Span 2 alone, then the stages two at a time (fewer passes over the data),
// the last one alone when their count is odd.
void fftStages(float* data, int M, const float* stageCos, const float* stageSin,
               const TransformKernels& kernels) {
    if (M < 2) return;
    kernels.fftStage(data, M, 2, stageCos, stageSin);
    int span = 4;
    for (; 2 * span <= M; span <<= 2) {
        kernels.fftStagePair(data, M, span, stageCos + span / 2 - 1, stageSin + span / 2 - 1,
                     stageCos + span - 1, stageSin + span - 1);
    }
    if (span <= M) {
        kernels.fftStage(data, M, span, stageCos + span / 2 - 1, stageSin + span / 2 - 1);
    }
}

void fftWithTables(float* data, int M, const float* stageCos, const float* stageSin,
                   const TransformKernels& kernels) {
    bitReverse(data, M);
    fftStages(data, M, stageCos, stageSin, kernels);
}

// reversed: the bit-reversed indices of N / 4, or null to compute the order.
void mdctWithTables(float* buffer, int N, const float* cosines, const float* sines,
                    const float* stageCos, const float* stageSin, const int16_t* reversed,
                    const TransformKernels& kernels) {
    const int quarter = N / 4;
    float a[LONG_N / 2];
    kernels.mdctPreTwiddle(buffer, N, cosines, sines, a);
    if (quarter == 512) {
        SWAPS_512.apply(a);
        fftStages(a, quarter, stageCos, stageSin, kernels);
    } else if (quarter == 64) {
        SWAPS_64.apply(a);
        fftStages(a, quarter, stageCos, stageSin, kernels);
    } else if (reversed != nullptr) {
        bitReverseByTable(a, quarter, reversed);
        fftStages(a, quarter, stageCos, stageSin, kernels);
    } else {
        fftWithTables(a, quarter, stageCos, stageSin, kernels);
    }
    float tr[LONG_N / 4], ti[LONG_N / 4];
    kernels.mdctPostTwiddle(a, N, cosines, sines, tr, ti);
    // The N/2 coefficients; the mirrored upper half of the buffer is scratch
    // that nothing reads, so it is not written.
    for (int i = 0; i < quarter; ++i) {
        buffer[2 * i] = -tr[i];
        buffer[N / 2 - 1 - 2 * i] = ti[i];
    }
}

// Multiplies the work buffer by the window of a long sequence.
void windowLong(float* z, int32_t windowSequence, const float* longL, const float* shortL,
                const float* longR, const float* shortR) {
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

// Eight windowed 256-point transforms of z[448..1599], window-major into spectrum.
void analyzeShort(const float* z, const float* shortL, const float* shortR,
                  const TransformTables& tables, const TransformKernels& kernels,
                  float* spectrum) {
    for (int w = 0; w < 8; ++w) {
        float s[SHORT_N];
        for (int m = 0; m < SHORT_N; ++m) s[m] = z[SHORT_OFFSET + SHORT_HOP * w + m];
        if (w == 0) {
            for (int m = 0; m < SHORT_HOP; ++m) {
                s[m] *= shortL[m];
                s[SHORT_N - 1 - m] *= shortR[m];
            }
        } else {
            for (int m = 0; m < SHORT_N; ++m) s[m] *= shortR[m];
        }
        mdctForward(s, SHORT_N, tables, kernels);
        for (int k = 0; k < SHORT_HOP; ++k) spectrum[SHORT_HOP * w + k] = s[k];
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
    buildBitReversal(tables.bitReversed512, LONG_N / 4);
    buildBitReversal(tables.bitReversed64, SHORT_N / 4);
}

void filterbankAnalyze(int32_t previousWindowShape, int32_t windowShape, int32_t windowSequence,
                       const WindowTables& tables, float* overlap, const float* currentBlock,
                       float* spectrum, const TransformKernels& kernels) {
    float z[LONG_N];
    std::memcpy(z, overlap, sizeof(float) * HALF);
    std::memcpy(z + HALF, currentBlock, sizeof(float) * HALF);
    std::memcpy(overlap, currentBlock, sizeof(float) * HALF);

    const float* longL = previousWindowShape == WINDOW_SHAPE_KBD ? tables.kbdLong : tables.sineLong;
    const float* shortL = previousWindowShape == WINDOW_SHAPE_KBD ? tables.kbdShort : tables.sineShort;
    const float* longR = windowShape == WINDOW_SHAPE_KBD ? tables.kbdLong : tables.sineLong;
    const float* shortR = windowShape == WINDOW_SHAPE_KBD ? tables.kbdShort : tables.sineShort;

    if (windowSequence == EIGHT_SHORT_SEQUENCE) {
        analyzeShort(z, shortL, shortR, tables.transform, kernels, spectrum);
        return;
    }
    windowLong(z, windowSequence, longL, shortL, longR, shortR);
    mdctForward(z, LONG_N, tables.transform, kernels);
    std::memcpy(spectrum, z, sizeof(float) * HALF);
}

void mdctForward(float* buffer, int N, const TransformTables& tables,
                 const TransformKernels& kernels) {
    if (N == LONG_N) {
        mdctWithTables(buffer, N, tables.twiddleLong[0], tables.twiddleLong[1], tables.fftStage[0],
                       tables.fftStage[1], tables.bitReversed512, kernels);
    } else {
        mdctWithTables(buffer, SHORT_N, tables.twiddleShort[0], tables.twiddleShort[1],
                       tables.fftStage[0], tables.fftStage[1], tables.bitReversed64, kernels);
    }
}

void fftComplex(float* data, int M, const TransformKernels& kernels) {
    float stageCos[LONG_N / 4] = {}, stageSin[LONG_N / 4] = {};
    buildFftStages(stageCos, stageSin, M);
    fftWithTables(data, M, stageCos, stageSin, kernels);
}

}  // namespace aacout
