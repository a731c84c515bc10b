// Proportional bitmap fonts in the band layout of the text writer: every glyph side by side in
// one rgba8888 bitmap, a red marker pixel in the first row after each glyph.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"

constexpr int FONT_GLYPHS = 39;
constexpr std::uint32_t FONT_MARKER = 0x00FF0000;
// The glyph order: letters, digits, ':', '.', space.
extern const char FONT_CHARACTERS[FONT_GLYPHS + 1];

struct Font {
    const zoBITMAP* bitmap = nullptr;  // rgba8888, not owned
    std::int32_t height = 0;
    std::int32_t glyph_count = 0;  // glyphs the first row delimits, at most FONT_GLYPHS
    std::int32_t start[FONT_GLYPHS] = {};
    std::int32_t width[FONT_GLYPHS] = {};
};

// Reads the glyph bounds from the band's first row. Glyph k starts after the k-th marker (glyph 0
// at column 0) and ends before the first marker at or after its start + 1, or at the band's end
// when no marker follows. Returns the number of glyphs found; the font is usable when that is
// FONT_GLYPHS.
int font_layout(Font& font, const zoBITMAP& bitmap);

// The glyph of a character: capitals as small letters, '@' as space; -1 when there is none.
int font_glyph(char c);
int font_glyph_width(const Font& font, char c);

// Where glyphs are drawn: a 32-bit image; columns outside it are clipped. Rows outside are
// clipped, or taken modulo the height for a strip used as a ring.
struct GlyphTarget {
    std::uint32_t* pixels = nullptr;
    std::int32_t width = 0, height = 0;
    std::int32_t pitch = 0;  // pixels
    bool ring = false;
};
GlyphTarget glyph_target(zoBITMAP& bitmap, bool ring = false);

// Copies the glyph's non-zero pixels with its top left corner at (x, y); returns its width.
int font_draw_glyph(const Font& font, char c, const GlyphTarget& target, int x, int y);

enum : std::int32_t { ALIGN_LEFT = 0, ALIGN_CENTRE = 1, ALIGN_RIGHT = 2 };

struct TextStyle {
    std::int32_t align = ALIGN_LEFT;
    std::int32_t spacing_x = 0;
    std::int32_t spacing_y = 2;
};

constexpr int FONT_LINE_LIMIT = 255;

// Draws a text whose lines are separated by '$', each line placed at x by the alignment (the
// sum of its glyph widths, spacing not counted), lines font height + spacing y apart.
void font_draw_text(const Font& font, const char* text, const TextStyle& style, const GlyphTarget& target,
                    int x, int y);
