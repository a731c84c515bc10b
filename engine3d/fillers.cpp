#include "engine3d/fillers.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::int32_t ceil16(std::int32_t v) { return std::int32_t((std::int64_t(v) + 0xFFFF) & ~std::int64_t(0xFFFF)); }

// One edge walker: x in 16.16, its step per scanline, scanlines left.
struct Edge {
    std::int64_t x = 0, step = 0;
    int count = 0;
};

// Sets the edge from corner a to corner b; false when it covers no scanline.
bool set_edge(Edge& e, const FillCorner& a, const FillCorner& b) {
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

}  // namespace

bool fill_triangle(TriangleState& t, const FillCorner c[3], span_fn span, const FillBounds& bounds,
                   unsigned attrs) {
    const double px[3] = {c[0].x / 65536.0, c[1].x / 65536.0, c[2].x / 65536.0};
    const double py[3] = {c[0].y / 65536.0, c[1].y / 65536.0, c[2].y / 65536.0};
    const double area = (px[0] - px[2]) * (py[1] - py[2]) - (py[0] - py[2]) * (px[1] - px[2]);
    if (area == 0.0) return false;
    const double inv_area = 1.0 / area;
    double grad_y[A_COUNT];
    double a[A_COUNT];
    int used[A_COUNT], n_used = 0;
    for (int i = 0; i < A_COUNT; ++i) {
        a[i] = t.grad_x[i] = grad_y[i] = 0.0;
        t.step[i] = 0;
        if (!(attrs & (1u << i))) continue;
        used[n_used++] = i;
        const double d0 = c[0].a[i] - c[2].a[i], d1 = c[1].a[i] - c[2].a[i];
        t.grad_x[i] = (d0 * (py[1] - py[2]) - d1 * (py[0] - py[2])) * inv_area;
        grad_y[i] = ((px[0] - px[2]) * d1 - (px[1] - px[2]) * d0) * inv_area;
        // A sliver's gradients may pass the range of the integer steps: they are held at its ends.
        t.step[i] = std::int32_t(std::clamp(t.grad_x[i], -2147483648.0, 2147483647.0));
    }

    int top = 0, bottom = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i].y < c[top].y) top = i;
        if (c[i].y > c[bottom].y) bottom = i;
    }
    int y = ceil16(c[top].y) >> 16;
    const int y_end = ceil16(c[bottom].y) >> 16;  // exclusive
    if (y >= y_end) return true;

    Side left(top, +1), right(top, -1);
    if (!left.next(c) || !right.next(c)) return true;
    for (; y < y_end; ++y) {
        if (y > bounds.y1) break;
        if (y >= bounds.y0) {
            int xl = int(ceil16(std::int32_t(left.edge.x)) >> 16);
            int xr = int(ceil16(std::int32_t(right.edge.x)) >> 16);
            xl = std::max(xl, bounds.x0);
            xr = std::min(xr, bounds.x1 + 1);
            if (xr > xl) {
                // The attributes at the first pixel from the plane of each attribute.
                const double dx = xl - px[0], dy = y - py[0];
                for (int k = 0; k < n_used; ++k) {
                    const int i = used[k];
                    a[i] = c[0].a[i] + dx * t.grad_x[i] + dy * grad_y[i];
                }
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

// ---- the filler tables

namespace {

using namespace span;

// Blend modes 0, 1, 2 and 3 of a blend index; 3 behaves as `Three`.
template <class Coords, class Source, class Shade, bool D, class Three = Transparent>
constexpr span_fn by_mode(int index) {
    switch (index & 3) {
    case 0: return &run<Coords, Source, Shade, Opaque, D>;
    case 1: return &run<Coords, Source, Shade, Additive, D>;
    case 2: return &run<Coords, Source, Shade, Transparent, D>;
    default: return &run<Coords, Source, Shade, Three, D>;
    }
}

template <class F>
constexpr std::array<span_fn, 16> table(F pick) {
    std::array<span_fn, 16> out{};
    for (int i = 0; i < 16; ++i) out[i] = pick(i);
    return out;
}

// Untextured: flat colour (unlit and flat-lit) or Gouraud; 3 is transparent for flat fills and
// opaque for Gouraud.
template <bool D>
constexpr std::array<span_fn, 16> flat_fill = table([](int i) { return by_mode<NoCoords, Flat, Unshaded, D>(i); });
template <bool D>
constexpr std::array<span_fn, 16> gouraud_fill =
    table([](int i) { return by_mode<NoCoords, Blank, GouraudColour, D, Opaque>(i); });

// Textured. Bit 2 is a 32-bit texture, drawn by the shading's own 32-bit span; bit 3 bilinear.
// Without depth every blend mode is drawn opaque.
template <class C, bool D>
constexpr std::array<span_fn, 16> unlit = table([](int i) -> span_fn {
    if (i & 4) return &run<C, Texel32, Unshaded, Opaque, D>;
    if (!D) return (i & 8) ? &run<C, Bilinear8, Unshaded, Opaque, D> : &run<C, Texel8, Unshaded, Opaque, D>;
    return (i & 8) ? by_mode<C, Bilinear8, Unshaded, D>(i) : by_mode<C, Texel8, Unshaded, D>(i);
});

// Flat-lit textured spans are opaque whatever the blend mode.
template <class C, bool D>
constexpr std::array<span_fn, 16> flat_lit = table([](int i) -> span_fn {
    if (i & 4) return &run<C, Texel32, FlatLit, Opaque, D>;
    return (i & 8) ? &run<C, Bilinear8, FlatLit, Opaque, D> : &run<C, Texel8, FlatLit, Opaque, D>;
});

// Gouraud textured: with depth, only the opaque mode has a bilinear span.
template <class C, bool D>
constexpr std::array<span_fn, 16> gouraud = table([](int i) -> span_fn {
    if (i & 4) return &run<C, Texel32, GouraudLight, Opaque, D>;
    if (!D) return (i & 8) ? &run<C, Bilinear8, GouraudTexel, Opaque, D> : &run<C, Texel8, GouraudTexel, Opaque, D>;
    if ((i & 8) && (i & 3) == 0) return &run<C, Bilinear8, GouraudTexel, Opaque, D>;
    return by_mode<C, Texel8, GouraudTexel, D>(i);
});

template <class C, bool D>
span_fn textured_of(int kind, int index) {
    switch (kind) {
    case FILL_GOURAUD: return gouraud<C, D>[index];
    case FILL_FLAT_LIT: return flat_lit<C, D>[index];
    default: return unlit<C, D>[index];
    }
}

}  // namespace

span_fn untextured_span(int kind, bool depth, int index) {
    index &= 15;
    if (kind == FILL_GOURAUD) return depth ? gouraud_fill<true>[index] : gouraud_fill<false>[index];
    return depth ? flat_fill<true>[index] : flat_fill<false>[index];
}

span_fn textured_span(int kind, bool depth, bool perspective, int index) {
    index &= 15;
    if (perspective) return depth ? textured_of<Perspective, true>(kind, index) : textured_of<Perspective, false>(kind, index);
    return depth ? textured_of<Affine, true>(kind, index) : textured_of<Affine, false>(kind, index);
}

span_fn screen_texture_span(bool depth, int index) {
    if (index & 4) return depth ? &run<Perspective, ScreenMix, Unshaded, Opaque, true> : &run<Perspective, ScreenMix, Unshaded, Opaque, false>;
    return depth ? &run<Perspective, ScreenCopy, Unshaded, Opaque, true> : &run<Perspective, ScreenCopy, Unshaded, Opaque, false>;
}

span_fn colour_reflection_span(bool depth) {
    return depth ? &run<PerspectiveTwo, ColourReflection, Unshaded, Opaque, true>
                 : &run<PerspectiveTwo, ColourReflection, Unshaded, Opaque, false>;
}

span_fn bump_environment_span(bool depth) {
    return depth ? &run<PerspectiveTwo, BumpEnvironment, Unshaded, Opaque, true>
                 : &run<PerspectiveTwo, BumpEnvironment, Unshaded, Opaque, false>;
}

span_fn depth_only_span() { return &span::depth_only; }
