/*
 * Checks the bitmap class against a table of its pixel types. The parameterised tests run once for
 * every table row and cover derived sizes, palettes and both ways of allocating pixels. The plain
 * tests below follow single cases: a bitmap built in steps, the place of a pixel within its bytes,
 * and the packing of a colour.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "raster/bitmap.h"

namespace {

// One pixel type with the properties expected of it.
struct TypeRow {
    int type;
    const char* name;
    int bpp;
    int klass;
    bool palette;
    int ramp;  // grey ramp length, 0 when the palette is left to a loader
};

// The type numbers are written out instead of using the BMP_ constants, so a renumbered type shows
// up as a failure.
const TypeRow k_types[] = {
    {0, "grey1", 1, BMP_CLASS_GREY, true, 2},
    {1, "grey2", 2, BMP_CLASS_GREY, true, 4},
    {2, "grey4", 4, BMP_CLASS_GREY, true, 16},
    {3, "grey8", 8, BMP_CLASS_GREY, true, 256},
    {4, "grey16", 16, BMP_CLASS_GREY, false, 0},
    {5, "greyalpha8", 16, BMP_CLASS_GREY, true, 256},
    {6, "greyalpha16", 32, BMP_CLASS_GREY, false, 0},
    {7, "index1", 1, BMP_CLASS_INDEXED, true, 0},
    {8, "index2", 2, BMP_CLASS_INDEXED, true, 0},
    {9, "index4", 4, BMP_CLASS_INDEXED, true, 0},
    {10, "index8", 8, BMP_CLASS_INDEXED, true, 0},
    {11, "rgb332", 8, BMP_CLASS_COLOUR, false, 0},
    {12, "rgb565", 16, BMP_CLASS_COLOUR, false, 0},
    {13, "rgb888", 24, BMP_CLASS_COLOUR, false, 0},
    {14, "rgb48", 48, BMP_CLASS_COLOUR, false, 0},
    {15, "rgb5551", 16, BMP_CLASS_COLOUR, false, 0},
    {16, "rgba8888", 32, BMP_CLASS_COLOUR, false, 0},
    {17, "rgba64", 64, BMP_CLASS_COLOUR, false, 0},
};

struct BitmapType : ::testing::TestWithParam<TypeRow> {};

TEST_P(BitmapType, DerivedFieldsFollowTheTypeTable) {
    const TypeRow& t = GetParam();
    EXPECT_STREQ(bitmap_format(t.type).name, t.name);
    // Most of these widths are not multiples of 8, so types below 8 bits end in a partly used
    // byte.
    for (int width : {1, 3, 5, 8, 13}) {
        zoBITMAP b(width, 3, t.type);
        // Bits are rounded up to whole bytes per row: 13 pixels of 2 bits are 26 bits, or 4 bytes.
        const int row_bytes = (width * t.bpp + 7) / 8;
        EXPECT_EQ(b.type, t.type);
        EXPECT_EQ(b.klass, t.klass);
        EXPECT_EQ(b.pixel_count, width * 3);
        EXPECT_EQ(b.bits_per_pixel, t.bpp);
        EXPECT_EQ(b.bits_per_row, width * t.bpp);
        // This is rounded up too and is 1 for types below 8 bits, so a row size cannot be computed
        // from it: grey1 at width 13 has 1 byte per pixel but 2 bytes per row.
        EXPECT_EQ(b.bytes_per_pixel, (t.bpp + 7) / 8);
        EXPECT_EQ(b.row_bytes, row_bytes) << "width " << width;
        // Rows follow each other without padding, not even to a multiple of 4 bytes.
        EXPECT_EQ(b.pitch, row_bytes);
        EXPECT_EQ(b.byte_size, 3 * row_bytes);
        EXPECT_EQ(b.row(2), b.pixels + 2 * row_bytes);
    }
}

TEST_P(BitmapType, PaletteIsAGreyRampOrLeftEmpty) {
    const TypeRow& t = GetParam();
    zoBITMAP b(4, 2, t.type);
    EXPECT_EQ(bitmap_has_palette(t.type), t.palette);
    if (!t.palette) {
        EXPECT_EQ(b.palette, nullptr);
        // The ownership flags name the palette only when one was allocated.
        EXPECT_EQ(b.ownership, BMP_OWNS_PIXELS);
        return;
    }
    ASSERT_NE(b.palette, nullptr);
    EXPECT_EQ(b.ownership, BMP_OWNS_PIXELS | BMP_OWNS_PALETTE);
    // The ramp ends exactly at 255 because the divisions leave no remainder: steps of 255, 85, 17
    // and 1 for 2, 4, 16 and 256 greys. Indexed types have a ramp of 0 and expect 256 black
    // entries; the condition keeps them out of the division.
    const int step = t.ramp ? 255 / (t.ramp - 1) : 0;
    for (int i = 0; i < 256; ++i) {
        // Entries past the ramp are expected to be 0, since the palette has 256 entries even for a
        // 1-bit type.
        const int v = i < t.ramp ? i * step : 0;
        EXPECT_EQ(b.palette[i].b, v) << i;
        EXPECT_EQ(b.palette[i].g, v) << i;
        EXPECT_EQ(b.palette[i].r, v) << i;
        EXPECT_EQ(b.palette[i].a, 0) << i;
    }
}

TEST_P(BitmapType, BothAllocationModesHoldTheImage) {
    const TypeRow& t = GetParam();
    zoBITMAP plain(7, 5, t.type, BMP_ALLOC_PLAIN);
    EXPECT_EQ(plain.allocation_mode, BMP_ALLOC_PLAIN);
    EXPECT_EQ(static_cast<void*>(plain.pixels), plain.allocation);
    // Writes 4 bytes past the image, because the allocation must include that much spare room. A
    // block that is too small shows up as heap damage, not as a failed expectation.
    std::memset(plain.pixels, 0xA5, std::size_t(plain.byte_size) + 4);

    zoBITMAP aligned(7, 5, t.type, BMP_ALLOC_ALIGNED64K);
    EXPECT_EQ(aligned.allocation_mode, BMP_ALLOC_ALIGNED64K);
    const auto start = reinterpret_cast<std::uintptr_t>(aligned.allocation);
    const auto pix = reinterpret_cast<std::uintptr_t>(aligned.pixels);
    EXPECT_EQ(pix & 0xFFFF, 0u);
    EXPECT_GE(pix, start);
    // Rounding up to a 64 KB boundary skips less than 64 KB, so the pixels still start inside the
    // first 0x10000 bytes of the block.
    EXPECT_LT(pix - start, 0x10000u);
    // The block is large enough for the image and the 4 spare bytes after the rounding.
    std::memset(aligned.pixels, 0x5A, std::size_t(aligned.byte_size) + 4);
}

// The type names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllTypes, BitmapType, ::testing::ValuesIn(k_types),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bitmap, Grey2OfWidth3HasOneRowByteAndFourGreys) {
    zoBITMAP b(3, 1, BMP_GREY2);
    // Three pixels of 2 bits take 6 bits, which still need a whole byte.
    EXPECT_EQ(b.row_bytes, 1);
    const int expected[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.palette[i].r, expected[i]);
}

TEST(Bitmap, EmptyBitmapHasTypeButNoMemory) {
    zoBITMAP b(BMP_INDEX8);
    EXPECT_EQ(b.type, BMP_INDEX8);
    EXPECT_EQ(b.klass, BMP_CLASS_INDEXED);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(b.palette, nullptr);
    // The geometry has to come first: allocate() takes no arguments and relies on the sizes set
    // here, 10 x 2 x 1 byte = 20.
    b.set_geometry(10, 2, BMP_INDEX8);
    b.allocate();
    b.allocate_palette();
    EXPECT_EQ(b.byte_size, 20);
    EXPECT_NE(b.pixels, nullptr);
    EXPECT_NE(b.palette, nullptr);
}

// Sub-byte pixels sit from the least significant bit up; wider ones are little-endian.
TEST(Bitmap, PixelPackingPerType) {
    // Each case writes one pixel in row 1 and looks at one byte of it. For a 2-bit type pixel 1
    // sits in bits 2 and 3, so value 3 gives 0x0C; pixel 3 sits in bits 6 and 7, so value 2 gives
    // 0x80. The RGB48 value is cut to 48 bits because it must read back unchanged.
    struct Row {
        int type;
        int x;
        std::uint64_t value;
        int byte;              // offset in row 1
        std::uint8_t pattern;  // the byte there afterwards (first byte for wide types)
    } rows[] = {
        {BMP_GREY1, 0, 1, 0, 0x01},       {BMP_GREY1, 9, 1, 1, 0x02},
        {BMP_INDEX2, 1, 3, 0, 0x0C},      {BMP_INDEX2, 3, 2, 0, 0x80},
        {BMP_GREY4, 1, 0xA, 0, 0xA0},     {BMP_INDEX4, 2, 0x7, 1, 0x07},
        {BMP_GREY8, 2, 0x99, 2, 0x99},    {BMP_RGB565, 1, 0xF81F, 2, 0x1F},
        {BMP_RGB888, 1, 0x112233, 3, 0x33}, {BMP_RGB48, 1, 0x0102030405060708ull & 0xFFFFFFFFFFFFull, 6, 0x08},
        {BMP_RGBA8888, 2, 0xAABBCCDD, 8, 0xDD}, {BMP_RGBA64, 1, 0x1122334455667788ull, 8, 0x88},
    };
    for (const Row& r : rows) {
        zoBITMAP b(12, 2, r.type);
        // The neighbour checks below compare with 0, so the pixels need a known start.
        std::memset(b.pixels, 0, std::size_t(b.byte_size));
        b.set_pixel(r.x, 1, r.value);
        EXPECT_EQ(b.row(1)[r.byte], r.pattern) << bitmap_format(r.type).name << " x " << r.x;
        EXPECT_EQ(b.get_pixel(r.x, 1), r.value) << bitmap_format(r.type).name;
        // The same column one row up must stay clear, which would catch a wrong row offset.
        EXPECT_EQ(b.get_pixel(r.x, 0), 0u);
        // Neighbours are untouched.
        if (r.x > 0) {
            EXPECT_EQ(b.get_pixel(r.x - 1, 1), 0u);
        }
        EXPECT_EQ(b.get_pixel(r.x + 1, 1), 0u);
    }
}

TEST(Bitmap, ColourPacksAsAFramePixel) {
    const zoCOLOR c = zoCOLOR::rgb(0x12, 0x34, 0x56);
    EXPECT_EQ(c.b, 0x56);
    EXPECT_EQ(c.r, 0x12);
    // The fields are listed in the order b, g, r, a. Blue goes into the lowest byte, and the alpha
    // of 0xFF does not reach the pixel.
    EXPECT_EQ(zoCOLOR({1, 2, 3, 0xFF}).pixel(), 0x030201u);
}

}  // namespace
