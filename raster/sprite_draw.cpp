#include "raster/sprite_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/tables.h"
#include "raster/texture_manager.h"

namespace {

// Per-call constants of the row loops.
struct Span {
    std::uint8_t* dst;
    std::int32_t dst_pitch;
    const std::uint16_t* depth;
    const std::uint8_t* texels;
    std::int32_t row_length;  // texels
    // Start and step in 16.16 texels; a negative step walks backwards through the texture.
    std::int32_t u, v, du, dv;
    std::int32_t columns, rows;
    std::uint16_t delta;  // depth key, low 16 bits
};

// The row skeletons: 16.16 stepping where the texel index advances by the integer step plus the
// carry out of the 16-bit fraction; zero texels are transparent in every mode.
template <class Texel>
Texel load(const std::uint8_t* p) {
    // Copying the bytes reads a wide texel at any alignment.
    Texel t;
    std::memcpy(&t, p, sizeof t);
    return t;
}

// row(first texel of the row, destination row, depth row) for each row of the span, the texel
// row stepped from v in 16.16 with the carry out of its fraction.
template <bool DepthTest, class Row>
void each_row(const Span& s, Row&& row) {
    const std::int32_t dv_int = s.dv >> 16;
    const std::uint32_t dv_frac = std::uint32_t(s.dv) & 0xFFFF;
    std::intptr_t row_start = std::intptr_t(s.v >> 16) * s.row_length;
    std::uint32_t v_frac = std::uint32_t(s.v) & 0xFFFF;
    std::uint8_t* dst = s.dst;
    const std::uint16_t* depth = s.depth;
    for (std::int32_t r = 0; r < s.rows; ++r) {
        row(row_start, dst, depth);
        v_frac += dv_frac;
        row_start += std::intptr_t(dv_int + std::int32_t(v_frac >> 16)) * s.row_length;
        v_frac &= 0xFFFF;
        dst += s.dst_pitch;
        if (DepthTest) depth += FRAME_WIDTH;
    }
}

template <class Texel, bool DepthTest, class Op>
void run_rows(const Span& s, const Op& op) {
    each_row<DepthTest>(s, [&](std::intptr_t row_start, std::uint8_t* dst, const std::uint16_t* depth) {
        // The walk with its carries is the texel (u + i du) >> 16 of the row.
        std::int64_t position = s.u;
        for (std::int32_t i = 0; i < s.columns; ++i, position += s.du) {
            const Texel t = load<Texel>(s.texels + (row_start + std::intptr_t(position >> 16)) * std::intptr_t(sizeof(Texel)));
            if (t != 0 && (!DepthTest || s.delta < depth[i])) op(dst + 4 * i, t);
        }
    });
}

// Rows for the adding and subtracting modes: each texel gives a word whose bytes are added to
// (or taken from) the destination's, clamped to 0..255; a zero word leaves the pixel as it is, so
// transparent texels and hidden pixels give 0. Four pixels share one saturating vector operation.
#if defined(__SSE2__)
// The bytes of w times level / 255, truncated (the MUL table's entries), exactly.
inline __m128i scale_bytes(__m128i w, __m128i level) {
    const __m128i zero = _mm_setzero_si128(), magic = _mm_set1_epi16(short(0x8081));
    const __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(w, zero), level);
    const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(w, zero), level);
    return _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(lo, magic), 7), _mm_srli_epi16(_mm_mulhi_epu16(hi, magic), 7));
}
#endif

