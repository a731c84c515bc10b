// The run's time and its one pseudo-random generator, read by every floor above.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<std::uint32_t> tick_count;  // 16 ms ticks, written by the timer thread only
extern float tick_rate;                    // ticks per second
extern std::int32_t frame_ticks;
extern float frame_time;  // seconds
extern std::int32_t frame_count;

void random_seed(std::uint32_t seed);
std::uint32_t random_next();  // 0 .. 0x7FFF
