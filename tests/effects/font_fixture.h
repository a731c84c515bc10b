// Font bands made by the tests: glyphs side by side with a marker after each.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "effects/font.h"

namespace effects_test {

// Texel (i, r) of glyph g: row 0 is empty, then a checkerboard of colours that name the glyph.
inline std::uint32_t glyph_pixel(int g, int i, int r) {
    if (r == 0 || (i + r) % 2 == 0) return 0;
    return 0xFF000000u | std::uint32_t(g + 1) << 8 | std::uint32_t(i) << 16 | std::uint32_t(r);
}

inline std::unique_ptr<zoBITMAP> make_font(const std::vector<int>& widths, int height) {
    int total = 0;
    for (int w : widths) total += w + 1;
    auto band = std::make_unique<zoBITMAP>(total, height, BMP_RGBA8888);
    std::memset(band->pixels, 0, std::size_t(band->byte_size));
    int x = 0;
    for (std::size_t g = 0; g < widths.size(); ++g) {
        for (int i = 0; i < widths[g]; ++i)
            for (int r = 0; r < height; ++r) band->row32(r)[x + i] = glyph_pixel(int(g), i, r);
        x += widths[g];
        band->row32(0)[x++] = FONT_MARKER;
    }
    return band;
}

}  // namespace effects_test
