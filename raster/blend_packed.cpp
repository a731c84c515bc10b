#include "raster/blend_packed.h"

#include <immintrin.h>

#include <cstring>

#include "raster/noise.h"
#include "raster/tables.h"

using namespace blend_kernels;

namespace {

using v128 = __m128i;

inline v128 load4(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const v128*>(p)); }
inline void store4(std::uint32_t* p, v128 v) { _mm_storeu_si128(reinterpret_cast<v128*>(p), v); }
inline v128 load2(const std::uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const v128*>(p)); }
inline void store2(std::uint32_t* p, v128 v) { _mm_storel_epi64(reinterpret_cast<v128*>(p), v); }

// Bytes to 16-bit lanes: pixels 0-1 (lo) and 2-3 (hi).
inline v128 lo16(v128 v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline v128 hi16(v128 v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline v128 pack(v128 lo, v128 hi) { return _mm_packus_epi16(lo, hi); }
inline v128 splat16(int v) { return _mm_set1_epi16(short(v)); }

// Exact x / 255 (truncated) for 16-bit x.
inline v128 div255(v128 x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, splat16(0x8081)), 7); }

// Rows in groups of 4 pixels; op(d, s, x, y) gives the 4 new pixels. The row tail is untouched.
template <class Op>
void groups_of_4(const Area& a, Op op) {
    const int n = a.width & ~3;
    for (int y = 0; y < a.height; ++y) {
        std::uint32_t* d = a.dst_row(y);
        const std::uint32_t* s = a.src_row(y);
#pragma GCC unroll 4
        for (int x = 0; x < n; x += 4) store4(d + x, op(load4(d + x), load4(s + x), x, y, 4));
    }
}

// Rows in groups of 2 pixels (done 4 at a time while they last); a last odd pixel is untouched.
template <class Op>
void groups_of_2(const Area& a, Op op) {
    const int n = a.width & ~3;
    const bool pair = a.width & 2;
    for (int y = 0; y < a.height; ++y) {
        std::uint32_t* d = a.dst_row(y);
        const std::uint32_t* s = a.src_row(y);
        for (int x = 0; x < n; x += 4) store4(d + x, op(load4(d + x), load4(s + x), x, y, 4));
        if (pair) store2(d + n, op(load2(d + n), load2(s + n), n, y, 2));
    }
}

// Lane-wise operation on whole registers.
// Rows that follow each other without a gap and fill whole groups make one long row.
template <class Op>
void simple(Area a, Op op) {
    if ((a.width & 3) == 0 && a.dst_pitch == a.width * 4 && a.src_pitch == a.dst_pitch) {
        a.width *= a.height;
        a.height = a.height > 0 ? 1 : 0;
    }
    groups_of_4(a, [op](v128 d, v128 s, int, int, int) { return op(d, s); });
}

// Per-pixel weights w spread over the channels of 4 pixels, held as w << 8 in each 16-bit lane so
// that (x * w) >> 8 is one high multiply.
struct Weights {
    v128 lo, hi;
};
// From 4 weight bytes in the low 32 bits of w.
inline Weights spread(v128 w) {
    const v128 w16 = _mm_unpacklo_epi8(_mm_setzero_si128(), w);
    const v128 w32 = _mm_unpacklo_epi16(w16, w16);
    return {_mm_unpacklo_epi32(w32, w32), _mm_unpackhi_epi32(w32, w32)};
}

// The alpha bytes of 4 pixels.
inline Weights alpha_of(v128 s) {
    const v128 l = _mm_unpacklo_epi8(_mm_setzero_si128(), s), h = _mm_unpackhi_epi8(_mm_setzero_si128(), s);
    return {_mm_shufflehi_epi16(_mm_shufflelo_epi16(l, 0xFF), 0xFF), _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, 0xFF), 0xFF)};
}

// (x * w) >> 8 with w given as w << 8.
inline v128 scale_hi(v128 x, v128 w8) { return _mm_mulhi_epu16(x, w8); }

// ((s * w) >> 8) + ((d * (255 - w)) >> 8).
inline v128 mix_terms(v128 d, v128 s, const Weights& w) {
    const v128 full = splat16(0xFF00);
    const v128 lo = _mm_add_epi16(scale_hi(lo16(s), w.lo), scale_hi(lo16(d), _mm_sub_epi16(full, w.lo)));
    const v128 hi = _mm_add_epi16(scale_hi(hi16(s), w.hi), scale_hi(hi16(d), _mm_sub_epi16(full, w.hi)));
    return pack(lo, hi);
}

