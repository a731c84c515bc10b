#include <gtest/gtest.h>

#include <vector>

#include "engine3d/engine.h"
#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "raster/line_draw.h"
#include "raster/tables.h"
#include "raster/window_raster.h"
#include "tests/raster/frame_fixture.h"

namespace {

std::uint32_t grey(int v) { return std::uint32_t(v | v << 8 | v << 16); }
std::uint32_t rgb(int b, int g, int r) { return std::uint32_t(b | g << 8 | r << 16); }

struct LineTest : FrameFixture {
    void SetUp() override {
        FrameFixture::SetUp();
        target.edge = 0.0f;  // whole coordinates land on pixel boundaries
    }
    void line(std::uint32_t colour, float x0, float y0, float x1, float y1, bool depth_test = false, float z = 0) {
        draw_line(target, colour, {x0, y0, z}, {x1, y1, z}, depth_test);
    }
};

TEST_F(LineTest, HorizontalLineFillsOneRow) {
    line(rgb(200, 100, 50), 10, 20, 20, 20);
    for (int x = 10; x < 20; ++x) {
        EXPECT_EQ(at(x, 20), rgb(200, 100, 50)) << x;
        EXPECT_EQ(at(x, 21), 0u) << x;  // weight 0 adds nothing
    }
    EXPECT_EQ(at(20, 20), 0u);  // end coverage 0 at a whole end
    EXPECT_EQ(changed(), 10);
}

TEST_F(LineTest, HalfwayBetweenRowsSplitsTheWeight) {
    line(grey(200), 10, 20.5f, 20, 20.5f);
    EXPECT_EQ(at(15, 20), grey(mul(200, 127)));
    EXPECT_EQ(at(15, 21), grey(mul(200, 128)));
    // The same across columns for a y-major line.
    std::fill(frame.begin(), frame.end(), 0);
    line(grey(200), 15.5f, 10, 15.5f, 30);
    EXPECT_EQ(at(15, 20), grey(mul(200, 127)));
    EXPECT_EQ(at(16, 20), grey(mul(200, 128)));
}

TEST_F(LineTest, EndsAreWeightedByTheirCoverage) {
    line(grey(200), 10.25f, 30, 20.75f, 30);
    // e0 = (65536 - 16384 - 1) >> 8 = 191, e1 = (X1 >> 8) & 255 = 192.
    EXPECT_EQ(at(10, 30), grey(mul(255, mul(191, 200))));
    EXPECT_EQ(at(20, 30), grey(mul(255, mul(192, 200))));
    for (int x = 11; x < 20; ++x) EXPECT_EQ(at(x, 30), grey(200)) << x;
    EXPECT_EQ(changed(), 11);
}

TEST_F(LineTest, SlopedLineStepsTheMinorAxis) {
    line(grey(255), 10, 10, 20, 15);
    // s = 0.5: column 11 at y 10.5, column 12 at y 11.0, ...
    EXPECT_EQ(at(10, 10), grey(255));
    EXPECT_EQ(at(11, 10), grey(mul(255, 127)));
    EXPECT_EQ(at(11, 11), grey(mul(255, 128)));
    EXPECT_EQ(at(12, 11), grey(255));
    EXPECT_EQ(at(12, 12), 0u);
    EXPECT_EQ(at(19, 14), grey(mul(255, 127)));
    EXPECT_EQ(at(19, 15), grey(mul(255, 128)));
    // Reversed ends draw the same pixels.
    std::vector<std::uint32_t> forward = frame;
    std::fill(frame.begin(), frame.end(), 0);
    line(grey(255), 20, 15, 10, 10);
    EXPECT_EQ(frame, forward);
    // The y-major line with x and y exchanged: the same pixels, mirrored at the diagonal, the
    // two pixels of a step side by side.
    std::fill(frame.begin(), frame.end(), 0);
    line(grey(255), 10, 10, 15, 20);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) EXPECT_EQ(at(x, y), forward[std::size_t(x * 320 + y)]) << x << ", " << y;
}

TEST_F(LineTest, CrossingLinesAddAndSaturate) {
    line(grey(200), 10, 20, 20, 20);
    line(grey(200), 15, 15, 15, 25);
    EXPECT_EQ(at(15, 20), grey(255));
    EXPECT_EQ(at(14, 20), grey(200));
    EXPECT_EQ(at(15, 19), grey(200));
}

TEST_F(LineTest, ShortLineIsOnePixelWeightedByLength) {
    line(grey(200), 10.25f, 5, 10.75f, 5);
    EXPECT_EQ(at(10, 5), grey(mul(200, 128)));
    EXPECT_EQ(changed(), 1);
    std::fill(frame.begin(), frame.end(), 0);
    line(grey(200), 10.25f, 5, 10.25f, 5);  // no length: nothing
    EXPECT_EQ(changed(), 0);
    line(0, 10, 5, 20, 5);  // black: nothing
    EXPECT_EQ(changed(), 0);
}

TEST_F(LineTest, DepthTestedLineHidesBehindSurfaces) {
    depth[20 * 320 + 12] = 1000;  // key of z 64000 is 1000: hidden
    depth[20 * 320 + 13] = 1001;
    depth[20 * 320 + 14] = 999;
    line(grey(100), 10, 20, 20, 20, true, 64000.0f);
    EXPECT_EQ(at(11, 20), grey(100));
    EXPECT_EQ(at(12, 20), 0u);
    EXPECT_EQ(at(13, 20), grey(100));
    EXPECT_EQ(at(14, 20), 0u);
    // The plain rasteriser ignores the buffer.
    std::fill(frame.begin(), frame.end(), 0);
    line(grey(100), 10, 20, 20, 20, false, 64000.0f);
    EXPECT_EQ(at(12, 20), grey(100));
}

