// A 5 x 7 pixel font for what the program writes itself (the loading banner, the setup dialog and
// the player's overlay), so none of them needs a font file: the capitals, digits and the signs
// of printable ASCII, and the few small letters the banner and the dialog use.
#pragma once

#include <cstdint>

namespace platform {

constexpr int GLYPH_W = 5, GLYPH_H = 7;

// Bit 4 of a row is the leftmost pixel. Letters outside the font draw as blanks.
const std::uint8_t* glyph(char c);

// Calls plot(x, y) for every set pixel of text drawn at (x, y), each font pixel scale x scale,
// with one font pixel of spacing between letters.
template <class Plot>
void draw_text(const char* text, int x, int y, int scale, Plot&& plot) {
    for (; *text; ++text, x += (GLYPH_W + 1) * scale) {
        const std::uint8_t* g = glyph(*text);
        for (int gy = 0; gy < GLYPH_H; ++gy)
            for (int gx = 0; gx < GLYPH_W; ++gx)
                if (g[gy] & (0x10 >> gx))
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx) plot(x + gx * scale + sx, y + gy * scale + sy);
    }
}

inline int text_width(const char* text, int scale) {
    int n = 0;
    while (text[n]) ++n;
    return n ? (n * (GLYPH_W + 1) - 1) * scale : 0;
}

}  // namespace platform