// The mix where the weight is not 0; a pixel of weight 0 keeps its destination, as in the
// table engine (the (x * w) >> 8 terms would take one off every channel there).
inline v128 mix_nonzero(v128 d, v128 s, const Weights& w) {
    const v128 zero = _mm_setzero_si128();
    const v128 keep = _mm_packs_epi16(_mm_cmpeq_epi16(w.lo, zero), _mm_cmpeq_epi16(w.hi, zero));
    return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, mix_terms(d, s, w)));
}

// Per-pixel weights scaled by a partial factor: (w * f) >> 8.
inline Weights with_factor(Weights w, int f) {
    if (f == 255) return w;
    const v128 vf = splat16(f & 0xFF), high = splat16(0xFF00);
    return {_mm_and_si128(_mm_mullo_epi16(_mm_srli_epi16(w.lo, 8), vf), high),
            _mm_and_si128(_mm_mullo_epi16(_mm_srli_epi16(w.hi, 8), vf), high)};
}

inline v128 weighted_source(v128 s, int f) {
    const v128 vf = splat16((f & 0xFF) << 8);
    return pack(scale_hi(lo16(s), vf), scale_hi(hi16(s), vf));
}


// Cross-fade weights as 16-bit lanes, and the exact MUL terms div255(s * a) + div255(d * (255 - a)).
inline v128 mul_mix16(v128 d, v128 s, v128 ws, v128 wd) {
    return _mm_add_epi16(div255(_mm_mullo_epi16(s, ws)), div255(_mm_mullo_epi16(d, wd)));
}

// The processor's 256-bit forms of the busiest operations, chosen at run time: the same lane
// arithmetic on 8 pixels at a time, so the results are those of the 4-pixel groups. Other
// processors (the browser's 128-bit lanes) have none.
#if defined(__x86_64__) || defined(__i386__)
#define TULVARIS_BLEND_WIDE 1
#include "raster/wide_begin.h"
namespace wide {

using v256 = __m256i;

inline v256 load8(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const v256*>(p)); }
inline void store8(std::uint32_t* p, v256 v) { _mm256_storeu_si256(reinterpret_cast<v256*>(p), v); }
inline v256 splat16w(int v) { return _mm256_set1_epi16(short(v)); }
inline v256 div255w(v256 x) { return _mm256_srli_epi16(_mm256_mulhi_epu16(x, splat16w(0x8081)), 7); }

// Rows in groups of 8 pixels, then one group of 4 where it fits; the row tail of 0..3 pixels is
// untouched, as with the 4-pixel groups. Gapless rows of whole groups make one long row.
template <class Op8, class Op4>
void rows(Area a, Op8 op8, Op4 op4) {
    if ((a.width & 3) == 0 && a.dst_pitch == a.width * 4 && a.src_pitch == a.dst_pitch) {
        a.width *= a.height;
        a.height = a.height > 0 ? 1 : 0;
    }
    const int n = a.width & ~3, n8 = a.width & ~7;
    for (int y = 0; y < a.height; ++y) {
        std::uint32_t* d = a.dst_row(y);
        const std::uint32_t* s = a.src_row(y);
        for (int x = 0; x < n8; x += 8) store8(d + x, op8(load8(d + x), load8(s + x)));
        if (n8 < n) store4(d + n8, op4(load4(d + n8), load4(s + n8)));
    }
}

inline v256 weighted_source8(v256 s, v256 f8) {
    const v256 zero = _mm256_setzero_si256();
    return _mm256_packus_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(s, zero), f8),
                               _mm256_mulhi_epu16(_mm256_unpackhi_epi8(s, zero), f8));
}

void add(Area a, int f, bool subtract) {
    if (f == 255) {
        if (subtract)
            rows(a, [](v256 d, v256 s) { return _mm256_subs_epu8(d, s); }, [](v128 d, v128 s) { return _mm_subs_epu8(d, s); });
        else
            rows(a, [](v256 d, v256 s) { return _mm256_adds_epu8(d, s); }, [](v128 d, v128 s) { return _mm_adds_epu8(d, s); });
        return;
    }
    const v256 f8 = splat16w((f & 0xFF) << 8);
    if (subtract)
        rows(a, [f8](v256 d, v256 s) { return _mm256_subs_epu8(d, weighted_source8(s, f8)); },
             [f](v128 d, v128 s) { return _mm_subs_epu8(d, weighted_source(s, f)); });
    else
        rows(a, [f8](v256 d, v256 s) { return _mm256_adds_epu8(d, weighted_source8(s, f8)); },
             [f](v128 d, v128 s) { return _mm_adds_epu8(d, weighted_source(s, f)); });
}

