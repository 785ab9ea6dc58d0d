// Generated music- and speech-like stereo signals for sweeps of the SBR
// payload: plucked notes, chords, noise bursts, formant "voices" with
// fricatives, music with silence gaps, and pairs whose channels differ wildly
// in the high band. Interleaved 16-bit stereo; mono tests take channel 0.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace aacout::test {

// Each kind selects one case in musicPcm. A kind without a case there would give silence, because
// the buffers start at zero and the switch has no default.
enum class MusicKind { Plucks, Chords, NoiseBursts, Voices, SilenceGaps, UnequalPair, ClicksBesideNoise };

struct MusicSignal {
    const char* name;
    MusicKind kind;
};

// A new kind needs an entry here as well, or sweeps over this table will miss it.
constexpr MusicSignal kMusicSignals[] = {
    {"plucks", MusicKind::Plucks},
    {"chords", MusicKind::Chords},
    {"noise_bursts", MusicKind::NoiseBursts},
    {"voices", MusicKind::Voices},
    {"silence_gaps", MusicKind::SilenceGaps},
    {"unequal_pair", MusicKind::UnequalPair},
    {"clicks_beside_noise", MusicKind::ClicksBesideNoise},
};

namespace music_detail {

// A decaying plucked note: harmonics of f0 with per-harmonic decay.
inline double pluck(double f0, double t) {
    // Times before the note starts must give silence, since the exponential would grow there
    // instead of decaying.
    if (t < 0) return 0;
    double v = 0;
    // Higher harmonics start weaker and die sooner: the first decays at 3.5 per second, the
    // twelfth at 20, so the note is bright at its attack and dull in its tail.
    for (int h = 1; h <= 12; ++h) v += std::sin(2.0 * M_PI * f0 * h * t) * std::exp(-t * (2.0 + 1.5 * h)) / h;
    return v;
}

// Two-pole resonator (formant) state.
struct Resonator {
    double a1 = 0, a2 = 0, g = 0, y1 = 0, y2 = 0;
    void set(double hz, double bandwidth, int rate) {
        // The pole radius stays below 1 for a positive bandwidth, which keeps the filter stable. A
        // bandwidth of 80 Hz at 48000 Hz gives about 0.995, and a narrower one rings longer.
        const double r = std::exp(-M_PI * bandwidth / rate);
        a1 = 2.0 * r * std::cos(2.0 * M_PI * hz / rate);
        a2 = -r * r;
        // The input gain shrinks as the radius nears 1, which offsets the stronger resonance.
        g = 1.0 - r;
    }
    double run(double x) {
        const double y = g * x + a1 * y1 + a2 * y2;
        // The older output must be saved before y1 is overwritten, or both delays would hold the
        // same value.
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace music_detail

// `seconds` of the signal at `rate`, stereo interleaved; `seed` varies notes,
// timings and noise.
inline std::vector<int16_t> musicPcm(MusicKind kind, int rate, double seconds, uint32_t seed) {
    using namespace music_detail;
    const int n = static_cast<int>(seconds * rate);
    std::vector<double> l(n, 0.0), r(n, 0.0);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> g(0.0, 1.0);
    const double scales[] = {130.8, 146.8, 164.8, 196.0, 220.0, 261.6, 293.7, 329.6, 392.0, 440.0, 523.3, 659.3};
    switch (kind) {
        case MusicKind::Plucks: {
            for (int ch = 0; ch < 2; ++ch) {
                std::vector<double>& x = ch ? r : l;
                // The right channel starts 50 ms after the left and draws its own notes. Starts
                // lie 0.08 to 0.38 s apart while a note may last 2 s, so notes overlap and are
                // added up.
                for (double t0 = 0.05 * ch; t0 < seconds; t0 += 0.08 + 0.3 * u(rng)) {
                    const double f0 = scales[rng() % 12] * (u(rng) < 0.3 ? 2.0 : 1.0);
                    const int start = static_cast<int>(t0 * rate);
                    const double amp = 4000 + 6000 * u(rng);
                    for (int i = start; i < n && i < start + 2 * rate; ++i)
                        x[i] += amp * pluck(f0, static_cast<double>(i - start) / rate);
                }
            }
            break;
        }
        case MusicKind::Chords: {
            const int step = rate / 2;
            // A new chord starts every half second, and the last one is cut at n.
            for (int c = 0; c * step < n; ++c) {
                const int root = static_cast<int>(rng() % 8);
                // The notes are every second entry of the scale. Root 7 gives 7, 9, 11 and 13 % 12
                // = 1, so only the top note can wrap.
                const int notes[4] = {root, root + 2, root + 4, (root + 6) % 12};
                for (int i = c * step; i < n && i < (c + 1) * step; ++i) {
                    const double t = static_cast<double>(i) / rate;
                    // A 10 ms ramp, 480 samples at 48000 Hz, softens each chord's start.
                    const double env = std::min(1.0, (i - c * step) / (0.01 * rate));
                    double a = 0, b = 0;
                    for (int k = 0; k < 4; ++k) {
                        const double f = scales[notes[k] % 12];
                        for (int h = 1; h <= 6; ++h) {
                            const double s = std::sin(2.0 * M_PI * f * h * t + k) / (h * h);
                            a += s;
                            // Even harmonics are halved and inverted on the right, so the channels
                            // share odd harmonics but are not identical.
                            b += h % 2 ? s : -0.5 * s;
                        }
                    }
                    l[i] = 2500 * env * a;
                    r[i] = 2500 * env * b;
                }
            }
            break;
        }
        case MusicKind::NoiseBursts: {
            double hl = 0, hr = 0, pl = 0, pr = 0;
            // Bursts last 5 to 155 ms and start 50 to 450 ms apart, so a long one can run into the
            // next; the += below mixes them.
            for (double t0 = 0.02; t0 < seconds; t0 += 0.05 + 0.4 * u(rng)) {
                const int start = static_cast<int>(t0 * rate);
                const int length = static_cast<int>((0.005 + 0.15 * u(rng)) * rate);
                const double amp = 1000 + 15000 * u(rng);
                // The pan weights the sides against each other: 0.25 puts a quarter of the level
                // on the left and three quarters on the right.
                const double pan = u(rng);
                for (int i = start; i < n && i < start + length; ++i) {
                    const double wl = g(rng), wr = g(rng);
                    hl = wl - pl;  // first difference: high-passed
                    hr = wr - pr;
                    pl = wl;
                    pr = wr;
                    l[i] += amp * pan * hl * 0.5;
                    r[i] += amp * (1 - pan) * hr * 0.5;
                }
            }
            break;
        }
        case MusicKind::Voices: {
            for (int ch = 0; ch < 2; ++ch) {
                std::vector<double>& x = ch ? r : l;
                Resonator f1, f2, f3;
                double phase = 0, prev = 0;
                const double base = ch ? 190.0 : 110.0;
                const double vowels[5][3] = {
                    {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}, {300, 870, 2240}};
                int vowel = 0;
                for (int i = 0; i < n; ++i) {
                    const double t = static_cast<double>(i) / rate;
                    // The test holds at sample 0, so the resonators have coefficients before their
                    // first run. Later vowels come every 0.2 s and keep the filter state, so the
                    // sound carries on through the change.
                    if (i % (rate / 5) == 0) {
                        vowel = static_cast<int>(rng() % 5);
                        f1.set(vowels[vowel][0], 80, rate);
                        f2.set(vowels[vowel][1], 100, rate);
                        f3.set(vowels[vowel][2], 150, rate);
                    }
                    // The pitch sways by a tenth around its base, 99 to 121 Hz for the left voice,
                    // and ch shifts the sway so that the two voices do not move together.
                    const double f0 = base * (1.0 + 0.1 * std::sin(2.0 * M_PI * 0.7 * t + ch));
                    // Adding up the phase keeps the sawtooth continuous while the pitch moves;
                    // computing it from f0 * t would make it jump. Dropping the whole part keeps
                    // it within one cycle.
                    phase += f0 / rate;
                    phase -= std::floor(phase);
                    const double saw = 2.0 * phase - 1.0;
                    // Syllables: voiced 0.2 s, then a fricative or a pause.
                    const int syllable = static_cast<int>(t / 0.3);
                    const double within = t - 0.3 * syllable;
                    double v = 0;
                    if (within < 0.2) {
                        v = 3000 * (f1.run(saw) + 0.6 * f2.run(saw) + 0.3 * f3.run(saw));
                    } else if ((syllable + ch) % 3 != 0) {
                        const double w = g(rng);
                        v = 2500 * (w - prev);  // "s"/"sh": high-passed noise
                        prev = w;
                    }
                    x[i] = v;
                }
            }
            break;
        }
        case MusicKind::SilenceGaps: {
            for (int i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) / rate;
                // Each 0.7 s cycle has about 0.45 s of sound and 0.25 s of exact zeros, left over
                // from the buffers' initial fill.
                const bool gap = std::fmod(t, 0.7) > 0.45;  // digital silence between phrases
                if (gap) continue;
                double a = 0;
                for (int h = 1; h <= 20; ++h) a += std::sin(2.0 * M_PI * 220.0 * h * t) / h;
                // The noise is at full level for the first 10 ms of every 125 ms and at a
                // twentieth of it in between.
                const double hat = g(rng) * (std::fmod(t, 0.125) < 0.01 ? 1.0 : 0.05);
                l[i] = 3000 * a + 6000 * hat;
                // The noise has opposite signs in the two channels while the tone has the same
                // sign, so a sum of both channels cancels the noise and keeps the tone.
                r[i] = 2000 * a - 6000 * hat;
            }
            break;
        }
        case MusicKind::UnequalPair: {
            // Left: a dull bass line with no high band; right: bright noise,
            // hi-hats and sibilance, switching sides now and then.
            double prev = 0;
            for (int i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) / rate;
                // The sides are exchanged for the last 0.4 s of each 1.3 s cycle.
                const bool swap = std::fmod(t, 1.3) > 0.9;
                const double dull =
                    8000 * std::sin(2.0 * M_PI * 55.0 * t) * (0.6 + 0.4 * std::sin(2.0 * M_PI * 2.0 * t));
                const double w = g(rng);
                // Differencing successive noise samples favours high frequencies. The first 30 ms
                // of each quarter second are six times louder than the rest, as hits over a steady
                // hiss.
                const double bright = (w - prev) * (std::fmod(t, 0.25) < 0.03 ? 9000.0 : 1500.0);
                prev = w;
                (swap ? r : l)[i] = dull;
                (swap ? l : r)[i] = bright + 0.1 * dull;
            }
            break;
        }
        case MusicKind::ClicksBesideNoise: {
            // Left: a sharp bright click every three frames of 2048 samples
            // plus 97, so that the clicks step through every position of an
            // SBR frame, over a quiet bed (variable SBR grids); right: loud
            // steady bright noise (FIXFIX grids of two envelopes).
            double prevL = 0, prevR = 0;
            // The period is 6241 samples, and 6241 % 2048 = 97, so each click falls 97 samples
            // later within its frame than the one before.
            const int period = 3 * 2048 + 97;
            const int offset = static_cast<int>(rng() % 2048);
            for (int i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) / rate;
                const double wl = g(rng), wr = g(rng);
                // The seeded offset moves the first click: with an offset of 1000 it comes at
                // sample 6241 - 1000 = 5241.
                const int phase = (i + offset) % period;
                // A click is 24 samples of differenced noise.
                const double click = phase < 24 ? 14000 * (wl - prevL) : 0.0;
                l[i] = click + 200 * (wl - prevL);
                // The level sways slowly between 0.6 and 1.0 of 9000, so this channel has no sharp
                // attacks.
                r[i] = 9000 * (wr - prevR) * (0.8 + 0.2 * std::sin(2.0 * M_PI * 3.0 * t));
                prevL = wl;
                prevR = wr;
            }
            break;
        }
    }
    std::vector<int16_t> pcm(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        // The sums above can pass the 16-bit range, so they are limited before the cast: 40000
        // becomes 32767 instead of wrapping to a negative value.
        pcm[2 * i] = static_cast<int16_t>(std::lround(std::max(-32767.0, std::min(32767.0, l[i]))));
        pcm[2 * i + 1] = static_cast<int16_t>(std::lround(std::max(-32767.0, std::min(32767.0, r[i]))));
    }
    return pcm;
}

// Channel 0 of interleaved stereo.
inline std::vector<int16_t> leftOf(const std::vector<int16_t>& stereo) {
    // The length is halved, so an unpaired last sample would be dropped.
    std::vector<int16_t> m(stereo.size() / 2);
    for (size_t i = 0; i < m.size(); ++i) m[i] = stereo[2 * i];
    return m;
}

}  // namespace aacout::test
