// The fog record of a scene: the raster holds the one set for the frame and runs the coloured
// pass at its end (the fog step, its tables and the pass itself: engine3d/fog.h).
#pragma once

#include <cstdint>

#include "raster/bitmap.h"

enum : std::int32_t { FOG_NONE = 0, FOG_COLOURED = 1, FOG_BLACK = 2 };
struct Fog {
    zoCOLOR colour;
    float minimum = 0.0f;
    float maximum = 1.0f;
    std::int32_t mode = FOG_NONE;
    std::uint8_t* tables[3] = {nullptr, nullptr, nullptr};
    std::int32_t built = 0;
};