// ((s * a) >> 8) + ((d * (255 - a)) >> 8) with a in every byte of each pixel; a pixel of weight
// 0 keeps its destination.
inline v256 mix_bytes8(v256 d, v256 s, v256 t) {
    const v256 zero = _mm256_setzero_si256();
    const v256 n = _mm256_xor_si256(t, _mm256_set1_epi8(-1));
    const v256 lo = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(zero, t)),
                                     _mm256_mulhi_epu16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(zero, n)));
    const v256 hi = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(zero, t)),
                                     _mm256_mulhi_epu16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(zero, n)));
    return _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), d, _mm256_cmpeq_epi8(t, zero));
}

void alpha(Area a, int f) {
    const v256 ones = _mm256_set1_epi8(-1);
    const v256 vf = _mm256_set1_epi32(f & 0xFF);
    rows(
        a,
        [f, ones, vf](v256 d, v256 s) {
            v256 t = _mm256_srli_epi32(s, 24);
            if (f != 255) t = _mm256_srli_epi32(_mm256_mullo_epi16(t, vf), 8);
            t = _mm256_or_si256(t, _mm256_slli_epi32(t, 8));
            t = _mm256_or_si256(t, _mm256_slli_epi32(t, 16));
            // Clear and opaque groups, common in pictures with an opacity map: (s * 255) >> 8 is s - 1.
            if (_mm256_testz_si256(t, t)) return d;
            if (_mm256_testc_si256(t, ones)) return _mm256_subs_epu8(s, _mm256_set1_epi8(1));
            return mix_bytes8(d, s, t);
        },
        [f](v128 d, v128 s) { return mix_nonzero(d, s, with_factor(alpha_of(s), f)); });
}

inline v256 mul_mix16w(v256 d, v256 s, v256 ws, v256 wd) {
    return _mm256_add_epi16(div255w(_mm256_mullo_epi16(s, ws)), div255w(_mm256_mullo_epi16(d, wd)));
}

void crossfade(Area a, int alpha) {
    const v256 ws = splat16w(alpha), wd = splat16w(255 - alpha);
    const v128 ws4 = splat16(alpha), wd4 = splat16(255 - alpha);
    rows(
        a,
        [ws, wd](v256 d, v256 s) {
            const v256 zero = _mm256_setzero_si256();
            return _mm256_packus_epi16(
                mul_mix16w(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), ws, wd),
                mul_mix16w(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), ws, wd));
        },
        [ws4, wd4](v128 d, v128 s) { return pack(mul_mix16(lo16(d), lo16(s), ws4, wd4), mul_mix16(hi16(d), hi16(s), ws4, wd4)); });
}

}  // namespace wide
#include "raster/wide_end.h"
#else
namespace wide {
inline void add(Area, int, bool) {}
inline void alpha(Area, int) {}
inline void crossfade(Area, int) {}
}  // namespace wide
#endif

inline v128 mask_bytes(const std::uint8_t* m, int lanes) {
    std::uint32_t v = 0;
    if (lanes == 4)
        std::memcpy(&v, m, 4);
    else
        std::memcpy(&v, m, 2);
    return _mm_cvtsi32_si128(int(v));
}

}  // namespace

void zoBLENDMMX::blend_add(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    const Area a{dst, src, dp, sp, width, height};
    if (wide_) return wide::add(a, f, false);
    if (f == 255)
        simple(a, [](v128 d, v128 s) { return _mm_adds_epu8(d, s); });
    else
        simple(a, [f](v128 d, v128 s) { return _mm_adds_epu8(d, weighted_source(s, f)); });
}

void zoBLENDMMX::blend_subtract(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    const Area a{dst, src, dp, sp, width, height};
    if (wide_) return wide::add(a, f, true);
    if (f == 255)
        simple(a, [](v128 d, v128 s) { return _mm_subs_epu8(d, s); });
    else
        simple(a, [f](v128 d, v128 s) { return _mm_subs_epu8(d, weighted_source(s, f)); });
}

