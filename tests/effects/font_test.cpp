/*
 * Checks how a band of glyphs is cut into starts and widths, and how text drawn from it lands on a
 * frame. The layout tests build small bands in memory and compare what font_layout stores in a
 * Font. The drawing tests share a fixture that lays out a band whose opaque texels encode glyph,
 * column and row, so a wrong or shifted glyph shows up as a pixel mismatch. Layout has to come
 * before drawing, since the drawing calls take the filled Font.
 */
#include "effects/font.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "tests/effects/font_fixture.h"

namespace {

using effects_test::glyph_pixel;
using effects_test::make_font;

TEST(FontLayout, MarkersInTheFirstRowDelimitTheGlyphs) {
    // 0, marker, 0, 0, marker: a is 1 wide, b 2 wide.
    zoBITMAP band(5, 3, BMP_RGBA8888);
    // Cleared first, so that the markers set below are the only ones in the row.
    std::memset(band.pixels, 0, std::size_t(band.byte_size));
    band.row32(0)[1] = FONT_MARKER;
    band.row32(0)[4] = FONT_MARKER;
    Font font;
    // Column 0 is a, the marker in column 1 ends it, b takes columns 2 and 3, and the marker in
    // column 4 ends b. The empty remainder still counts, hence three glyphs for two markers.
    EXPECT_EQ(font_layout(font, band), 3);
    EXPECT_EQ(font.width[0], 1);
    EXPECT_EQ(font.start[1], 2);
    EXPECT_EQ(font.width[1], 2);
    EXPECT_EQ(font.width[2], 0) << "after the last marker the band is empty";
    EXPECT_EQ(font.height, 3);
}

TEST(FontLayout, AFullBandGivesEveryGlyph) {
    std::vector<int> widths(FONT_GLYPHS);
    for (int k = 0; k < FONT_GLYPHS; ++k) widths[std::size_t(k)] = 1 + k % 5;
    auto band = make_font(widths, 7);
    Font font;
    // This band also ends in a marker, yet no empty glyph is counted after it: the count stops at
    // FONT_GLYPHS.
    ASSERT_EQ(font_layout(font, *band), FONT_GLYPHS);
    int start = 0;
    for (int k = 0; k < FONT_GLYPHS; ++k) {
        EXPECT_EQ(font.start[k], start) << k;
        EXPECT_EQ(font.width[k], widths[std::size_t(k)]) << k;
        start += widths[std::size_t(k)] + 1;
    }
}

// Without a closing marker the last glyph runs to the band's edge: a marker in column 3 of 12
// leaves columns 4 to 11, a width of 8. A type other than rgba8888 yields no glyphs.
TEST(FontLayout, BrokenBandsReportWhatTheyHold) {
    struct Row {
        const char* what;
        int width, height, type;
        std::vector<int> markers;
        int glyphs;
        int last_width;
    } rows[] = {
        {"no marker at all", 12, 2, BMP_RGBA8888, {}, 1, 12},
        {"no closing marker", 12, 2, BMP_RGBA8888, {3}, 2, 8},
        {"marker in the last column", 6, 2, BMP_RGBA8888, {5}, 2, 0},
        {"not rgba8888", 12, 2, BMP_GREY8, {}, 0, 0},
    };
    for (const Row& r : rows) {
        zoBITMAP band(r.width, r.height, r.type);
        std::memset(band.pixels, 0, std::size_t(band.byte_size));
        for (int m : r.markers) band.row32(0)[m] = FONT_MARKER;
        Font font;
        EXPECT_EQ(font_layout(font, band), r.glyphs) << r.what;
        // With no glyphs the index would be -1.
        if (r.glyphs > 0) {
            EXPECT_EQ(font.width[r.glyphs - 1], r.last_width) << r.what;
        }
    }
}

TEST(FontLayout, CharactersMapToTheirGlyphs) {
    struct Row {
        char c;
        int glyph;
    } rows[] = {{'a', 0}, {'A', 0}, {'b', 1}, {'Z', 25}, {'0', 26}, {'9', 35}, {':', 36},
                {'.', 37}, {' ', 38}, {'@', 38}, {'?', -1}, {'$', -1}, {'\n', -1}, {'{', -1}};
    // Case is folded, space and '@' share a glyph, and -1 means the character has none; '{'
    // directly follows 'z' in ASCII, so it probes the upper end of the letters.
    for (const Row& r : rows) EXPECT_EQ(font_glyph(r.c), r.glyph) << r.c;
    for (int k = 0; k < FONT_GLYPHS; ++k) EXPECT_EQ(font_glyph(FONT_CHARACTERS[k]), k);
}

class FontDrawing : public ::testing::Test {
protected:
    static constexpr std::uint32_t BACKGROUND = 0x00123456;

    void SetUp() override {
        std::vector<int> widths(FONT_GLYPHS, 4);
        widths[0] = 5;   // a
        widths[1] = 6;   // b
        widths[2] = 10;  // c
        band = make_font(widths, 6);
        ASSERT_EQ(font_layout(font, *band), FONT_GLYPHS);
        frame = std::make_unique<zoBITMAP>(320, 200, BMP_RGBA8888);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) frame->row32(y)[x] = BACKGROUND;
        // The target refers to the frame just made, so it must be renewed whenever the frame is
        // replaced.
        target = glyph_target(*frame);
    }

