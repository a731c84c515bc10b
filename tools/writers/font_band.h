// The text writer's font picture: every glyph side by side in one band, in the text writer's
// glyph order, a pure red pixel in the first row after each glyph. The band is written as RGB
// without alpha, so that black reads back as the transparent 0 and the red as the marker.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/writers/image.h"

namespace writers {

// Glyph order of the text writer: letters, digits, ':', '.', space.
inline constexpr const char* FONT_CHARACTERS = "abcdefghijklmnopqrstuvwxyz0123456789:. ";
inline constexpr int FONT_GLYPH_COUNT = 39;

// The band of RGB glyph cells, all of one height, each at least one column wide. Their first
// row is left clear: it holds the markers, and a red glyph pixel there would read as one.
inline Image band_from_glyphs(const std::vector<Image>& cells) {
    int width = 0;
    const int height = cells.empty() ? 1 : cells.front().height;
    for (const Image& c : cells) width += c.width + 1;
    Image band(width, height, 3);
    int x0 = 0;
    for (const Image& c : cells) {
        for (int y = 1; y < height && y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t* p = c.at(x, y);
                std::uint8_t* q = band.at(x0 + x, y);
                q[0] = p[0], q[1] = p[1], q[2] = p[2];
            }
        x0 += c.width;
        std::uint8_t* marker = band.at(x0, 0);
        marker[0] = 255, marker[1] = 0, marker[2] = 0;
        ++x0;
    }
    return band;
}

}  // namespace writers