void zoBLENDMMX::blend_mask(pixel* dst, const pixel* src, int dp, int sp, int width, int height,
                            const zoBITMAP& mask, int f) {
    if (f == 0) return;
    Area a = mask_area({dst, src, dp, sp, width, height}, mask);
    const std::uint8_t* m = mask.pixels;
    const int mask_pitch = mask.pitch;
    // A frame, its layer and a frame-sized mask without gaps go as one long row.
    if ((a.width & 3) == 0 && a.dst_pitch == a.width * 4 && a.src_pitch == a.dst_pitch && mask_pitch == a.width) {
        a.width *= a.height;
        a.height = a.height > 0 ? 1 : 0;
    }
    groups_of_2(a, [m, mask_pitch, f](v128 d, v128 s, int x, int y, int lanes) {
        return mix_nonzero(d, s, with_factor(spread(mask_bytes(m + std::intptr_t(y) * mask_pitch + x, lanes)), f));
    });
}

void zoBLENDMMX::blend_mask_scaled(pixel* dst, const pixel* src, int dp, int sp, int width, int height,
                                   const zoBITMAP& mask, int, float z) {
    if (!(z >= 1.0f)) return;
    const MaskZoom zoom = blend_mask_zoom(width, height, z);
    groups_of_2({dst, src, dp, sp, width, height}, [&mask, zoom](v128 d, v128 s, int x, int y, int lanes) {
        std::uint32_t packed = 0;
        for (int i = 0; i < lanes; ++i) packed |= scaled_mask_weight(mask, zoom, x + i, y) << (8 * i);
        const Weights w8 = spread(_mm_cvtsi32_si128(int(packed)));
        const Weights w{_mm_srli_epi16(w8.lo, 8), _mm_srli_epi16(w8.hi, 8)};
        const v128 full = splat16(255);
        // One shift of the whole sum here, unlike the per-term weights of the plain mask.
        const v128 lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo16(s), w.lo),
                                                     _mm_mullo_epi16(lo16(d), _mm_sub_epi16(full, w.lo))), 8);
        const v128 hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi16(s), w.hi),
                                                     _mm_mullo_epi16(hi16(d), _mm_sub_epi16(full, w.hi))), 8);
        return pack(lo, hi);
    });
}

void zoBLENDMMX::blend_alpha(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    if (wide_) return wide::alpha({dst, src, dp, sp, width, height}, f);
    simple({dst, src, dp, sp, width, height}, [f](v128 d, v128 s) { return mix_nonzero(d, s, with_factor(alpha_of(s), f)); });
}

void zoBLENDMMX::blend_min(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    simple({dst, src, dp, sp, width, height}, [](v128 d, v128 s) { return _mm_min_epu8(d, s); });
}

void zoBLENDMMX::blend_max(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    simple({dst, src, dp, sp, width, height}, [](v128 d, v128 s) { return _mm_max_epu8(d, s); });
}

void zoBLENDMMX::blend_difference(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    simple({dst, src, dp, sp, width, height},
           [](v128 d, v128 s) { return _mm_or_si128(_mm_subs_epu8(d, s), _mm_subs_epu8(s, d)); });
}

// INV[s][d] = d + s - round(2sd / 255). With t = sd = 255v + r, round(2t / 255) is
// 2v + (r > 63) + (r > 191); 2t / 255 never lands on a half.
static inline v128 exclusion16(v128 d, v128 s) {
    const v128 t = _mm_mullo_epi16(d, s);
    const v128 v = div255(t);
    const v128 r = _mm_sub_epi16(t, _mm_mullo_epi16(v, splat16(255)));
    v128 q = _mm_slli_epi16(v, 1);
    q = _mm_sub_epi16(q, _mm_cmpgt_epi16(r, splat16(63)));
    q = _mm_sub_epi16(q, _mm_cmpgt_epi16(r, splat16(191)));
    return _mm_sub_epi16(_mm_add_epi16(d, s), q);
}

void zoBLENDMMX::blend_exclusion(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    simple({dst, src, dp, sp, width, height}, [](v128 d, v128 s) {
        return pack(exclusion16(lo16(d), lo16(s)), exclusion16(hi16(d), hi16(s)));
    });
}

void zoBLENDMMX::blend_multiply(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    simple({dst, src, dp, sp, width, height}, [](v128 d, v128 s) {
        return pack(_mm_srli_epi16(_mm_mullo_epi16(lo16(d), lo16(s)), 8),
                    _mm_srli_epi16(_mm_mullo_epi16(hi16(d), hi16(s)), 8));
    });
}

void zoBLENDMMX::blend_offset_add(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    simple({dst, src, dp, sp, width, height}, [](v128 d, v128 s) {
        const v128 bias = splat16(128);
        return pack(_mm_sub_epi16(_mm_add_epi16(lo16(d), lo16(s)), bias),
                    _mm_sub_epi16(_mm_add_epi16(hi16(d), hi16(s)), bias));
    });
}

