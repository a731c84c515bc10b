// The noise generator (the program's other generator, the shared linear congruential one, is
// random_next in runtime/clock.h).
#pragma once

#include <cstdint>

// The noise generator of the dissolve and noise blends and of the filter effect's sparkles and
// noise: one state shared by all of them.
struct Noise {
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

extern Noise g_noise;
