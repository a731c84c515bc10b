// Envelope files ("LWEN"): one single-valued keyframed envelope per file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine3d/motion.h"

// Reads an envelope file through the data-file system; the caller owns the motion
// (motion_free, then delete).
motion* lwen_load(const char* name);
// The same from bytes in memory; name is used in messages only.
motion* lwen_decode(const char* name, const std::uint8_t* data, std::size_t size);