void zoBLENDMMX::blend_or(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    simple({dst, src, dp, sp, width, height}, [](v128 d, v128 s) { return _mm_or_si128(d, s); });
}

void zoBLENDMMX::blend_xor(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f != 255) return;
    simple({dst, src, dp, sp, width, height}, [](v128 d, v128 s) { return _mm_xor_si128(d, s); });
}

void zoBLENDMMX::blend_crossfade(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int alpha) {
    const int a = alpha & 0xFF;
    const v128 ws = splat16(a), wd = splat16(255 - a);
    // Exact MUL arithmetic, on every pixel: this is the effect's loop, not a packed operation.
    const Area area{dst, src, dp, sp, width, height};
    if (wide_)
        wide::crossfade(area, a);
    else
        groups_of_4(area, [ws, wd](v128 d, v128 s, int, int, int) {
            return pack(mul_mix16(lo16(d), lo16(s), ws, wd), mul_mix16(hi16(d), hi16(s), ws, wd));
        });
    const int done = width & ~3;
    if (done < width)
        zoBLEND::blend_crossfade(dst + done, src + done, dp, sp, width - done, height, alpha);
}

// The noise generator's chain is serial, one step a pixel as in the table engine: its state stays
// in a register here (a lambda's reference would go through memory at every store), and the
// pixels then go 4 at a time.
template <class Op>
static void noise_groups(const Area& a, Op op) {
    std::uint32_t state = g_noise.state;
    const int n = a.width & ~3;
    for (int y = 0; y < a.height; ++y) {
        std::uint32_t* d = a.dst_row(y);
        const std::uint32_t* s = a.src_row(y);
        for (int x = 0; x < n; x += 4) {
            std::uint32_t before[4], after[4];
            for (int i = 0; i < 4; ++i) {
                before[i] = state;
                after[i] = (state + Noise::KEY) ^ Noise::KEY;
                state = (after[i] >> 1) | (after[i] << 31);
            }
            store4(d + x, op(load4(d + x), load4(s + x), before,
                             _mm_setr_epi32(int(after[0]), int(after[1]), int(after[2]), int(after[3]))));
        }
    }
    g_noise.state = state;
}

void zoBLENDMMX::blend_noise(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int a, int b) {
    if (a == 0 && b == 0) return;
    std::uint8_t weight[256];
    noise_weights(weight, a, b);
    const v128 full = splat16(255);
    noise_groups({dst, src, dp, sp, width, height}, [&weight, full](v128 d, v128 s, const std::uint32_t* before, v128) {
        // The weight of each pixel from the state before its step, in every 16-bit lane of its channels.
        v128 w16 = _mm_setr_epi32(weight[before[0] & 0xFF], weight[before[1] & 0xFF], weight[before[2] & 0xFF],
                                  weight[before[3] & 0xFF]);
        w16 = _mm_or_si128(w16, _mm_slli_epi32(w16, 16));
        const v128 lo = _mm_unpacklo_epi32(w16, w16), hi = _mm_unpackhi_epi32(w16, w16);
        return pack(mul_mix16(lo16(d), lo16(s), lo, _mm_sub_epi16(full, lo)),
                    mul_mix16(hi16(d), hi16(s), hi, _mm_sub_epi16(full, hi)));
    });
}

void zoBLENDMMX::blend_dissolve(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    const v128 vf = _mm_set1_epi32(f), low = _mm_set1_epi32(0xFF);
    noise_groups({dst, src, dp, sp, width, height}, [vf, low](v128 d, v128 s, const std::uint32_t*, v128 t) {
        // The source where f >= the low byte of the mixed value, else the destination.
        const v128 bytes = _mm_and_si128(t, low);
        const v128 keep = _mm_cmpgt_epi32(bytes, vf);
        return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, s));
    });
}