// With Scale, the words are scaled by `level` / 255 per byte (as through its MUL row) before use.
template <class Texel, bool DepthTest, bool Add, bool Scale = false, class Word>
void add_rows(const Span& s, const Word& word, std::uint8_t level = 255) {
    each_row<DepthTest>(s, [&](std::intptr_t row_start, std::uint8_t* dst, const std::uint16_t* depth) {
        // The walk with its carries is the texel (u + i du) >> 16 of the row.
        std::int64_t position = s.u;
        auto next = [&](std::int32_t i) {
            const Texel t = load<Texel>(s.texels + (row_start + std::intptr_t(position >> 16)) * std::intptr_t(sizeof(Texel)));
            position += s.du;
            const bool shown = Word::zero_adds_nothing || t != 0;
            return shown && (!DepthTest || s.delta < depth[i]) ? word(t) : 0u;
        };
        std::int32_t i = 0;
#if defined(__SSE2__)
        const __m128i level16 = _mm_set1_epi16(short(level));
        for (; i + 4 <= s.columns; i += 4) {
            const std::uint32_t w0 = next(i), w1 = next(i + 1), w2 = next(i + 2), w3 = next(i + 3);
            auto* d = reinterpret_cast<__m128i*>(dst + 4 * i);
            __m128i w = _mm_set_epi32(int(w3), int(w2), int(w1), int(w0));
            if (Scale) w = scale_bytes(w, level16);
            const __m128i v = _mm_loadu_si128(d);
            _mm_storeu_si128(d, Add ? _mm_adds_epu8(v, w) : _mm_subs_epu8(v, w));
        }
        for (; i < s.columns; ++i) {
            __m128i w = _mm_cvtsi32_si128(int(next(i)));
            if (Scale) w = scale_bytes(w, level16);
            std::uint32_t p;
            std::memcpy(&p, dst + 4 * i, 4);
            const __m128i v = _mm_cvtsi32_si128(int(p));
            p = std::uint32_t(_mm_cvtsi128_si32(Add ? _mm_adds_epu8(v, w) : _mm_subs_epu8(v, w)));
            std::memcpy(dst + 4 * i, &p, 4);
        }
#else
        for (; i < s.columns; ++i) {
            const std::uint32_t w = next(i);
            for (int c = 0; c < 3; ++c) {
                const int v = Scale ? g_tables.mul[level][w >> (8 * c) & 0xFF] : int(w >> (8 * c) & 0xFF);
                dst[4 * i + c] = std::uint8_t(Add ? std::min(255, dst[4 * i + c] + v) : std::max(0, dst[4 * i + c] - v));
            }
        }
#endif
    });
}

// Blue, green and red bytes as the low three bytes of a word.
inline std::uint32_t word_of(std::uint32_t b, std::uint32_t g, std::uint32_t r) { return b | g << 8 | r << 16; }

// Channels in the target's byte order: blue, green, red.
struct Rgb {
    std::uint8_t c[3];
};

// Source colours of the texture modes.
struct FromPalette {
    const zoCOLOR* palette;
    Rgb operator()(std::uint8_t k) const { return {{palette[k].b, palette[k].g, palette[k].r}}; }
};
struct FromGrey {
    Rgb operator()(std::uint8_t k) const { return {{k, k, k}}; }
};
// Takes the low three bytes, lowest first; the fourth is dropped.
struct FromWord {
    Rgb operator()(std::uint32_t t) const {
        return {{std::uint8_t(t), std::uint8_t(t >> 8), std::uint8_t(t >> 16)}};
    }
};

// Opaque: the palette entry or the texel word replaces the destination word.
struct OpaquePalette {
    const zoCOLOR* palette;
    // Copies all four bytes, so the target's fourth byte is replaced too; the blending operations
    // leave it alone.
    void operator()(std::uint8_t* d, std::uint8_t k) const { std::memcpy(d, &palette[k], 4); }
};
struct OpaqueWord {
    void operator()(std::uint8_t* d, std::uint32_t t) const { std::memcpy(d, &t, 4); }
};

// The word a source texel adds or subtracts: at full level or scaled through a MUL row.
template <bool Full, class Source>
struct Scaled {
    static constexpr bool zero_adds_nothing = false;  // zero texels are transparent, whatever they show
    Source source;
    const std::uint8_t* level_row;  // MUL[level]
    template <class Texel>
    std::uint32_t operator()(Texel t) const {
        const Rgb s = source(t);
        if (Full) return word_of(s.c[0], s.c[1], s.c[2]);
        return word_of(level_row[s.c[0]], level_row[s.c[1]], level_row[s.c[2]]);
    }
};

