// tulvaris-font as an author runs it: a TrueType font from Debian becomes a font picture that
// the text writer draws glyph by glyph where it belongs, and the checker names what keeps a
// hand-made font picture from being read as meant.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "effects/font.h"
#include "tests/corpus.h"
#include "tests/tools/tool_run.h"
#include "tools/assets/font.h"
#include "tools/writers/pictures.h"

namespace {

using tool_test::run_tool;
using tool_test::Scratch;

// The lowest and highest row of ink of a glyph in the band.
void ink_rows(const Font& f, char c, int& top, int& bottom) {
    const int g = font_glyph(c);
    // The start values are those of a glyph without ink: top stays at the height and bottom at -1.
    // Row 0 is left out of the search because it holds the markers, which are not ink. The glyph
    // index is used unchecked, so c must be a character the font has.
    top = f.height, bottom = -1;
    for (int y = 1; y < f.height; ++y)
        for (int i = 0; i < f.width[g]; ++i)
            if (f.bitmap->row32(y)[f.start[g] + i] != 0) top = std::min(top, y), bottom = std::max(bottom, y);
}

TEST(FontTool, ADebianFontDrawsEveryGlyphInItsBox) {
    const std::string ttf = corpus("fonts/DejaVuSans.ttf");
    Scratch dir("font-tool");
    const tool_test::Run r = run_tool("font", ttf + " " + dir / "font.png --size 18 --colour ffe080 --outline 1,402010", dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("39 glyphs"), std::string::npos) << r.out;

    const auto band = tool_test::decode_picture(dir / "font.png");
    Font f;
    ASSERT_EQ(font_layout(f, *band), FONT_GLYPHS);
    EXPECT_GT(font_glyph_width(f, 'm'), font_glyph_width(f, 'i'));
    EXPECT_LT(font_glyph_width(f, '.'), font_glyph_width(f, 'o'));
    // One baseline: round letters sit on the flat ones' line, 'p' goes below it, 'h' above 'x'.
    int top_x, bottom_x, top, bottom;
    // 'x' is the yardstick: its lowest row stands for the baseline, its highest for the top of the
    // small letters. Rows count downwards, so "below" means a larger number.
    ink_rows(f, 'x', top_x, bottom_x);
    for (char c : {'a', 'o', 'z', 's'}) {
        ink_rows(f, c, top, bottom);
        EXPECT_NEAR(bottom, bottom_x, 1) << c;
    }
    ink_rows(f, 'p', top, bottom);
    EXPECT_GT(bottom, bottom_x + 2);
    ink_rows(f, 'h', top, bottom);
    EXPECT_LT(top, top_x - 2);

    // A line through the text writer: inside each glyph's box its picture, outside every box nothing.
    const char* text = "Tulvaris 2027: ok.";
    zoBITMAP target(320, 60, BMP_RGBA8888);
    // With the target cleared, a pixel that is not 0 afterwards was written by font_draw_text; the
    // sweep over the unboxed pixels relies on that.
    std::memset(target.pixels, 0, std::size_t(target.byte_size));
    const TextStyle style{ALIGN_LEFT, 2, 2};
    font_draw_text(f, text, style, glyph_target(target), 5, 7);
    std::vector<bool> boxed(std::size_t(320 * 60), false);
    // pen retraces the writer's path from its start at x 5. Each glyph moves it on by its own
    // width plus the spacing of 2, so a first glyph 10 pixels wide would put the second at 17.
    int pen = 5, wrong = 0;
    for (const char* p = text; *p; ++p) {
        const int g = font_glyph(*p);
        ASSERT_GE(g, 0);
        int ink = 0;
        for (int y = 0; y < f.height; ++y)
            for (int i = 0; i < f.width[g]; ++i) {
                // Pixels that are 0 in the band are compared too, so the blank parts of a box must
                // still be 0 in the target.
                const std::uint32_t want = f.bitmap->row32(y)[f.start[g] + i];
                if (target.row32(7 + y)[pen + i] != want) ++wrong;
                ink += want != 0;
                boxed[std::size_t((7 + y) * 320 + pen + i)] = true;
            }
        if (*p != ' ') {
            EXPECT_GT(ink, 10) << "glyph " << *p << " has ink";
        }
        pen += f.width[g] + style.spacing_x;
    }
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 320; ++x)
            if (!boxed[std::size_t(y * 320 + x)] && target.row32(y)[x] != 0) ++wrong;
    EXPECT_EQ(wrong, 0);

