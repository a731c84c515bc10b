/*
 * Combines a source picture into a destination, pixel by pixel, with one kernel per blend mode.
 * blend_layer picks the kernel from a layer type and clips the area to the smaller bitmap. The
 * kernels hand a small per-pixel function to each_pixel, and most of them work channel by channel
 * through per_channel, often with lookup tables in place of multiplication. Dissolve and noise
 * also share g_noise, which they advance, so their results depend on the calls made before.
 */
#include "raster/blend.h"

#include <algorithm>
#include <cmath>

#include "raster/noise.h"
#include "raster/tables.h"
#include "runtime/clock.h"
#include "runtime/fatal.h"

zoBLEND* g_blend = nullptr;

using namespace blend_kernels;

namespace {

const LookupTables& T = g_tables;

// Channel operations (d destination byte, s source byte), with the source weighted by a MUL row.
struct SaturatingAdd {
    // A row of 256 entries from T.mul, indexed by the source byte. It is borrowed from the tables,
    // not owned.
    const std::uint8_t* weight;
    std::uint32_t operator()(std::uint32_t d, std::uint32_t s) const { return std::min(255u, d + weight[s]); }
};
struct SaturatingSubtract {
    const std::uint8_t* weight;
    std::uint32_t operator()(std::uint32_t d, std::uint32_t s) const {
        // Computed in signed int, because an unsigned difference below 0 would wrap to a huge
        // value instead of clamping to 0.
        return std::uint32_t(std::max(0, int(d) - int(weight[s])));
    }
};
// The same at the full factor, without the table.
struct FullAdd {
    std::uint32_t operator()(std::uint32_t d, std::uint32_t s) const { return std::min(255u, d + s); }
};
struct FullSubtract {
    std::uint32_t operator()(std::uint32_t d, std::uint32_t s) const { return std::uint32_t(std::max(0, int(d) - int(s))); }
};

template <class Channel>
void skip_zero_sources(Area a, Channel op) {
    // The test covers all 32 bits: a source with only its top byte set still goes through op.
    each_pixel(a, [op](std::uint32_t& d, std::uint32_t s, int, int) {
        if (s != 0) d = per_channel(d, s, op);
    });
}

// d := MUL[w][s] + MUL[255 - w][d] per channel.
inline std::uint32_t mix(std::uint32_t d, std::uint32_t s, unsigned w) {
    // The weights are complementary, w for the source and 255 - w for the destination. The sum
    // below is not clamped, so the two rows must never add up to more than 255.
    const std::uint8_t* ws = T.mul[w];
    const std::uint8_t* wd = T.mul[255 - w];
    return per_channel(d, s, [ws, wd](std::uint32_t dc, std::uint32_t sc) { return std::uint32_t(ws[sc] + wd[dc]); });
}

// Y in 16.16 of a frame pixel.
inline std::int32_t luma(std::uint32_t p) {
    return T.luma_r[(p >> 16) & 0xFF] + T.luma_g[(p >> 8) & 0xFF] + T.luma_b[p & 0xFF];
}

// The luminance transfer: the colour of c given the luminance of l; a black l gives black.
inline std::uint32_t luma_transfer(std::uint32_t l, std::uint32_t c) {
    const std::int32_t yl = luma(l);
    // A black l is settled here, before any table is indexed with its luminance.
    if (yl == 0) return 0;
    const std::int32_t yc = luma(c);
    if (yl >= yc) {
        // When l is at least as bright, the whole part of the difference is added to each channel
        // of c. With luminances 100 and 60, every channel rises by 40 and stops at 255.
        const std::uint32_t lift = std::uint32_t(yl - yc) >> 16;
        return per_channel(l, c, [lift](std::uint32_t, std::uint32_t cc) { return std::min(255u, cc + lift); });
    }
    // When l is darker, c is scaled down instead of shifted, through a T.mul row chosen by the
    // whole parts of both luminances.
    const std::uint8_t* scale = T.mul[T.div[yc >> 16][yl >> 16]];
    return per_channel(l, c, [scale](std::uint32_t, std::uint32_t cc) { return std::uint32_t(scale[cc]); });
}

}  // namespace

