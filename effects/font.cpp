/*
 * Finds glyphs in a one-row bitmap strip and draws text from them into 32-bit images. font_layout
 * must run first, since measuring and drawing look up the columns it records, by the index from
 * font_glyph. font_draw_text measures each line to align it, then draws it glyph by glyph, moving
 * the pen by each returned width. The Font keeps a pointer to its bitmap, which must outlive it.
 */
#include "effects/font.h"

#include <cstring>

// The order must match the indices font_glyph returns.
const char FONT_CHARACTERS[FONT_GLYPHS + 1] = "abcdefghijklmnopqrstuvwxyz0123456789:. ";

int font_layout(Font& font, const zoBITMAP& bitmap) {
    font = Font{};
    font.bitmap = &bitmap;
    font.height = bitmap.height;
    if (bitmap.type != BMP_RGBA8888 || bitmap.width <= 0 || bitmap.height <= 0 || !bitmap.pixels) return 0;
    const std::uint32_t* row = bitmap.row32(0);
    const int w = bitmap.width;
    auto next_marker = [&](int from) {
        while (from < w && row[from] != FONT_MARKER) ++from;
        return from;
    };
    int marker = -1;  // the k-th marker from the left, for glyph k
    for (int k = 0; k < FONT_GLYPHS; ++k) {
        if (k > 0) {
            marker = next_marker(marker + 1);
            if (marker >= w) break;
        }
        // Markers at columns 6 and 12 give glyph 0 columns 0..5 and glyph 1 start 7, width 5. With
        // no further marker, the last glyph runs to the right edge.
        const int start = k == 0 ? 0 : marker + 1;
        font.start[k] = start;
        font.width[k] = start >= w ? 0 : next_marker(start + 1) - start;
        font.glyph_count = k + 1;
    }
    return font.glyph_count;
}

int font_glyph(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return 26 + (c - '0');
    if (c == ':') return 36;
    if (c == '.') return 37;
    if (c == ' ' || c == '@') return 38;
    return -1;
}

int font_glyph_width(const Font& font, char c) {
    const int g = font_glyph(c);
    return g < 0 || g >= font.glyph_count ? 0 : font.width[g];
}

GlyphTarget glyph_target(zoBITMAP& bitmap, bool ring) {
    GlyphTarget t;
    t.pixels = reinterpret_cast<std::uint32_t*>(bitmap.pixels);
    t.width = bitmap.width;
    t.height = bitmap.height;
    t.pitch = bitmap.pitch / 4;
    t.ring = ring;
    return t;
}

int font_draw_glyph(const Font& font, char c, const GlyphTarget& target, int x, int y) {
    const int g = font_glyph(c);
    if (g < 0 || g >= font.glyph_count) return 0;
    const int width = font.width[g];
    // Columns clipped to the destination once, rows one by one.
    const int i0 = x < 0 ? -x : 0;
    const int i1 = x + width > target.width ? target.width - x : width;
    // This also keeps the ring's modulo below from dividing by zero.
    if (target.height <= 0) return width;
    for (int r = 0; r < font.height; ++r) {
        int dy = y + r;
        if (target.ring) {
            // The remainder keeps the sign of dy, so row -3 of 200 becomes 197 only after the
            // height is added.
            dy %= target.height;
            if (dy < 0) dy += target.height;
        } else if (dy < 0 || dy >= target.height) {
            continue;
        }
        const std::uint32_t* src = font.bitmap->row32(r) + font.start[g];
        std::uint32_t* dst = target.pixels + std::intptr_t(dy) * target.pitch;
        for (int i = i0; i < i1; ++i)
            if (src[i] != 0) dst[x + i] = src[i];
    }
    // Clipped glyphs still report their full width, so the characters after them keep their
    // places.
    return width;
}

void font_draw_text(const Font& font, const char* text, const TextStyle& style, const GlyphTarget& target,
                    int x, int y) {
    const std::size_t length = std::strlen(text);
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t n = 0;
        while (pos + n < length && text[pos + n] != '$' && n < FONT_LINE_LIMIT) ++n;
        const char* line = text + pos;
        int width = 0;
        for (std::size_t i = 0; i < n; ++i) width += font_glyph_width(font, line[i]);
        int pen = x;
        if (style.align == ALIGN_CENTRE) pen = x - width / 2;
        if (style.align == ALIGN_RIGHT) pen = x - width;
        // A character without a glyph draws nothing but still moves the pen by spacing_x.
        for (std::size_t i = 0; i < n; ++i) pen += font_draw_glyph(font, line[i], target, pen, y) + style.spacing_x;
        // The '$' is consumed with its line, so two in a row leave a blank line.
        if (pos + n < length && text[pos + n] == '$') {
            y += font.height + style.spacing_y;
            pos += n + 1;
        } else {
            pos += n;
        }
    }
}
