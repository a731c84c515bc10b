#include "raster/blend_packed.h"

#include <emmintrin.h>

#include <cstring>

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
    if (f == 255)
        simple(a, [](v128 d, v128 s) { return _mm_adds_epu8(d, s); });
    else
        simple(a, [f](v128 d, v128 s) { return _mm_adds_epu8(d, weighted_source(s, f)); });
}

void zoBLENDMMX::blend_subtract(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    if (f == 0) return;
    const Area a{dst, src, dp, sp, width, height};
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
    const zoMASKZOOM zoom = blend_mask_zoom(width, height, z);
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
    groups_of_4(area, [ws, wd](v128 d, v128 s, int, int, int) {
        const v128 lo = _mm_add_epi16(div255(_mm_mullo_epi16(lo16(s), ws)), div255(_mm_mullo_epi16(lo16(d), wd)));
        const v128 hi = _mm_add_epi16(div255(_mm_mullo_epi16(hi16(s), ws)), div255(_mm_mullo_epi16(hi16(d), wd)));
        return pack(lo, hi);
    });
    const int done = width & ~3;
    if (done < width)
        zoBLEND::blend_crossfade(dst + done, src + done, dp, sp, width - done, height, alpha);
}

// Operations without a packed form: the table operations on the groups of 4.
void zoBLENDMMX::blend_noise(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int a, int b) {
    zoBLEND::blend_noise(dst, src, dp, sp, width & ~3, height, a, b);
}

void zoBLENDMMX::blend_colour_to_luma(pixel* dst, const pixel* src, int dp, int sp, int width, int height) {
    zoBLEND::blend_colour_to_luma(dst, src, dp, sp, width & ~3, height);
}

void zoBLENDMMX::blend_luma_to_colour(pixel* dst, const pixel* src, int dp, int sp, int width, int height) {
    zoBLEND::blend_luma_to_colour(dst, src, dp, sp, width & ~3, height);
}

void zoBLENDMMX::blend_dissolve(pixel* dst, const pixel* src, int dp, int sp, int width, int height, int f) {
    zoBLEND::blend_dissolve(dst, src, dp, sp, width & ~3, height, f);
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
