/*
 * Computes whole-frame image operations on 320 x 200 pixels of 32 bits, blue in the lowest byte,
 * then green and red. Small scalar and SSE2 helpers do the per-pixel arithmetic and the exported
 * functions loop them over the frame. The box blurs share one scheme: Columns holds a sum per
 * column and running_row slides a window across them. A warp takes two steps, a grid function
 * filling a WarpGrid and warp sampling through it; likewise wave needs the tables of a successful
 * wave_setup. Images and tables belong to the caller, and the random operations advance the Noise
 * they are given.
 */
#include "effects/filter_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "raster/raster.h"
#include "raster/tables.h"
#include "runtime/fatal.h"

namespace filter_kernels {

namespace {

constexpr double PI = 3.14159265358979323846;

inline int channel(pixel p, int c) { return int(p >> (8 * c)) & 0xFF; }
// Nothing is masked here, so each argument must already be 0..255; a larger value would spill into
// the next channel.
inline pixel pack(int b, int g, int r) { return pixel(b) | pixel(g) << 8 | pixel(r) << 16; }
inline int saturate(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The rounded mean of an exact sum: sum * (1 / count), to nearest.
// The quotient is at most 255.x, so adding a half in float is exact below 256 and the
// conversion truncates whatever the rounding mode; halves go to even as round_even does.
inline int mean(std::int32_t sum, float reciprocal) {
    const float v = float(sum) * reciprocal;
    // Sum 5 over 2 gives 2.5: r becomes 3, exactly 0.5 above and odd, so the result is 2. Sum 7
    // over 2 gives 3.5 and stays at 4.
    int r = int(v + 0.5f);
    if (float(r) - v == 0.5f && (r & 1)) --r;
    return std::min(255, r);
}

// Vector forms: four pixels a register, or one pixel's channels as 32-bit lanes.
inline __m128i load4(const pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Unaligned like load4, so image pointers need no 16-byte alignment.
inline void store4(pixel* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
const __m128i k_colour_bytes = _mm_set1_epi32(0x00FFFFFF);

// MUL[a][x] for 16-bit lanes x < 256 (x * a / 255, truncated), exactly.
inline __m128i mul16(__m128i x, __m128i a) {
    // The product is at most 255 * 255 = 65,025 and fits an unsigned lane. Multiplying by 0x8081
    // and shifting right by 16 + 7 bits divides by 255: x = 200, a = 128 gives 25,600, then
    // 12,850, then 100.
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(x, a), _mm_set1_epi16(short(0x8081))), 7);
}
// MUL[a][p] + MUL[255 - a][q] per channel of four pixels, the fourth byte 0.
inline __m128i mix4(__m128i p, __m128i q, __m128i a, __m128i rest) {
    const __m128i zero = _mm_setzero_si128();
    // With rest = 255 - a the two products sum to at most 255, so packing clips nothing. Each is
    // truncated on its own: 100 mixed with 100 at a = 128 gives 50 + 49 = 99.
    const __m128i lo = _mm_add_epi16(mul16(_mm_unpacklo_epi8(p, zero), a), mul16(_mm_unpacklo_epi8(q, zero), rest));
    const __m128i hi = _mm_add_epi16(mul16(_mm_unpackhi_epi8(p, zero), a), mul16(_mm_unpackhi_epi8(q, zero), rest));
    return _mm_and_si128(_mm_packus_epi16(lo, hi), k_colour_bytes);
}

// A pixel's blue, green and red as 32-bit lanes (the fourth lane 0), and back.
inline __m128i lanes(pixel p) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p & 0xFFFFFF)), zero), zero);
}
// mean() of every lane.
inline pixel mean_lanes(__m128i sum, float reciprocal) {
    // The largest possible sum, a whole frame of 255s, is 255 * 64,000 = 16,320,000, below 2^24,
    // so the conversion to float is exact.
    const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(reciprocal));
    __m128i r = _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
    const __m128 tie = _mm_cmpeq_ps(_mm_sub_ps(_mm_cvtepi32_ps(r), v), _mm_set1_ps(0.5f));
    r = _mm_sub_epi32(r, _mm_and_si128(_mm_castps_si128(tie), _mm_and_si128(r, _mm_set1_epi32(1))));
    // The saturating packs cap each lane at 255, as the min does in mean, and a zero fourth lane
    // becomes a zero fourth byte.
    const __m128i words = _mm_packs_epi32(r, r);
    return pixel(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Each channel of every pixel through op(c) (blue, green, red; fourth byte 0).
template <class Op>
void each_channel(pixel* dst, const pixel* src, Op op) {
    for (int k = 0; k < N; ++k) {
        const pixel p = src[k];
        dst[k] = pack(op(channel(p, 0)), op(channel(p, 1)), op(channel(p, 2)));
    }
}

// Per-channel sums of one row's columns, blue, green, red and a zero lane.
struct Columns {
    // at and set use aligned loads and stores, which fault without this alignment.
    alignas(16) std::int32_t sum[W][4];
    __m128i at(int x) const { return _mm_load_si128(reinterpret_cast<const __m128i*>(sum[x])); }
    void set(int x, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(sum[x]), v); }
};

