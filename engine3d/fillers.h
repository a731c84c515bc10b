// The span fillers: one triangle skeleton (sorted corners, edge walkers with sub-pixel
// pre-step, plane-equation gradients, top-left fill rule) driving a span routine chosen from the
// filler's table by blend index.
#pragma once

#include <cstdint>

#include "engine3d/span_kernels.h"

// A corner as the fillers see it: 16.16 screen position and the attributes in span units.
struct FillCorner {
    std::int32_t x, y;
    double a[A_COUNT];
};

// The pixels a triangle may touch (inclusive bounds).
struct FillBounds {
    int x0, y0, x1, y1;
};

// Fills the triangle: gradients of every attribute into t, then one span per scanline. Corners
// 0, 1, 2 must run counter-clockwise on the screen (y down); the other orientation draws nothing.
// attrs: the attributes the span reads (bit 1 << A_*); the others are left at 0.
// Returns false when the triangle's area is zero.
bool fill_triangle(TriangleState& t, const FillCorner c[3], span_fn span, const FillBounds& bounds,
                   unsigned attrs = ~0u);

constexpr unsigned ATTR_Z = 1u << A_Z;
constexpr unsigned ATTR_RGB = 1u << A_R | 1u << A_G | 1u << A_B;
constexpr unsigned ATTR_UV = 1u << A_U | 1u << A_V;
constexpr unsigned ATTR_W = 1u << A_W;
constexpr unsigned ATTR_UV2 = 1u << A_U2 | 1u << A_V2;

// Shading kinds of the filler tables.
enum : int { FILL_UNLIT = 0, FILL_FLAT_LIT = 1, FILL_GOURAUD = 2 };

// The kind a shading mode selects: only lit and smooth together (3) is Gouraud; 1 is flat-lit.
inline int fill_shading_kind(int shading_mode) {
    switch (shading_mode & 3) {
    case 3: return FILL_GOURAUD;
    case 1: return FILL_FLAT_LIT;
    default: return FILL_UNLIT;
    }
}

// Span routines by filler family, blend index 0 .. 15.
span_fn untextured_span(int kind, bool depth, int blend_index);
span_fn textured_span(int kind, bool depth, bool perspective, int blend_index);
span_fn screen_texture_span(bool depth, int blend_index);
span_fn colour_reflection_span(bool depth);
span_fn bump_environment_span(bool depth);
span_fn depth_only_span();