// The kernels read g_tables through T, so the tables are set up before a blend can be called on
// the object.
zoBLEND::zoBLEND() { tables_init(); }

void zoBLEND::blend_add(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    // Factor 0 leaves the destination alone and 255 skips the table; the others pick a weight row,
    // masked to 0..255 to stay inside T.mul.
    if (f == 0) return;
    const Area a{dst, src, dp, sp, width, height};
    if (f == 255)
        skip_zero_sources(a, FullAdd{});
    else
        skip_zero_sources(a, SaturatingAdd{T.mul[f & 0xFF]});
}

void zoBLEND::blend_subtract(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    const Area a{dst, src, dp, sp, width, height};
    if (f == 255)
        skip_zero_sources(a, FullSubtract{});
    else
        skip_zero_sources(a, SaturatingSubtract{T.mul[f & 0xFF]});
}

void zoBLEND::blend_mask(pixel* dst, const pixel* src, int dp, int sp, int width, int height, const zoBITMAP& mask,
                         int f) {
    if (f == 0) return;
    // A null weight stands for the full factor, where the mask byte is used as it is.
    const std::uint8_t* weight = f == 255 ? nullptr : T.mul[f & 0xFF];
    each_pixel(mask_area({dst, src, dp, sp, width, height}, mask), [&mask, weight](std::uint32_t& d, std::uint32_t s, int x, int y) {
        // The mask is read as one byte per pixel at the same x and y, so this path needs an 8-bit
        // mask.
        unsigned m = mask.row(y)[x];
        if (weight) m = weight[m];
        if (m != 0) d = mix(d, s, m);
    });
}

void zoBLEND::blend_mask_scaled(pixel* dst, const pixel* src, int dp, int sp, int width, int height,
                                const zoBITMAP& mask, int, float z) {
    // Written as a negated comparison so that NaN is refused along with zooms below 1. The factor
    // parameter is unnamed because this kernel does not use it.
    if (!(z >= 1.0f)) return;
    const MaskZoom zoom = blend_mask_zoom(width, height, z);
    each_pixel({dst, src, dp, sp, width, height}, [&mask, zoom](std::uint32_t& d, std::uint32_t s, int x, int y) {
        const unsigned w = scaled_mask_weight(mask, zoom, x, y);
        // Divides by 256 with a shift instead of using T.mul, so full weight is not an exact copy:
        // s = 255, d = 0 and w = 255 give 65025 >> 8 = 254.
        d = per_channel(d, s, [w](std::uint32_t dc, std::uint32_t sc) { return (sc * w + dc * (255 - w)) >> 8; });
    });
}

void zoBLEND::blend_noise(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int a, int b) {
    if (a == 0 && b == 0) return;
    std::uint8_t weight[256];
    noise_weights(weight, a, b);
    // The walk uses a local copy, captured by reference so that it advances from pixel to pixel.
    // It is written back at the end; otherwise the next call would repeat the same pattern.
    Noise noise = g_noise;
    each_pixel({dst, src, dp, sp, width, height}, [&noise, &weight](std::uint32_t& d, std::uint32_t s, int, int) {
        // The weight comes from the state before the step, whereas blend_dissolve uses the value
        // that step returns.
        const unsigned w = weight[noise.state & 0xFF];
        noise.step();
        d = mix(d, s, w);
    });
    g_noise = noise;
}

void zoBLEND::blend_alpha(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    const std::uint8_t* weight = f == 255 ? nullptr : T.mul[f & 0xFF];
    each_pixel({dst, src, dp, sp, width, height}, [weight](std::uint32_t& d, std::uint32_t s, int, int) {
        // The source's top byte acts as its alpha; a result of 0 leaves the destination untouched.
        unsigned a = s >> 24;
        if (weight) a = weight[a];
        if (a != 0) d = mix(d, s, a);
    });
}