// The luminance transfer (the colour of c, the luminance and fourth byte of l), in one form for
// both of its cases: each channel is MUL[k][c] + lift with saturation, where k = 255 and lift is
// the luminance difference when l is at least as bright as c (MUL[255][c] is c), else k is the
// DIV of the two luminances and lift 0; a black l gives k = 0 and a black pixel. The luminances
// and k come from the tables pixel by pixel, the channels 4 pixels at a time.
template <bool LUMA_FROM_DST>
static void luma_groups(const Area& a) {
    const LookupTables& t = g_tables;
    const int n = a.width & ~3;
    const v128 colour = _mm_set1_epi32(0x00FFFFFF);
    for (int y = 0; y < a.height; ++y) {
        std::uint32_t* d = a.dst_row(y);
        const std::uint32_t* s = a.src_row(y);
        for (int x = 0; x < n; x += 4) {
            std::int32_t luma_l[4], luma_c[4];
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t l = LUMA_FROM_DST ? d[x + i] : s[x + i];
                const std::uint32_t c = LUMA_FROM_DST ? s[x + i] : d[x + i];
                luma_l[i] = t.luma_r[(l >> 16) & 0xFF] + t.luma_g[(l >> 8) & 0xFF] + t.luma_b[l & 0xFF];
                luma_c[i] = t.luma_r[(c >> 16) & 0xFF] + t.luma_g[(c >> 8) & 0xFF] + t.luma_b[c & 0xFF];
            }
            const v128 l = LUMA_FROM_DST ? load4(d + x) : load4(s + x);
            const v128 c = LUMA_FROM_DST ? load4(s + x) : load4(d + x);
            const v128 yl = _mm_loadu_si128(reinterpret_cast<const v128*>(luma_l));
            const v128 yc = _mm_loadu_si128(reinterpret_cast<const v128*>(luma_c));
            // Without branches: which case a pixel is in follows the picture, not a pattern.
            const v128 lit = _mm_xor_si128(_mm_cmpeq_epi32(yl, _mm_setzero_si128()), _mm_set1_epi32(-1));
            const v128 brighter = _mm_xor_si128(_mm_cmpgt_epi32(yc, yl), _mm_set1_epi32(-1));
            // DIV[yc >> 16][yl >> 16] where it is used (yl < yc, so at most 255): m * 255 / k
            // truncated, from the correctly rounded float quotient, which a fraction of at least
            // 1 / 255 keeps from the next whole number; row 0 is 0.
            const v128 m = _mm_srli_epi32(yl, 16), k = _mm_srli_epi32(yc, 16);
            const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_slli_epi32(m, 8), m)), _mm_cvtepi32_ps(k));
            const v128 scale = _mm_andnot_si128(_mm_cmpeq_epi32(k, _mm_setzero_si128()),
                                                _mm_and_si128(_mm_cvttps_epi32(q), _mm_set1_epi32(0xFF)));
            const v128 full = _mm_set1_epi32(255);
            const v128 weight = _mm_and_si128(lit, _mm_or_si128(_mm_and_si128(brighter, full), _mm_andnot_si128(brighter, scale)));
            v128 k16 = _mm_or_si128(weight, _mm_slli_epi32(weight, 16));
            v128 up = _mm_and_si128(_mm_and_si128(lit, brighter), _mm_srli_epi32(_mm_sub_epi32(yl, yc), 16));
            up = _mm_or_si128(up, _mm_slli_epi32(up, 8));
            up = _mm_or_si128(up, _mm_slli_epi32(up, 16));
            const v128 scaled = pack(div255(_mm_mullo_epi16(lo16(c), _mm_unpacklo_epi32(k16, k16))),
                                     div255(_mm_mullo_epi16(hi16(c), _mm_unpackhi_epi32(k16, k16))));
            const v128 rgb = _mm_and_si128(_mm_adds_epu8(scaled, up), colour);
            const v128 top = _mm_and_si128(lit, _mm_andnot_si128(colour, l));
            store4(d + x, _mm_or_si128(rgb, top));
        }
    }
}

void zoBLENDMMX::blend_colour_to_luma(pixel* dst, const pixel* src, int dp, int sp, int width, int height) {
    luma_groups<true>({dst, src, dp, sp, width, height});
}

void zoBLENDMMX::blend_luma_to_colour(pixel* dst, const pixel* src, int dp, int sp, int width, int height) {
    luma_groups<false>({dst, src, dp, sp, width, height});
}


bool zoBLENDMMX::wide_supported() {
#if defined(TULVARIS_BLEND_WIDE)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool blend_packed_supported() {
#ifdef __EMSCRIPTEN__
    return true;  // compiled to WebAssembly SIMD, which every browser that runs the page has
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
#endif
}

zoBLEND* blend_create(std::uint32_t option_word, bool force_plain) {
    if (!force_plain && (option_word & DEMO_FLAG_PACKED_BLEND) && blend_packed_supported()) return new zoBLENDMMX;
    return new zoBLEND;
}
