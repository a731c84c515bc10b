// The table blend engine: seventeen ways of combining a source image with a destination.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"

// Every operation walks the source rectangle (width x height pixels) row by row and writes the
// destination at the same offsets; pitches are in bytes. Blue, green and red are the result; the
// fourth byte of a written pixel is not part of it, except where a whole 32-bit pixel is written
// (or, xor, dissolve). Factors outside 0..255 index the tables with their low byte.
class zoBLEND {
public:
    using pixel = std::uint32_t;

    zoBLEND();
    virtual ~zoBLEND() = default;

    virtual const char* name() const { return "zoBLEND"; }

    virtual void blend_add(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f);
    // mask: grey8, one byte per source pixel.
    virtual void blend_mask(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                            const zoBITMAP& mask, int f);
    // The mask (of the source's size) zoomed by z >= 1 about its centre; f is not used.
    virtual void blend_mask_scaled(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                   int height, const zoBITMAP& mask, int f, float z);
    virtual void blend_noise(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                             int a, int b);
    virtual void blend_alpha(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height,
                             int f);
    virtual void blend_colour_to_luma(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                      int height);
    virtual void blend_min(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f);
    virtual void blend_difference(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                  int height, int f);
    virtual void blend_dissolve(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                int height, int f);
    virtual void blend_exclusion(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                 int height, int f);
    virtual void blend_max(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f);
    virtual void blend_luma_to_colour(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                      int height);
    virtual void blend_multiply(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                int height, int f);
    virtual void blend_or(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f);
    virtual void blend_offset_add(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                  int height, int f);
    virtual void blend_subtract(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                int height, int f);
    virtual void blend_xor(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width, int height, int f);

    // The cross-fade of layer type 1: d := MUL[a][s] + MUL[255 - a][d], a = alpha mod 256, every pixel.
    // The packed engine computes the same values.
    virtual void blend_crossfade(pixel* dst, const pixel* src, int dst_pitch, int src_pitch, int width,
                                 int height, int alpha);
};

// Zoom of blend_mask_scaled: mask column (u0 + x * step) >> 16, row (v0 + y * step) >> 16.
struct MaskZoom {
    std::int32_t u0, v0, step;
};
MaskZoom blend_mask_zoom(int width, int height, float z);

// Composes an effect's layer (src) onto dst with a layer type 1..16, over the part both images
// cover. Type 4 needs a mask (mask_scale exactly 1.0: plain mask, else zoomed); without one the
// run ends with "missing mask" and the effect name.
void blend_layer(zoBLEND& engine, int layer_type, zoBITMAP& dst, const zoBITMAP& src, int alpha, int beta,
                 const zoBITMAP* mask, float mask_scale, const char* effect_name);

// The engine chosen at start-up (either kind).
extern zoBLEND* g_blend;

// Row skeletons and helpers shared by both engines.
namespace blend_kernels {

struct Area {
    std::uint32_t* dst;
    const std::uint32_t* src;
    int dst_pitch, src_pitch, width, height;

    std::uint32_t* dst_row(int y) const {
        return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst) + std::intptr_t(y) * dst_pitch);
    }
    const std::uint32_t* src_row(int y) const {
        return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(src) +
                                                      std::intptr_t(y) * src_pitch);
    }
};

// op(d&, s, x, y) for every pixel of the area.
template <class Op>
inline void each_pixel(const Area& a, Op op) {
    for (int y = 0; y < a.height; ++y) {
        std::uint32_t* d = a.dst_row(y);
        const std::uint32_t* s = a.src_row(y);
        for (int x = 0; x < a.width; ++x) op(d[x], s[x], x, y);
    }
}

// Applies op(d, s) to blue, green and red; the destination keeps its fourth byte.
template <class Channel>
inline std::uint32_t per_channel(std::uint32_t d, std::uint32_t s, Channel op) {
    return (d & 0xFF000000u) | op(d & 0xFF, s & 0xFF) | op((d >> 8) & 0xFF, (s >> 8) & 0xFF) << 8 |
           op((d >> 16) & 0xFF, (s >> 16) & 0xFF) << 16;
}

// The part of the area the mask covers: a mask is never read past its own rows.
inline Area mask_area(Area a, const zoBITMAP& mask) {
    if (a.width > mask.width) a.width = mask.width;
    if (a.height > mask.height) a.height = mask.height;
    return a;
}

// Weight of the zoomed mask at (x, y): ((m + 1) * 255) >> 8, clamped to the mask's own size.
inline unsigned scaled_mask_weight(const zoBITMAP& mask, const MaskZoom& zoom, int x, int y) {
    int column = (zoom.u0 + x * zoom.step) >> 16;
    int row = (zoom.v0 + y * zoom.step) >> 16;
    if (column >= mask.width) column = mask.width - 1;
    if (row >= mask.height) row = mask.height - 1;
    return ((unsigned(mask.row(row)[column]) + 1) * 255) >> 8;
}

// The weight table of the noisy cross-fade, from 256 draws of the shared random generator
// (random_next).
void noise_weights(std::uint8_t weight[256], int a, int b);

}  // namespace blend_kernels
