#include "raster/bitmap_plugins.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace {

const char* const PREFIX = "BITMAP plugins : ";

bool eight_bit(const zoBITMAP* b) { return b->type == BMP_GREY8 || b->type == BMP_INDEX8; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Round to nearest, halves to even, within lo .. hi. Clamped before the conversion: a script's
// scale can be huge or infinite, and a flat spot times an infinite scale is no slope at all.
int round_within(float v, int lo, int hi) {
    // NaN fails both comparisons below and would reach the int conversion, where its result is
    // undefined.
    if (std::isnan(v)) return 0;
    if (v <= float(lo)) return lo;
    if (v >= float(hi)) return hi;
    return int(std::nearbyint(v));
}

// The scaled slope of every difference of two bytes, -255 to 255, as round_within gives it: the
// maps look each one up instead of rounding per pixel. Indexed by the difference plus 255.
struct Slopes {
    int of[511];
    Slopes(float scale, int lo, int hi) {
        for (int d = -255; d <= 255; ++d) of[d + 255] = round_within(float(d) * scale, lo, hi);
    }
    int operator()(int difference) const { return of[difference + 255]; }
};

}  // namespace

zoBITMAP* make_bump_map(zoBITMAP* src, float scale) {
    if (!eight_bit(src)) fatal_error(PREFIX, "bumpmap must be 8 bit");
    const int w = src->width, h = src->height;
    auto* out = new zoBITMAP(w, h, BMP_GREY16);
    const Slopes slope(scale, -128, 127);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* up = src->row((y - 1) & (h - 1));
        const std::uint8_t* mid = src->row(y);
        const std::uint8_t* down = src->row((y + 1) & (h - 1));
        auto* pair = reinterpret_cast<std::int8_t*>(out->row(y));
        for (int x = 0; x < w; ++x) {
            pair[2 * x] = std::int8_t(slope(mid[(x - 1) & (w - 1)] - mid[(x + 1) & (w - 1)]));
            pair[2 * x + 1] = std::int8_t(slope(up[x] - down[x]));
        }
    }
    delete src;
    return out;
}

std::int32_t* make_index_map(zoBITMAP* src, float factor) {
    if (!eight_bit(src)) fatal_error(PREFIX, "distortionmap must be 8 bit");
    const int w = src->width, h = src->height;
    auto* map = static_cast<std::int32_t*>(mem_alloc(std::size_t(w) * std::size_t(h) * 4 + 4, MEM_ARRAY));
    const Slopes across(factor, -w, w), down_slope(factor, -h, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* up = src->row(y > 0 ? y - 1 : y);
        const std::uint8_t* mid = src->row(y);
        const std::uint8_t* down = src->row(y < h - 1 ? y + 1 : y);
        for (int x = 0; x < w; ++x) {
            const int left = mid[x > 0 ? x - 1 : x], right = mid[x < w - 1 ? x + 1 : x];
            const int sx = clamp(x + across(right - left), 0, w - 1);
            const int sy = clamp(y + down_slope(down[x] - up[x]), 0, h - 1);
            map[std::size_t(y) * std::size_t(w) + std::size_t(x)] = sx + w * sy;
        }
    }
    delete src;
    return map;
}

void halve_colours(zoBITMAP* b) {
    if (b->type != BMP_RGBA8888) return;
    for (int y = 0; y < b->height; ++y) {
        std::uint32_t* p = b->row32(y);
        // The shift moves each byte's low bit into the top of the byte below, and the mask clears
        // it: 0x00000100 would otherwise leave 0x80 in blue.
        for (int x = 0; x < b->width; ++x) p[x] = (p[x] >> 1) & 0x7F7F7F7Fu;
    }
}

void add_halved(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, std::uint16_t a0, std::uint16_t b0,
                int width, int rows, int pitch) {
    for (int r = 0; r < rows; ++r) {
        std::uint16_t pa = a0, pb = b0;
        for (int i = 0; i < width; ++i) {
            const std::uint32_t ca = a[pa], cb = b[pb];
            std::uint32_t out = 0;
            // Stops before the fourth byte, which is written as 0. Channels 200 and 100 saturate
            // to 255 and store 127.
            for (int shift = 0; shift < 24; shift += 8) {
                const std::uint32_t s = ((ca >> shift) & 0xFF) + ((cb >> shift) & 0xFF);
                out |= ((s > 255 ? 255 : s) >> 1) << shift;
            }
            dst[i] = out;
            // Only the low byte advances, so 0x12FF is followed by 0x1200 and not by the next row.
            pa = std::uint16_t((pa & 0xFF00) | ((pa + 1) & 0xFF));
            pb = std::uint16_t((pb & 0xFF00) | ((pb + 1) & 0xFF));
        }
        a0 = std::uint16_t(a0 + 0x100);
        b0 = std::uint16_t(b0 + 0x100);
        dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst) + pitch);
    }
}