TEST_F(LineTest, DepthIsInterpolatedAlongTheLine) {
    for (int x = 0; x < 320; ++x) depth[30 * 320 + x] = 500;
    // From 0 to 64000 * 2 over 20 columns: key 100 per column, so x >= 15 is hidden.
    draw_line(target, grey(100), {0, 30, 0}, {20, 30, 128000}, true);
    EXPECT_EQ(at(4, 30), grey(100));
    EXPECT_EQ(at(6, 30), 0u);
}

TEST_F(LineTest, ClipsAtTheRightAndBottom) {
    line(grey(100), 330, 10, 340, 10);
    line(grey(100), 10, 210, 10, 230);
    EXPECT_EQ(changed(), 0);
    line(grey(100), 300, 10, 340, 10);
    EXPECT_NE(at(318, 10), 0u);
    EXPECT_EQ(at(319, 10), 0u);
    line(grey(100), 40, 180, 40, 230);
    EXPECT_NE(at(40, 198), 0u);
    EXPECT_EQ(at(40, 199), 0u);
    // A sloped line keeps its direction when clipped: y at the bound is interpolated.
    std::fill(frame.begin(), frame.end(), 0);
    line(grey(255), 300, 100, 340, 140);
    EXPECT_EQ(at(310, 110), grey(255));
    // The clipped end is x 318.46: end coverage (X1 >> 8) & 255 = 117, at the row the inner
    // columns reached (y 118.0).
    EXPECT_EQ(at(318, 118), grey(mul(255, mul(117, 255))));
    EXPECT_EQ(at(318, 119), 0u);
}

TEST(LineColour, FogDarkensEachByte) {
    const zoCOLOR c{200, 25, 51, 99};
    struct Row {
        bool fog;
        float base, slope, z0, z1;
        std::uint32_t expected;
    } rows[] = {
        {false, 0, 0, 0, 0, rgb(200, 25, 51)},       {true, 1.0f, 0.01f, 40, 60, rgb(100, 12, 26)},
        {true, 1.0f, 0.01f, 100, 300, 0u},            {true, 2.0f, 0.01f, 0, 0, rgb(200, 25, 51)},
        {true, 1.0f, 0.0f, 1e6f, 1e6f, rgb(200, 25, 51)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(line_colour(c, r.fog, r.base, r.slope, r.z0, r.z1), r.expected) << r.base << " " << r.z0;
}

TEST(LineRaster, PublishedTargetAddsTheEdgeOffset) {
    HeadlessRaster r;
    r.open(1, 32, 1);
    const DrawTarget t = draw_target_published(1.0f);
    EXPECT_FLOAT_EQ(t.edge, 0.52f);
    EXPECT_FLOAT_EQ(t.right_inner, 319.5f - 1.04f);
    EXPECT_EQ(t.depth, g_depth_buffer);
    draw_line(t, grey(100), {9.48f, 19.48f, 0}, {19.48f, 19.48f, 0}, false);
    const zoBITMAP* frame = r.current_target();
    EXPECT_EQ(frame->row32(20)[15], grey(100));
}

// A line item of a scene, read by the engine over the raster: material colour, fog darkening
// and the depth-buffered variant.
TEST(LineRaster, DrawsALineItem) {
    HeadlessRaster r;
    r.open(1, 32, 1);
    zoENGINE engine(&r);
    r.set_depth_scale(1.0f);
    zoMATERIAL m;
    m.colour = zoCOLOR{100, 120, 140, 0};
    zoVERTEX a{}, b{};
    a.sx = 9.48f;
    b.sx = 19.48f;
    a.sy = b.sy = 19.48f;
    a.depth = b.depth = 64000.0f;  // depth key 1000
    a.camera.z = 40.0f;
    b.camera.z = 60.0f;
    zoLINE line;
    line.ends[0] = &a;
    line.ends[1] = &b;
    line.material = &m;
    std::uint32_t* row = r.current_target()->row32(20);
    const FogGlobals saved = g_fog;

    g_fog.mode = FOG_NONE;
    r.draw_line(&line);
    EXPECT_EQ(row[15], rgb(100, 120, 140));

    r.clear_target();
    g_fog.mode = FOG_BLACK;
    g_fog.start = 1.0f;
    g_fog.slope = 0.01f;  // f = 1 - 50 * 0.01
    r.draw_line(&line);
    EXPECT_EQ(row[15], rgb(50, 60, 70));
    r.clear_target();
    g_fog.slope = 0.05f;  // f below 0: black, nothing drawn
    r.draw_line(&line);
    EXPECT_EQ(row[15], 0u);
    g_fog = saved;

    r.clear_target();
    r.clear_depth();
    g_depth_buffer[20 * 320 + 15] = 1000;
    r.set_render_flag(RENDER_FLAG_DEPTH, true);
    r.draw_line(&line);
    EXPECT_EQ(row[15], 0u);
    EXPECT_EQ(row[14], rgb(100, 120, 140));
    r.set_render_flag(RENDER_FLAG_DEPTH, false);
    r.draw_line(&line);
    EXPECT_EQ(row[15], rgb(100, 120, 140));
}

}  // namespace
