/*
 * Draws sprites into a frame buffer and compares single pixels with values worked out beforehand.
 * Most cases build a record with covering(), pass it to draw_sprite with the fixture's target and
 * read the result back through at(). One table of rows runs the blend codes and flags through a
 * common body, which draws a 3 x 3 sprite and then a 19 x 19 one. The SpriteRaster cases go
 * through HeadlessRaster, so the layer, viewport or resolver has to be set before the draw they
 * check. The last case has no expected values: it compares threaded draws with a draw on one
 * thread. Frame and depth persist between the draws of one test, so later steps reset what they
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/sprite_draw.h"
#include "raster/tables.h"
#include "raster/window_raster.h"
#include "tests/raster/frame_fixture.h"

namespace {

// Expected sums that can leave the byte range pass through here, as the drawing clamps each
// channel: 250 + mul(64, 200) is 300 and becomes 255.
constexpr int sat(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Blue is the lowest byte and the fourth value the highest, so word(10, 20, 30, 40) is 0x281E140A.
std::uint32_t word(int b, int g, int r, int a = 0) { return std::uint32_t(b | g << 8 | r << 16 | a << 24); }

struct SpriteTest : FrameFixture {
    // A record whose rectangle covers pixels x0..x0+w-1, y0..y0+h-1 exactly.
    static zoSPRITE covering(zoBITMAP* b, int x0, int y0, int w, int h) {
        zoSPRITE s;
        s.bitmap = b;
        s.width = float(w);
        s.height = float(h);
        // Pixel centres lie on whole numbers, so the edges must fall halfway between them. For x0
        // = 10 and w = 8 the centre is 13.5 and the edges are 9.5 and 17.5, which enclose exactly
        // the centres 10..17. Without the - 0.5 the edges would sit on pixel centres and the
        // coverage would hang on how ties are decided.
        s.x = float(x0) + float(w) * 0.5f - 0.5f;
        s.y = float(y0) + float(h) * 0.5f - 0.5f;
        return s;
    }
};

// Texel columns follow (u + i du) >> 16 with u, du from the set-up formulas.
TEST_F(SpriteTest, StepsThroughTheTextureInSixteenSixteen) {
    zoBITMAP tex(4, 4, BMP_INDEX8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Indices start at 1 because a zero texel is transparent. Each of the 16 texels has
            // its own palette entry, whose blue and green name its column and row, so a drawn
            // pixel tells which texel it came from.
            tex.row(y)[x] = std::uint8_t(1 + x + 4 * y);
            tex.palette[1 + x + 4 * y] = zoCOLOR{std::uint8_t(x), std::uint8_t(y), 9, 0};
        }
    // With a fill that no palette entry can produce, an untouched pixel differs from one that was
    // drawn black.
    std::fill(frame.begin(), frame.end(), 0xDEADBEEF);
    draw_sprite(covering(&tex, 10, 20, 8, 8), target, nullptr);
    // L = 9.5, w = 8, du = 3 * 65536 / 8, u = du / 2: columns 0,0,0,1,1,2,2,2.
    const int map[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    // Here du is 24576 and u is 12288. Pixel 2 reaches 61440 and stays in column 0, pixel 3
    // reaches 86016 and moves to column 1, and pixel 7 ends at 184320, still column 2, so texel
    // column 3 is not shown. Rows step in the same way.
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(at(10 + i, 20 + j), word(map[i], map[j], 9)) << i << "," << j;
    // Rows 19 and 28 enclose the drawn rows 20..27; an edge rounded the wrong way would overwrite
    // the fill here. The two checks after the loop do the same for columns 9 and 18.
    for (int i = 8; i < 30; ++i) {
        EXPECT_EQ(at(i, 19), 0xDEADBEEF);
        EXPECT_EQ(at(i, 28), 0xDEADBEEF);
    }
    EXPECT_EQ(at(9, 20), 0xDEADBEEF);
    EXPECT_EQ(at(18, 27), 0xDEADBEEF);
}

TEST_F(SpriteTest, FullFrameSpriteCoversEveryPixel) {
    zoBITMAP tex(320, 200, BMP_RGBA8888);
    // The top byte keeps every texel from being zero, which would be transparent. Since x stays
    // below 4096, y << 12 | x is different for each texel.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) tex.row32(y)[x] = std::uint32_t(0x01000000 | y << 12 | x);
    zoSPRITE s = covering(&tex, 0, 0, 320, 200);
    EXPECT_FLOAT_EQ(s.x, 159.5f);
    EXPECT_FLOAT_EQ(s.y, 99.5f);
    draw_sprite(s, target, nullptr);
    // The frame was not filled first, so a pixel still at zero is one the sprite missed.
    for (std::uint32_t p : frame) ASSERT_NE(p, 0u);
    EXPECT_EQ(at(0, 0), tex.row32(0)[0]);
    // du = round(319 * 65536 / 320) = 65331, u = 32666: the last column shows texel 318.
    EXPECT_EQ(at(319, 199), tex.row32(198)[318]);
    // Pixel i shows texel (32666 + 65331 i) >> 16: i up to 159, then one behind.
    EXPECT_EQ(at(1, 1), tex.row32(1)[1]);
    // 32666 + 65331 * 159 is 10420295, just 71 above 159 * 65536. One step later the sum is 134
    // short of 160 * 65536, so pixel 160 repeats texel 159.
    EXPECT_EQ(at(159, 0), tex.row32(0)[159]);
    EXPECT_EQ(at(160, 0), tex.row32(0)[159]);
}

// One case: a texture whose bytes all hold texel is drawn over a frame filled with dest, and each
// pixel that shows a non-zero texel must become expected.
struct BlendRow {
    const char* name;
    int type;
    // Blend codes 0 to 3 are opaque, add, subtract and mask. Flag 0x01 draws in the record's
    // colour, with the texel as coverage. Adding 0x04 lets the intensity scale the coverage
    // instead of the colour, and adding 0x08 to that keeps the mul weighting where 0x05 goes
    // through the dark table.
    int blend, flags;
    float intensity;
    std::uint8_t texel;  // 8-bit texel or coverage
    zoCOLOR colour;      // record colour
    std::uint32_t dest;
    std::uint32_t expected;
};

// Palette entry 7 is (10, 20, 30, 40); the grey8 ramp is replaced to tell it from (k, k, k).
const zoCOLOR k_pal7{10, 20, 30, 40};
const zoCOLOR k_col{200, 100, 50, 77};

// The levels in the expected sums are intensity * 255 rounded: 0.5 gives 128, 0.25 gives 64 and
// 0.8 gives 204. In the partial mask row, coverage 100 leaves 155 for the destination, so blue is
// mul(100, 200) + mul(155, 10) = 78 + 6 = 84, each product being truncated by itself. Rows whose
// expected word equals dest are combinations that must leave the frame alone.
const BlendRow k_blend_rows[] = {
    {"opaque index8", BMP_INDEX8, 0, 0, 1.0f, 7, {}, 0x11223344, word(10, 20, 30, 40)},
    {"opaque index8 ignores intensity", BMP_INDEX8, 0, 0, 0.3f, 7, {}, 0x11223344, word(10, 20, 30, 40)},
    {"opaque grey8 uses the palette", BMP_GREY8, 0, 0, 1.0f, 7, {}, 0, word(10, 20, 30, 40)},
    {"add index8", BMP_INDEX8, 1, 0, 1.0f, 7, {}, word(250, 100, 0), word(255, 120, 30)},
    {"add index8 half", BMP_INDEX8, 1, 0, 0.5f, 7, {}, word(250, 100, 0),
     word(sat(250 + mul(128, 10)), 100 + mul(128, 20), mul(128, 30))},
    {"add grey8 reads k", BMP_GREY8, 1, 0, 1.0f, 7, {}, word(250, 100, 0), word(255, 107, 7)},
    {"add grey8 quarter", BMP_GREY8, 1, 0, 0.25f, 200, {}, word(250, 100, 0),
     word(sat(250 + mul(64, 200)), 100 + mul(64, 200), mul(64, 200))},
    {"subtract index8", BMP_INDEX8, 2, 0, 1.0f, 7, {}, word(5, 100, 30), word(0, 80, 0)},
    {"subtract index8 reduced", BMP_INDEX8, 2, 0, 0.8f, 7, {}, word(5, 100, 30),
     word(sat(5 - mul(204, 10)), 100 - mul(204, 20), 30 - mul(204, 30))},
    {"subtract grey8", BMP_GREY8, 2, 0, 1.0f, 7, {}, word(5, 100, 30), word(0, 93, 23)},
    {"opaque rgba8888 copies the word", BMP_RGBA8888, 0, 0, 1.0f, 7, {}, 0x11223344, 0x07070707},
    {"add rgba8888 half", BMP_RGBA8888, 1, 0, 0.5f, 200, {}, word(100, 0, 250),
     word(100 + mul(128, 200), mul(128, 200), sat(250 + mul(128, 200)))},
    {"subtract rgba8888", BMP_RGBA8888, 2, 0, 1.0f, 7, {}, word(5, 100, 30), word(0, 93, 23)},
    {"mask without solid draws nothing", BMP_INDEX8, 3, 0, 1.0f, 7, {}, 0x11223344, 0x11223344},
    {"blend code uses low two bits", BMP_INDEX8, 4 | 1, 0, 1.0f, 7, {}, word(250, 100, 0), word(255, 120, 30)},
    {"rgb888 draws nothing", BMP_RGB888, 0, 0, 1.0f, 7, {}, 0x11223344, 0x11223344},
    {"grey16 draws nothing", BMP_GREY16, 1, 0, 1.0f, 7, {}, 0x11223344, 0x11223344},

    {"solid 0 adds the colour", BMP_GREY8, 0, 0x01, 1.0f, 3, k_col, word(100, 100, 100), word(255, 200, 150)},
    {"solid 0 reduced colour", BMP_GREY8, 0, 0x01, 0.5f, 3, k_col, word(100, 100, 100), word(200, 150, 125)},
    {"solid 1 weighted", BMP_GREY8, 1, 0x01, 1.0f, 100, k_col, word(10, 10, 10),
     word(10 + mul(200, 100), 10 + mul(100, 100), 10 + mul(50, 100))},
    {"solid 1 reduced colour", BMP_GREY8, 1, 0x01, 0.5f, 100, k_col, word(10, 10, 10),
     word(10 + mul(100, 100), 10 + mul(50, 100), 10 + mul(25, 100))},
    {"solid 1 saturates", BMP_GREY8, 1, 0x01, 1.0f, 255, k_col, word(100, 200, 250), word(255, 255, 255)},
    {"solid 1 keep MUL scales coverage", BMP_GREY8, 1, 0x0D, 0.5f, 100, k_col, word(10, 10, 10),
     word(10 + mul(200, mul(128, 100)), 10 + mul(100, mul(128, 100)), 10 + mul(50, mul(128, 100)))},
    {"solid 1 coverage scaled to zero", BMP_GREY8, 1, 0x0D, 0.002f, 100, k_col, word(10, 10, 10), word(10, 10, 10)},
    {"solid 2 draws nothing", BMP_GREY8, 2, 0x01, 1.0f, 100, k_col, 0x11223344, 0x11223344},
    {"mask full coverage writes the colour", BMP_GREY8, 3, 0x01, 1.0f, 255, k_col, word(1, 2, 3), word(200, 100, 50)},
    {"mask partial", BMP_GREY8, 3, 0x01, 1.0f, 100, k_col, word(10, 20, 250),
     word(mul(100, 200) + mul(155, 10), mul(100, 100) + mul(155, 20), mul(100, 50) + mul(155, 250))},
    {"mask reduced colour", BMP_GREY8, 3, 0x01, 0.5f, 255, k_col, word(1, 2, 3), word(100, 50, 25)},
    {"solid reads one byte of rgba8888", BMP_RGBA8888, 1, 0x01, 1.0f, 255, k_col, 0, word(200, 100, 50)},
};

// Each table row becomes a test of its own with a new fixture, so no row sees the frame or depth
// left by another.
class SpriteBlend : public SpriteTest, public ::testing::WithParamInterface<BlendRow> {};

TEST_P(SpriteBlend, MatchesTheFormula) {
    const BlendRow& row = GetParam();
    zoBITMAP tex(3, 3, row.type);
    // Filling by bytes suits each type: an index or coverage texel reads as the value itself, a
    // four-byte texel as that value in all channels, such as 0x07070707.
    std::memset(tex.pixels, row.texel, std::size_t(tex.byte_size));
    // Texture modes read whole texels, solid modes one byte per texel.
    std::memset(tex.row(0), 0, std::size_t(row.flags & 1 ? 1 : tex.bytes_per_pixel));  // the top left pixel shows texel (0, 0)
    if (tex.palette) tex.palette[7] = k_pal7;
    std::fill(frame.begin(), frame.end(), row.dest);
    // Three texels over three pixels give du = round(2 * 65536 / 3) = 43691 and u half of that, so
    // the columns shown are 0, 1, 1, and the rows likewise. Only the top left pixel therefore
    // shows the cleared texel.
    zoSPRITE s = covering(&tex, 4, 4, 3, 3);
    s.blend = row.blend;
    s.flags = row.flags;
    s.intensity = row.intensity;
    s.colour = row.colour;
    draw_sprite(s, target, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // The fourth byte is free after add, subtract and mask; opaque writes it.
            const std::uint32_t mask = (row.blend == 0 && !(row.flags & 1)) ? 0xFFFFFFFF : 0x00FFFFFF;
            const std::uint32_t want = x + y ? row.expected : row.dest;  // zero texels are transparent
            EXPECT_EQ(at(4 + x, 4 + y) & mask, want & mask) << std::hex << x << "," << y;
        }
    // Pixel (7, 7) is the first one diagonally past the sprite, which ends at 6 in both
    // directions.
    EXPECT_EQ(at(7, 7), row.dest);

    // The same on 19 x 19 pixels, each showing its own texel of a 20 x 20 texture (long rows go
    // four pixels at a time, larger sprites through a table of the texels' words), with
    // transparent texels scattered among the others.
    constexpr int n = 19;
    // The step is (texture size - 1) / sprite size, so 20 texels over 19 pixels make du exactly
    // 65536. Pixel i then shows texel i, and the texture's last column and row stay unseen. A 19 x
    // 19 texture would repeat a column and the pattern below would no longer line up.
    zoBITMAP big(n + 1, n + 1, row.type);
    std::memset(big.pixels, row.texel, std::size_t(big.byte_size));
    // Index 0 is skipped whatever its palette entry holds; this grey would show in the result if
    // the entry were drawn.
    if (big.palette) big.palette[7] = k_pal7, big.palette[0] = zoCOLOR{90, 90, 90, 0};  // shown by no texel
    // Holes must be cleared in the unit the mode reads. Clearing four bytes for a solid draw from
    // an RGBA texture would also blank three neighbours that are expected to be drawn.
    const int texel_bytes = row.flags & 1 ? 1 : big.bytes_per_pixel;
    // In each row one pixel in five is transparent: columns 0, 5, 10, 15 in row 0 and 1, 6, 11, 16
    // in row 1. Counted in groups of four from the left, the hole in row 0 falls on each of the
    // four places in turn, so a group with mixed texels is met in every arrangement with a single
    // hole.
    auto transparent = [](int x, int y) { return (x * 7 + y * 3) % 5 == 0; };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (transparent(x, y)) std::memset(big.pixels + (y * (n + 1) + x) * texel_bytes, 0, std::size_t(texel_bytes));
    std::fill(frame.begin(), frame.end(), row.dest);
    zoSPRITE wide = covering(&big, 30, 40, n, n);  // one texel a pixel
    wide.blend = row.blend;
    wide.flags = row.flags;
    wide.intensity = row.intensity;
    wide.colour = row.colour;
    draw_sprite(wide, target, nullptr);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::uint32_t mask = (row.blend == 0 && !(row.flags & 1)) ? 0xFFFFFFFF : 0x00FFFFFF;
            const std::uint32_t want = transparent(x, y) ? row.dest : row.expected;
            ASSERT_EQ(at(30 + x, 40 + y) & mask, want & mask) << std::hex << x << "," << y;
        }
    EXPECT_EQ(at(30 + n, 40), row.dest);
}

// Test names may hold only letters, digits and underscores, so everything else in a row's name
// becomes an underscore. Two rows must not become equal that way, since the names have to be
// unique.
INSTANTIATE_TEST_SUITE_P(Codes, SpriteBlend, ::testing::ValuesIn(k_blend_rows), [](const auto& info) {
    std::string n = info.param.name;
    // The cast is needed because isalnum is undefined for negative char values.
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST_F(SpriteTest, DarkTableWhenIntensityScalesTheCoverage) {
    zoBITMAP tex(1, 1, BMP_GREY8);
    struct Row {
        float intensity;
        int coverage, colour;
    } rows[] = {{1.0f, 200, 0}, {1.0f, 200, 255}, {1.0f, 100, 128}, {0.5f, 200, 0}, {0.5f, 200, 200}};
    for (const Row& r : rows) {
        tex.row(0)[0] = std::uint8_t(r.coverage);
        zoSPRITE s = covering(&tex, 0, 0, 1, 1);
        s.blend = 1;
        // 0x05 is solid colour with the intensity applied to the coverage; the weighting then
        // comes from the dark table instead of mul.
        s.flags = 0x05;
        s.intensity = r.intensity;
        // Green 0 and red 255 make every row also check the two ends of the table, the darkened
        // base and the full coverage, while blue varies.
        s.colour = zoCOLOR{std::uint8_t(r.colour), 0, 255, 0};
        at(0, 0) = word(5, 5, 5);
        draw_sprite(s, target, nullptr);
        const int level = r.intensity == 1.0f ? 255 : 128;
        // At intensity 0.5, coverage 200 becomes mul(128, 200) = 100 before the table is used.
        const int k = level == 255 ? r.coverage : mul(level, r.coverage);
        // The colour channel j moves the result from a darkened base up to k. For k = 100 the base
        // is 43, and j = 128 gives 43 + 128 * 57 / 255 = 71.6, rounded to 72. Below k = 43 the
        // base would be negative and is held at 0.
        auto dark = [k](int j) {
            const double base = std::max(0.0, 0.75 * k - 32);
            return int(std::floor(base + j * (k - base) / 255 + 0.5));
        };
        // The colour is not scaled when the intensity scales the coverage.
        EXPECT_EQ(at(0, 0), word(5 + dark(r.colour), 5 + dark(0), 5 + dark(255)))
            << r.intensity << " " << r.coverage << " " << r.colour;
    }
    // The first index is the channel value and the second the coverage, so this entry is 118.
    EXPECT_EQ(g_tables.dark[0][200], std::uint8_t(std::max(0.0, 0.75 * 200 - 32)));
}

TEST_F(SpriteTest, NothingDrawnWithoutIntensityOrArea) {
    zoBITMAP tex(2, 2, BMP_GREY8);
    std::memset(tex.pixels, 200, 4);
    struct Row {
        const char* what;
        float intensity, x, width, scale;
    } rows[] = {{"zero intensity", 0.0f, 50, 10, 1}, {"negative intensity", -1.0f, 50, 10, 1},
                {"zero scale", 1.0f, 50, 10, 0},     {"left of the view", 1.0f, -10.5f, 20, 1},
                {"right of the view", 1.0f, 330, 20, 1}, {"thinner than a pixel centre", 1.0f, 50.2f, 0.2f, 1}};
    // Pixel centres of the view run from 0 to 319. The left sprite spans -20.5 to -0.5 and the
    // right one 320 to 340, so neither reaches a centre, and the thin one spans 50.1 to 50.3,
    // between two centres. The frame needs no clearing between rows, as each must leave it at
    // zero.
    for (const Row& r : rows) {
        zoSPRITE s;
        s.bitmap = &tex;
        s.blend = 1;
        s.intensity = r.intensity;
        s.x = r.x;
        s.y = 50;
        s.width = r.width;
        s.height = 10;
        s.scale = r.scale;
        draw_sprite(s, target, nullptr);
        for (std::uint32_t p : frame) ASSERT_EQ(p, 0u) << r.what;
    }
}

TEST_F(SpriteTest, AddSaturatesAndSubtractFloors) {
    zoBITMAP tex(2, 2, BMP_GREY8);
    std::memset(tex.pixels, 255, 4);
    zoSPRITE s = covering(&tex, 0, 0, 2, 2);
    s.blend = 1;
    std::fill(frame.begin(), frame.end(), 0x00FFFFFF);
    draw_sprite(s, target, nullptr);
    // 255 + 255 would wrap to 254, and in the second half 0 - 255 would wrap to 1. A carry or
    // borrow into the next channel would show here too.
    EXPECT_EQ(at(1, 1) & 0xFFFFFF, 0xFFFFFFu);
    s.blend = 2;
    std::fill(frame.begin(), frame.end(), 0);
    draw_sprite(s, target, nullptr);
    EXPECT_EQ(at(1, 1) & 0xFFFFFF, 0u);
}

TEST_F(SpriteTest, ClippedLeftEdgeStartsAtTheClippedTexel) {
    // 17 texels over 16 pixels make the step exactly one texel.
    zoBITMAP tex(17, 1, BMP_RGBA8888);
    for (int x = 0; x < 17; ++x) tex.row32(0)[x] = std::uint32_t(100 + x);
    zoSPRITE s;
    s.bitmap = &tex;
    s.x = -0.5f;  // L = -8.5, R = 7.5: half outside the view
    s.y = 5.0f;
    s.width = 16;
    s.height = 1;
    draw_sprite(s, target, nullptr);
    // The unclipped sprite would start at pixel -8, so pixel 0 is its ninth and must show texel 8,
    // value 108. Restarting the texture at the view's edge would give 100.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(at(i, 5), std::uint32_t(108 + i)) << i;
    EXPECT_EQ(at(8, 5), 0u);
    EXPECT_EQ(at(0, 4), 0u);
    EXPECT_EQ(at(0, 6), 0u);
}

TEST_F(SpriteTest, ViewportBoundsClip) {
    zoBITMAP tex(4, 4, BMP_GREY8);
    std::memset(tex.pixels, 50, 16);
    // Bounds halfway between centres leave no ties: 9.5 to 19.5 keeps columns 10..19, and 9.5 to
    // 14.5 keeps rows 10..14.
    target.left = 9.5f;
    target.right = 19.5f;
    target.top = 9.5f;
    target.bottom = 14.5f;
    zoSPRITE s = covering(&tex, 0, 0, 40, 40);
    s.blend = 1;
    draw_sprite(s, target, nullptr);
    int drawn = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (at(x, y)) {
                ++drawn;
                EXPECT_TRUE(x >= 10 && x < 20 && y >= 10 && y < 15) << x << "," << y;
            }
    // Ten columns by five rows. The count is needed because the check inside the loop also passes
    // when nothing is drawn.
    EXPECT_EQ(drawn, 50);
}

TEST_F(SpriteTest, DepthTestHidesBehindTheStoredDepth) {
    zoBITMAP tex(4, 1, BMP_GREY8);
    std::memset(tex.pixels, 255, 4);
    // The test is strict: a pixel is drawn only where the sprite's key is below the stored depth.
    depth[10 * 320 + 0] = 1000;  // equal to the key: hidden
    depth[10 * 320 + 1] = 1001;  // farther: drawn
    depth[10 * 320 + 2] = 999;   // nearer: hidden
    zoSPRITE s = covering(&tex, 0, 10, 4, 1);  // column 3 keeps the cleared 0xFFFF
    s.blend = 1;
    s.z = 64000.0f;  // key round(64000 * 1) >> 6 = 1000
    s.colour = zoCOLOR{100, 100, 100, 0};
    // Plain solid colour, and solid colour with 0x04 or 0x08 added, must each obey the depth flag
    // 0x10.
    for (int flags : {0x11, 0x15, 0x19}) {
        std::fill(frame.begin(), frame.end(), 0);
        s.flags = flags;
        draw_sprite(s, target, nullptr);
        EXPECT_EQ(at(0, 10), 0u) << flags;
        EXPECT_NE(at(1, 10), 0u) << flags;
        EXPECT_EQ(at(2, 10), 0u) << flags;
        EXPECT_NE(at(3, 10), 0u) << flags;
    }
    // Without solid colour, or with another code, the flag is ignored.
    std::fill(frame.begin(), frame.end(), 0);
    s.flags = 0x10;
    draw_sprite(s, target, nullptr);
    EXPECT_NE(at(0, 10), 0u);
    // A cleared buffer passes every key below 65535.
    std::fill(depth.begin(), depth.end(), 0xFFFF);
    std::fill(frame.begin(), frame.end(), 0);
    s.flags = 0x11;
    // The key is z >> 6, so this gives 65534, the largest that still passes.
    s.z = 65534.0f * 64.0f;
    draw_sprite(s, target, nullptr);
    EXPECT_NE(at(0, 10), 0u);
    std::fill(frame.begin(), frame.end(), 0);
    // Key 65535 equals the cleared depth, and equal keys are hidden, so a sprite this far away
    // does not appear even on an empty buffer.
    s.z = 65535.0f * 64.0f;
    draw_sprite(s, target, nullptr);
    EXPECT_EQ(at(0, 10), 0u);
}

TEST_F(SpriteTest, TextureRecordChoosesTheLevel) {
    // Three levels filled with their own coverage value; rows are 256 texels long.
    std::vector<std::uint8_t> memory(3 * 65536 + 64, 0);
    SpriteTexture tex;
    tex.level_count = 3;
    for (int l = 0; l < 3; ++l) {
        tex.level_memory[l] = memory.data() + l * 65536;
        tex.level_offset[l] = 16;
        // The 16 bytes before the offset stay zero. At u1 = 1 the pixel shows the level's first
        // texel, so a read that left out the offset would find it transparent.
        std::memset(memory.data() + l * 65536 + 16, 10 + l, 65536 - 16);
    }
    tex.type = BMP_GREY8;
    tex.u_scale = tex.v_scale = 1.0f;
    struct Row {
        float u1;  // over a 10-pixel sprite
        int level;
    } rows[] = {{1.0f, 0}, {19.9f, 0}, {20.0f, 1}, {39.9f, 1}, {40.0f, 2}, {1000.0f, 2}};
    // With a scale of 1, u1 / 10 is the number of texels per pixel. Level 1 starts at 2 and level
    // 2 at 4, each limit belonging to the coarser level, and 100 texels per pixel stays at the
    // last level.
    for (const Row& r : rows) {
        zoSPRITE s = covering(nullptr, 0, 0, 10, 10);
        s.flags = 0x01;  // solid colour: coverage added as the colour
        s.colour = zoCOLOR{1, 0, 0, 0};
        s.u1 = s.v1 = r.u1;
        at(5, 5) = 0;
        draw_sprite(s, target, &tex);
        EXPECT_EQ(at(5, 5), 1u) << r.u1;
        // The coverage value tells the level: a weighted add shows it.
        s.blend = 1;
        s.colour = zoCOLOR{255, 0, 0, 0};
        at(5, 5) = 0;
        draw_sprite(s, target, &tex);
        // Blue is 255 weighted by the coverage, which returns the coverage itself: 11 means that
        // level 1 was read.
        EXPECT_EQ(at(5, 5), std::uint32_t(10 + r.level)) << r.u1;
    }
    // A one-level record is used as level 0 whatever the size.
    tex.level_count = 1;
    zoSPRITE s = covering(nullptr, 0, 0, 10, 10);
    s.flags = 0x01;
    s.blend = 1;
    s.colour = zoCOLOR{255, 0, 0, 0};
    // With three levels this size chose level 2; now the fill value of level 0 must come back.
    s.u1 = s.v1 = 40.0f;
    at(5, 5) = 0;
    draw_sprite(s, target, &tex);
    EXPECT_EQ(at(5, 5), 10u);
    // Without bitmap and texture nothing is drawn.
    at(5, 5) = 0;
    draw_sprite(s, target, nullptr);
    EXPECT_EQ(at(5, 5), 0u);
}

TEST_F(SpriteTest, StaysInsideATargetSmallerThanTheView) {
    // The view bounds still span the larger frame, so the target's width and height alone must end
    // the rows and columns.
    target.width = 16;
    target.height = 8;
    zoBITMAP tex(2, 2, BMP_GREY8);
    std::memset(tex.pixels, 9, 4);
    zoSPRITE s = covering(&tex, 0, 0, 320, 200);
    s.blend = 1;
    draw_sprite(s, target, nullptr);
    EXPECT_EQ(at(15, 7), 0x090909u);
    EXPECT_EQ(at(16, 0), 0u);
    EXPECT_EQ(at(0, 8), 0u);
}

TEST(SpriteRaster, DrawsIntoTheCurrentTargetWithThePublishedView) {
    HeadlessRaster r;
    r.open(1, 32, 1);
    r.set_layer(2);
    zoBITMAP tex(2, 2, BMP_GREY8);
    std::memset(tex.pixels, 40, 4);
    // The bounds are inclusive pixel numbers. The sprite reaches well past them to the right and
    // below, yet only columns 100..109 and rows 50..59 may be drawn.
    Viewport v(100, 109, 50, 59);
    r.push_viewport(&v);
    zoSPRITE s;
    s.bitmap = &tex;
    s.blend = 1;
    s.x = 100;
    s.y = 50;
    s.width = s.height = 100;
    r.draw_sprite(&s);
    const zoBITMAP* t = r.layer_bitmap(0, 2);
    EXPECT_EQ(t->row32(50)[100], 0x282828u);
    EXPECT_EQ(t->row32(59)[109], 0x282828u);
    EXPECT_EQ(t->row32(60)[100], 0u);
    EXPECT_EQ(t->row32(50)[110], 0u);
    EXPECT_EQ(t->row32(49)[100], 0u);
    // The layer that was not selected must remain empty.
    EXPECT_EQ(r.layer_bitmap(0, 0)->row32(50)[100], 0u);
    // The raster was given the address of v, which is destroyed before r, so it is popped first.
    r.pop_viewport();
}

// Without a bitmap the material's colour texture is asked for through the installed resolver.
std::uint8_t g_coverage[256 * 4];
// A null material is refused and out stays as it was; any other pointer gets one level over
// g_coverage without being read. Level rows are 256 texels long, and a scale of 3 keeps
// coordinates 0..1 within rows 0..3, which is why four rows of memory suffice.
bool resolve_material(const zoMATERIAL* m, SpriteTexture& out) {
    if (!m) return false;
    out.level_count = 1;
    out.level_memory[0] = g_coverage;
    out.type = BMP_GREY8;
    out.u_scale = out.v_scale = 3.0f;
    return true;
}

TEST(SpriteRaster, MaterialTextureComesFromTheResolver) {
    HeadlessRaster r;
    r.open(1, 32, 1);
    std::memset(g_coverage, 255, sizeof g_coverage);
    zoSPRITE s;
    s.material = reinterpret_cast<const zoMATERIAL*>(&g_coverage);  // only passed through
    s.flags = SPRITE_SOLID;
    s.blend = SPRITE_ADD;
    s.colour = zoCOLOR{10, 20, 30, 0};
    s.x = s.y = 50;
    s.width = s.height = 4;
    r.draw_sprite(&s);  // no resolver: nothing
    EXPECT_EQ(r.current_target()->row32(50)[50], 0u);
    r.set_material_texture(resolve_material);
    r.draw_sprite(&s);
    // Coverage 255 adds the colour unchanged: 30, 20, 10 from the third byte down.
    EXPECT_EQ(r.current_target()->row32(50)[50], 0x1E140Au);
}

}  // namespace

// Sprites large enough to be drawn in shares of their rows on threads leave the same pixels as
// drawn whole on one: texel rows stepped in fractions, clipped edges, depth, every mode.
TEST_F(SpriteTest, LargeSpritesDrawnInSharesLeaveTheSamePixels) {
    zoBITMAP grey(37, 23, BMP_GREY8), index(37, 23, BMP_INDEX8), words(37, 23, BMP_RGBA8888);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const int k = (x * 7 + y * 13) % 256;
            grey.row(y)[x] = std::uint8_t(k);
            index.row(y)[x] = std::uint8_t(k);
            // Words are zero for every k divisible by 5, and the byte textures are zero where k is
            // 0, so all three contain transparent texels.
            words.row32(y)[x] = k % 5 ? std::uint32_t(k * 0x010203) : 0u;
        }
    for (int i = 0; i < 256; ++i) index.palette[i] = zoCOLOR{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 0};
    struct Case {
        const char* name;
        zoBITMAP* bitmap;
        int blend, flags;
        float intensity;
    };
    const Case cases[] = {
        {"opaque words", &words, SPRITE_OPAQUE, 0, 1.0f},      {"opaque palette", &index, SPRITE_OPAQUE, 0, 1.0f},
        {"add words", &words, SPRITE_ADD, 0, 0.6f},            {"subtract palette", &index, SPRITE_SUBTRACT, 0, 1.0f},
        {"add grey", &grey, SPRITE_ADD, 0, 0.3f},              {"solid add", &grey, SPRITE_ADD, SPRITE_SOLID, 1.0f},
        {"solid add depth", &grey, SPRITE_ADD, SPRITE_SOLID | SPRITE_DEPTH_TEST | SPRITE_SCALE_COVER, 0.7f},
        {"solid mask", &grey, SPRITE_MASK, SPRITE_SOLID, 1.0f}, {"solid opaque", &grey, SPRITE_OPAQUE, SPRITE_SOLID, 0.8f},
    };
    // The sprite's key is 40000 >> 6 = 625. Pixel 0 gets depth 0 and hides it, pixel 1 gets 2531
    // and shows it, so the depth case decides pixel by pixel.
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = std::uint16_t((i * 2654435761u) >> 20);
    for (const Case& c : cases) {
        zoSPRITE s;
        s.bitmap = c.bitmap;
        s.blend = c.blend;
        s.flags = c.flags;
        s.intensity = c.intensity;
        s.colour = zoCOLOR{200, 90, 30, 0};
        s.x = 150.3f, s.y = 97.7f, s.z = 40000.0f;
        s.width = 347.1f, s.height = 219.4f;  // past every edge of the view
        s.u0 = 0.05f, s.v0 = 0.1f, s.u1 = 0.9f, s.v1 = 0.97f;
        // Add, subtract and mask read the destination, so every run starts from the same pattern.
        // The target is copied, which keeps the workers pointer out of the fixture, and the frame
        // is returned by value so that the next run cannot change an earlier result.
        auto drawn = [&](platform::Workers* workers) {
            for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint32_t(i * 40503u);
            DrawTarget t = target;
            t.workers = workers;
            draw_sprite(s, t, nullptr);
            return frame;
        };
        const std::vector<std::uint32_t> whole = drawn(nullptr);
        // The 200 visible rows cannot be split evenly among 3 or 7 threads, so unequal shares are
        // met as well.
        for (int threads : {1, 2, 3, 7}) {
            platform::Workers workers = platform::Workers::exactly(threads);
            EXPECT_EQ(drawn(&workers), whole) << c.name << " on " << threads << " threads";
        }
    }
}