void zoBLEND::blend_colour_to_luma(pixel* dst, const pixel* src, int dp, int sp, int width, int height) {
    // The destination gives the luminance and the source the colour; blend_luma_to_colour swaps
    // the two arguments.
    each_pixel({dst, src, dp, sp, width, height},
               [](std::uint32_t& d, std::uint32_t s, int, int) { d = luma_transfer(d, s); });
}

void zoBLEND::blend_luma_to_colour(pixel* dst, const pixel* src, int dp, int sp, int width, int height) {
    each_pixel({dst, src, dp, sp, width, height},
               [](std::uint32_t& d, std::uint32_t s, int, int) { d = luma_transfer(s, d); });
}

void zoBLEND::blend_dissolve(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    Noise noise = g_noise;
    each_pixel({dst, src, dp, sp, width, height}, [&noise, f](std::uint32_t& d, std::uint32_t s, int, int) {
        // f + 1 of the 256 byte values pass: 127 lets half of them through and 255 copies every
        // pixel. The noise advances for each pixel, copied or not.
        if (f >= int(noise.step() & 0xFF)) d = s;
    });
    g_noise = noise;
}

// The operations that act only at the full factor.
template <class Channel>
static void full_factor_channels(Area a, int f, Channel op) {
    // Any other factor does nothing at all; the effect is not weakened in proportion.
    if (f != 255) return;
    each_pixel(a, [op](std::uint32_t& d, std::uint32_t s, int, int) { d = per_channel(d, s, op); });
}

void zoBLEND::blend_min(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    full_factor_channels({dst, src, dp, sp, width, height}, f,
                         [](std::uint32_t d, std::uint32_t s) { return std::min(d, s); });
}

void zoBLEND::blend_max(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    full_factor_channels({dst, src, dp, sp, width, height}, f,
                         [](std::uint32_t d, std::uint32_t s) { return std::max(d, s); });
}

void zoBLEND::blend_difference(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    full_factor_channels({dst, src, dp, sp, width, height}, f,
                         [](std::uint32_t d, std::uint32_t s) { return d > s ? d - s : s - d; });
}

void zoBLEND::blend_exclusion(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    full_factor_channels({dst, src, dp, sp, width, height}, f,
                         [](std::uint32_t d, std::uint32_t s) { return std::uint32_t(T.inv[s][d]); });
}

void zoBLEND::blend_multiply(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    // Uses (s + d)² - (s - d)² = 4sd to replace the product by two lookups. The pointer must sit
    // at the entry for 0, since d - s goes down to -255 and s + d up to 510.
    const std::uint8_t* sq = T.sq_zero();
    full_factor_channels({dst, src, dp, sp, width, height}, f, [sq](std::uint32_t d, std::uint32_t s) {
        return std::uint32_t(sq[int(s + d)] - sq[int(d) - int(s)]);
    });
}

void zoBLEND::blend_offset_add(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    full_factor_channels({dst, src, dp, sp, width, height}, f, [](std::uint32_t d, std::uint32_t s) {
        // 128 is the neutral source value: d = 100 with s = 128 stays 100, while d = 20 with s =
        // 100 gives -8 and clamps to 0.
        return std::uint32_t(std::clamp(int(d + s) - 128, 0, 255));
    });
}

void zoBLEND::blend_or(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    each_pixel({dst, src, dp, sp, width, height}, [](std::uint32_t& d, std::uint32_t s, int, int) { d |= s; });
}

void zoBLEND::blend_xor(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    each_pixel({dst, src, dp, sp, width, height}, [](std::uint32_t& d, std::uint32_t s, int, int) { d ^= s; });
}

void zoBLEND::blend_crossfade(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int alpha) {
    // Weight 0 has no early return here: the area is still walked and rewritten through mix.
    const unsigned a = unsigned(alpha) & 0xFF;
    each_pixel({dst, src, dp, sp, width, height}, [a](std::uint32_t& d, std::uint32_t s, int, int) { d = mix(d, s, a); });
}

