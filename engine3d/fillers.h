// The span fillers: one triangle skeleton (sorted corners, edge walkers with sub-pixel
// pre-step, plane-equation gradients, top-left fill rule) driving a span routine chosen from the
// filler's table by blend index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "engine3d/span_kernels.h"

// A corner as the fillers see it: 16.16 screen position and the attributes in span units.
struct FillCorner {
    std::int32_t x, y;
    double a[A_LANES];  // the lane past the last attribute is padding, never used
};

// The pixels a triangle may touch (inclusive bounds).
struct FillBounds {
    int x0, y0, x1, y1;
};

// Fills the triangle: gradients of every attribute into t, then one span per scanline. Corners
// 0, 1, 2 must run counter-clockwise on the screen (y down); the other orientation draws nothing.
// attrs: the attributes the span reads (bit 1 << A_*); the gradients, steps and values of the
// others are not set.
// Returns false when the triangle's area is zero.
inline bool fill_triangle(TriangleState& t, const FillCorner c[3], span_fn span, const FillBounds& bounds,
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
// wide: the processor's 256-bit forms where it has them and the span has one (the same pixels).
span_fn textured_span(int kind, bool depth, bool perspective, int blend_index, bool wide = true);
span_fn screen_texture_span(bool depth, int blend_index);
span_fn colour_reflection_span(bool depth);
span_fn bump_environment_span(bool depth);
span_fn depth_only_span();

// ---- the triangle skeleton

namespace fill_detail {

constexpr std::int32_t ceil16(std::int32_t v) { return std::int32_t((std::int64_t(v) + 0xFFFF) & ~std::int64_t(0xFFFF)); }

// One edge walker: x in 16.16, its step per scanline, scanlines left.
struct Edge {
    std::int64_t x = 0, step = 0;
    int count = 0;
};

// Sets the edge from corner a to corner b; false when it covers no scanline.
inline bool set_edge(Edge& e, const FillCorner& a, const FillCorner& b) {
    e.count = int((std::int64_t(ceil16(b.y)) - ceil16(a.y)) >> 16);
    if (e.count <= 0) return false;
    e.step = (std::int64_t(b.x) - a.x) * 65536 / (std::int64_t(b.y) - a.y);
    e.x = a.x + (((std::int64_t(ceil16(a.y)) - a.y) * e.step) >> 16);
    return true;
}

// The corners of one side in walking order, and the next edge along them.
struct Side {
    int from, dir, edges_left = 2;
    Edge edge;
    Side(int start, int direction) : from(start), dir(direction) {}
    bool next(const FillCorner* c) {
        while (edges_left-- > 0) {
            const int to = (from + dir + 3) % 3;
            const bool ok = set_edge(edge, c[from], c[to]);
            from = to;
            if (ok) return true;
        }
        return false;
    }
};

// The plane of every attribute a span reads, two lanes at a time: its value at corner 0 and its
// gradients along x and y, for the pairs in use.
struct Planes {
    static constexpr int PAIRS = A_LANES / 2;
    __m128d p0;  // corner 0 in pixels (x, y)
    __m128d base[PAIRS], gx[PAIRS], gy[PAIRS];
    int pair_at[PAIRS], n_pairs = 0;

    // The attributes at pixel (x, y).
    void at(int x, int y, double* a) const {
        const __m128d d = _mm_sub_pd(_mm_cvtepi32_pd(_mm_setr_epi32(x, y, 0, 0)), p0);
        const __m128d dx = _mm_unpacklo_pd(d, d), dy = _mm_unpackhi_pd(d, d);
        for (int k = 0; k < n_pairs; ++k)
            _mm_store_pd(a + 2 * pair_at[k], _mm_add_pd(_mm_add_pd(base[k], _mm_mul_pd(dx, gx[k])), _mm_mul_pd(dy, gy[k])));
    }
};

// The gradients of every attribute into t and planes; false when the area is zero.
[[gnu::always_inline]] inline bool gradients(TriangleState& t, const FillCorner c[3], unsigned attrs, Planes& planes) {
    // Everything in double is done two lanes at a time (positions as x, y; attributes in pairs),
    // with the operations and their order of the one-lane form, so every value is the same.
    const __m128d unit = _mm_set1_pd(1.0 / 65536.0);
    auto position = [&](int k) {
        return _mm_mul_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c[k].x))), unit);
    };
    const __m128d p0 = position(0), p2 = position(2);
    const __m128d e0 = _mm_sub_pd(p0, p2), e1 = _mm_sub_pd(position(1), p2);  // (x, y) from corner 2
    const __m128d cross = _mm_mul_pd(e0, _mm_shuffle_pd(e1, e1, 1));
    const double area = _mm_cvtsd_f64(_mm_sub_sd(cross, _mm_unpackhi_pd(cross, cross)));
    if (area == 0.0) return false;
    const __m128d inv_area = _mm_set1_pd(1.0 / area);
    const __m128d e0x = _mm_unpacklo_pd(e0, e0), e0y = _mm_unpackhi_pd(e0, e0);
    const __m128d e1x = _mm_unpacklo_pd(e1, e1), e1y = _mm_unpackhi_pd(e1, e1);
    const __m128d step_lo = _mm_set1_pd(-2147483648.0), step_hi = _mm_set1_pd(2147483647.0);
    // The lanes of a pair the span reads; the other lane's corner values may be unset and are
    // taken as 0.
    alignas(16) static constexpr std::uint64_t keep[4][2] = {{0, 0}, {~0ull, 0}, {0, ~0ull}, {~0ull, ~0ull}};
    attrs &= (1u << A_COUNT) - 1;
    planes.p0 = p0;
    int n = 0;
    for (int p = 0; p < Planes::PAIRS; ++p) {
        const unsigned lanes = (attrs >> (2 * p)) & 3;
        if (!lanes) continue;
        const __m128d mask = _mm_load_pd(reinterpret_cast<const double*>(keep[lanes]));
        const __m128d a0 = _mm_and_pd(_mm_loadu_pd(c[0].a + 2 * p), mask);
        const __m128d a2 = _mm_and_pd(_mm_loadu_pd(c[2].a + 2 * p), mask);
        const __m128d d0 = _mm_sub_pd(a0, a2), d1 = _mm_sub_pd(_mm_and_pd(_mm_loadu_pd(c[1].a + 2 * p), mask), a2);
        const __m128d g_x = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d0, e1y), _mm_mul_pd(d1, e0y)), inv_area);
        const __m128d g_y = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(e0x, d1), _mm_mul_pd(e1x, d0)), inv_area);
        _mm_storeu_pd(t.grad_x + 2 * p, g_x);
        // A sliver's gradients may pass the range of the integer steps: they are held at its ends
        // (a NaN passes both and converts as the one-lane conversion does).
        const __m128d held = _mm_min_pd(step_hi, _mm_max_pd(step_lo, g_x));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t.step + 2 * p), _mm_cvttpd_epi32(held));
        planes.base[n] = a0, planes.gx[n] = g_x, planes.gy[n] = g_y;
        planes.pair_at[n++] = p;
    }
    planes.n_pairs = n;
    return true;
}

