// The span kernels of the fillers: one span skeleton, specialised at compile time by what it
// steps (texture coordinates: none, affine, perspective in runs of 16), where a pixel's colour
// comes from (flat, texel kinds, bilinear, the two-texture specials), how it is shaded and how
// it meets the frame. No span tests a mode per pixel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include <emmintrin.h>

#include "raster/tables.h"

// Interpolated attributes of a corner, in the units the spans step them in.
enum : int {
    A_Z = 0,  // depth, 16.16 (z x 0x3F0000 / far)
    A_R,      // Gouraud colour, 8.16
    A_G,
    A_B,
    A_U,      // affine: u in 16.16 texels; perspective: u/z
    A_V,
    A_W,      // perspective: 1/z
    A_U2,     // second texture set (environment), perspective: u/z
    A_V2,
    A_COUNT,
    A_LANES = (A_COUNT + 1) & ~1,  // the attributes in whole pairs, as the set-up computes them
};

// What a span samples of one texture level: texels start at the level's memory plus its offset,
// rows are 256 texels apart.
struct TexSampler {
    const std::uint8_t* texels;
    std::uint32_t u_mask, v_mask;
    const std::uint32_t* palette;  // 256 entries, blue in the low byte
};

// The per-triangle state the spans read: gradients per pixel of every attribute, their integer
// steps, and the per-triangle constants (flat colour, textures, second picture). The set-up sets
// what its span reads and leaves the rest unset (a triangle's state is built for every drawn
// triangle); `TriangleState t{}` clears it all.
struct TriangleState {
    double grad_x[A_LANES];
    std::int32_t step[A_LANES];  // integer per-pixel steps of the fixed-point attributes
    std::uint32_t flat;          // 0x00RRGGBB
    TexSampler tex[2];           // first and second texture
    TexSampler bump;             // offset pairs (dx, dy) for the bump-environment filler
    // Screen texture: a picture of screen_w x screen_h pixels (rows screen_w apart), and for
    // mixing a second image of at least the target's size (rows 320 pixels apart).
    const std::uint32_t* screen;
    std::int32_t screen_w, screen_h;
    const std::uint32_t* second_image;
    // Where the span writes.
    std::uint8_t* pixels;
    std::int32_t pitch;
    std::uint16_t* depth;             // 320 entries per row
    std::uint32_t* depth_map;         // depth-only filler target
    std::int32_t depth_map_pitch;     // entries
};

// One span: scanline y, pixels x .. x + n - 1, attributes at pixel x.
using span_fn = void (*)(const TriangleState& t, int y, int x, int n, const double* a);

#define SPAN_FORMS span
#include "engine3d/span_forms.h"
#undef SPAN_FORMS

