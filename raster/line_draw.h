// Anti-aliased additive lines of 3D scenes, with or without the depth test.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"
#include "raster/raster.h"

// One end of a line: screen position and depth value (camera z times the depth scale).
struct LineEnd {
    float x = 0, y = 0, z = 0;
};

// The colour of a line: the colour bytes, darkened by f = base - (z0 + z1) / 2 * slope clamped
// to 0..1 when fog is on, fourth byte 0. A result of 0 means the line is not drawn.
std::uint32_t line_colour(zoCOLOR colour, bool fog, float fog_base, float fog_slope, float z0, float z1);

// Adds the colour weighted by coverage, clipped at right_inner and bottom_inner; with
// depth_test a pixel is written only where the line's depth >> 6 is below the stored entry.
void draw_line(const DrawTarget& target, std::uint32_t colour, LineEnd a, LineEnd b, bool depth_test);