// The running window x - r .. x + r over the columns of a row: out(x, sums, count).
template <class Out>
void running_row(const Columns& cols, int radius, Out out) {
    __m128i s = _mm_setzero_si128();
    // The window is cut at the row ends and count follows: with radius 2, x = 0 covers columns
    // 0..2 (count 3) and x = 2 covers 0..4 (count 5).
    const int first_end = std::min(radius, W - 1);
    for (int x = 0; x <= first_end; ++x) s = _mm_add_epi32(s, cols.at(x));
    for (int x = 0; x < W; ++x) {
        const int lo = std::max(x - radius, 0), hi = std::min(x + radius, W - 1);
        // The sum is handed out before the window moves. The next window gains column x + radius +
        // 1 and loses column x - radius, where these exist, so the work per pixel does not grow
        // with the radius.
        out(x, s, hi - lo + 1);
        if (x + radius + 1 < W) s = _mm_add_epi32(s, cols.at(x + radius + 1));
        if (x - radius >= 0) s = _mm_sub_epi32(s, cols.at(x - radius));
    }
}

void add_row(Columns& cols, const pixel* row, int sign) {
    for (int x = 0; x < W; ++x)
        cols.set(x, sign > 0 ? _mm_add_epi32(cols.at(x), lanes(row[x])) : _mm_sub_epi32(cols.at(x), lanes(row[x])));
}

// Adds colour to a pixel per channel, saturating; the fourth byte becomes 0.
inline void add_saturated(pixel& p, const int add[3]) {
    // Only the upper bound is applied, so the amounts added must not be negative.
    p = pack(std::min(255, channel(p, 0) + add[0]), std::min(255, channel(p, 1) + add[1]),
             std::min(255, channel(p, 2) + add[2]));
}

// The block bounds along one side for mosaic: a centred partial block first, full blocks, rest.
int mosaic_bounds(int length, int size, int* bounds) {
    int count = 0;
    bounds[count++] = 0;
    // Length 320 and size 50 give 135 % 50 = 35, so the bounds are 0, 35, 85 .. 285, 320, with 35
    // pixels left at either end. A remainder of 0 adds no bound, which would make an empty block.
    int at = ((length - size) / 2) % size;
    if (at > 0) bounds[count++] = at;
    // The comparison is strict so that a block ending exactly at length is closed by the final
    // bound and length is not listed twice.
    while (at + size < length) {
        at += size;
        bounds[count++] = at;
    }
    bounds[count++] = length;
    return count;
}

}  // namespace

// N is a whole number of four-pixel groups.
static_assert(N % 4 == 0);

void colour_overlay(pixel* t, int alpha, const std::uint8_t colour[3]) {
    // This is the weight of the image, not of the colour: 255 keeps the image, 0 gives the plain
    // colour, and an alpha of 256 wraps to 0.
    const int a = alpha & 0xFF;
    const __m128i fog = _mm_set1_epi32(int(pack(colour[0], colour[1], colour[2])));
    const __m128i weight = _mm_set1_epi16(short(a)), rest = _mm_set1_epi16(short(255 - a));
    for (int k = 0; k < N; k += 4) store4(t + k, mix4(load4(t + k), fog, weight, rest));
}

void horizontal_blur(pixel* t, int radius) {
    Columns cols{};
    for (int y = 0; y < H; ++y) {
        pixel* row = t + y * W;
        // The row is copied into cols first, so writing means back into it cannot disturb sums
        // still to come.
        for (int x = 0; x < W; ++x) cols.set(x, lanes(row[x]));
        running_row(cols, radius, [&](int x, __m128i s, int count) { row[x] = mean_lanes(s, g_tables.recip[count]); });
    }
}