// The topmost and bottommost corners, and the rows y_begin .. y_end - 1 the triangle covers.
struct Rows {
    int top = 0, bottom = 0, y_begin, y_end;
    explicit Rows(const FillCorner* c) {
        for (int i = 1; i < 3; ++i) {
            if (c[i].y < c[top].y) top = i;
            if (c[i].y > c[bottom].y) bottom = i;
        }
        y_begin = ceil16(c[top].y) >> 16;
        y_end = ceil16(c[bottom].y) >> 16;
    }
};

}  // namespace fill_detail

// Inline: the set-up compiles it with its own corners, which it has just written.
[[gnu::always_inline]] inline bool fill_triangle(TriangleState& t, const FillCorner c[3], span_fn span,
                                                 const FillBounds& bounds, unsigned attrs) {
    using namespace fill_detail;
    Planes planes;
    if (!gradients(t, c, attrs, planes)) return false;
    alignas(16) double a[A_LANES];

    const Rows rows(c);
    int y = rows.y_begin;
    if (y >= rows.y_end) return true;

    Side left(rows.top, +1), right(rows.top, -1);
    if (!left.next(c) || !right.next(c)) return true;
    for (; y < rows.y_end; ++y) {
        if (y > bounds.y1) break;
        if (y >= bounds.y0) {
            int xl = int(ceil16(std::int32_t(left.edge.x)) >> 16);
            int xr = int(ceil16(std::int32_t(right.edge.x)) >> 16);
            xl = std::max(xl, bounds.x0);
            xr = std::min(xr, bounds.x1 + 1);
            if (xr > xl) {
                // The attributes at the first pixel from the plane of each attribute.
                planes.at(xl, y, a);
                span(t, y, xl, xr - xl, a);
            }
        }
        left.edge.x += left.edge.step;
        right.edge.x += right.edge.step;
        if (--left.edge.count == 0 && !left.next(c)) break;
        if (--right.edge.count == 0 && !right.next(c)) break;
    }
    return true;
}