    EXPECT_EQ(run_tool("font", "--check " + dir / "font.png", dir.path).code, 0);
    const tool_test::Run bad = run_tool("font", dir / "font.png " + dir / "again.png", dir.path);
    EXPECT_EQ(bad.code, 1) << "a picture is not a font";
    EXPECT_NE(bad.err.find("not a font FreeType reads"), std::string::npos) << bad.err;
}

// Hand-made bands, each with one fault, and what the checker says of them.
TEST(FontTool, CheckNamesTheFaultsOfAFontPicture) {
    Scratch dir("font-check");
    const writers::Image good = assets::font_band();
    std::vector<int> markers;
    for (int x = 0; x < good.width; ++x)
        if (good.at(x, 0)[0] == 255) markers.push_back(x);
    ASSERT_EQ(markers.size(), 39u);

    auto without_last_markers = [&](int n) {
        writers::Image b = good;
        // Clearing the red byte is enough to stop a pixel counting as a marker. A marker closes
        // the glyph to its left, so with n = 3 the markers at 38, 37 and 36 go and 36 glyphs stay
        // closed; the strip left over counts as one more, hence the 37 of 39 expected below.
        for (int k = 0; k < n; ++k) b.at(markers[markers.size() - 1 - std::size_t(k)], 0)[0] = 0;
        return b;
    };
    auto with_alpha = [&] {
        writers::Image b(good.width, good.height, 4);
        for (int y = 0; y < good.height; ++y)
            for (int x = 0; x < good.width; ++x) {
                // Copied pixel by pixel because the new picture has four bytes to a pixel and the
                // source three. Full alpha turns a marker into (255, 0, 0, 255), which the checker
                // is to report as red but no marker.
                std::memcpy(b.at(x, y), good.at(x, y), 3);
                b.at(x, y)[3] = 255;
            }
        return b;
    };
    auto with_extra_marker = [&] {
        writers::Image b(good.width + 3, good.height, 3);
        for (int y = 0; y < good.height; ++y) std::memcpy(b.at(0, y), good.at(0, y), std::size_t(good.width) * 3);
        b.at(good.width + 1, 0)[0] = 255;
        return b;
    };
    auto with_empty_q = [&] {
        writers::Image b = good;
        const int q = font_glyph('q');
        // Starts at row 1 to keep the markers, and stays strictly between the marker before 'q'
        // and its own, so the glyph keeps its place and width and loses only its ink.
        for (int y = 1; y < b.height; ++y)
            for (int x = markers[std::size_t(q - 1)] + 1; x < markers[std::size_t(q)]; ++x) std::memset(b.at(x, y), 0, 3);
        return b;
    };
    struct Case {
        const char* what;
        writers::Image band;
        int code;
        const char* says;
    } cases[] = {
        {"the production's font", good, 0, "39 glyphs"},
        {"the last markers lost", without_last_markers(3), 1, "37 of 39 glyphs: no glyph for '.' space"},
        {"saved with alpha", with_alpha(), 1, "is red (255, 0, 0, alpha 255) but not the marker"},
        {"a marker too many", with_extra_marker(), 1, "1 markers after the last glyph"},
        {"a glyph left blank", with_empty_q(), 1, "glyph 'q' is empty"},
    };
    for (const Case& c : cases) {
        // The cases overwrite one file in turn, so a failed write must end the test; otherwise the
        // checker would judge the picture of the case before.
        ASSERT_TRUE(writers::write_file(dir / "band.png", writers::encode_png(c.band)));
        const tool_test::Run r = run_tool("font", "--check " + dir / "band.png", dir.path);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
    }
}

}  // namespace
