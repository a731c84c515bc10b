// The glyph table of a font picture, as the text writer reads it from its band: the first two
// bytes are the band's width - 1 and height - 1 (up to 256 x 64), the rest its rgba8888 pixels
// (zero beyond the input), whose first row's red markers delimit the glyphs. The table is laid
// out, then every character is drawn in every alignment into a clipped picture and a ring strip.
#include <cstring>

#include "effects/font.h"
#include "lightwave_fuzz_support.h"

namespace {

// Every glyph, characters without one, and '$' line breaks, some lines empty.
const char TEXT[] = "abcdefghijklmnopqrstuvwxyz$0123456789:. @$$ABC?#~\x7f\x80\xff$";

void draw(const Font& font, GlyphTarget target) {
    for (std::int32_t align : {ALIGN_LEFT, ALIGN_CENTRE, ALIGN_RIGHT}) {
        TextStyle style;
        style.align = align;
        style.spacing_x = align - 1;
        style.spacing_y = 1 - align;
        font_draw_text(font, TEXT, style, target, 5 - 40 * align, -3 + align * 7);
    }
    for (const char* c = FONT_CHARACTERS; *c; ++c) font_draw_glyph(font, *c, target, font_glyph_width(font, *c) - 20, 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    lwfuzz::run([&] {
        zoBITMAP band(std::int32_t(data[0]) + 1, std::int32_t(data[1] % 64) + 1, BMP_RGBA8888);
        const std::size_t row = std::size_t(band.width) * 4;
        for (std::int32_t y = 0; y < band.height; ++y) {
            const std::size_t at = 2 + std::size_t(y) * row;
            std::memset(band.row(y), 0, row);
            if (at < size) std::memcpy(band.row(y), data + at, size - at < row ? size - at : row);
        }
        Font font;
        font_layout(font, band);
        zoBITMAP picture(97, 23, BMP_RGBA8888), strip(64, 5, BMP_RGBA8888);
        draw(font, glyph_target(picture));
        draw(font, glyph_target(strip, true));
    });
    return 0;
}
