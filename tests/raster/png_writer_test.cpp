// The PNG writer: what it writes reads back, through libpng and through our own reader, as the
// pixels it was given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "image_test_support.h"
#include "raster/png_writer.h"
#include "reference_decoders.h"

namespace {

// Pixels are 32-bit words whose bytes lie blue, green, red, alpha in memory, so 0x80402010 has
// blue 0x10 and alpha 0x80. With `alpha` false the top byte still holds what the pattern gives it,
// and the comparison leaves it out.
struct WriterCase {
    const char* what;
    int width, height;
    bool alpha;
    std::uint32_t (*pixel)(int x, int y);
};

// Patterns that favour different filters: flat, horizontal and vertical ramps, noise.
std::uint32_t flat(int, int) { return 0x80402010u; }
// Values above 255 spill into the next byte by the OR: x = 40 gives 280 = 0x118, so blue is 0x18
// and the lowest bit of green is set.
std::uint32_t ramps(int x, int y) { return std::uint32_t(x * 7) | std::uint32_t(y * 5) << 8 | std::uint32_t(x ^ y) << 16 | std::uint32_t(x + y) << 24; }
// Unsigned arithmetic wraps by definition, so the noise is the same on each run and a failure
// repeats.
std::uint32_t noise(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    return h * 0x2C1B3C6Du;
}

const WriterCase kCases[] = {
    {"one pixel", 1, 1, false, flat},
    {"one pixel with alpha", 1, 1, true, noise},
    {"odd width ramps", 37, 5, false, ramps},
    {"ramps with alpha", 64, 33, true, ramps},
    {"noise", 31, 29, false, noise},
    {"noise with alpha", 17, 40, true, noise},
    {"a frame", 320, 200, false, ramps},
};

// The caller owns the bitmap; the test puts it in a unique_ptr at once.
zoBITMAP* make(const WriterCase& c) {
    auto* b = new zoBITMAP(c.width, c.height, BMP_RGBA8888);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) b->row32(y)[x] = c.pixel(x, y);
    return b;
}

class PngWriter : public testing::TestWithParam<WriterCase> {};

TEST_P(PngWriter, ReadsBackThroughLibpngAndOurReader) {
    const WriterCase& c = GetParam();
    std::unique_ptr<zoBITMAP> source(make(c));
    const std::vector<std::uint8_t> file = png_encode(*source, c.alpha);
    ASSERT_FALSE(file.empty());
    const int n = c.alpha ? 4 : 3;

    // libpng, in the file's order: red, green, blue (, alpha).
    const ReferenceImage ref = libpng_decode(file, false);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.width, std::uint32_t(c.width));
    ASSERT_EQ(ref.height, std::uint32_t(c.height));
    ASSERT_EQ(ref.components, n);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* p = source->row(y) + 4 * x;
            // libpng gives red first where the bitmap has blue first, hence the crossed indices 0
            // and 2 below.
            const std::uint8_t* q = ref.rows.data() + std::size_t(y) * ref.row_bytes + std::size_t(x * n);
            ASSERT_EQ(q[0], p[2]) << x << "," << y;
            ASSERT_EQ(q[1], p[1]) << x << "," << y;
            ASSERT_EQ(q[2], p[0]) << x << "," << y;
            if (c.alpha) {
                ASSERT_EQ(q[3], p[3]) << x << "," << y;
            }
        }

    // Ours: rgb888 rows or the rgba8888 pixels themselves.
    zoBITMAP back;
    decode_bytes(&back, file);
    // Our reader keeps blue first, so the first n bytes of a source pixel must match unchanged: 3
    // leave alpha out, 4 include it.
    ASSERT_EQ(back.type, c.alpha ? BMP_RGBA8888 : BMP_RGB888);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(0, std::memcmp(back.row(y) + x * n, source->row(y) + 4 * x, std::size_t(n))) << x << "," << y;
}
// googletest accepts letters, digits and underscores here and needs unique names: "a frame"
// becomes a_frame.
INSTANTIATE_TEST_SUITE_P(Patterns, PngWriter, testing::ValuesIn(kCases), [](const auto& info) {
    std::string s = info.param.what;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
});

TEST(PngWriterLimits, RefusesWhatItCannotWrite) {
    zoBITMAP grey(4, 4, BMP_GREY8);
    EXPECT_TRUE(png_encode(grey, false).empty()) << "only the frame format is written";
    zoBITMAP empty(BMP_RGBA8888);
    EXPECT_TRUE(png_encode(empty, false).empty());
    // This bitmap has a format and size that can be encoded, so the failure comes from the path.
    zoBITMAP frame(4, 4, BMP_RGBA8888);
    EXPECT_FALSE(png_write(frame, "/nonexistent-directory/x.png", false));
}

}  // namespace
