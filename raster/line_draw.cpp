#include "raster/line_draw.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "raster/tables.h"

std::uint32_t line_colour(zoCOLOR colour, bool fog, float fog_base, float fog_slope, float z0, float z1) {
    if (fog) {
        const float f = std::clamp(fog_base - (z0 + z1) * 0.5f * fog_slope, 0.0f, 1.0f);
        colour.b = std::uint8_t(round_even(colour.b * f));
        colour.g = std::uint8_t(round_even(colour.g * f));
        colour.r = std::uint8_t(round_even(colour.r * f));
    }
    return colour.pixel();
}

namespace {

// The colour's rows of MUL, selected once per line, and the pixel writer. Major is the axis
// the line steps along; the two pixels of a step are neighbours across it.
template <bool DepthTest>
struct Plotter {
    const DrawTarget& t;
    const std::uint8_t* row[3];

    // Adds the weighted colour: channel MUL[c][w].
    void weighted(std::int32_t x, std::int32_t y, std::uint32_t z, int w) const {
        if (w == 0) return;
        add(x, y, z, [&](int c) { return row[c][w]; });
    }
    // An end pixel: the colour scaled by the end coverage first.
    void end(std::int32_t x, std::int32_t y, std::uint32_t z, int e, int w) const {
        add(x, y, z, [&](int c) { return g_tables.mul[w][row[c][e]]; });
    }
    template <class Channel>
    void add(std::int32_t x, std::int32_t y, std::uint32_t z, Channel&& channel) const {
        // Lines arrive clipped at the left and top; pixels outside the target are dropped.
        if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
        if (DepthTest && !(std::uint16_t(z >> 6) < t.depth[y * FRAME_WIDTH + x])) return;
        std::uint8_t* p = t.pixels + std::intptr_t(y) * t.pitch + std::intptr_t(x) * 4;
        for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::min(255, p[c] + channel(c)));
    }
};

// Clips the end that lies at or beyond the bound on axis u, moving its v along the line.
bool clip_far(float& u0, float& v0, float& u1, float& v1, float bound) {
    if (u0 >= bound && u1 >= bound) return false;
    if (u0 >= bound) {
        v0 = v1 + (bound - u1) * (v0 - v1) / (u0 - u1);
        u0 = bound;
    } else if (u1 >= bound) {
        v1 = v0 + (bound - u0) * (v1 - v0) / (u1 - u0);
        u1 = bound;
    }
    return true;
}

// The line along its major axis: U major coordinates, V minor ones, both 16.16.
struct Axis {
    std::int32_t U0, V0, U1, V1;
    float u0, v0, u1, v1;
    std::int32_t Z0;
    float z0, z1;
};

template <bool DepthTest, bool XMajor>
void draw_major(const Plotter<DepthTest>& plot, const Axis& a) {
    auto put = [&](std::int32_t u, std::int32_t v, auto&& pixel) {
        if (XMajor)
            pixel(u, v);
        else
            pixel(v, u);
    };
    // The two pixels of one step: weight 255 - f on the line's row, f on its neighbour.
    auto pair = [&](std::int32_t u, std::int32_t v, std::uint32_t z, auto&& draw) {
        const int f = (v >> 8) & 255;
        put(u, v >> 16, [&](std::int32_t x, std::int32_t y) { draw(x, y, z, 255 - f); });
        put(u, (v >> 16) + 1, [&](std::int32_t x, std::int32_t y) { draw(x, y, z, f); });
    };
    const std::int32_t c0 = a.U0 >> 16, c1 = a.U1 >> 16;
    if (c0 == c1) {
        const int e = ((a.U1 - a.U0) & 0xFFFF) >> 8;
        put(c0, a.V0 >> 16, [&](std::int32_t x, std::int32_t y) { plot.weighted(x, y, std::uint32_t(a.Z0), e); });
        return;
    }
    const std::int32_t n = c1 - c0;
    const float s = (a.v1 - a.v0) / (a.u1 - a.u0);
    const std::int32_t dz = round_even((a.z1 - a.z0) / (a.u1 - a.u0));
    auto end_at = [&](int e) {
        return [&plot, e](std::int32_t x, std::int32_t y, std::uint32_t z, int w) { plot.end(x, y, z, e, w); };
    };
    const std::int32_t frac0 = a.U0 & 0xFFFF;
    pair(c0, a.V0, std::uint32_t(a.Z0), end_at((65536 - frac0 - 1) >> 8));

    std::int32_t v = a.V0 + round_even(s * float(65536 - frac0));
    const std::int32_t dv = round_even(s * 65536.0f);
    std::int32_t z = a.Z0;
    auto inner = [&plot](std::int32_t x, std::int32_t y, std::uint32_t zz, int w) { plot.weighted(x, y, zz, w); };
    for (std::int32_t i = 1; i < n; ++i) {
        pair(c0 + i, v, std::uint32_t(z), inner);
        v += dv;
        z += dz;
    }
    const int e1 = (a.U1 >> 8) & 255;
    if (e1 != 0) pair(c1, v, std::uint32_t(z), end_at(e1));
}

template <bool DepthTest>
void draw_line_kind(const DrawTarget& t, std::uint32_t colour, LineEnd a, LineEnd b) {
    const Plotter<DepthTest> plot{t, {g_tables.mul[colour & 255], g_tables.mul[(colour >> 8) & 255],
                                      g_tables.mul[(colour >> 16) & 255]}};
    float x0 = a.x + t.edge, y0 = a.y + t.edge, x1 = b.x + t.edge, y1 = b.y + t.edge;
    if (!clip_far(x0, y0, x1, y1, t.right_inner)) return;
    if (!clip_far(y0, x0, y1, x1, t.bottom_inner)) return;
    Axis ax;
    const std::int32_t X0 = round_even(x0 * 65536.0f), Y0 = round_even(y0 * 65536.0f);
    const std::int32_t X1 = round_even(x1 * 65536.0f), Y1 = round_even(y1 * 65536.0f);
    std::int32_t Z0 = round_even(a.z), Z1 = round_even(b.z);
    float z0 = a.z, z1 = b.z;
    const bool x_major = std::abs(std::int64_t(X1) - X0) >= std::abs(std::int64_t(Y1) - Y0);
    if (x_major)
        ax = {X0, Y0, X1, Y1, x0, y0, x1, y1, Z0, z0, z1};
    else
        ax = {Y0, X0, Y1, X1, y0, x0, y1, x1, Z0, z0, z1};
    if (ax.U0 > ax.U1) {
        std::swap(ax.U0, ax.U1);
        std::swap(ax.V0, ax.V1);
        std::swap(ax.u0, ax.u1);
        std::swap(ax.v0, ax.v1);
        std::swap(ax.z0, ax.z1);
        ax.Z0 = Z1;
    }
    if (x_major)
        draw_major<DepthTest, true>(plot, ax);
    else
        draw_major<DepthTest, false>(plot, ax);
}

}  // namespace

void draw_line(const DrawTarget& target, std::uint32_t colour, LineEnd a, LineEnd b, bool depth_test) {
    if ((colour & 0xFFFFFF) == 0) return;
    if (depth_test) {
        if (target.depth) draw_line_kind<true>(target, colour, a, b);
    } else {
        draw_line_kind<false>(target, colour, a, b);
    }
}