// Solid colour, coverage only gates: d + C'.
struct SolidAdd {
    static constexpr bool zero_adds_nothing = false;
    std::uint32_t colour;
    std::uint32_t operator()(std::uint8_t) const { return colour; }
};

// Solid colour weighted by coverage through a table row per channel; Reduced scales the
// coverage by the level first.
template <bool Reduced>
struct SolidWeighted {
    static constexpr bool zero_adds_nothing = false;
    const std::uint8_t* channel_row[3];  // T[C'_c]
    const std::uint8_t* level_row;       // MUL[level]
    std::uint32_t operator()(std::uint8_t k) const {
        const std::uint8_t w = Reduced ? level_row[k] : k;
        if (w == 0) return 0;
        return word_of(channel_row[0][w], channel_row[1][w], channel_row[2][w]);
    }
};

// An 8-bit texel's word from a table made for the call: worth its 256 entries on larger sprites.
struct TableWord {
    static constexpr bool zero_adds_nothing = true;  // the table's entry 0 is 0
    const std::uint32_t* words;
    std::uint32_t operator()(std::uint8_t k) const { return words[k]; }
};

// add_rows over 8-bit texels, through a table of the words when the sprite has more pixels than
// the table has entries.
template <bool DepthTest, bool Add, class Word>
void add_rows_8(const Span& s, const Word& word) {
    if (std::int64_t(s.columns) * s.rows <= 256) return add_rows<std::uint8_t, DepthTest, Add>(s, word);
    std::uint32_t words[256];
    words[0] = 0;  // transparent
    for (int k = 1; k < 256; ++k) words[k] = word(std::uint8_t(k));
    add_rows<std::uint8_t, DepthTest, Add>(s, TableWord{words});
}

// Solid colour mixed in by coverage: MUL[k][C'] + MUL[255 - k][d].
struct SolidMask {
    Rgb colour;
    void operator()(std::uint8_t* d, std::uint8_t k) const {
        for (int c = 0; c < 3; ++c) d[c] = std::uint8_t(g_tables.mul[k][colour.c[c]] + g_tables.mul[255 - k][d[c]]);
    }
};

// Calls f with std::true_type or std::false_type.
template <class F>
void with_bool(bool b, F&& f) {
    // Turns a run-time choice into a type whose value can serve as a template argument, so both
    // variants are compiled and one is picked here.
    if (b)
        f(std::true_type{});
    else
        f(std::false_type{});
}

struct Source {
    const std::uint8_t* texels = nullptr;
    std::int32_t row_length = 0;
    const zoCOLOR* palette = nullptr;
    std::int32_t type = 0;
    // Texel extent in 16.16 that a texture coordinate of 1 stands for.
    float U = 0, V = 0;
};

void draw_texture_mode(const Span& s, const Source& src, std::int32_t blend, std::uint8_t level) {
    const bool full = level == 255;
    const std::uint8_t* level_row = g_tables.mul[level];
    switch (src.type) {
    case BMP_RGBA8888:
        if (blend == SPRITE_OPAQUE) return run_rows<std::uint32_t, false>(s, OpaqueWord{});
        break;
    case BMP_INDEX8:
    case BMP_GREY8:
        if (!src.palette && (src.type == BMP_INDEX8 || blend == SPRITE_OPAQUE)) return;
        if (blend == SPRITE_OPAQUE) return run_rows<std::uint8_t, false>(s, OpaquePalette{src.palette});
        break;
    default: return;
    }
    if (blend != SPRITE_ADD && blend != SPRITE_SUBTRACT) return;
    with_bool(blend == SPRITE_ADD, [&](auto add) {
        with_bool(full, [&](auto f) {
            // 32-bit texels are scaled four at a time.
            if (src.type == BMP_RGBA8888)
                add_rows<std::uint32_t, false, add, !f>(s, Scaled<true, FromWord>{{}, level_row}, level);
            else if (src.type == BMP_INDEX8)
                add_rows_8<false, add>(s, Scaled<f, FromPalette>{{src.palette}, level_row});
            else
                add_rows_8<false, add>(s, Scaled<f, FromGrey>{{}, level_row});
        });
    });
}

