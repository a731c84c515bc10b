// Glyphs of a TrueType or OpenType font rendered by FreeType into the cells of the text
// writer's font band: one cell per glyph, all of the font's line height plus the marker row,
// ink in a colour or a top-to-bottom gradient, an optional outline around it.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/font_band.h"
#include "tools/writers/image.h"

namespace font {

struct Colour {
    std::uint8_t r = 255, g = 255, b = 255;
};

struct Style {
    int size = 16;           // pixels per em
    Colour top, bottom;      // ink at the top and the bottom of a line: equal for one colour
    int outline = 0;         // pixels around the ink
    Colour outline_colour{1, 1, 1};
};

// Black is the text writer's transparent value; a colour asked as black is the darkest visible one.
inline Colour visible(Colour c) {
    if (c.r == 0 && c.g == 0 && c.b == 0) c.r = c.g = c.b = 1;
    return c;
}

// "RRGGBB", with or without '#'.
inline bool parse_colour(std::string s, Colour& c) {
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long v = std::stoul(s, nullptr, 16);
    c = {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    return true;
}

// Coverage 0..255 of one glyph in a cell of the band's height, before colouring.
struct Coverage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> ink;
    std::uint8_t at(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : ink[std::size_t(y) * width + x];
    }
};

struct Rendered {
    std::vector<writers::Image> cells;
    std::string error;  // empty when every glyph was rendered
    std::vector<char> missing;  // characters the font has no glyph for (drawn as its "missing" box)
};

inline Rendered render_glyphs(const std::string& path, const Style& style) {
    Rendered out;
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        out.error = "FreeType does not start";
        return out;
    }
    FT_Face face;
    if (FT_New_Face(library, path.c_str(), 0, &face)) {
        out.error = "not a font FreeType reads";
        FT_Done_FreeType(library);
        return out;
    }
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(style.size))) {
        out.error = "the font has no size " + std::to_string(style.size);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return out;
    }
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int descender = int(-(face->size->metrics.descender >> 6));
    const int pad = style.outline;
    // The first row holds the markers; the line follows with the outline above and below it.
    const int height = 1 + pad + ascender + descender + pad;
    const int baseline = 1 + pad + ascender;

    for (const char* p = writers::FONT_CHARACTERS; *p; ++p) {
        if (FT_Get_Char_Index(face, FT_ULong(*p)) == 0 && *p != ' ') out.missing.push_back(*p);
        if (FT_Load_Char(face, FT_ULong(*p), FT_LOAD_RENDER)) {
            out.error = std::string("FreeType cannot render '") + *p + "'";
            break;
        }
        const FT_GlyphSlot g = face->glyph;
        const int advance = int(std::lround(g->advance.x / 64.0));
        const int left = std::min(0, g->bitmap_left);
        const int right = std::max(advance, g->bitmap_left + int(g->bitmap.width));
        Coverage c;
        c.width = std::max(1, right - left + 2 * pad);
        c.height = height;
        c.ink.assign(std::size_t(c.width) * height, 0);
        const int ox = pad - left + g->bitmap_left, oy = baseline - g->bitmap_top;
        for (unsigned y = 0; y < g->bitmap.rows; ++y)
            for (unsigned x = 0; x < g->bitmap.width; ++x) {
                const int cx = ox + int(x), cy = oy + int(y);
                // Rows above the first line row (taller than the ascender) are dropped.
                if (cx < 0 || cy < 1 || cx >= c.width || cy >= height) continue;
                c.ink[std::size_t(cy) * c.width + cx] = g->bitmap.buffer[y * unsigned(g->bitmap.pitch) + x];
            }

        writers::Image cell(c.width, height, 3);
        const Colour outline = visible(style.outline_colour);
        for (int y = 1; y < height; ++y) {
            const double t = height > 2 ? double(y - 1) / (height - 2) : 0;
            const Colour ink = visible({std::uint8_t(std::lround(style.top.r + (style.bottom.r - style.top.r) * t)),
                                        std::uint8_t(std::lround(style.top.g + (style.bottom.g - style.top.g) * t)),
                                        std::uint8_t(std::lround(style.top.b + (style.bottom.b - style.top.b) * t))});
            for (int x = 0; x < c.width; ++x) {
                const int a = c.at(x, y);
                int around = 0;  // the ink's coverage grown by the outline width
                for (int dy = -pad; dy <= pad && pad > 0; ++dy)
                    for (int dx = -pad; dx <= pad; ++dx)
                        if (dx * dx + dy * dy <= pad * pad + pad) around = std::max(around, int(c.at(x + dx, y + dy)));
                std::uint8_t* q = cell.at(x, y);
                if (pad > 0 && around >= 128) {
                    // Inside the outline the ink's own edge is smooth: it fades into the outline.
                    auto blend = [&](int o, int i) { return std::uint8_t((o * (255 - a) + i * a + 127) / 255); };
                    Colour m = visible({blend(outline.r, ink.r), blend(outline.g, ink.g), blend(outline.b, ink.b)});
                    q[0] = m.r, q[1] = m.g, q[2] = m.b;
                } else if (a >= 128) {
                    q[0] = ink.r, q[1] = ink.g, q[2] = ink.b;
                }
            }
        }
        out.cells.push_back(std::move(cell));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

}  // namespace font