void motion_blur(pixel* t, const pixel* previous, int alpha) {
    if (alpha == 128) {
        // The mask drops the bit each channel shifts into its lower neighbour. Each half is
        // truncated: 201 and 101 give 100 + 50 = 150.
        for (int k = 0; k < N; ++k) t[k] = ((previous[k] >> 1) & 0x7F7F7F) + ((t[k] >> 1) & 0x7F7F7F);
        return;
    }
    const int a = alpha & 0xFF;
    const __m128i weight = _mm_set1_epi16(short(a)), rest = _mm_set1_epi16(short(255 - a));
    for (int k = 0; k < N; k += 4) store4(t + k, mix4(load4(previous + k), load4(t + k), weight, rest));
}

void box_blur(pixel* dst, const pixel* src, int radius) {
    Columns cols{};
    // The sums start at zero and take rows 0..radius, the window of output row 0 cut at the top.
    for (int y = 0; y <= std::min(radius, H - 1); ++y) add_row(cols, src + y * W, 1);
    for (int y = 0; y < H; ++y) {
        const int rows = std::min(y + radius, H - 1) - std::max(y - radius, 0) + 1;
        pixel* out = dst + y * W;
        running_row(cols, radius, [&](int x, __m128i s, int count) {
            out[x] = mean_lanes(s, g_tables.recip_pair[count - 1][rows - 1]);
        });
        // With radius 1, row 2 enters after output row 0 and nothing leaves; after output row 1,
        // row 3 enters and row 0 leaves. Leaving rows are read again after their output was
        // written, hence the separate dst.
        if (y + radius + 1 < H) add_row(cols, src + (y + radius + 1) * W, 1);
        if (y - radius >= 0) add_row(cols, src + (y - radius) * W, -1);
    }
}

void threshold_cut_blur(pixel* t, pixel* work, int threshold, int radius) {
    // work is complete before box_blur starts to overwrite t. With threshold 150, a channel of 200
    // leaves 50 and one of 150 leaves 0.
    each_channel(work, t, [threshold](int c) { return saturate(c - threshold); });
    box_blur(t, work, radius);
}

void threshold_ramp_blur(pixel* t, pixel* work, int threshold, int radius) {
    // Channels become all or nothing, so each blurred value is 255 times the share of the window
    // above the threshold, rounded.
    each_channel(work, t, [threshold](int c) { return c > threshold ? 255 : 0; });
    box_blur(t, work, radius);
}

void distort(pixel* dst, const pixel* src, const std::uint32_t* map) {
    for (int k = 0; k < N; ++k) dst[k] = src[map[k]];
}

void particle_cut(pixel* t, int alpha, const std::uint8_t colour[3], Noise& noise) {
    const int a = alpha & 0xFF;
    // No channel is below 0, so without this return every pixel in the scanned area would sparkle.
    if (a == 0) return;
    const int full[3] = {colour[0], colour[1], colour[2]};
    const int half[3] = {colour[0] >> 1, colour[1] >> 1, colour[2] >> 1};
    // A sparkle's centre lies up to one row and column before the pixel and its arms one further,
    // so the border keeps every write inside the image.
    for (int y = 5; y < H - 5; ++y) {
        for (int x = 5; x < W - 5; ++x) {
            const pixel p = t[y * W + x];
            // The scan reads the image it draws into, so a sparkle can brighten pixels ahead of it
            // enough to start sparkles of their own.
            if (channel(p, 0) < a && channel(p, 1) < a && channel(p, 2) < a) continue;
            for (int n = 0; n < 2; ++n) {
                // The row bit is drawn before the column bit; swapping them would change the
                // picture for the same noise sequence.
                const int b1 = int(noise.next() & 1);
                const int b2 = int(noise.next() & 1);
                pixel* centre = t + (y - 1 + b1) * W + (x - 1 + b2);
                add_saturated(centre[0], full);
                add_saturated(centre[-1], half);
                add_saturated(centre[1], half);
                add_saturated(centre[-W], half);
                add_saturated(centre[W], half);
            }
        }
    }
}