// ---- the same triangle filled a range of rows at a time (bands of the target on worker threads)

// One side of a triangle as rows: up to two edges, the second starting where the first ends.
struct FillSide {
    std::int64_t x[2], step[2];  // 16.16 x at the edge's first row, and per row
    int second = 0;              // first row of the second edge (past the last row without one)

    // Walks the side's edges from the triangle's first row y; the rows it covers end at the
    // returned row.
    int set(fill_detail::Side side, const FillCorner* c, int y) {
        x[0] = side.edge.x, step[0] = side.edge.step;
        second = y + side.edge.count;
        if (!side.next(c)) return second;
        x[1] = side.edge.x, step[1] = side.edge.step;
        return second + side.edge.count;
    }
    // x at row y, and the step to the next row while it stays on this edge.
    std::int64_t at(int y, int first, bool& on_second) const {
        on_second = y >= second;
        return on_second ? x[1] + (y - second) * step[1] : x[0] + (y - first) * step[0];
    }
};

// A triangle set up to be filled later, in any order of row ranges: the per-triangle state with
// its gradients, the planes, both sides and the rows it draws.
struct FillPlan {
    span_fn span;
    int y_first;         // the triangle's first row, where the sides start
    int y_begin, y_end;  // the rows drawn, within the bounds
    int x0, x1;          // the bounds' columns
    FillSide left, right;
    fill_detail::Planes planes;
    TriangleState t;
};

// Gradients into t (the triangle's state, whose copy p.t is to be) and into p everything the
// rows need; false when no row is drawn (the area is zero, or no row lies within the bounds).
[[gnu::always_inline]] inline bool plan_triangle(FillPlan& p, TriangleState& t, const FillCorner c[3], span_fn span,
                                                 const FillBounds& bounds, unsigned attrs = ~0u) {
    using namespace fill_detail;
    if (!gradients(t, c, attrs, p.planes)) return false;
    const Rows rows(c);
    if (rows.y_begin >= rows.y_end) return false;
    Side left(rows.top, +1), right(rows.top, -1);
    if (!left.next(c) || !right.next(c)) return false;
    // The serial walk stops where either side runs out.
    const int l_end = p.left.set(left, c, rows.y_begin), r_end = p.right.set(right, c, rows.y_begin);
    p.span = span;
    p.y_first = rows.y_begin;
    p.y_begin = std::max(rows.y_begin, bounds.y0);
    p.y_end = std::min({rows.y_end, l_end, r_end, bounds.y1 + 1});
    p.x0 = bounds.x0, p.x1 = bounds.x1;
    return p.y_begin < p.y_end;
}

// Rows y0 .. y1 - 1 of a planned triangle, pixel for pixel as fill_triangle draws them.
inline void fill_rows(const FillPlan& p, int y0, int y1) {
    using namespace fill_detail;
    y0 = std::max(y0, p.y_begin), y1 = std::min(y1, p.y_end);
    if (y0 >= y1) return;
    // After k rows an edge is at x + k * step: the walk's sums, exact in 64 bits.
    bool l_second, r_second;
    std::int64_t xl16 = p.left.at(y0, p.y_first, l_second), xr16 = p.right.at(y0, p.y_first, r_second);
    alignas(16) double a[A_LANES];
    for (int y = y0; y < y1; ++y) {
        if (!l_second && y == p.left.second) xl16 = p.left.x[1], l_second = true;
        if (!r_second && y == p.right.second) xr16 = p.right.x[1], r_second = true;
        const int xl = std::max(int(ceil16(std::int32_t(xl16)) >> 16), p.x0);
        const int xr = std::min(int(ceil16(std::int32_t(xr16)) >> 16), p.x1 + 1);
        if (xr > xl) {
            p.planes.at(xl, y, a);
            p.span(p.t, y, xl, xr - xl, a);
        }
        xl16 += p.left.step[l_second];
        xr16 += p.right.step[r_second];
    }
}
