// Starting a run somewhere in the middle: the place asked for, resolved against the music, and
// when a run from the start reaches it. A run that starts there replays every frame before it
// without showing them, so it shows what a run from the start shows.
#pragma once

#include <cstdint>

#include "runtime/demo.h"

struct StartPos;
class zoAUDIO;

// The target of a start in this music. False, with the music's real range in why, for a place
// the music does not have.
bool seek_target(const StartPos& start, const zoAUDIO& audio, SeekTarget* out, char* why, unsigned why_size);

// Whether a frame at clock_seconds whose music position is position has reached the target.
bool seek_reached(const SeekTarget& target, const std::int32_t position[4], double clock_seconds);
