// The tutorial's music: 32 seconds at 120 beats a minute (16 bars of 2 s, Am F C G), synthesised
// sample by sample from formulas and written as an MP3. Bars 0-3 a pad alone, 4-13 kick, hats
// and bass join, 8-13 an arpeggio over them, 14-15 the pad fading out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/assets/canvas.h"
#include "tools/writers/mp3.h"

namespace assets {

// 48 kHz: the stream clock divides by the rate in whole kilohertz, exact only at such rates.
inline constexpr int TUNE_RATE = 48000;
inline constexpr int TUNE_BARS = 16;
inline constexpr double TUNE_BAR_SECONDS = 2.0;
inline constexpr double TUNE_SECONDS = TUNE_BARS * TUNE_BAR_SECONDS;

// A note's frequency from its semitone distance to A 440.
inline double semitone(int n) { return 440.0 * std::pow(2.0, n / 12.0); }

inline std::vector<double> tune_samples() {
    // Roots and chord tones of Am F C G, as semitones from A 440.
    const int roots[4] = {-24, -28, -33, -26};
    const int chords[4][3] = {{0, 3, 7}, {-4, 0, 3}, {-9, -5, -2}, {-2, 2, 5}};
    const int n = int(TUNE_SECONDS * TUNE_RATE) + TUNE_RATE / 2;  // half a second of tail
    std::vector<double> out(std::size_t(n), 0.0);
    Random noise(0x7A11);
    const double beat = TUNE_BAR_SECONDS / 4;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / TUNE_RATE;
        const int bar = std::min(int(t / TUNE_BAR_SECONDS), TUNE_BARS - 1);
        const int chord = bar % 4;
        const double in_bar = t - bar * TUNE_BAR_SECONDS;
        const double in_beat = std::fmod(t, beat);
        const double in_eighth = std::fmod(t, beat / 2);
        double v = 0;

        // Pad: three detuned voices of the chord, swelling in and dying away at the end.
        double level = std::min(1.0, t / 6.0) * std::clamp((TUNE_SECONDS - t) / 4.0, 0.0, 1.0);
        for (int k = 0; k < 3; ++k) {
            const double f = semitone(chords[chord][k]);
            v += level * 0.09 * (std::sin(2 * PI * f * t) + 0.5 * std::sin(2 * PI * f * 1.003 * t + k));
        }
        const bool beat_part = bar >= 4 && bar < 14;
        if (beat_part) {
            // Kick on every beat: a falling sine sweep.
            const double f = 45 + 110 * std::exp(-in_beat * 30);
            v += 0.55 * std::sin(2 * PI * f * in_beat) * std::exp(-in_beat * 9);
            // Hats on the off-beats: noise bursts.
            const double hat = noise.unit() - 0.5;
            if (in_beat >= beat / 2) v += 0.12 * hat * std::exp(-(in_beat - beat / 2) * 60);
            // Bass on eighths: a softened saw on the root.
            const double f_bass = semitone(roots[chord]);
            const double phase = std::fmod(f_bass * t, 1.0);
            v += 0.22 * std::tanh(2.5 * (phase * 2 - 1)) * std::exp(-in_eighth * 6);
        } else {
            noise.next();  // the same noise whichever part plays
        }
        if (bar >= 8 && bar < 14) {
            // Arpeggio: the chord's tones an octave up, one per eighth, plucked.
            const int step = int(in_bar / (beat / 2)) % 8;
            const int pattern[8] = {0, 1, 2, 1, 0, 2, 1, 2};
            const double f = semitone(chords[chord][pattern[step]] + 12);
            v += 0.16 * std::sin(2 * PI * f * t + 0.8 * std::sin(2 * PI * f * 2 * t)) * std::exp(-in_eighth * 10);
        }
        out[std::size_t(i)] = v;
    }
    return out;
}

inline std::vector<std::int16_t> to_pcm16(const std::vector<double>& v, double peak) {
    double m = 1e-9;
    for (double x : v) m = std::max(m, std::fabs(x));
    std::vector<std::int16_t> pcm;
    pcm.reserve(v.size());
    for (double x : v) pcm.push_back(std::int16_t(std::lround(std::clamp(x / m * peak, -1.0, 1.0) * 32767)));
    return pcm;
}

inline Bytes tune_mp3() { return encode_mp3(to_pcm16(tune_samples(), 0.85), TUNE_RATE, 128); }

}  // namespace assets
