/*
 * Checks resample, which changes the size and pixel type of a bitmap in place, against bytes
 * worked out by hand or built with pixel_read and pixel_write. A width and height of 0 keep the
 * size and a type of -1 keeps the type, so a test can exercise scaling or conversion alone.
 * Sources come from make, results are read through row_bytes, and refused requests run in a child
 * process because they end it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raster/image_resample.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The caller deletes the result. The bytes go in as one run from the start of the buffer, with no
// step over row padding; a list that is too long is cut at the buffer's size, and a short one
// leaves the rest as the constructor made it.
zoBITMAP* make(int w, int h, int type, const Bytes& pixels) {
    auto* b = new zoBITMAP(w, h, type);
    std::memcpy(b->pixels, pixels.data(), std::min<std::size_t>(pixels.size(), std::size_t(b->byte_size)));
    return b;
}
// Copies the bytes that hold pixels, without row padding, so expected rows can be written tightly:
// three 4-bit pixels make 2 bytes.
Bytes row_bytes(const zoBITMAP& b, int y) { return Bytes(b.row(y), b.row(y) + b.row_bytes); }

TEST(Resample, TwoByTwoToThreeByThreeKeepsCornersAndAverages) {
    // Blue, green, red, alpha of the four source pixels.
    zoBITMAP* b = make(2, 2, BMP_RGBA8888, {0, 0, 0, 0, 200, 100, 50, 255,  //
                                            100, 40, 8, 0, 20, 60, 250, 255});
    resample(b, 3, 3, -1);
    ASSERT_EQ(b->width, 3);
    // Corners map to corners, so the new middle row and column fall halfway between source pixels.
    // The centre averages all four: blue (0 + 200 + 100 + 20) / 4 = 80, and alpha 510 / 4 = 127.5,
    // cut to 127.
    const Bytes expected[3] = {
        {0, 0, 0, 0, 100, 50, 25, 127, 200, 100, 50, 255},
        {50, 20, 4, 0, 80, 50, 77, 127, 110, 80, 150, 255},
        {100, 40, 8, 0, 60, 50, 129, 127, 20, 60, 250, 255},
    };
    for (int y = 0; y < 3; ++y) EXPECT_EQ(row_bytes(*b, y), expected[y]) << "row " << y;
    delete b;
}

struct Conversion {
    const char* what;
    int from;
    int width;
    Bytes source;
    int to;
    Bytes expected;
};

TEST(Resample, ConvertsThroughTheSixteenBitPixel) {
    // Multi-byte pixels are little-endian, and pixels smaller than a byte fill it from the low
    // bits up: 0xF1 in grey4 is 1 and then 15, which widen to 17 and 255. Five-bit colour widens
    // by a shift alone, so full red 31 becomes 0xF8 and not 255. A source without alpha gives
    // alpha 0.
    const Conversion cases[] = {
        {"rgb888 to rgba8888", BMP_RGB888, 1, {0x10, 0x20, 0x30}, BMP_RGBA8888, {0x10, 0x20, 0x30, 0}},
        {"white to rgb565", BMP_RGBA8888, 1, {255, 255, 255, 255}, BMP_RGB565, {0xFF, 0xFF}},
        {"blue to rgb565", BMP_RGB888, 1, {255, 0, 0}, BMP_RGB565, {0x1F, 0x00}},
        {"green to rgb332", BMP_RGB888, 1, {0, 255, 0}, BMP_RGB332, {0x1C}},
        {"rgb565 red to rgb888", BMP_RGB565, 1, {0x00, 0xF8}, BMP_RGB888, {0, 0, 0xF8}},
        {"grey8 to rgba8888", BMP_GREY8, 1, {200}, BMP_RGBA8888, {200, 200, 200, 0}},
        {"white to grey8", BMP_RGB888, 1, {255, 255, 255}, BMP_GREY8, {255}},
        {"red to grey8", BMP_RGB888, 1, {0, 0, 255}, BMP_GREY8, {54}},
        {"alpha to rgb5551", BMP_RGBA8888, 1, {0, 0, 0, 0x80}, BMP_RGB5551, {0x00, 0x80}},
        {"rgb5551 red to rgb888", BMP_RGB5551, 1, {0x00, 0x7C}, BMP_RGB888, {0, 0, 0xF8}},
        {"grey16 to rgb48", BMP_GREY16, 1, {0x34, 0x12}, BMP_RGB48, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
        {"greyalpha8 to rgba8888", BMP_GREYALPHA8, 1, {100, 50}, BMP_RGBA8888, {100, 100, 100, 50}},
        {"rgba64 to greyalpha16", BMP_RGBA64, 1, {0, 0, 0, 0, 0, 0, 0x78, 0x56}, BMP_GREYALPHA16, {0, 0, 0x78, 0x56}},
        {"grey1 to grey8", BMP_GREY1, 3, {0x05}, BMP_GREY8, {255, 0, 255}},
        {"grey4 to grey8", BMP_GREY4, 2, {0xF1}, BMP_GREY8, {17, 255}},
        {"rgb888 to grey2", BMP_RGB888, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}, BMP_GREY2, {0x33}},
        {"index8 to index4 copies indices", BMP_INDEX8, 3, {1, 2, 3}, BMP_INDEX4, {0x21, 0x03}},
    };
    for (const auto& c : cases) {
        zoBITMAP* b = make(c.width, 1, c.from, c.source);
        resample(b, 0, 0, c.to);
        EXPECT_EQ(b->type, c.to) << c.what;
        EXPECT_EQ(row_bytes(*b, 0), c.expected) << c.what;
        delete b;
    }
}

// The same-size conversions of one-byte sources (through a table of their 256 values) and of
// 24-bit colour into the frame format give, byte for byte, what reading and writing every
// pixel through the 16-bit pixel gives; odd sizes so that rows have padding.
TEST(Resample, QuickConversionsMatchThePixelByPixelForm) {
    const int sources[] = {BMP_GREY8, BMP_INDEX8, BMP_RGB332, BMP_RGB888};
    // Indexed types are absent because resample refuses them for sources that hold colours.
    const int targets[] = {BMP_GREY8,  BMP_GREY16, BMP_GREYALPHA8, BMP_GREYALPHA16, BMP_RGB332, BMP_RGB565,
                           BMP_RGB888, BMP_RGB48,  BMP_RGB5551,    BMP_RGBA8888,    BMP_RGBA64};
    constexpr int W = 37, H = 9;
    for (int from : sources)
        for (int to : targets) {
            if (from == to) continue;
            SCOPED_TRACE(testing::Message() << "type " << from << " to type " << to);
            zoBITMAP* b = new zoBITMAP(W, H, from);
            std::uint32_t seed = 12345;
            // The seed restarts for each pair of types, so a failure repeats with the same pixels.
            // The value is taken from bit 16 up because the low bits of such a generator repeat
            // after very few steps.
            for (int i = 0; i < b->byte_size; ++i) b->pixels[i] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            // The channels follow different formulas, so a swapped pair would show in the
            // comparison.
            if (b->palette)
                for (int i = 0; i < 256; ++i) b->palette[i] = zoCOLOR{std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 13), 9};
            // Has to be filled before resample runs, since that replaces the source pixels in b.
            zoBITMAP expected(W, H, to);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) pixel_write(expected, x, y, pixel_read(*b, x, y));
            resample(b, 0, 0, to);
            for (int y = 0; y < H; ++y) ASSERT_EQ(row_bytes(*b, y), row_bytes(expected, y)) << "row " << y;
            delete b;
        }
}

TEST(Resample, IndexedPixelsReadThroughThePalette) {
    zoBITMAP* b = make(2, 1, BMP_INDEX8, {3, 0});
    // The fourth member, 9, has no place in RGB888 and must not appear in the result. Index 0 is
    // left as the constructor set it and is expected to read as black.
    b->palette[3] = zoCOLOR{1, 2, 3, 9};
    resample(b, 0, 0, BMP_RGB888);
    EXPECT_EQ(row_bytes(*b, 0), (Bytes{1, 2, 3, 0, 0, 0}));
    // Becoming grey replaces the palette by the ramp.
    resample(b, 0, 0, BMP_GREY8);
    ASSERT_NE(b->palette, nullptr);
    EXPECT_EQ(b->palette[5].r, 5);
    EXPECT_EQ(b->palette[5].b, 5);
    delete b;
}

TEST(Resample, SidesOfOneAndClampedNeighbours) {
    zoBITMAP* b = make(3, 3, BMP_GREY8, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    // With one pixel per side there is no far corner to map to: the result is the top left pixel,
    // 10, and not the average, 50.
    resample(b, 1, 1, -1);
    EXPECT_EQ(row_bytes(*b, 0), Bytes{10});
    // A single pixel spreads over any size.
    resample(b, 3, 2, -1);
    EXPECT_EQ(row_bytes(*b, 0), (Bytes{10, 10, 10}));
    EXPECT_EQ(row_bytes(*b, 1), (Bytes{10, 10, 10}));
    delete b;
    b = make(3, 1, BMP_GREY8, {0, 100, 200});
    // Five columns over three pixels step by 2 / 4 = 0.5, so the second is (0 + 100) / 2 = 50. The
    // last column has no neighbour to its right and the single row none below, so the edge pixels
    // stand in and both rows come out equal.
    resample(b, 5, 2, -1);
    EXPECT_EQ(row_bytes(*b, 0), (Bytes{0, 50, 100, 150, 200}));
    EXPECT_EQ(row_bytes(*b, 1), (Bytes{0, 50, 100, 150, 200}));
    delete b;
}

TEST(Resample, NothingToDoKeepsThePixels) {
    zoBITMAP* b = make(2, 2, BMP_GREY8, {1, 2, 3, 4});
    const std::uint8_t* before = b->pixels;
    resample(b, 0, 0, -1);
    resample(b, 2, 2, BMP_GREY8);
    // An unchanged address shows that neither call gave the bitmap a new buffer, even when its own
    // size and type are named outright.
    EXPECT_EQ(b->pixels, before);
    delete b;
}

TEST(Resample, RefusedTargets) {
    const struct {
        int from, w, h, to;
        // Matched as a regular expression, hence the escaped parentheses.
        const char* message;
    } cases[] = {
        {BMP_RGB888, 0, 0, BMP_INDEX8, "zoBITMAP: Resampling to indexed format not supported! \\(yet\\)"},
        {BMP_INDEX8, 4, 4, -1, "zoBITMAP: Resampling to indexed format not supported! \\(yet\\)"},
        {BMP_RGB888, 0, 0, 18, "zoBITMAP: Unknown bitmap type requested for resampling!"},
        {BMP_RGB888, 0, 0, -2, "zoBITMAP: Unknown bitmap type requested for resampling!"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                zoBITMAP b(2, 2, c.from);
                resample(&b, c.w, c.h, c.to);
            },
            testing::ExitedWithCode(255), c.message);
    }
}

}  // namespace