void draw_solid_mode(const Span& s, const zoSPRITE& sp, std::int32_t blend, std::uint8_t level) {
    Rgb colour{{sp.colour.b, sp.colour.g, sp.colour.r}};
    if (level != 255 && !(sp.flags & SPRITE_SCALE_COVER))
        for (std::uint8_t& c : colour.c) c = std::uint8_t(std::clamp(round_even(c * sp.intensity), 0, 255));
    switch (blend) {
    case SPRITE_OPAQUE: return add_rows<std::uint8_t, false, true>(s, SolidAdd{word_of(colour.c[0], colour.c[1], colour.c[2])});
    case SPRITE_MASK: return run_rows<std::uint8_t, false>(s, SolidMask{colour});
    case SPRITE_ADD: break;
    default: return;
    }
    const bool dark = (sp.flags & SPRITE_SCALE_COVER) && !(sp.flags & SPRITE_KEEP_MUL);
    const auto& table = dark ? g_tables.dark : g_tables.mul;
    const bool reduced = level != 255 && (sp.flags & SPRITE_SCALE_COVER);
    with_bool(reduced, [&](auto red) {
        with_bool(sp.flags & SPRITE_DEPTH_TEST, [&](auto depth) {
            const SolidWeighted<red> op{{table[colour.c[0]], table[colour.c[1]], table[colour.c[2]]}, g_tables.mul[level]};
            add_rows_8<depth, true>(s, op);
        });
    });
}

bool resolve_source(const zoSPRITE& sp, const SpriteTexture* tex, float L, float R, float T, float B, Source& out) {
    if (sp.bitmap) {
        const zoBITMAP& b = *sp.bitmap;
        out = {b.pixels, b.width, b.palette, b.type, float(b.width - 1) * 65536.0f, float(b.height - 1) * 65536.0f};
        return true;
    }
    if (!tex) return false;
    int level = 0;
    if (tex->level_count > 1) {
        const float w0 = std::fabs(R - L), h0 = std::fabs(B - T);
        if (w0 < 0.00001f || h0 < 0.00001f) return false;
        const float m = std::min((sp.u1 - sp.u0) / w0, (sp.v1 - sp.v0) / h0);
        if (m >= 2.0f) {
            const auto whole = std::uint32_t(std::min(m, 2147483647.0f));
            while (level < 31 && (whole >> (level + 1)) != 0) ++level;
            level = std::clamp(level, 0, std::min(tex->level_count, 5) - 1);
        }
    }
    const float div = float(1 << level);
    out = {tex->level_memory[level] + tex->level_offset[level], 256, tex->palette, tex->type,
           tex->u_scale * 65536.0f / div, tex->v_scale * 65536.0f / div};
    return out.texels != nullptr;
}

// Rows first .. end - 1 of the span: where its stepping would have taken it (v is stepped by an
// integer, so the row's texel row and fraction are those of v + first dv).
Span rows_of(const Span& s, int first, int end) {
    Span part = s;
    part.v = std::int32_t(std::int64_t(s.v) + std::int64_t(first) * s.dv);
    part.rows = end - first;
    part.dst += std::intptr_t(first) * s.dst_pitch;
    if (part.depth) part.depth += std::intptr_t(first) * FRAME_WIDTH;
    return part;
}

// Below this many pixels the threads cost more than they take.
constexpr std::int64_t SHARED_SPRITE_PIXELS = 16384;

}  // namespace