    // Whether glyph g is drawn with its top left corner at (x, y): opaque texels copied,
    // transparent ones leave the background.
    ::testing::AssertionResult glyph_at(int g, int x, int y) const {
        // Reads the frame without bounds checks, so the whole glyph must lie inside it.
        for (int r = 0; r < font.height; ++r)
            for (int i = 0; i < font.width[g]; ++i) {
                const std::uint32_t want = glyph_pixel(g, i, r) ? glyph_pixel(g, i, r) : BACKGROUND;
                const std::uint32_t got = frame->row32(y + r)[x + i];
                if (got != want)
                    return ::testing::AssertionFailure() << "glyph " << g << " texel " << i << "," << r << ": got "
                                                         << std::hex << got << " want " << want;
            }
        return ::testing::AssertionSuccess();
    }
    int drawn_pixels() const {
        int n = 0;
        // An opaque texel has alpha 255 and BACKGROUND has alpha 0, so a drawn texel can't be
        // mistaken for untouched ground.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) n += frame->row32(y)[x] != BACKGROUND;
        return n;
    }

    std::unique_ptr<zoBITMAP> band, frame;
    Font font;
    GlyphTarget target;
};

TEST_F(FontDrawing, DollarStartsANewLine) {
    TextStyle style;
    style.spacing_x = 1;
    style.spacing_y = 3;
    font_draw_text(font, "Ab$c", style, target, 20, 30);
    EXPECT_TRUE(glyph_at(0, 20, 30));
    EXPECT_TRUE(glyph_at(1, 20 + 5 + 1, 30));
    EXPECT_TRUE(glyph_at(2, 20, 30 + 6 + 3));
}

TEST_F(FontDrawing, AlignmentPlacesTheLineByItsGlyphWidths) {
    // a + b + c = 21 pixels; spacing is not part of the width.
    struct Row {
        // Centring subtracts half the width, rounded down: 100 - 21 / 2 = 90; right alignment
        // subtracts all of it: 100 - 21 = 79.
        int align, first_x;
    } rows[] = {{ALIGN_LEFT, 100}, {ALIGN_CENTRE, 90}, {ALIGN_RIGHT, 79}};
    for (const Row& r : rows) {
        // Starts each alignment on a fresh frame, otherwise glyphs from the previous row would
        // remain under the new ones.
        SetUp();
        TextStyle style;
        style.align = r.align;
        style.spacing_x = 2;
        font_draw_text(font, "abc", style, target, 100, 50);
        EXPECT_TRUE(glyph_at(0, r.first_x, 50)) << "align " << r.align;
        EXPECT_TRUE(glyph_at(2, r.first_x + 5 + 2 + 6 + 2, 50)) << "align " << r.align;
    }
}

TEST_F(FontDrawing, UnknownCharactersAdvanceOnlyBySpacing) {
    TextStyle style;
    style.spacing_x = 3;
    font_draw_text(font, "a?b", style, target, 10, 10);
    // The '?' has no width but still takes its spacing, so b starts at 10 + 5 + 3 + 0 + 3 = 21.
    EXPECT_TRUE(glyph_at(1, 10 + 5 + 3 + 0 + 3, 10));
}

TEST_F(FontDrawing, GlyphsAreClippedAtTheEdges) {
    TextStyle style;
    font_draw_text(font, "c", style, target, -4, -2);
    font_draw_text(font, "c", style, target, 316, 197);
    font_draw_text(font, "c", style, target, 400, 100);
    font_draw_text(font, "c", style, target, 100, 250);
    int expected = 0;
    for (int r = 0; r < font.height; ++r)
        for (int i = 0; i < font.width[2]; ++i) {
            const bool opaque = glyph_pixel(2, i, r) != 0;
            // Drawn at (-4, -2), c loses its first 4 columns and 2 rows, so texel (4, 2) lands on
            // pixel (0, 0).
            if (opaque && i >= 4 && r >= 2) {
                ++expected;
                EXPECT_EQ(frame->row32(r - 2)[i - 4], glyph_pixel(2, i, r));
            }
            // At (316, 197) only 4 columns and 3 rows fit into the 320 x 200 frame.
            if (opaque && i < 4 && r < 3) {
                ++expected;
                EXPECT_EQ(frame->row32(197 + r)[316 + i], glyph_pixel(2, i, r));
            }
        }
    // The total also proves that the two glyphs placed wholly outside left no pixel.
    EXPECT_EQ(drawn_pixels(), expected);
}

TEST_F(FontDrawing, RingTargetsWrapRows) {
    zoBITMAP strip(320, 8, BMP_RGBA8888);
    std::memset(strip.pixels, 0, std::size_t(strip.byte_size));
    font_draw_glyph(font, 'a', glyph_target(strip, true), 0, 5);
    // Starting at row 5 of 8, the six glyph rows land on 5, 6, 7, 0, 1 and 2.
    for (int r = 0; r < font.height; ++r)
        EXPECT_EQ(strip.row32((5 + r) % 8)[0], glyph_pixel(0, 0, r)) << r;
}

TEST_F(FontDrawing, LongLinesAreCutWithoutNewLine) {
    const std::string line(FONT_LINE_LIMIT, '@');
    const std::string text = line + "a";
    TextStyle style;
    // The '@' glyph is 4 wide here and opaque on the same checkerboard squares as a, so one drawn
    // at the same x can't show through the transparent texels of a.
    font_draw_text(font, text.c_str(), style, target, 7, 40);
    EXPECT_TRUE(glyph_at(0, 7, 40)) << "the rest starts again at x on the same row";
}

}  // namespace