void add_noise(pixel* t, int alpha, bool per_channel, Noise& noise) {
    int table[256];
    // With alpha 64 the offsets run from -32 at i = 0 to 32 (31.75 rounded) at i = 255.
    for (int i = 0; i < 256; ++i) table[i] = round_even(double(i - 128) * alpha / 256.0);
    for (int k = 0; k < N; ++k) {
        // Both modes take one draw per pixel, so the generator advances by N either way.
        const std::uint32_t r = noise.next();
        const int nb = table[r & 0xFF];
        const int ng = per_channel ? table[(r >> 8) & 0xFF] : nb;
        const int nr = per_channel ? table[(r >> 24) & 0xFF] : nb;
        const pixel p = t[k];
        t[k] = (p & 0xFF000000u) |
               pack(saturate(channel(p, 0) + nb), saturate(channel(p, 1) + ng), saturate(channel(p, 2) + nr));
    }
}

void clear(pixel* t) { std::memset(t, 0, sizeof(pixel) * N); }

void mosaic(pixel* t, int size) {
    // Blocks of one pixel would change nothing, and a size of 0 would divide by zero in
    // mosaic_bounds.
    if (size < 2) return;
    int xb[W + 2], yb[H + 2];
    const int nx = mosaic_bounds(W, std::min(size, W), xb);
    const int ny = mosaic_bounds(H, std::min(size, H), yb);
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            // Blocks do not overlap and each is summed completely before it is overwritten, so no
            // second image is needed.
            std::int32_t s[3] = {0, 0, 0};
            for (int y = yb[j]; y < yb[j + 1]; ++y)
                for (int x = xb[i]; x < xb[i + 1]; ++x)
                    for (int c = 0; c < 3; ++c) s[c] += channel(t[y * W + x], c);
            const float rc = 1.0f / float((yb[j + 1] - yb[j]) * (xb[i + 1] - xb[i]));
            const pixel m = pack(mean(s[0], rc), mean(s[1], rc), mean(s[2], rc));
            for (int y = yb[j]; y < yb[j + 1]; ++y)
                for (int x = xb[i]; x < xb[i + 1]; ++x) t[y * W + x] = m;
        }
    }
}

void spherize_grid(WarpGrid& grid, int alpha) {
    const double s = alpha / 256.0;
    for (int j = 0; j < WarpGrid::ROWS; ++j) {
        for (int i = 0; i < WarpGrid::COLUMNS; ++i) {
            // Grid points are 5 * 1.6 = 8 pixels apart across and 8 down. With f = 1 the first
            // lies at (0.5, 0.5), half a pixel in, so truncation reads the pixel itself. x is not
            // 0 at any point, which keeps the divisions by t valid.
            const double x = -99.6875 + 5.0 * i, y = -99.5 + 8.0 * j;
            const double d2 = x * x + y * y;
            double f = 1.0;
            if (d2 < 9820.8095703125) {
                const double t = std::sqrt(d2) * 0.010090817356205851;
                // t is the distance from the centre as a fraction of 99.1. At t = 1 the cosine
                // vanishes and f is 1, joining the unchanged outside. Near the centre at alpha
                // 256, f nears 2 / pi, about 0.64, which magnifies the middle.
                f = 1.0 + s * ((1.0 - (2.0 / PI) * std::atan(std::cos(t * PI / 2.0) / t)) / t - 1.0);
            }
            grid.u[j][i] = std::int32_t((160.0 + 1.6 * x * f) * 65536.0);
            grid.v[j][i] = std::int32_t((100.0 + y * f) * 65536.0);
        }
    }
}

void twirl_grid(WarpGrid& grid, int alpha) {
    const double s = alpha * PI / 256.0;
    for (int j = 0; j < WarpGrid::ROWS; ++j) {
        for (int i = 0; i < WarpGrid::COLUMNS; ++i) {
            const double x = -99.99937438964844 + 5.0 * i, y = -99.9990005493164 + 8.0 * j;
            const double d2 = x * x + y * y;
            // The turn is strongest at the centre and fades linearly to 0 at distance 99.5. At
            // alpha 256 s is pi, so a point at 49.75 turns by a quarter circle.
            const double r = d2 <= 9900.25 ? 1.0 - std::sqrt(d2) / 99.5 : 0.0;
            const double theta = r * s;
            const double c = std::cos(theta), sn = std::sin(theta);
            grid.u[j][i] = std::int32_t(((x * c - y * sn) * 1.6 + 160.0) * 65535.0);
            grid.v[j][i] = std::int32_t((x * sn + y * c + 100.0) * 65535.0);
        }
    }
}

