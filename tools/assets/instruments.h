// The module's instruments, synthesized as 8-bit samples. Drums are noise and falling sine
// sweeps rendered at the rate note C-3 plays them (period 214); the pitched instruments are
// band-limited waves built cycle by cycle, with their envelope baked into the sample and a
// steady tail that loops. All pitched instruments share one tuning: a 32-sample cycle played
// at C-2 sounds near middle C, a 64-sample cycle an octave lower.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "tools/assets/canvas.h"
#include "tools/assets/module_file.h"

namespace assets {

inline constexpr double PAULA_CLOCK = 3546895.0;        // PAL colour clock / 2
inline constexpr double DRUM_RATE = PAULA_CLOCK / 214;  // C-3: 16574 Hz

inline std::int8_t to_sample(double v) {
    double s = std::round(std::clamp(v, -1.0, 1.0) * 127);
    return std::int8_t(std::clamp(s, -128.0, 127.0));
}

// Scales so the loudest value reaches `peak` (of 1.0), converts and pads to an even length.
inline std::vector<std::int8_t> quantise(std::vector<double> v, double peak) {
    double m = 1e-9;
    for (double x : v) m = std::max(m, std::fabs(x));
    std::vector<std::int8_t> out;
    for (double x : v) out.push_back(to_sample(x / m * peak));
    if (out.size() & 1) out.push_back(0);
    return out;
}

// A one-shot sample starts with two zero bytes: the player loops them after the end.
inline ModSample one_shot(const char* name, std::vector<double> v, double peak, int volume) {
    v.insert(v.begin(), 2, 0.0);
    ModSample s{name, quantise(std::move(v), peak), volume, 0, 0};
    s.data[0] = s.data[1] = 0;
    return s;
}

// ---- drums ----

inline ModSample kick() {
    const int n = int(DRUM_RATE * 0.30);
    std::vector<double> v(static_cast<std::size_t>(n));
    Random r(0x4B1C);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / DRUM_RATE;
        double f = 48 + 150 * std::exp(-t * 28);
        phase += 2 * PI * f / DRUM_RATE;
        double body = std::sin(phase) * std::exp(-t * 8) * std::min(1.0, i / 8.0);
        double click = (r.unit() - 0.5) * std::exp(-t * 400) * 0.6;
        v[std::size_t(i)] = std::tanh((body + click) * 1.8);
    }
    return one_shot("kick", v, 1.0, 64);
}

inline ModSample snare() {
    const int n = int(DRUM_RATE * 0.22);
    std::vector<double> v(static_cast<std::size_t>(n));
    Random r(0x5AAE);
    double low = 0, phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / DRUM_RATE;
        double noise = r.unit() - 0.5;
        low += (noise - low) * 0.6;  // takes the hiss off the top
        phase += 2 * PI * (190 - 30 * t) / DRUM_RATE;
        double tone = std::sin(phase) * std::exp(-t * 30);
        v[std::size_t(i)] = std::tanh((tone * 0.7 + low * 2.2 * std::exp(-t * 16)) * 1.5);
    }
    return one_shot("snare", v, 0.95, 56);
}

// Twice-differentiated noise keeps only the top of the spectrum.
inline ModSample hihat(const char* name, double seconds, double decay, int volume) {
    const int n = int(DRUM_RATE * seconds);
    std::vector<double> v(static_cast<std::size_t>(n));
    Random r(0x8A7E);
    double p1 = 0, p2 = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / DRUM_RATE;
        double x = r.unit() - 0.5, d1 = x - p1, d2 = d1 - p2;
        p1 = x;
        p2 = d1;
        v[std::size_t(i)] = d2 * std::exp(-t * decay);
    }
    return one_shot(name, v, 0.9, volume);
}

// ---- pitched instruments ----

