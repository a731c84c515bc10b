// The program's two pseudo-random generators.
#pragma once

#include <cstdint>

// The noise generator of the dissolve and noise blends and of the filter effect's sparkles and
// noise: one state shared by all of them.
struct zoNOISE {
    static constexpr std::uint32_t KEY = 0xF31782CE;

    std::uint32_t state = KEY;

    // One step; returns the mixed value before its final rotation (what the dissolve compares).
    std::uint32_t step() {
        const std::uint32_t t = (state + KEY) ^ KEY;
        state = (t >> 1) | (t << 31);
        return t;
    }
    // One step; returns the new state.
    std::uint32_t next() {
        step();
        return state;
    }
    void reset() { state = KEY; }
};

extern zoNOISE g_noise;

// The shared linear congruential generator, seeded at start-up: results 0..32767.
struct zoRANDOM {
    std::uint32_t seed = 1;

    int next() {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 0x7FFF);
    }
};

extern zoRANDOM g_random;
