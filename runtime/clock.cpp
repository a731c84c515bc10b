/*
 * Holds the run's shared timing values and a linear congruential generator.
 */
#include "runtime/clock.h"

std::atomic<std::uint32_t> tick_count{0};
float tick_rate = 60.0f;
std::int32_t frame_ticks = 0;
float frame_time = 0;
std::int32_t frame_count = 0;

namespace {
std::uint32_t random_state = 0;
}

void random_seed(std::uint32_t seed) { random_state = seed; }

std::uint32_t random_next() {
    random_state = random_state * 1103515245u + 12345u;
    // Bits 16 to 30: seed 0 gives 0 first.
    return (random_state >> 16) & 0x7FFF;
}