// One cycle of `len` samples: sum of harmonics k with amplitude amp(k), highest k below len / 2.
inline std::vector<double> cycle(int len, const std::function<double(int)>& amp) {
    std::vector<double> c(std::size_t(len), 0.0);
    for (int k = 1; k < len / 2; ++k) {
        double a = amp(k);
        if (a == 0) continue;
        for (int i = 0; i < len; ++i) c[std::size_t(i)] += a * std::sin(2 * PI * k * i / len);
    }
    return c;
}

// Cycles with brightness and level falling from their start to their sustain values, then
// `hold` identical sustain cycles that form the loop.
struct Voice {
    const char* name;
    int cycle_length;
    int decay_cycles, hold_cycles;
    double attack_cycles;
    double bright_start, bright_end;  // harmonic roll-off: amplitude falls like exp(-k / bright)
    double level_end;
    std::function<double(int)> shape;  // harmonic amplitudes of the wave before the roll-off
    int volume;
};

inline ModSample looped(const Voice& voice) {
    std::vector<double> v;
    auto wave = [&](double bright) {
        return cycle(voice.cycle_length, [&](int k) { return voice.shape(k) * std::exp(-k / bright); });
    };
    auto normalised = [](std::vector<double> c) {
        double m = 1e-9;
        for (double x : c) m = std::max(m, std::fabs(x));
        for (double& x : c) x /= m;
        return c;
    };
    for (int c = 0; c < voice.decay_cycles; ++c) {
        double t = c / double(voice.decay_cycles);
        double e = std::exp(-t * 3);
        double bright = voice.bright_end + (voice.bright_start - voice.bright_end) * e;
        double level = voice.level_end + (1 - voice.level_end) * e;
        std::vector<double> w = normalised(wave(bright));
        for (int i = 0; i < voice.cycle_length; ++i) {
            double attack = std::min(1.0, (c * voice.cycle_length + i) / (voice.attack_cycles * voice.cycle_length + 1));
            v.push_back(w[std::size_t(i)] * level * attack);
        }
    }
    std::vector<double> tail = normalised(wave(voice.bright_end));
    for (int c = 0; c < voice.hold_cycles; ++c)
        for (double x : tail) v.push_back(x * voice.level_end);
    ModSample s{voice.name, quantise(v, 0.98), voice.volume, voice.decay_cycles * voice.cycle_length,
                voice.hold_cycles * voice.cycle_length};
    return s;
}

inline ModSample bass() {
    return looped({"bass", 64, 40, 8, 0.3, 7, 2.2, 0.55, [](int k) { return 1.0 / k; }, 60});
}

// A pulse of quarter width: a hollow, reedy lead.
inline ModSample lead() {
    return looped({"lead", 32, 24, 16, 1.0, 9, 4, 0.75, [](int k) { return std::fabs(std::sin(PI * k * 0.25)) / k; }, 44});
}

// Soft mostly-odd harmonics with a slow attack, for chords played as arpeggios.
inline ModSample pad() {
    return looped({"chord", 64, 12, 4, 10, 5, 3, 0.9, [](int k) { return (k % 2 ? 1.0 : 0.35) / (k * k * 0.6 + 0.4); }, 34});
}

// Plucked string: every harmonic fades, the high ones faster, and nothing loops.
inline ModSample pluck() {
    const int len = 32, cycles = 192;
    std::vector<double> v;
    for (int c = 0; c < cycles; ++c) {
        std::vector<double> w = cycle(len, [&](int k) { return std::exp(-c * (0.015 + 0.012 * k)) / std::pow(k, 1.2); });
        for (int i = 0; i < len; ++i) v.push_back(w[std::size_t(i)] * std::min(1.0, (c * len + i) / 6.0));
    }
    return one_shot("pluck", v, 0.98, 48);
}

enum Instrument : int { KICK = 1, SNARE, HAT, OPEN_HAT, BASS, LEAD, CHORD, PLUCK };

inline std::vector<ModSample> production_instruments() {
    return {kick(), snare(), hihat("hihat", 0.06, 70, 36), hihat("open hihat", 0.3, 11, 30),
            bass(), lead(), pad(), pluck()};
}

}  // namespace assets