MaskZoom blend_mask_zoom(int width, int height, float z) {
    // Start offsets and step in 16.16, rounded to nearest, keeping the mask centred. Width 320 at
    // z = 2 starts at 160 - 80 = 80, stored as 5242880, with a step of 32768, half a mask pixel. z
    // must not be 0.
    const double w = width, h = height;
    return {std::int32_t(std::floor(65536.0 * (w / 2 - w / (2.0 * z)) + 0.5)),
            std::int32_t(std::floor(65536.0 * (h / 2 - h / (2.0 * z)) + 0.5)),
            std::int32_t(std::floor(65536.0 / z + 0.5))};
}

void blend_layer(zoBLEND& e, int layer_type, zoBITMAP& dst_bitmap, const zoBITMAP& src_bitmap, int alpha, int beta,
                 const zoBITMAP* mask, float mask_scale, const char* effect_name) {
    // Both bitmaps are treated as 32-bit pixels without a check of their type.
    auto* d = reinterpret_cast<zoBLEND::pixel*>(dst_bitmap.pixels);
    const auto* s = reinterpret_cast<const zoBLEND::pixel*>(src_bitmap.pixels);
    const int dp = dst_bitmap.pitch, sp = src_bitmap.pitch;
    // A layer is never composed past the end of a smaller target.
    const int w = std::min(src_bitmap.width, dst_bitmap.width);
    const int h = std::min(src_bitmap.height, dst_bitmap.height);
    switch (layer_type) {
        case 1: e.blend_crossfade(d, s, dp, sp, w, h, alpha); break;
        case 2: e.blend_add(d, s, dp, sp, w, h, alpha); break;
        case 3: e.blend_subtract(d, s, dp, sp, w, h, alpha); break;
        case 4:
            // The lines below dereference mask, so they rely on this call not returning.
            if (!mask) fatal_error_ex("zoEFFECT : ", "missing mask", effect_name);
            // Exactly 1.0 takes the unscaled path, the only one of the two where alpha has an
            // effect.
            if (mask_scale == 1.0f)
                e.blend_mask(d, s, dp, sp, w, h, *mask, alpha);
            else
                e.blend_mask_scaled(d, s, dp, sp, w, h, *mask, alpha, mask_scale);
            break;
        case 5: e.blend_offset_add(d, s, dp, sp, w, h, alpha); break;
        // xor and or act only at 255, so they get that constant and the layer's alpha is ignored.
        case 6: e.blend_xor(d, s, dp, sp, w, h, 255); break;
        case 7: e.blend_min(d, s, dp, sp, w, h, alpha); break;
        case 8: e.blend_max(d, s, dp, sp, w, h, alpha); break;
        case 9: e.blend_difference(d, s, dp, sp, w, h, alpha); break;
        case 10: e.blend_multiply(d, s, dp, sp, w, h, alpha); break;
        case 11: e.blend_colour_to_luma(d, s, dp, sp, w, h); break;
        case 12: e.blend_luma_to_colour(d, s, dp, sp, w, h); break;
        case 13: e.blend_or(d, s, dp, sp, w, h, 255); break;
        case 14: e.blend_exclusion(d, s, dp, sp, w, h, alpha); break;
        case 15: e.blend_dissolve(d, s, dp, sp, w, h, alpha); break;
        case 16: e.blend_noise(d, s, dp, sp, w, h, alpha, beta); break;
        // An unknown layer type leaves the target as it was.
        default: break;
    }
}

void blend_kernels::noise_weights(std::uint8_t weight[256], int a, int b) {
    for (int i = 0; i < 256; ++i) {
        const double r = double(random_next());
        // r = 0 gives a - b and r = 16384 gives a. With a = 100, b = 50 and r = 8192 the sum is 25
        // + 50 + 0.5, floored to 75. Each call draws 256 values from random_next.
        const double v = std::floor(r * b / 16384.0 + double(a - b) + 0.5);
        // Clamped before the conversion, because a - b can be negative and a + b can pass 255.
        weight[i] = std::uint8_t(std::clamp(v, 0.0, 255.0));
    }
}