namespace {

// Whether every grid coordinate lies within +-2^27: then every difference of two, times 7, fits
// in 32 bits, and the block interpolation can run in 32-bit lanes with the same results.
bool warp_fits_32(const WarpGrid& g) {
    // This is 2,048 pixels in 16.16. The largest product is 7 * 2^28 = 1,879,048,192, below 2^31.
    constexpr std::int32_t limit = 1 << 27;
    for (int j = 0; j < WarpGrid::ROWS; ++j)
        for (int i = 0; i < WarpGrid::COLUMNS; ++i)
            if (g.u[j][i] < -limit || g.u[j][i] > limit || g.v[j][i] < -limit || g.v[j][i] > limit) return false;
    return true;
}

// One block row of 8 pixels in 32-bit lanes: a + ((b - a) k >> 3) for k = 0..7, then >> 16 and
// clamped to the image, as source indices; the pixels read there are written to out.
inline void warp_row8(pixel* out, const pixel* src, std::int32_t ul, std::int32_t ur, std::int32_t vl, std::int32_t vr) {
    // For d = 80 the added steps are 0, 10, 20, 30 in low and 40 .. 70 in high. Shifting after the
    // multiplication matches lerp8 in warp, so both paths round alike.
    auto coordinates = [](std::int32_t a, std::int32_t b, __m128i& low, __m128i& high) {
        const std::int32_t d = b - a;
        const __m128i base = _mm_set1_epi32(a);
        const __m128i steps = _mm_set_epi32(3 * d, 2 * d, d, 0);
        low = _mm_srai_epi32(_mm_add_epi32(base, _mm_srai_epi32(steps, 3)), 16);
        high = _mm_srai_epi32(_mm_add_epi32(base, _mm_srai_epi32(_mm_add_epi32(steps, _mm_set1_epi32(4 * d)), 3)), 16);
    };
    __m128i u0, u1, v0, v1;
    coordinates(ul, ur, u0, u1);
    coordinates(vl, vr, v0, v1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i sx = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(u0, u1), zero), _mm_set1_epi16(W - 1));
    const __m128i sy = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v0, v1), zero), _mm_set1_epi16(H - 1));
    const __m128i row_and_one = _mm_set1_epi32(W << 16 | 1);
    // Each 32-bit lane holds sx below sy, and the multiply-add forms sx + sy * 320: sx = 10, sy =
    // 3 gives 970.
    const __m128i at0 = _mm_madd_epi16(_mm_unpacklo_epi16(sx, sy), row_and_one);
    const __m128i at1 = _mm_madd_epi16(_mm_unpackhi_epi16(sx, sy), row_and_one);
    const auto a = std::uint64_t(_mm_cvtsi128_si64(at0)), b = std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(at0, at0)));
    const auto c = std::uint64_t(_mm_cvtsi128_si64(at1)), d = std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(at1, at1)));
    out[0] = src[a & 0xFFFFFFFF], out[1] = src[a >> 32], out[2] = src[b & 0xFFFFFFFF], out[3] = src[b >> 32];
    out[4] = src[c & 0xFFFFFFFF], out[5] = src[c >> 32], out[6] = src[d & 0xFFFFFFFF], out[7] = src[d >> 32];
}

}  // namespace

void warp(pixel* dst, const pixel* src, const WarpGrid& g) {
    auto lerp8 = [](std::int64_t a, std::int64_t b, int k) { return a + ((b - a) * k >> 3); };
    const bool narrow = warp_fits_32(g);
    for (int by = 0; by < WarpGrid::ROWS - 1; ++by) {
        for (int bx = 0; bx < WarpGrid::COLUMNS - 1; ++bx) {
            for (int py = 0; py < 8; ++py) {
                // The block's left and right edges are interpolated down to this pixel row first,
                // then the row is interpolated between them.
                const std::int64_t ul = lerp8(g.u[by][bx], g.u[by + 1][bx], py);
                const std::int64_t ur = lerp8(g.u[by][bx + 1], g.u[by + 1][bx + 1], py);
                const std::int64_t vl = lerp8(g.v[by][bx], g.v[by + 1][bx], py);
                const std::int64_t vr = lerp8(g.v[by][bx + 1], g.v[by + 1][bx + 1], py);
                pixel* out = dst + (by * 8 + py) * W + bx * 8;
                if (narrow) {
                    warp_row8(out, src, std::int32_t(ul), std::int32_t(ur), std::int32_t(vl), std::int32_t(vr));
                    continue;
                }
                for (int px = 0; px < 8; ++px) {
                    // Grid points at the border may lie just outside the image.
                    const int sx = int(std::clamp<std::int64_t>(lerp8(ul, ur, px) >> 16, 0, W - 1));
                    const int sy = int(std::clamp<std::int64_t>(lerp8(vl, vr, px) >> 16, 0, H - 1));
                    out[px] = src[sy * W + sx];
                }
            }
        }
    }
}

