// Keyframed channels: the motion record and its Kochanek-Bartels/Hermite evaluation.
#pragma once

#include <cstdint>

constexpr int MOTION_CHANNELS = 9;

enum : std::int32_t { MOTION_RESET = 0, MOTION_STOP = 1, MOTION_REPEAT = 2 };

struct motion_key {
    float bias = 0;
    float continuity = 0;
    float tension = 0;
    std::int32_t frame = 0;
    std::int32_t linear = 0;  // non-zero: the segment ending at this key is linear
    float values[MOTION_CHANNELS] = {};
};

struct motion {
    motion_key* keys = nullptr;  // owned; in increasing frame order
    std::int32_t key_count = 0;
    std::int32_t segment = 0;  // key that starts the segment used last (search hint)
    std::int32_t end_behaviour = MOTION_STOP;
    std::int32_t running = 1;  // cleared once an evaluation passed the last key (reset, stop)
    float outputs[MOTION_CHANNELS] = {};
};

// Gives the motion a zeroed array of count keys (any earlier array is released).
void motion_alloc_keys(motion* m, std::int32_t count);
// Releases the key array and sets keys to null.
void motion_free(motion* m);
// Evaluates the first `channels` channels (1 to 9) at time t (frames) into m->outputs.
void motion_evaluate(motion* m, float t, int channels);
