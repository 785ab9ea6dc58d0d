// 64-band complex QMF analysis of the SBR encoder: delay line, window, fold,
// and the cosine/sine modulation computed with two 64-point DCT-IIIs.
#include "sbr/qmf.h"

#include <cstring>

#include "sbr/qmf_prototype.h"

namespace aacout {

namespace {

constexpr double PI = 3.14159265358979323846;

// cos(x) for 0 <= x <= pi/2 by its Taylor series in extended precision;
// used at compile time only.
constexpr double constCos(double x) {
    long double x2 = static_cast<long double>(x) * x;
    long double term = 1.0L;
    long double sum = 1.0L;
    for (int k = 1; k < 40; ++k) {
        term = -term * x2 / ((2 * k - 1) * (2 * k));
        sum += term;
    }
    return static_cast<double>(sum);
}

// Twiddles of the size-N stage: 1 / (2 cos(pi (2k+1) / (2N))), k < N/2.
template <int N>
struct DctTwiddles {
    double value[N / 2];
    constexpr DctTwiddles() : value() {
        for (int k = 0; k < N / 2; ++k) value[k] = 0.5 / constCos(PI * (2 * k + 1) / (2.0 * N));
    }
};

template <int N>
constexpr DctTwiddles<N> TWIDDLES{};

// Unnormalised DCT-III of size N, y[k] = sum_n v[n] cos(pi (2k+1) n / (2N)),
// by the even/odd split: the even inputs form a half-size DCT-III g; the odd
// inputs, summed with their lower neighbours, form a half-size DCT-III h that
// is scaled by 1 / (2 cos theta_k); y[k] = g + h', y[N-1-k] = g - h'.
template <int N>
void dct3(const float* v, float* y) {
    float even[N / 2], odd[N / 2], g[N / 2], h[N / 2];
    even[0] = v[0];
    odd[0] = v[1];
    for (int m = 1; m < N / 2; ++m) {
        even[m] = v[2 * m];
        odd[m] = v[2 * m + 1] + v[2 * m - 1];
    }
    dct3<N / 2>(even, g);
    dct3<N / 2>(odd, h);
    for (int k = 0; k < N / 2; ++k) {
        float scaled = static_cast<float>(h[k] * TWIDDLES<N>.value[k]);
        y[k] = g[k] + scaled;
        y[N - 1 - k] = g[k] - scaled;
    }
}

template <>
void dct3<1>(const float* v, float* y) {
    y[0] = v[0];
}

}  // namespace

void dct3_64(const float* v, float* y) { dct3<64>(v, y); }

void qmfAnalyzeSlot(float* delayLine, const float* in, float* reRow, float* imRow) {
    float* x = delayLine;
    std::memmove(x + 64, x, sizeof(float) * (QMF_DELAY_LENGTH - 64));
    for (int j = 0; j < 64; ++j) x[63 - j] = in[j];

    float z[QMF_DELAY_LENGTH];
    for (int i = 0; i < QMF_DELAY_LENGTH; ++i) z[i] = QmfPrototype[i] * x[i];
    float u[128];
    for (int n = 0; n < 128; ++n) u[n] = z[n] + z[n + 128] + z[n + 256] + z[n + 384] + z[n + 512];

    // Cosine sum: u[n] and u[128-n] meet with opposite signs, u[64] drops out.
    float d[64];
    d[0] = u[0];
    for (int n = 1; n < 64; ++n) d[n] = u[n] - u[128 - n];
    dct3_64(d, reRow);

    // Sine sum: folds onto a cosine transform of u[64-m] + u[64+m].
    float f[64], t[64];
    f[0] = u[64];
    for (int m = 1; m < 64; ++m) f[m] = u[64 - m] + u[64 + m];
    dct3_64(f, t);
    for (int k = 0; k < 64; k += 2) {
        imRow[k] = t[k];
        imRow[k + 1] = -t[k + 1];
    }
}

void qmfAnalyzeFrame(float* delayLine, const float* input, float (*Re)[QMF_BANDS],
                     float (*Im)[QMF_BANDS]) {
    for (int l = 0; l < QMF_SLOTS; ++l) qmfAnalyzeSlot(delayLine, input + 64 * l, Re[l], Im[l]);
}

void qmfAnalyzeChannel(QmfStore& store, const float* input) {
    qmfAnalyzeFrame(store.delayLine, input, store.matrix.Re, store.matrix.Im);
}

void qmfShiftHistory(QmfStore& store) {
    constexpr size_t slot = sizeof(float) * QMF_BANDS;
    std::memcpy(store.matrix.Re, store.ReHist, slot * QMF_SLOTS);
    std::memcpy(store.matrix.Im, store.ImHist, slot * QMF_SLOTS);
    const int kept = QMF_HISTORY_SLOTS - QMF_SLOTS;
    std::memmove(store.ReHist, store.ReHist[QMF_SLOTS], slot * kept);
    std::memmove(store.ImHist, store.ImHist[QMF_SLOTS], slot * kept);
}

void qmfAnalyzeHistory(QmfStore& store, const float* input) {
    qmfAnalyzeFrame(store.delayLine, input, store.ReHist + QMF_HISTORY_NEW,
                    store.ImHist + QMF_HISTORY_NEW);
}

void qmfAnalyzeStereoHistory(QmfStore& left, QmfStore& right, const float* input0,
                             const float* input1) {
    qmfShiftHistory(left);
    qmfAnalyzeHistory(left, input0);
    qmfAnalyzeHistory(right, input1);
}

}  // namespace aacout