bool wave_setup(Wave& w, WaveKind kind, int alpha, int beta, int gamma, int delta) {
    if (beta <= 0) return false;
    const float ax = std::min(float(alpha) * float(gamma) / 255.0f, 319.0f);
    const float ay = float(alpha) * float(delta) / 255.0f;
    const int ix = round_even(ax), iy = round_even(ay);
    for (int i = 0; i < 256; ++i) {
        switch (kind) {
        case WAVE_SINE: {
            const double s = std::sin(i * 2.0 * PI / 256.0);
            w.x[i] = round_even(s * ax);
            w.y[i] = round_even(s * ay);
            break;
        }
        case WAVE_TRIANGLE: {
            // This kind has three levels: full offset for phases 32..95, its negative for
            // 160..223, and 0 elsewhere.
            const int sign = (i >= 32 && i < 96) ? 1 : (i >= 160 && i < 224) ? -1 : 0;
            w.x[i] = sign * ix;
            w.y[i] = sign * iy;
            break;
        }
        case WAVE_SQUARE:
            w.x[i] = i < 128 ? ix : -ix;
            w.y[i] = i < 128 ? iy : -iy;
            break;
        }
    }
    // 16,777,216 is 256 phases in 16.16, so one cycle spans beta pixels: beta 64 gives 262,144,
    // four table entries per pixel.
    w.step = std::uint32_t(round_even(16777216.0 / double(float(beta))));
    return true;
}

void wave(pixel* dst, const pixel* src, const Wave& w) {
    // A column's row offset is the same on every row: looked up once, not per pixel. Rows and
    // columns that no offset takes past an edge read without clamping.
    std::int64_t column_dy[W];
    std::int32_t column_start[W];  // source index of the column's pixel on row 0, when inside
    std::int64_t lowest = 0, highest = 0;
    for (int x = 0; x < W; ++x) {
        // The product may wrap at 32 bits, but the mask keeps bits 16..23, which wrapping leaves
        // intact.
        column_dy[x] = w.y[(std::uint32_t(x) * w.step >> 16) & 255];
        lowest = x ? std::min(lowest, column_dy[x]) : column_dy[x];
        highest = x ? std::max(highest, column_dy[x]) : column_dy[x];
        // The clamp keeps the product in range. An offset beyond H either way takes every row
        // outside, so the direct path does not use such an entry.
        column_start[x] = std::int32_t(std::clamp<std::int64_t>(column_dy[x], -H, H)) * W + x;
    }
    for (int y = 0; y < H; ++y) {
        const int dx = w.x[(std::uint32_t(y + 1) * w.step >> 16) & 255];
        pixel* out = dst + y * W;
        auto clamped = [&](int x) {
            const int sx = int(std::clamp<std::int64_t>(std::int64_t(x) + dx, 0, W - 1));
            const int sy = int(std::clamp<std::int64_t>(y + column_dy[x], 0, H - 1));
            out[x] = src[sy * W + sx];
        };
        // If a column could leave the image vertically on this row, both stay 0 and the whole row
        // is clamped.
        int first = 0, end = 0;  // the columns read without clamping
        if (y + lowest >= 0 && y + highest <= H - 1) {
            // dx = 10 reads columns 0..309 directly and clamps 310..319; dx = -10 clamps 0..9
            // instead.
            first = std::clamp(-dx, 0, W);
            end = std::clamp(W - dx, first, W);
        }
        for (int x = 0; x < first; ++x) clamped(x);
        const int row = y * W + dx;
        for (int x = first; x < end; ++x) out[x] = src[row + column_start[x]];
        for (int x = end; x < W; ++x) clamped(x);
    }
}

}  // namespace filter_kernels
