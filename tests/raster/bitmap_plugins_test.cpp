/*
 * Builds small images with known contents, runs a raster plugin on them and compares the output
 * with values worked out in the test. The bump and index map tests allocate a grey source, pass it
 * to the builder and neither read nor delete it afterwards, so expected values are computed before
 * the call. The halving and adding tests use hand-picked words that expose carries between bytes
 * and coordinate wrapping. The block tests fill the texture and the light image with their own
 * indices, so one output word tells which texel and which light entry were read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/bitmap_plugins.h"
#include "runtime/memory.h"

namespace {

// The fill covers byte_size bytes, so row padding, if there is any, is set as well. The caller
// receives an owning raw pointer.
zoBITMAP* grey_map(int w, int h, int fill = 0) {
    auto* b = new zoBITMAP(w, h, BMP_GREY8);
    std::memset(b->pixels, fill, std::size_t(b->byte_size));
    return b;
}
// A slope map holds two signed bytes per pixel, dx first and dy second. Reading them unsigned
// would turn -100 into 156.
int dx_at(const zoBITMAP& m, int x, int y) { return reinterpret_cast<const std::int8_t*>(m.row(y))[2 * x]; }
int dy_at(const zoBITMAP& m, int x, int y) { return reinterpret_cast<const std::int8_t*>(m.row(y))[2 * x + 1]; }

TEST(BumpMap, FlatMapIsZero) {
    // The level 77 is not zero, so a slope that let the brightness itself through, rather than a
    // difference, would show up.
    zoBITMAP* m = make_bump_map(grey_map(16, 16, 77), 1.0f);
    EXPECT_EQ(m->type, BMP_GREY16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_TRUE(dx_at(*m, x, y) == 0 && dy_at(*m, x, y) == 0);
    delete m;
}

TEST(BumpMap, GradientsOfOneBrightPixel) {
    zoBITMAP* src = grey_map(16, 16);
    src->row(5)[5] = 100;
    zoBITMAP* m = make_bump_map(src, 1.0f);
    // The slope is left minus right and above minus below. At (6, 5) the left neighbour is 100 and
    // the right one 0, giving +100; at (4, 5) the bright pixel lies to the right, giving -100.
    EXPECT_EQ(dx_at(*m, 6, 5), 100);
    EXPECT_EQ(dx_at(*m, 4, 5), -100);
    EXPECT_EQ(dy_at(*m, 5, 6), 100);
    EXPECT_EQ(dy_at(*m, 5, 4), -100);
    EXPECT_EQ(dx_at(*m, 5, 6), 0);
    delete m;

    src = grey_map(16, 16);
    src->row(5)[5] = 100;
    m = make_bump_map(src, 2.0f);
    // 100 x 2 = 200 is outside a signed byte and must saturate at the range's ends. Plain
    // truncation to a byte would give -56 here.
    EXPECT_EQ(dx_at(*m, 6, 5), 127);
    EXPECT_EQ(dx_at(*m, 4, 5), -128);
    delete m;

    // Scaled differences round halves to even: 3 x 0.5 = 1.5 -> 2, 5 x 0.5 = 2.5 -> 2.
    src = grey_map(16, 16);
    src->row(0)[1] = 3;
    src->row(0)[5] = 5;
    // The two values are needed together: truncation would give 1 and 2, and rounding halves up
    // would give 2 and 3. Only half to even gives 2 and 2.
    m = make_bump_map(src, 0.5f);
    EXPECT_EQ(dx_at(*m, 2, 0), 2);
    EXPECT_EQ(dx_at(*m, 6, 0), 2);
    delete m;
}

TEST(BumpMap, NeighboursWrapAtTheSides) {
    // Width and height differ, so mixing them up in the wrapping would read another pixel and
    // fail.
    zoBITMAP* src = grey_map(64, 32);
    src->row(0)[63] = 50;
    src->row(31)[0] = 30;
    zoBITMAP* m = make_bump_map(src, 1.0f);
    EXPECT_EQ(dx_at(*m, 0, 0), 50);   // left of column 0 is column 63
    EXPECT_EQ(dy_at(*m, 0, 0), 30);   // above row 0 is row 31
    EXPECT_EQ(dx_at(*m, 62, 0), -50);
    delete m;
}

// Every slope of a noisy map, at scales small, negative, huge, infinite and not a number, is the
// scaled difference rounded half to even within the byte's range (0 where it is not a number).
TEST(BumpMap, EverySlopeIsTheScaledDifferenceRounded) {
    // An infinite scale also covers the not-a-number case, because equal neighbours give 0 x
    // infinity. Those pixels must come out as 0, while unequal ones saturate.
    const float scales[] = {1.0f, 0.37f, -2.5f, 1e30f, INFINITY, NAN};
    for (float scale : scales) {
        SCOPED_TRACE(scale);
        zoBITMAP* src = grey_map(64, 32);
        std::uint32_t seed = 99;
        for (int i = 0; i < src->byte_size; ++i) src->pixels[i] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        auto expected = [&](int a, int b) {
            const float v = float(a - b) * scale;
            // The range tests come before the conversion to int, since converting 1e30 or infinity
            // is undefined in C++. nearbyint rounds halves to even in the default rounding mode.
            return std::isnan(v) ? 0 : v <= -128.0f ? -128 : v >= 127.0f ? 127 : int(std::nearbyint(v));
        };
        std::vector<int> dx, dy;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                // Adding 63 modulo 64 steps one column left without a negative operand: column 0
                // gives 63. The rows below use 31 modulo 32 in the same way.
                dx.push_back(expected(src->row(y)[(x + 63) % 64], src->row(y)[(x + 1) % 64]));
                dy.push_back(expected(src->row((y + 31) % 32)[x], src->row((y + 1) % 32)[x]));
            }
        zoBITMAP* m = make_bump_map(src, scale);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(dx_at(*m, x, y), dx[std::size_t(y * 64 + x)]) << x << "," << y;
                ASSERT_EQ(dy_at(*m, x, y), dy[std::size_t(y * 64 + x)]) << x << "," << y;
            }
        delete m;
    }
}

TEST(IndexMap, FlatMapIsTheIdentityAndGradientsDisplace) {
    // Entries are linear pixel indices, y * 8 + x, so without slopes entry k must be k itself. The
    // array is released with mem_free and the MEM_ARRAY kind, not with delete.
    std::int32_t* map = make_index_map(grey_map(8, 4, 9), 3.0f);
    for (int k = 0; k < 32; ++k) ASSERT_EQ(map[k], k);
    mem_free(map, MEM_ARRAY);

    // A horizontal ramp of 10 per column: neighbours differ by 20 (10 at the clamped sides).
    zoBITMAP* ramp = grey_map(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) ramp->row(y)[x] = std::uint8_t(10 * x);
    map = make_index_map(ramp, 0.1f);
    // Column 3 has neighbours 20 and 40, so 20 x 0.1 moves the lookup two columns towards the
    // brighter side. This sign is opposite to the bump map's left minus right.
    EXPECT_EQ(map[8 * 1 + 3], 8 * 1 + 5);  // 3 + 2
    EXPECT_EQ(map[8 * 2 + 0], 8 * 2 + 1);  // 0 + 1
    EXPECT_EQ(map[8 * 2 + 7], 8 * 2 + 7);  // clamped to the last column
    mem_free(map, MEM_ARRAY);
}

TEST(PluginFailures, SourcesMustBeEightBit) {
    // EXPECT_EXIT runs the statement in a child process, so the exit with code 255 does not end
    // the test run. The message is matched against what the child wrote to stderr.
    EXPECT_EXIT(make_bump_map(new zoBITMAP(4, 4, BMP_RGB888), 1.0f), testing::ExitedWithCode(255),
                "BITMAP plugins : bumpmap must be 8 bit");
    EXPECT_EXIT(make_index_map(new zoBITMAP(4, 4, BMP_GREY16), 1.0f), testing::ExitedWithCode(255),
                "BITMAP plugins : distortionmap must be 8 bit");
}

TEST(HalveColours, HalvesEveryByteOfFramePixelsOnly) {
    zoBITMAP frame(2, 1, BMP_RGBA8888);
    frame.row32(0)[0] = 0xFFFFFFFFu;
    // The odd bytes catch a shift of the whole word: 0x80030201 >> 1 is 0x40018100, where the low
    // bit of 03 has leaked into the byte below. The fourth byte is halved too.
    frame.row32(0)[1] = 0x80030201u;
    halve_colours(&frame);
    EXPECT_EQ(frame.row32(0)[0], 0x7F7F7F7Fu);
    EXPECT_EQ(frame.row32(0)[1], 0x40010100u);
    zoBITMAP rgb(1, 1, BMP_RGB888);
    std::memset(rgb.pixels, 0xFF, 3);
    halve_colours(&rgb);
    EXPECT_EQ(rgb.pixels[0], 0xFF);
}

TEST(AddHalved, SaturatesHalvesAndWraps) {
    // Both images are 256 x 256, indexed by y * 256 + x. The sum saturates before it is halved, so
    // white plus white gives 255 / 2 = 127, not 255.
    std::vector<std::uint32_t> a(65536, 0), b(65536, 0);
    a[0x0000] = 0xFFFFFF;
    b[0x1000] = 0xFFFFFF;
    a[0x00FF] = 0x64646464;  // fourth byte is dropped
    b[0x10FF] = 0x3C3C3C;
    a[0xFF00] = 0x0A0A0A;
    b[0x0F00] = 0x141414;
    std::uint32_t dst[2][4] = {};
    // Starting at x = 255 in both: the second pixel wraps to x = 0; the second row wraps y.
    add_halved(&dst[0][0], a.data(), b.data(), 0xFFFF, 0x0FFF, 2, 2, 16);
    EXPECT_EQ(dst[0][0], 0u);                // a[0xFFFF] + b[0x0FFF]
    EXPECT_EQ(dst[0][1], 0x0F0F0Fu);         // a[0xFF00] + b[0x0F00]: (10 + 20) / 2
    EXPECT_EQ(dst[1][0], 0x505050u);         // a[0x00FF] + b[0x10FF]: (100 + 60) / 2
    EXPECT_EQ(dst[1][1], 0x7F7F7Fu);         // white + white
}

struct BlockImages {
    std::vector<std::int8_t> bump = std::vector<std::int8_t>(2 * 65536, 0);
    std::vector<std::uint32_t> texture = std::vector<std::uint32_t>(65536);
    std::vector<std::uint32_t> light = std::vector<std::uint32_t>(65536);
    BlockImages() {
        for (unsigned i = 0; i < 65536; ++i) {
            // The two indices occupy separate halves of the word, so adding texture and light
            // cannot carry from one into the other.
            texture[i] = i << 16;  // texel index t * 256 + s in the high half
            light[i] = i;          // light index in the low half
        }
    }
};

TEST(BumpBlock, EqualCornersRepeatOneTexelAndTheLightMoves) {
    BlockImages img;
    const auto state = bump_setup(img.bump.data(), img.texture.data(), img.light.data(), 8 * 4);
    // Corner coordinates carry the texel number in their top byte and the fraction below it. A
    // corner array holds left u, left v, right u, right v.
    const std::uint32_t g = 0x05000000u, h = 0x07000000u;  // texel (5, 7)
    const std::uint32_t top[4] = {g, h, g, h}, bottom[4] = {g, h, g, h};
    std::uint32_t dst[8][8] = {};
    draw_bump_block(state, &dst[0][0], 250, 3, top, bottom);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) ASSERT_EQ(dst[j][i], ((7u * 256 + 5) << 16) + std::uint32_t((3 + j) * 256 + ((250 + i) & 0xFF)));
}

TEST(BumpBlock, CoordinatesStepAcrossAndDownAndBumpsDisplaceTheLight) {
    BlockImages img;
    // One texel per pixel to the right, one texel per row down.
    const std::uint32_t top[4] = {0, 0, 8u << 24, 0}, bottom[4] = {0, 8u << 24, 8u << 24, 8u << 24};
    img.bump[2 * (3 * 256 + 2)] = -4;      // dx at texel (2, 3)
    img.bump[2 * (3 * 256 + 2) + 1] = 1;   // dy
    const auto state = bump_setup(img.bump.data(), img.texture.data(), img.light.data(), 8 * 4);
    std::uint32_t dst[8][8] = {};
    draw_bump_block(state, &dst[0][0], 0, 0, top, bottom);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const bool bumped = i == 2 && j == 3;
            // The bumped pixel (2, 3) reads its light at x = (2 - 4) & 0xFF = 254 and y = 3 + 1 =
            // 4; its texel stays 3 * 256 + 2.
            const std::uint32_t lx = bumped ? std::uint32_t((i - 4) & 0xFF) : std::uint32_t(i);
            const std::uint32_t ly = bumped ? std::uint32_t(j + 1) : std::uint32_t(j);
            ASSERT_EQ(dst[j][i], ((std::uint32_t(j) * 256 + std::uint32_t(i)) << 16) + ly * 256 + lx) << i << "," << j;
        }
}

// Random corners (steps either way, coordinates wrapping past 256) and random bumps: each pixel
// shows texel ((v >> 8) & 0xFF00 | u >> 8) of its row's 8.8 walk and the light displaced by the
// bump pair read there.
TEST(BumpBlock, EveryPixelFollowsItsRowsWalk) {
    BlockImages img;
    std::uint32_t seed = 3;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (std::int8_t& b : img.bump) b = std::int8_t(next() >> 24);
    const auto state = bump_setup(img.bump.data(), img.texture.data(), img.light.data(), 8 * 4);
    for (int round = 0; round < 200; ++round) {
        std::uint32_t top[4], bottom[4];
        for (std::uint32_t& c : top) c = next();
        for (std::uint32_t& c : bottom) c = next();
        // The range -300 to 299 puts the light origin on both sides of 0..255, so wrapping is
        // tested for negative and for large positions.
        const int light_x = int(next() % 600) - 300, light_y = int(next() % 600) - 300;
        std::uint32_t dst[8][8] = {};
        draw_bump_block(state, &dst[0][0], light_x, light_y, top, bottom);
        for (int j = 0; j < 8; ++j) {
            const auto k = std::uint32_t(j);
            // The subtraction wraps in unsigned arithmetic and is then read as signed, so an edge
            // steps the shorter way round the 256 texels. The shift by 3 divides by the 8 rows.
            const std::uint32_t ul = top[0] + k * std::uint32_t(std::int32_t(bottom[0] - top[0]) >> 3);
            const std::uint32_t vl = top[1] + k * std::uint32_t(std::int32_t(bottom[1] - top[1]) >> 3);
            const std::uint32_t ur = top[2] + k * std::uint32_t(std::int32_t(bottom[2] - top[2]) >> 3);
            const std::uint32_t vr = top[3] + k * std::uint32_t(std::int32_t(bottom[3] - top[3]) >> 3);
            // The shift by 19 combines 16 bits down to 8.8 and 3 bits for the 8 pixels. A
            // difference of 8 << 24 gives 256, one texel per pixel.
            const auto du = std::uint16_t(std::int32_t(ur - ul) >> 19), dv = std::uint16_t(std::int32_t(vr - vl) >> 19);
            for (int i = 0; i < 8; ++i) {
                // Keeping 16 bits makes the walk wrap after 256 texels. A negative step works too,
                // because its 16-bit form adds up modulo 65536.
                const auto u = std::uint16_t((ul >> 16) + unsigned(i) * du), v = std::uint16_t((vl >> 16) + unsigned(i) * dv);
                const unsigned texel = (v & 0xFF00u) | (u >> 8);
                const int dx = img.bump[2 * texel], dy = img.bump[2 * texel + 1];
                const unsigned lit = unsigned((light_y + j + dy) & 0xFF) << 8 | unsigned((light_x + i + dx) & 0xFF);
                ASSERT_EQ(dst[j][i], (texel << 16) + lit) << "round " << round << " at " << i << "," << j;
            }
        }
    }
}

}  // namespace
