// The fog record of a scene: the raster holds the one set for the frame and runs the coloured
// pass at its end (the fog step, its tables and the pass itself: engine3d/fog.h).
#pragma once

#include <cstdint>

#include "raster/bitmap.h"

enum : std::int32_t { FOG_NONE = 0, FOG_COLOURED = 1, FOG_BLACK = 2 };
// One level of the coloured fog as arithmetic: a channel c becomes trunc(colour + c x keep), lanes
// in pixel order (blue, green, red, alpha), the alpha lane zero.
struct alignas(16) FogLevel {
    float keep[4];
    float colour[4];
};
struct Fog {
    zoCOLOR colour;
    float minimum = 0.0f;
    float maximum = 1.0f;
    std::int32_t mode = FOG_NONE;
    std::uint8_t* tables[3] = {nullptr, nullptr, nullptr};
    // Made with the tables: the 64 levels as arithmetic, and in bit j whether level j's three
    // rows hold exactly what that arithmetic gives (those pixels are computed, not looked up).
    FogLevel* levels = nullptr;
    std::uint64_t computed_levels = 0;
    std::int32_t built = 0;
};