BumpBlocks bump_setup(const void* bump, const void* texture, const void* light, std::int32_t pitch) {
    return BumpBlocks{static_cast<const std::int8_t*>(bump), static_cast<const std::uint32_t*>(texture),
                        static_cast<const std::uint32_t*>(light), pitch};
}

void draw_bump_block(const BumpBlocks& s, std::uint32_t* dst, int light_x, int light_y, const std::uint32_t* top,
                     const std::uint32_t* bottom) {
    // Edge steps per block row, as arithmetic shifts of the 32-bit differences.
    const std::int32_t du_left = std::int32_t(bottom[0] - top[0]) >> 3;
    const std::int32_t dv_left = std::int32_t(bottom[1] - top[1]) >> 3;
    const std::int32_t du_right = std::int32_t(bottom[2] - top[2]) >> 3;
    const std::int32_t dv_right = std::int32_t(bottom[3] - top[3]) >> 3;
#if defined(__SSE2__)
    // The eight pixels of a row side by side in 16-bit lanes: their texel addresses, then the
    // light map addresses from the bump pairs read there (x and y wrap at 256 alike).
    const __m128i steps = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i high = _mm_set1_epi16(short(0xFF00));
#endif
    for (int j = 0; j < 8; ++j) {
        const std::uint32_t k = std::uint32_t(j);
        const std::uint32_t ul = top[0] + k * std::uint32_t(du_left), vl = top[1] + k * std::uint32_t(dv_left);
        const std::uint32_t ur = top[2] + k * std::uint32_t(du_right), vr = top[3] + k * std::uint32_t(dv_right);
        // 8.8 fixed point in 16 bits: the texel coordinate and the next 8 bits of fraction.
        const std::uint16_t du = std::uint16_t(std::int32_t(ur - ul) >> 19);
        const std::uint16_t dv = std::uint16_t(std::int32_t(vr - vl) >> 19);
        std::uint16_t u = std::uint16_t(ul >> 16), v = std::uint16_t(vl >> 16);
        const int ly = light_y + j;
#if defined(__SSE2__)
        const __m128i us = _mm_add_epi16(_mm_set1_epi16(short(u)), _mm_mullo_epi16(steps, _mm_set1_epi16(short(du))));
        const __m128i vs = _mm_add_epi16(_mm_set1_epi16(short(v)), _mm_mullo_epi16(steps, _mm_set1_epi16(short(dv))));
        const __m128i t = _mm_or_si128(_mm_and_si128(vs, high), _mm_srli_epi16(us, 8));
        // Lanes to general registers four at a time: indices leave by shifts, not by loads.
        const std::uint64_t t_lo = std::uint64_t(_mm_cvtsi128_si64(t)), t_hi = std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(t, t)));
        auto lane = [](std::uint64_t four, int i) { return unsigned(four >> (16 * (i & 3)) & 0xFFFF); };
        // The light map address from the bump pair (dx low byte, dy high): x and y wrap at 256.
        const unsigned row_of_light = unsigned(ly) << 8;
        for (int i = 0; i < 8; ++i) {
            const unsigned texel = lane(i < 4 ? t_lo : t_hi, i);
            std::uint16_t pair;
            std::memcpy(&pair, s.bump + 2 * texel, 2);
            const unsigned lit = ((row_of_light + pair) & 0xFF00u) | ((unsigned(light_x + i) + pair) & 0xFFu);
            dst[i] = s.texture[texel] + s.light[lit];
        }
        (void)u, (void)v;
#else
        for (int i = 0; i < 8; ++i) {
            const unsigned texel = (v & 0xFF00u) | (u >> 8);
            const int dx = s.bump[2 * texel], dy = s.bump[2 * texel + 1];
            const unsigned lit = unsigned((ly + dy) & 0xFF) << 8 | unsigned((light_x + i + dx) & 0xFF);
            dst[i] = s.texture[texel] + s.light[lit];
            u = std::uint16_t(u + du);
            v = std::uint16_t(v + dv);
        }
#endif
        dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst) + s.pitch);
    }
}