void draw_sprite(const zoSPRITE& sp, const DrawTarget& target, const SpriteTexture* texture) {
    if (!(sp.intensity > 0.0f)) return;
    const std::uint8_t level = std::uint8_t(std::min(255, round_even(sp.intensity * 255.0f)));

    const float half_w = sp.width * sp.scale * 0.5f, half_h = sp.height * sp.scale * 0.5f;
    float L = sp.x - half_w, R = sp.x + half_w, T = sp.y - half_h, B = sp.y + half_h;
    const float VL = target.left, VT = target.top, VR = target.right, VB = target.bottom;
    if (L >= VR || R <= VL || T >= VB || B <= VT) return;

    Source src;
    if (!resolve_source(sp, texture, L, R, T, B, src)) return;

    float a = sp.u0 * src.U, b = sp.u1 * src.U, c = sp.v0 * src.V, d = sp.v1 * src.V;
    if (L < VL) {
        a = a + (VL - L) / (R - L) * (b - a);
        L = VL;
    }
    if (R > VR) {
        b = a + (VR - L) / (R - L) * (b - a);
        R = VR;
    }
    if (T < VT) {
        c = c + (VT - T) / (B - T) * (d - c);
        T = VT;
    }
    if (B > VB) {
        d = c + (VB - T) / (B - T) * (d - c);
        B = VB;
    }
    const float w = R - L, h = B - T;
    if (w < 0.00001f || h < 0.00001f) return;

    Span s;
    s.du = round_even((b - a) / w);
    s.dv = round_even((d - c) / h);
    const std::int32_t L16 = round_even(L * 65536.0f), R16 = round_even(R * 65536.0f);
    const std::int32_t T16 = round_even(T * 65536.0f), B16 = round_even(B * 65536.0f);
    const std::int32_t x0 = (L16 + 65535) >> 16, y0 = (T16 + 65535) >> 16;
    s.columns = ((R16 + 65535) >> 16) - x0;
    s.rows = ((B16 + 65535) >> 16) - y0;
    // The view may reach past a smaller target or the depth buffer: stay inside both.
    if (x0 < 0 || y0 < 0) return;
    s.columns = std::min(s.columns, target.width - x0);
    s.rows = std::min(s.rows, target.height - y0);
    const bool depth_test =
        (sp.flags & SPRITE_SOLID) && (sp.blend & 3) == SPRITE_ADD && (sp.flags & SPRITE_DEPTH_TEST);
    if (depth_test) {
        if (!target.depth) return;
        s.columns = std::min(s.columns, FRAME_WIDTH - x0);
        s.rows = std::min(s.rows, FRAME_HEIGHT - y0);
    }
    if (s.columns <= 0 || s.rows <= 0) return;

    s.u = round_even(a) + round_even(float(x0 * 65536 - L16) / 65536.0f * (b - a) / w);
    s.v = round_even(c) + round_even(float(y0 * 65536 - T16) / 65536.0f * (d - c) / h);
    s.delta = std::uint16_t(round_even(sp.z * target.depth_scale) >> 6);
    s.dst = target.pixels + std::intptr_t(y0) * target.pitch + std::intptr_t(x0) * 4;
    s.dst_pitch = target.pitch;
    s.depth = depth_test ? target.depth + y0 * FRAME_WIDTH + x0 : nullptr;
    s.texels = src.texels;
    s.row_length = src.row_length;

    auto draw = [&](const Span& rows) {
        if (sp.flags & SPRITE_SOLID)
            draw_solid_mode(rows, sp, sp.blend & 3, level);
        else
            draw_texture_mode(rows, src, sp.blend & 3, level);
    };
    // Glows across the view: their rows in shares on the threads, each share its own pixels.
    const std::int64_t last_v = std::int64_t(s.v) + std::int64_t(s.rows - 1) * s.dv;
    if (target.workers && std::int64_t(s.columns) * s.rows >= SHARED_SPRITE_PIXELS && last_v >= INT32_MIN &&
        last_v <= INT32_MAX)
        platform::run_shares(target.workers, s.rows, [&](int first, int end) { draw(rows_of(s, first, end)); });
    else
        draw(s);
}

bool sprite_texture_of(const Texture* t, SpriteTexture& out) {
    if (!t || t->level_count < 1) return false;
    out.level_count = std::min(t->level_count, TEXTURE_LEVELS);
    for (int l = 0; l < out.level_count; ++l) {
        out.level_memory[l] = t->level_memory[l];
        out.level_offset[l] = t->level_offsets[l];
    }
    out.palette = t->palettes;
    out.type = t->bitmap_type;
    out.u_scale = t->u_scale;
    out.v_scale = t->v_scale;
    return true;
}
