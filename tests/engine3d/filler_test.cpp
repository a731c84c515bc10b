// Golden pixels of the fillers on a small target: coverage rules, depth rules and every span
// family, with the expected values worked out from the formulas.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine3d/fillers.h"
#include "engine3d/span_kernels.h"
#include "engine3d/triangle_setup.h"
#include "engine_fixture.h"
#include "raster/tables.h"
#include "raster/texture_manager.h"

namespace {

// Draws small triangles into a 32 x 24 target in memory and compares pixels, depth entries and
// gradients with values worked out beforehand. The base fixture points the global target, view,
// depth buffer and render state at its own vectors, and puts the old values back afterwards. A
// typical test describes three screen corners, turns them into a pooled polygon and passes it with
// its texture views to triangle_fill. The parameterised fixtures run one such body over a table of
// blend or texture modes. Some tests go in at other entries: fill_triangle with a span of their
// own choice, the depth map entry, or the polygon entry that splits quads.
constexpr int W = 32, H = 24;

class FillerTest : public EngineTest {
public:
    // A triangle corner on the screen; depth, colour, uv and environment per corner.
    struct Corner {
        float x, y;
        // Depth is 16.16 fixed point held in a float. The 16-bit depth buffer stores it divided by
        // 64, so this default of 655360 becomes 10240, the 10 * 1024 that the depth tests expect.
        float depth = 10 * 65536.0f;
        float inv_z = 0.1f;
        // Colours are 8.16 fixed point: 255 * 65536 is a full channel. They count when the polygon
        // is drawn with a smooth shading mode; an unlit one takes its flat colour.
        float rgb[3] = {0, 0, 0};
        float u = 0, v = 0, eu = 0, ev = 0;
    };

protected:
    // The base set-up has to run first, because it writes the view state that is saved here. After
    // that the globals can be redirected to this fixture's buffers.
    void SetUp() override {
        EngineTest::SetUp();
        tables_init();
        saved_target_ = g_target_state;
        saved_view_ = g_view_state;
        saved_depth_ = g_depth_buffer;
        saved_state_ = g_render_state;
        saved_options_ = g_filler_options;
        pixels_.assign(W * H, 0);
        // The depth buffer keeps a stride of 320 entries although the target is 32 pixels wide, so
        // zb() multiplies y by 320 where px() multiplies by W. 0xFFFF is the farthest value, so a
        // first draw passes the depth test wherever a test has not set an entry.
        depth_.assign(320 * 200, 0xFFFF);
        g_target_state.width = W;
        g_target_state.height = H;
        g_target_state.pitch = W * 4;
        g_target_state.pixels = reinterpret_cast<std::uint8_t*>(pixels_.data());
        g_view_state.x0 = g_view_state.y0 = 0;
        g_view_state.x1 = W - 1;
        g_view_state.y1 = H - 1;
        g_depth_buffer = depth_.data();
        g_render_state = 0;
        g_filler_options = 0;
        mat_.colour = zoCOLOR::rgb(255, 255, 255);
    }
    void TearDown() override {
        // The redirected globals point into vectors that die with this fixture, so they are
        // restored before the next test can draw through them.
        g_target_state = saved_target_;
        g_view_state = saved_view_;
        g_depth_buffer = saved_depth_;
        g_render_state = saved_state_;
        g_filler_options = saved_options_;
        EngineTest::TearDown();
    }

    zoPOLY* triangle(const Corner (&c)[3], std::uint8_t render = 0, std::uint8_t shading = 0) {
        zoPOLY* p = engine_->pool_polygon();
        for (int k = 0; k < 3; ++k) {
            zoVERTEX* v = engine_->pool_vertex();
            *v = zoVERTEX{};
            v->sx = c[k].x, v->sy = c[k].y, v->depth = c[k].depth, v->inv_z = c[k].inv_z;
            for (int ch = 0; ch < 3; ++ch) v->colour[ch] = c[k].rgb[ch];
            v->u = c[k].eu, v->v = c[k].ev;
            p->corners[k] = v;
            p->uvs[2 * k] = c[k].u, p->uvs[2 * k + 1] = c[k].v;
        }
        p->material = &mat_;
        p->render = render;
        p->shading = shading;
        p->flat = mat_.colour;
        return p;
    }
    void draw(zoPOLY* p, const TriangleMaps& maps = {}) { triangle_fill(p, maps); }

    std::uint32_t& px(int x, int y) { return pixels_[y * W + x]; }
    std::uint16_t& zb(int x, int y) { return depth_[y * 320 + x]; }
    // The covered pixels as rows of '#' and '.', for readable failures.
    std::string coverage(int x0, int y0, int x1, int y1) {
        // Both ends of the ranges are inclusive. A pixel counts as covered when it is not zero, so
        // the triangle must be drawn in a colour other than black over a cleared target.
        std::string out;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) out += px(x, y) ? '#' : '.';
            out += '\n';
        }
        return out;
    }

    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint16_t> depth_;
    zoMATERIAL mat_;
    TargetState saved_target_;
    ViewState saved_view_;
    std::uint16_t* saved_depth_;
    std::uint8_t saved_state_, saved_options_;
};

// ---- coverage

TEST_F(FillerTest, TopLeftRuleOnAnAxisAlignedTriangle) {
    // Left edge x = 2 inclusive, hypotenuse x = y exclusive, rows 2 .. 9.
    draw(triangle({{2, 2}, {2, 10}, {10, 10}}));
    // The text starts at row 1. Row y covers x = 2 .. y - 1: row 2 is empty because its left and
    // right edges meet, row 3 has the single pixel x = 2, and row 9 has x = 2 .. 8. Row 10 is the
    // bottom edge and is left out.
    EXPECT_EQ(coverage(0, 1, 10, 10),
              "...........\n"
              "...........\n"
              "..#........\n"
              "..##.......\n"
              "..###......\n"
              "..####.....\n"
              "..#####....\n"
              "..######...\n"
              "..#######..\n"
              "...........\n");
    EXPECT_EQ(px(2, 3), 0xFFFFFFu);
}

TEST_F(FillerTest, SubPixelPreStepOnHalfPixelCorners) {
    // Edges x = 4.5 -/+ 0.5 (y - 1.5); rows ceil(1.5) = 2 .. ceil(7.5) - 1 = 7.
    draw(triangle({{4.5f, 1.5f}, {1.5f, 7.5f}, {7.5f, 7.5f}}));
    // A row covers x = ceil(left) .. ceil(right) - 1. Row 2 has edges 4.25 and 4.75, which hold no
    // pixel centre, so it is empty. Row 3 has 3.75 and 5.25, giving x = 4 and 5, and row 7 has
    // 1.75 and 7.25, giving x = 2 .. 7.
    EXPECT_EQ(coverage(0, 1, 8, 8),
              ".........\n"
              ".........\n"
              "....##...\n"
              "....##...\n"
              "...####..\n"
              "...####..\n"
              "..######.\n"
              ".........\n");
}

// The fillers expect corners counter-clockwise on the screen. The first triangle runs the other
// way round and the second has its three corners on one line, so its area is zero.
TEST_F(FillerTest, ClockwiseAndDegenerateTrianglesDrawNothing) {
    draw(triangle({{2, 2}, {10, 10}, {2, 10}}));
    draw(triangle({{2, 2}, {6, 6}, {10, 10}}));
    for (std::uint32_t p : pixels_) ASSERT_EQ(p, 0u);
    // The counter goes up for triangles handed in, including those that turn out to cover nothing.
    EXPECT_EQ(engine_->triangle_count, 2u);
}

TEST_F(FillerTest, SliverGradientsPastTheIntegerRangeKeepTheirSign) {
    // Two nearly flat triangles of the sample production (16.16 corners, 8.16 red): their red
    // changes by more than 2^31 per pixel, the steps stop at the range's ends.
    struct Case {
        std::int32_t x[3], y[3];
        double red[3];
        std::int32_t step;
    } cases[] = {
        {{2685308, 2985859, 2989127}, {5437141, 4813063, 4806308}, {2802390, 1473690, 2615160}, INT32_MAX},
        {{18130428, 18199812, 18112222}, {5816237, 5980511, 5772905}, {16711700, 14873000, 12924200}, INT32_MIN},
    };
    for (const Case& k : cases) {
        FillCorner c[3] = {};
        for (int i = 0; i < 3; ++i) c[i].x = k.x[i], c[i].y = k.y[i], c[i].a[A_R] = k.red[i];
        TriangleState t{};
        fill_triangle(t, c, [](const TriangleState&, int, int, int, const double*) {}, {0, 0, 319, 199}, ATTR_RGB);
        EXPECT_GT(std::abs(t.grad_x[A_R]), 2147483648.0);
        EXPECT_EQ(t.step[A_R], k.step);
    }
}

// The skeleton's gradients, steps and per-span attributes against the one-attribute form of
// the same arithmetic, bit for bit: slivers, corners at the ends of the range, attributes at
// the ends of what doubles hold, signed zeros, single lanes of an attribute pair.
TEST(FillSkeleton, MatchesTheOneAttributeForm) {
    struct Span {
        int y, x, n;
        double a[A_LANES];
    };
    struct Case {
        const char* what;
        std::int32_t x[3], y[3];
        unsigned attrs;
        double a[3][A_COUNT];
    };
    std::vector<Case> cases = {
        {"sliver past the step range", {2685308, 2985859, 2989127}, {5437141, 4813063, 4806308}, ATTR_RGB,
         {{0, 2802390}, {0, 1473690}, {0, 2615160}}},
        {"ends of the corner range", {-1073741824, 1073741824, 1073741824}, {-1073741824, -1073741824, 1073741824},
         ~0u, {{1e300, -1e300, 0, 1, 2, 3, 4, 5, 6}, {-1e300, 1e-300, -0.0, 7, 8, 9, 10, 11, 12}, {0, 1, 2, 3, 4, 5, 6, 7, 8}}},
        {"sub-pixel", {65536 * 3 + 100, 65536 * 3 + 30000, 65536 * 4}, {65536 * 5 + 1, 65536 * 6, 65536 * 5 + 900},
         ATTR_Z | ATTR_UV | ATTR_W, {{4128768, 0, 0, 0, 1e7, -1e7, 0.05}, {4128000, 0, 0, 0, 2e7, 3e7, 0.04}, {4127000, 0, 0, 0, -5e6, 0, 0.06}}},
        {"signed zeros", {0, 0, 16 << 16}, {0, 16 << 16, 16 << 16}, ATTR_Z | ATTR_RGB,
         {{-0.0, 0.0, -0.0, 0.0}, {0.0, -0.0, -0.0, 0.0}, {-0.0, -0.0, 0.0, -0.0}}},
        {"second lane of a pair alone", {0, 0, 20 << 16}, {0, 20 << 16, 20 << 16}, 1u << A_V2 | 1u << A_R,
         {{0, 5, 0, 0, 0, 0, 0, 0, 1.5}, {0, 6, 0, 0, 0, 0, 0, 0, -2.25}, {0, 7, 0, 0, 0, 0, 0, 0, 1e-310}}},
        {"one attribute of a pair alone", {0, 3 << 16, 19 << 16}, {1 << 16, 19 << 16, 7 << 16}, 1u << A_W,
         {{0, 0, 0, 0, 0, 0, 1.0 / 3}, {0, 0, 0, 0, 0, 0, 1.0 / 7}, {0, 0, 0, 0, 0, 0, 1.0 / 11}}},
    };
    std::uint64_t seed = 11;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull, double(seed >> 11) / double(1ull << 53); };
    for (int i = 0; i < 3000; ++i) {
        Case k{"random", {}, {}, unsigned(next() * (1u << A_COUNT)) | ATTR_Z, {}};
        const double size = std::ldexp(1.0, int(next() * 12) - 2) * 65536;
        for (int c = 0; c < 3; ++c) {
            k.x[c] = std::int32_t(next() * size), k.y[c] = std::int32_t(next() * size);
            for (double& v : k.a[c]) v = std::ldexp(next() - 0.5, int(next() * 60) - 10);
        }
        cases.push_back(k);
    }
    for (const Case& k : cases) {
        FillCorner c[3];
        for (int i = 0; i < 3; ++i) {
            c[i].x = k.x[i], c[i].y = k.y[i];
            for (int j = 0; j < A_COUNT; ++j) c[i].a[j] = k.a[i][j];
        }
        std::vector<Span> spans;
        TriangleState t{};
        // The span finds its record through the target pointer.
        t.pixels = reinterpret_cast<std::uint8_t*>(&spans);
        const bool drawn = fill_triangle(
            t, c,
            [](const TriangleState& s, int y, int x, int n, const double* a) {
                Span sp{y, x, n, {}};
                std::memcpy(sp.a, a, sizeof sp.a);
                reinterpret_cast<std::vector<Span>*>(s.pixels)->push_back(sp);
            },
            {0, 0, 319, 199}, k.attrs);

        const double px[3] = {c[0].x / 65536.0, c[1].x / 65536.0, c[2].x / 65536.0};
        const double py[3] = {c[0].y / 65536.0, c[1].y / 65536.0, c[2].y / 65536.0};
        const double area = (px[0] - px[2]) * (py[1] - py[2]) - (py[0] - py[2]) * (px[1] - px[2]);
        ASSERT_EQ(drawn, area != 0.0) << k.what;
        if (area == 0.0) continue;
        const double inv_area = 1.0 / area;
        auto same = [](double p, double q) { return std::memcmp(&p, &q, sizeof p) == 0; };
        for (int i = 0; i < A_COUNT; ++i) {
            if (!(k.attrs & (1u << i))) continue;
            const double d0 = c[0].a[i] - c[2].a[i], d1 = c[1].a[i] - c[2].a[i];
            const double gx = (d0 * (py[1] - py[2]) - d1 * (py[0] - py[2])) * inv_area;
            const double gy = ((px[0] - px[2]) * d1 - (px[1] - px[2]) * d0) * inv_area;
            ASSERT_TRUE(same(t.grad_x[i], gx)) << k.what << " attribute " << i << ": " << t.grad_x[i] << " " << gx;
            if (!std::isnan(gx)) {
                ASSERT_EQ(t.step[i], std::int32_t(std::clamp(gx, -2147483648.0, 2147483647.0))) << k.what;
            }
            for (const Span& sp : spans) {
                const double dx = sp.x - px[0], dy = sp.y - py[0];
                const double want = c[0].a[i] + dx * gx + dy * gy;
                ASSERT_TRUE(same(sp.a[i], want)) << k.what << " attribute " << i << " row " << sp.y << ": " << sp.a[i] << " " << want;
            }
        }
    }
}

TEST_F(FillerTest, SharedEdgesAreDrawnOnce) {
    mat_.colour = zoCOLOR::rgb(0, 0, 1);
    // Additive: a pixel drawn twice would hold 2.
    draw(triangle({{2, 2}, {2, 10}, {10, 10}}, RF_ADDITIVE));
    // The first two triangles share the diagonal of the square 2 .. 9, and the third shares the
    // square's right edge at x = 10. With blue 1 added per draw, a pixel's value is the number of
    // times it was drawn: 0 is a gap, 2 an overlap.
    draw(triangle({{2, 2}, {10, 10}, {10, 2}}, RF_ADDITIVE));
    draw(triangle({{10, 2}, {10, 10}, {17.3f, 6.1f}}, RF_ADDITIVE));
    int covered = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_LE(px(x, y), 1u) << x << "," << y;
            covered += int(px(x, y));
        }
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 10; ++x) EXPECT_EQ(px(x, y), 1u) << x << "," << y;
    // The square alone gives 64 pixels, so a larger count shows that the third triangle was drawn
    // too.
    EXPECT_GT(covered, 64);
}

TEST_F(FillerTest, SpansStayInsideTheTarget) {
    // A 32 x 24 target inside a block with 8 guard pixels on every side; corners beyond every
    // side of the target, half a pixel beyond it, and far beyond the fixed-point range.
    constexpr int G = 8, P = W + 2 * G;
    std::vector<std::uint32_t> block(P * (H + 2 * G), 0);
    // The target starts G rows down and G pixels in, and the pitch spans the whole block. A span
    // that runs past either side therefore lands in guard pixels instead of in the neighbouring
    // row of the target, where it could go unnoticed.
    g_target_state.pixels = reinterpret_cast<std::uint8_t*>(&block[G * P + G]);
    g_target_state.pitch = P * 4;
    const Corner cases[][3] = {{{-40, -30}, {-40, 90}, {90, 60}},
                               {{-0.5f, -0.5f}, {-0.5f, H - 0.5f}, {W - 0.5f, H - 0.5f}},
                               {{-1e9f, -1e9f}, {-1e9f, 1e9f}, {1e9f, 1e9f}}};
    for (const auto& c : cases) {
        draw(triangle(c));
        for (int y = 0; y < H + 2 * G; ++y)
            for (int x = 0; x < P; ++x) {
                const bool inside = x >= G && x < G + W && y >= G && y < G + H;
                if (inside) continue;
                ASSERT_EQ(block[y * P + x], 0u) << x - G << "," << y - G;
            }
        EXPECT_EQ(block[(G + H - 1) * P + G], 0xFFFFFFu);
    }
}

// Flat-topped triangles a row or two tall: a row y is drawn for top <= y < bottom (in 16.16),
// within the view's rows 3 .. 20. Triangles drawing no row are still counted.
TEST_F(FillerTest, ThinTrianglesDrawTheRowsTheyCover) {
    g_view_state.y0 = 3, g_view_state.y1 = 20;
    struct Case {
        float top, bottom;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {5.0f, 5.8f, {5}},         // top on a row
        {4.2f, 5.0f, {}},          // bottom on a row
        {4.2f, 5.0001f, {5}},      // bottom a 16.16 step past a row
        {5.1f, 5.9f, {}},          // between two rows
        {0.5f, 2.5f, {}},          // rows 1, 2: above the view
        {1.5f, 3.5f, {3}},         // rows 2, 3: the view's first row
        {2.0f, 3.0f, {}},          // row 2 only
        {20.5f, 22.0f, {}},        // row 21: below the view
        {19.5f, 21.0f, {20}},      // row 20: the view's last row
        {-3.0f, 30.0f, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    std::uint32_t count = engine_->triangle_count;
    for (const Case& c : cases) {
        std::fill(pixels_.begin(), pixels_.end(), 0u);
        draw(triangle({{2, c.top}, {2, c.bottom}, {30, c.top}}));
        EXPECT_EQ(engine_->triangle_count, ++count);
        std::vector<int> rows;
        for (int y = 0; y < H; ++y)
            if (std::any_of(&px(0, y), &px(0, y) + W, [](std::uint32_t p) { return p != 0; })) rows.push_back(y);
        EXPECT_EQ(rows, c.rows) << c.top << " .. " << c.bottom;
    }
}

// ---- depth

TEST_F(FillerTest, DepthTestWriteAndBlendedSpansOnlyTest) {
    g_render_state = RENDER_STATE_DEPTH;
    const float d = 10 * 65536.0f;  // z16 = 10 x 1024
    zb(4, 8) = 10 * 1024;           // exactly the same depth: not drawn
    zb(5, 8) = 10 * 1024 + 1;       // farther: drawn
    zb(6, 8) = 5 * 1024;            // nearer: not drawn
    Corner c[3] = {{0, 0}, {0, 12}, {12, 12}};
    for (Corner& k : c) k.depth = d;
    // The test is strict: the new value 10240 is drawn over 10241, but not over an equal 10240 or
    // a nearer 5120.
    draw(triangle(c));
    EXPECT_EQ(px(4, 8), 0u);
    EXPECT_EQ(px(5, 8), 0xFFFFFFu);
    EXPECT_EQ(px(6, 8), 0u);
    EXPECT_EQ(zb(5, 8), 10 * 1024);
    EXPECT_EQ(zb(2, 8), 10 * 1024);  // written where drawn
    EXPECT_EQ(zb(4, 8), 10 * 1024);
    EXPECT_EQ(zb(6, 8), 5 * 1024);

    // A nearer transparent triangle tests but leaves the entries.
    for (Corner& k : c) k.depth = 2 * 65536.0f;
    mat_.colour = zoCOLOR::rgb(0, 0, 0);
    // Depth 2 * 65536 is stored as 2048, nearer than the 10240 left by the first draw, so the
    // pixel passes. White mixed with black gives 0xFF / 2 = 0x7F in each channel.
    draw(triangle(c, RF_TRANSPARENT));
    EXPECT_EQ(px(2, 8), 0x7F7F7Fu);
    EXPECT_EQ(zb(2, 8), 10 * 1024);
}

// ---- untextured families

struct BlendCase {
    const char* what;
    std::uint8_t render;
    std::uint32_t before, colour, after;
};

class FlatBlendTest : public FillerTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(FlatBlendTest, FlatFill) {
    const BlendCase& b = GetParam();
    for (std::uint32_t& p : pixels_) p = b.before;
    // The initialiser runs from the low byte up: blue, green, red, then the fourth byte. The pixel
    // value 0x804020 becomes {0x20, 0x40, 0x80, 0}.
    mat_.colour = zoCOLOR{std::uint8_t(b.colour), std::uint8_t(b.colour >> 8), std::uint8_t(b.colour >> 16), 0};
    draw(triangle({{0, 0}, {0, 12}, {12, 12}}, b.render));
    EXPECT_EQ(px(2, 8), b.after) << b.what;
}

// Sums saturate channel by channel: 0x80 + 0x90 and 0xF0 + 0x20 both stop at 0xFF, while 0x10 +
// 0x20 gives 0x30. In the mixed case each source is halved, rounding down: red 0xFF gives 0x7F,
// green 0xFF gives 0x7F and blue 0x02 gives 0x01.
INSTANTIATE_TEST_SUITE_P(
    Modes, FlatBlendTest,
    ::testing::Values(BlendCase{"opaque", 0, 0x123456, 0x804020, 0x804020},
                      BlendCase{"additive saturates per channel", RF_ADDITIVE, 0x80F010, 0x902020, 0xFFFF30},
                      BlendCase{"additive over white stays white", RF_ADDITIVE, 0xFFFFFF, 0x102030, 0xFFFFFF},
                      BlendCase{"transparent halves", RF_TRANSPARENT, 0xFF8040, 0x000000, 0x7F4020},
                      BlendCase{"transparent mixes", RF_TRANSPARENT, 0xFF0000, 0x00FF02, 0x7F7F01},
                      BlendCase{"mode 3 is transparent", RF_BLEND, 0xFF8040, 0x000000, 0x7F4020}));

TEST_F(FillerTest, GouraudInterpolatesEightSixteenColours) {
    // Red grows by 16 per pixel along x, green by 8 per row, blue constant.
    const float k = 65536.0f;
    Corner c[3] = {{0, 0}, {0, 16}, {16, 16}};
    // The end value is one unit short of 256.0 so that red cannot overflow its channel. The step
    // along x is then (256 * 65536 - 1) / 16, truncated to 1048575, which is 16.0 less one unit.
    // Each pixel loses one more unit, so red at x = 1 is 15, not 16; the expected value below
    // subtracts x for this.
    c[0].rgb[0] = 0, c[1].rgb[0] = 0, c[2].rgb[0] = 256 * k - 1;
    c[0].rgb[1] = 0, c[1].rgb[1] = 128 * k, c[2].rgb[1] = 128 * k;
    for (Corner& q : c) q.rgb[2] = 77 * k + 100;
    mat_.colour = zoCOLOR::rgb(255, 255, 255);
    draw(triangle(c, 0, SHADE_LIT | SHADE_SMOOTH));
    for (int y = 1; y < 16; ++y)
        for (int x = 0; x < y; ++x) {
            const std::uint32_t r = std::min(255, (16 * x * 65536 - x) >> 16), g = 8 * y;
            ASSERT_EQ(px(x, y), r << 16 | g << 8 | 77u) << x << "," << y;
        }
}

TEST_F(FillerTest, GouraudTakesTheMaterialColourAndTinyTrianglesGoFlat) {
    const float k = 65536.0f;
    Corner c[3] = {{0, 0}, {0, 16}, {16, 16}};
    for (Corner& q : c) q.rgb[0] = q.rgb[1] = q.rgb[2] = 255 * k;
    mat_.colour = zoCOLOR::rgb(100, 50, 25);
    draw(triangle(c, 0, SHADE_LIT | SHADE_SMOOTH));
    // Corner colours of 255 leave the material colour as it is: 100, 50, 25 is 0x64, 0x32, 0x19.
    EXPECT_EQ(px(3, 10), 0x643219u);
    // A 2 x 2 smooth triangle is drawn in the average of its corners' colours (its one pixel
    // (20, 3) would otherwise take the colour interpolated there, 45).
    Corner t[3] = {{20, 2}, {20, 4}, {22, 4}};
    t[0].rgb[0] = 30 * k, t[1].rgb[0] = 60 * k, t[2].rgb[0] = 90 * k;
    mat_.colour = zoCOLOR::rgb(255, 255, 255);
    draw(triangle(t, 0, SHADE_LIT | SHADE_SMOOTH));
    // The average is (30 + 60 + 90) / 3 = 60, in red alone.
    EXPECT_EQ(px(20, 3), 60u << 16);
    EXPECT_EQ(px(20, 2), 0u);
}

// ---- textured families

// An 8 x 8 texture of 8-bit indices 1 + x + 8y (index 0 at (1, 4)), rows 256 texels apart.
struct Texture8 {
    std::vector<std::uint8_t> texels = std::vector<std::uint8_t>(8 * 256, 0);
    std::uint32_t palette[256];
    TexView view;
    Texture8() {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) texels[y * 256 + x] = std::uint8_t(1 + x + 8 * y);
        texels[4 * 256 + 1] = 0;
        for (int i = 0; i < 256; ++i) palette[i] = std::uint32_t(i) << 16 | std::uint32_t(255 - i) << 8 | 0x40;
        view.level_texels[0] = texels.data();
        view.level_mask[0] = 7 << 8 | 7;
        view.levels = 1;
        view.palette = palette;
        view.u_scale = view.v_scale = 8;
        view.kind = 0;
    }
    std::uint32_t colour(int x, int y) const { return palette[texels[(y & 7) * 256 + (x & 7)]]; }
};

// A texture whose texel is its own u (1 .. 255), 256 texels wide.
struct URamp {
    std::vector<std::uint8_t> texels = std::vector<std::uint8_t>(256 * 256);
    std::uint32_t palette[256];
    TexView view;
    URamp() {
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u) texels[v * 256 + u] = std::uint8_t(u ? u : 1);
        for (int i = 0; i < 256; ++i) palette[i] = std::uint32_t(i);
        view.level_texels[0] = texels.data();
        view.level_mask[0] = 0xFFFF;
        view.levels = 1;
        view.palette = palette;
        view.u_scale = view.v_scale = 256;
    }
};

// Texel (x, y) at pixel (x, y): uv = (pixel + 0.5) / 8 at the corners of (0, 0), (0, 8), (8, 8).
void map_one_to_one(FillerTest::Corner (&c)[3], float size = 8) {
    // The half texel puts each sample in the middle of its texel, so a small rounding error in the
    // steps cannot tip it into the neighbour. With a scale of 8, u goes from 0.5 to 8.5 texels
    // over 8 pixels, one texel per pixel.
    c[0].u = 0.5f / 8, c[0].v = 0.5f / 8;
    c[1].u = 0.5f / 8, c[1].v = (size + 0.5f) / 8;
    c[2].u = (size + 0.5f) / 8, c[2].v = (size + 0.5f) / 8;
}

struct TexCase {
    const char* what;
    std::uint8_t render, shading, state;  // polygon render and shading flags, raster state
    bool perspective;
};

class TexturedTest : public FillerTest, public ::testing::WithParamInterface<TexCase> {};

// The expected flat-lit texel: each channel is multiplied by the flat colour and divided by 255,
// rounding down. Texel (2, 3) has index 27 and colour 27, 228, 64; under 200, 100, 50 it becomes
// 21, 89, 12.
std::uint32_t mul_pixel(std::uint32_t flat, std::uint32_t c) {
    auto ch = [](std::uint32_t v, int s) { return (v >> s) & 0xFF; };
    return (ch(flat, 16) * ch(c, 16) / 255) << 16 | (ch(flat, 8) * ch(c, 8) / 255) << 8 | ch(flat, 0) * ch(c, 0) / 255;
}

TEST_P(TexturedTest, TexelsAtPixels) {
    const TexCase& tc = GetParam();
    Texture8 tex;
    engine_->threshold_x = engine_->threshold_y = tc.perspective ? 0x20000 : 0x100000;
    g_render_state = tc.state;
    const float k = 65536.0f;
    Corner c[3] = {{0, 0}, {0, 8}, {8, 8}};
    map_one_to_one(c);
    for (Corner& q : c) q.rgb[0] = q.rgb[1] = q.rgb[2] = 128 * k;
    mat_.colour = zoCOLOR::rgb(200, 100, 50);
    zoPOLY* p = triangle(c, RF_COLOUR_MAP | tc.render, tc.shading);
    p->flat = zoCOLOR::rgb(200, 100, 50);
    for (std::uint32_t& q : pixels_) q = 0x01020304;
    TriangleMaps maps;
    maps.colour = &tex.view;
    draw(p, maps);
    for (int y = 1; y < 8; ++y)
        for (int x = 0; x < y; ++x) {
            std::uint32_t want = tex.colour(x, y);
            if (x == 1 && y == 4) {
                want = 0x01020304;  // index 0: untouched
            } else if ((tc.shading & 3) == SHADE_LIT) {
                want = mul_pixel(0xC86432, want);
            } else if ((tc.shading & 3) == 3) {
                // SQ[t + 128] - SQ[128 - t] per channel.
                auto sq = [](int v) { return std::min(255, v * v / 1020); };
                std::uint32_t out = 0;
                for (int s = 0; s < 24; s += 8) {
                    const int t = int((want >> s) & 0xFF);
                    out |= std::uint32_t(sq(t + 128) - sq(128 - t)) << s;
                }
                want = out;
            }
            if ((tc.state & RENDER_STATE_DEPTH) && (tc.render & RF_ADDITIVE) && !(x == 1 && y == 4) &&
                (tc.shading & 3) != SHADE_LIT) {
                const std::uint32_t before = 0x01020304;
                std::uint32_t out = 0;
                for (int s = 0; s < 32; s += 8)
                    out |= std::min<std::uint32_t>(255, ((before >> s) & 0xFF) + ((want >> s) & 0xFF)) << s;
                want = out;
            }
            ASSERT_EQ(px(x, y), want) << tc.what << " at " << x << "," << y;
        }
    // Where the texel was transparent the depth entry stays cleared.
    if (tc.state & RENDER_STATE_DEPTH) {
        EXPECT_EQ(zb(1, 4), 0xFFFF);
        // Additive spans test depth but write it only when they are flat-lit (opaque).
        const bool writes = !(tc.render & RF_ADDITIVE) || (tc.shading & 3) == SHADE_LIT;
        EXPECT_EQ(zb(2, 4), writes ? 10 * 1024 : 0xFFFF);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, TexturedTest,
    ::testing::Values(TexCase{"unlit affine", 0, 0, 0, false}, TexCase{"unlit perspective", 0, 0, 0, true},
                      TexCase{"flat-lit affine", 0, SHADE_LIT, 0, false},
                      TexCase{"flat-lit perspective with depth", 0, SHADE_LIT, RENDER_STATE_DEPTH, true},
                      TexCase{"gouraud affine", 0, 3, 0, false},
                      TexCase{"gouraud perspective with depth", 0, 3, RENDER_STATE_DEPTH, true},
                      TexCase{"additive without depth is opaque", RF_ADDITIVE, 0, 0, false},
                      TexCase{"additive with depth", RF_ADDITIVE, 0, RENDER_STATE_DEPTH, false},
                      TexCase{"gouraud additive with depth", RF_ADDITIVE, 3, RENDER_STATE_DEPTH, true},
                      TexCase{"flat-lit additive with depth is opaque", RF_ADDITIVE, SHADE_LIT, RENDER_STATE_DEPTH,
                              false}));

TEST_F(FillerTest, PerspectiveTakesExactCoordinatesEvery16Pixels) {
    // One row across 64 pixels with depth growing to the right; a 256-texel-wide texture whose
    // texel index is its u.
    URamp tex;
    TexView& view = tex.view;
    pixels_.assign(W * H, 0);
    // A wide target for this test.
    std::vector<std::uint32_t> wide(80 * 4, 0);
    g_target_state.width = 80, g_target_state.height = 4, g_target_state.pitch = 80 * 4;
    g_target_state.pixels = reinterpret_cast<std::uint8_t*>(wide.data());
    g_view_state.x1 = 79, g_view_state.y1 = 3;
    engine_->threshold_x = engine_->threshold_y = 0;
    // u runs 0 .. 1 from x = 0 to x = 64 while z runs 1 .. 4 (1/z linear on the screen).
    Corner c[3] = {{0, 0}, {0, 2}, {64, 2}};
    c[0].inv_z = c[1].inv_z = 1.0f, c[2].inv_z = 0.25f;
    c[2].u = 1.0f;
    TriangleMaps maps;
    maps.colour = &view;
    draw(triangle(c, RF_COLOUR_MAP), maps);
    // Row 1 covers x = 0 .. 31; at x = 0 and 16 the texel is the exact perspective u.
    for (int x : {0, 16}) {
        const double iz = 1.0 + (0.25 - 1.0) * x / 64.0;
        const double uz = 0.25 * 256 * 65536 * x / 64.0;
        const int u = std::int32_t(uz / iz) >> 16;
        EXPECT_EQ(wide[80 + x], std::uint32_t(u ? u : 1)) << x;
    }
    // In between u advances linearly: never backwards.
    for (int x = 1; x < 31; ++x) EXPECT_GE(wide[80 + x], wide[80 + x - 1]) << x;
}

TEST_F(FillerTest, TenPixelsWideIsAffineElevenIsPerspective) {
    // Corners (0, 0), (0, 2), (w, 2): u runs 0 .. 1 to the right while 1/z falls from 1 to 1/2.
    URamp tex;
    TriangleMaps maps;
    maps.colour = &tex.view;
    for (int w : {10, 11}) {
        pixels_.assign(W * H, 0);
        Corner c[3] = {{0, 0}, {0, 2}, {float(w), 2}};
        c[0].inv_z = c[1].inv_z = 1.0f, c[2].inv_z = 0.5f;
        c[2].u = 1.0f;
        draw(triangle(c, RF_COLOUR_MAP), maps);
        // Row 1 covers x = 0 .. ceil(w / 2) - 1.
        const int n = (w + 1) / 2;
        for (int x = 0; x < n; ++x) {
            int u;
            if (w == 10) {
                u = int(double(x) / w * 256 * 65536) >> 16;
            } else {
                // A run shorter than 16 pixels steps a sixteenth of the way to 16 pixels on.
                auto exact = [&](int at) {
                    const double iz = 1.0 - 0.5 * at / w, uz = 0.5 * 256 * 65536 * at / w;
                    return std::int32_t(uz / iz);
                };
                u = (exact(0) + ((exact(16) - exact(0)) >> 4) * x) >> 16;
            }
            EXPECT_EQ(px(x, 1), std::uint32_t(u ? u : 1)) << "width " << w << " x " << x;
        }
    }
}

TEST_F(FillerTest, GouraudShadeOf255KeepsTheTexelAnd0MakesItBlack) {
    Texture8 tex;
    TriangleMaps maps;
    maps.colour = &tex.view;
    engine_->threshold_x = engine_->threshold_y = 0x100000;
    for (float shade : {255.0f, 0.0f}) {
        Corner c[3] = {{0, 0}, {0, 8}, {8, 8}};
        map_one_to_one(c);
        for (Corner& q : c) q.rgb[0] = q.rgb[1] = q.rgb[2] = shade * 65536;
        draw(triangle(c, RF_COLOUR_MAP, SHADE_LIT | SHADE_SMOOTH), maps);
        for (int y = 1; y < 8; ++y)
            for (int x = 0; x < y; ++x) {
                if (x == 1 && y == 4) continue;  // the transparent texel
                ASSERT_EQ(px(x, y), shade > 0 ? tex.colour(x, y) : 0u) << shade << " " << x << "," << y;
            }
    }
}

// Gouraud-textured spans without depth shade two pixels at a time; with depth (every pixel
// nearer than the cleared buffer) one at a time. Both give the same pixels: shades varying along
// every row, rows of odd and even lengths, runs of 16 and shorter, transparent texels.
TEST_F(FillerTest, GouraudTexturedSpansAgreeWithAndWithoutDepth) {
    Texture8 tex;
    TriangleMaps maps;
    maps.colour = &tex.view;
    for (bool perspective : {false, true}) {
        engine_->threshold_x = engine_->threshold_y = perspective ? 0x20000 : 0x400000;
        Corner c[3] = {{0.3f, 0.2f}, {0.1f, 23.7f}, {31.8f, 22.9f}};
        const float k = 65536.0f;
        const float shades[3][3] = {{20, 250, 128}, {255, 0, 60}, {90, 180, 300}};
        for (int q = 0; q < 3; ++q)
            for (int ch = 0; ch < 3; ++ch) c[q].rgb[ch] = shades[q][ch] * k;
        c[0].inv_z = 0.5f, c[1].inv_z = 0.1f, c[2].inv_z = 0.25f;
        c[1].v = 3.1f, c[2].u = 2.7f, c[2].v = 2.9f;
        std::vector<std::uint32_t> drawn[2];
        for (int d = 0; d < 2; ++d) {
            g_render_state = d ? RENDER_STATE_DEPTH : 0;
            std::fill(depth_.begin(), depth_.end(), 0xFFFF);
            std::fill(pixels_.begin(), pixels_.end(), 0x01020304u);
            draw(triangle(c, RF_COLOUR_MAP, SHADE_LIT | SHADE_SMOOTH), maps);
            drawn[d] = pixels_;
        }
        for (int i = 0; i < W * H; ++i) ASSERT_EQ(drawn[0][i], drawn[1][i]) << perspective << " at " << i % W << "," << i / W;
        EXPECT_GT(std::count(drawn[0].begin(), drawn[0].end(), 0x01020304u), 0);  // transparent texels
        EXPECT_GT(std::set<std::uint32_t>(drawn[0].begin(), drawn[0].end()).size(), 100u);
    }
}

// The processor's wide forms of the Gouraud-textured spans against their plain forms, over random
// triangles with and without depth (against a random depth buffer), affine and perspective.
TEST_F(FillerTest, WideGouraudTexturedSpansMatchThePlainForms) {
    Texture8 tex;
    std::uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    std::vector<std::uint32_t> frames[2];
    std::vector<std::uint16_t> depths[2];
    for (int w = 0; w < 2; ++w) frames[w].assign(W * H, 0x01020304u), depths[w].resize(320 * 200);
    for (std::size_t i = 0; i < depths[0].size(); ++i) depths[0][i] = depths[1][i] = std::uint16_t(next() * 65536);
    long drawn = 0;
    for (int n = 0; n < 400; ++n) {
        const bool depth = n & 1, perspective = n & 2;
        FillCorner c[3];
        for (FillCorner& q : c) {
            q.x = std::int32_t((next() * 40 - 4) * 65536), q.y = std::int32_t((next() * 30 - 3) * 65536);
            const double iz = perspective ? 0.05 + next() : 1.0;
            q.a[A_Z] = next() * 0x3F0000;
            for (int ch = A_R; ch <= A_B; ++ch) q.a[ch] = (next() * 320 - 30) * 65536;
            q.a[A_U] = (next() * 64 - 32) * 65536 * iz, q.a[A_V] = (next() * 64 - 32) * 65536 * iz;
            q.a[A_W] = iz;
        }
        for (int w = 0; w < 2; ++w) {
            TriangleState t{};
            t.pixels = reinterpret_cast<std::uint8_t*>(frames[w].data());
            t.pitch = W * 4;
            t.depth = depths[w].data();
            t.tex[0] = {tex.view.level_texels[0], 7, 7, tex.palette};
            fill_triangle(t, c, textured_span(FILL_GOURAUD, depth, perspective, 0, w == 1), {0, 0, W - 1, H - 1},
                          ATTR_Z | ATTR_RGB | ATTR_UV | (perspective ? ATTR_W : 0));
        }
        ASSERT_EQ(frames[0], frames[1]) << "triangle " << n;
        ASSERT_EQ(depths[0], depths[1]) << "triangle " << n;
    }
    for (std::uint32_t p : frames[0]) drawn += p != 0x01020304u;
    EXPECT_GT(drawn, W * H / 2);
}

// The threshold form of the mip level against the rounded root and logarithm it replaces, for
// densities around every threshold and spread over the range where the root fits an int.
TEST(MipLevel, MatchesTheRoundedRootAndLogarithm) {
    auto old_form = [](double density, int levels) {
        // A negative density's root is NaN, which the old conversion made INT_MIN on x86: level 0
        // (converting it in the test itself would be undefined).
        if (!(density >= 0)) return 0;
        const int r = int(std::sqrt(density) + 0.5);
        if (r < 2) return 0;
        return std::min(int(std::floor(std::log2(double(r)))), levels - 1);
    };
    // Beyond what an int holds the root still picks the last level, as does infinity.
    EXPECT_EQ(mip_level(1e30, TEXTURE_LEVELS), TEXTURE_LEVELS - 1);
    EXPECT_EQ(mip_level(HUGE_VAL, 3), 2);
    EXPECT_EQ(mip_level(std::nan(""), 3), 0);
    std::vector<double> densities = {0.0, -1.0, 1e-300, 1.0, 4.0, 1e18};
    for (double edge : {1.5, 3.5, 7.5, 15.5, 31.5})
        for (double up = edge * edge, down = up, k = 0; k < 64; ++k) {
            densities.push_back(up);
            densities.push_back(down);
            up = std::nextafter(up, 1e300), down = std::nextafter(down, 0.0);
        }
    std::uint64_t seed = 7;
    for (int i = 0; i < 1000000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Exponents up to 2^60 with any mantissa.
        densities.push_back(std::ldexp(double(seed >> 11) / double(1ull << 53), int(seed % 61)));
    }
    for (int levels = 2; levels <= TEXTURE_LEVELS; ++levels)
        for (double d : densities) ASSERT_EQ(mip_level(d, levels), old_form(d, levels)) << d << " levels " << levels;
}

// The level choice with two divisions against the four-division form it replaces, over random
// triangles from slivers to screen-sized ones and texel densities around every level.
TEST(MipLevel, TriangleDensityMatchesTheFourDivisionForm) {
    auto old_form = [](const TexView& tex, const FillCorner* c, const float uv[3][2]) {
        const double x0 = c[0].x / 65536.0, y0 = c[0].y / 65536.0;
        const double ex1 = c[1].x / 65536.0 - x0, ey1 = c[1].y / 65536.0 - y0;
        const double ex2 = c[2].x / 65536.0 - x0, ey2 = c[2].y / 65536.0 - y0;
        const double det = ex1 * ey2 - ex2 * ey1;
        if (det == 0.0) return tex.levels - 1;
        const double du1 = uv[1][0] - uv[0][0], du2 = uv[2][0] - uv[0][0];
        const double dv1 = uv[1][1] - uv[0][1], dv2 = uv[2][1] - uv[0][1];
        const double dudx = (du1 * ey2 - du2 * ey1) / det, dudy = (du2 * ex1 - du1 * ex2) / det;
        const double dvdx = (dv1 * ey2 - dv2 * ey1) / det, dvdy = (dv2 * ex1 - dv1 * ex2) / det;
        const double su = std::max(std::fabs(dudx), std::fabs(dudy)) * tex.u_scale;
        const double sv = std::max(std::fabs(dvdx), std::fabs(dvdy)) * tex.v_scale;
        // A sliver's density may pass what the rounded root holds in an int: the last level.
        if (su * sv >= 0x1p60) return tex.levels - 1;
        const int r = int(std::sqrt(su * sv) + 0.5);
        if (r < 2) return 0;
        return std::min(int(std::floor(std::log2(double(r)))), tex.levels - 1);
    };
    TexView tex;
    tex.levels = TEXTURE_LEVELS;
    std::uint64_t seed = 3;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull, double(seed >> 11) / double(1ull << 53); };
    int per_level[TEXTURE_LEVELS] = {};
    for (int i = 0; i < 2000000; ++i) {
        const double size = std::ldexp(1.0, int(next() * 10)) * 0.25;
        FillCorner c[3];
        float uv[3][2];
        for (int k = 0; k < 3; ++k) {
            c[k].x = std::int32_t(next() * size * 65536 * 4);
            c[k].y = std::int32_t(next() * size * 65536 * 4);
            uv[k][0] = float(next() * 0.5);
            uv[k][1] = float(next() * 0.5);
        }
        if (i % 3 == 0) c[2].x = c[1].x, c[2].y = c[1].y + (i % 2);  // slivers and degenerate
        tex.u_scale = float(std::ldexp(1.0, 4 + int(next() * 5)) - 0.05);
        tex.v_scale = float(std::ldexp(1.0, 4 + int(next() * 5)) - 0.05);
        const int level = old_form(tex, c, uv);
        ASSERT_EQ(triangle_mip_level(tex, c, uv), level) << i;
        ++per_level[level];
    }
    for (int l = 0; l < TEXTURE_LEVELS; ++l) EXPECT_GT(per_level[l], 1000) << "level " << l;
    // Densities on every threshold and a unit in the last place of the scale either side:
    // corners (0, 0), (0, 1), (1, 0) with uv steps of 1/2, so each root is half the scale.
    for (float root : {1.5f, 3.5f, 7.5f, 15.5f})
        for (float scale : {std::nextafter(2 * root, 0.0f), 2 * root, std::nextafter(2 * root, 64.0f)})
            for (int k : {1, 3}) {
                FillCorner c[3];
                c[0].x = c[0].y = 0, c[1].x = 0, c[1].y = 65536 * k, c[2].x = 65536 * k, c[2].y = 0;
                const float uv[3][2] = {{0.25f, 0.25f}, {0.25f, 0.25f + 0.5f * k}, {0.25f + 0.5f * k, 0.25f}};
                tex.u_scale = tex.v_scale = scale;
                ASSERT_EQ(triangle_mip_level(tex, c, uv), old_form(tex, c, uv)) << root << " " << scale << " " << k;
            }
}

// The vector modulate against the square table it stands for: every texel channel with every
// shade, including shades beyond 0 .. 255 that the span clamps, and texels with a top byte.
TEST(GouraudTexelModulate, MatchesTheSquareTableForEveryChannelAndShade) {
    tables_init();
    const std::uint8_t* sq = g_tables.sq_zero();
    auto table = [&](std::uint32_t c, const std::int32_t s[3]) {
        std::uint32_t out = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const std::int32_t t = std::int32_t(c >> (8 * ch) & 0xFF), k = std::clamp(s[ch] >> 16, 0, 255);
            out |= std::uint32_t(sq[t + k] - sq[k - t]) << (8 * ch);
        }
        return out;
    };
    auto vector = [](std::uint32_t c, const std::int32_t s[3]) {
        return span::GouraudTexel::modulate(c, _mm_setr_epi32(s[0], s[1], s[2], 0));
    };
    for (std::int32_t shade = -2; shade <= 258; ++shade)
        for (std::uint32_t t = 0; t < 256; ++t) {
            const std::int32_t s[3] = {shade * 65536 + 0x8000, (255 - shade) * 65536, shade * 65536 + 0xFFFF};
            const std::uint32_t c = 0xA5000000u | t << 16 | (255 - t) << 8 | (t * 7 & 0xFF);
            ASSERT_EQ(vector(c, s), table(c, s)) << "shade " << shade << " texel " << t;
        }
    std::uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 1000000; ++i) {
        const std::int32_t s[3] = {std::int32_t(next()), std::int32_t(next()) >> 7, std::int32_t(next() & 0x1FFFFFF)};
        const std::uint32_t c = next();
        ASSERT_EQ(vector(c, s), table(c, s)) << std::hex << c << " " << s[0] << " " << s[1] << " " << s[2];
    }
}

TEST_F(FillerTest, ThirtyTwoBitTexturesCopyAndLight) {
    std::vector<std::uint32_t> texels(8 * 256);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) texels[y * 256 + x] = 0xAA000000u | std::uint32_t(x * 30) << 16 | std::uint32_t(y * 30);
    TexView view;
    view.level_texels[0] = reinterpret_cast<const std::uint8_t*>(texels.data());
    view.level_mask[0] = 7 << 8 | 7;
    view.levels = 1;
    view.u_scale = view.v_scale = 8;
    view.kind = 1;
    TriangleMaps maps;
    maps.colour = &view;
    g_render_state = RENDER_STATE_DEPTH;
    engine_->threshold_x = engine_->threshold_y = 0x100000;
    Corner c[3] = {{0, 0}, {0, 8}, {8, 8}};
    map_one_to_one(c);
    draw(triangle(c, RF_COLOUR_MAP), maps);
    EXPECT_EQ(px(2, 5), texels[5 * 256 + 2]);  // all four bytes
    EXPECT_EQ(zb(2, 5), 10 * 1024);
    // Gouraud: the light table row is the shade brought to 0 .. 63.
    const float k = 65536.0f;
    for (Corner& q : c) q.rgb[0] = q.rgb[1] = q.rgb[2] = 200 * k, q.depth = 5 * k;
    draw(triangle(c, RF_COLOUR_MAP, 3), maps);
    const std::uint32_t t = texels[5 * 256 + 2];
    const std::uint32_t r = std::min(255u, ((t >> 16) & 0xFF) * 50 * 4 / 255), b = std::min(255u, (t & 0xFF) * 50 * 4 / 255);
    EXPECT_EQ(px(2, 5), r << 16 | b);
}

TEST_F(FillerTest, BilinearWeighsFourTexels) {
    Texture8 tex;
    g_filler_options = FILLER_OPTION_BILINEAR;
    engine_->threshold_x = engine_->threshold_y = 0x100000;
    // u and v at x + 0.25 and y + 0.75 texels: fractions e = 4, f = 12.
    Corner c[3] = {{0, 0}, {0, 8}, {8, 8}};
    c[0].u = 0.25f / 8, c[0].v = 0.75f / 8;
    c[1].u = 0.25f / 8, c[1].v = 8.75f / 8;
    c[2].u = 8.25f / 8, c[2].v = 8.75f / 8;
    TriangleMaps maps;
    maps.colour = &tex.view;
    draw(triangle(c, RF_COLOUR_MAP), maps);
    const int x = 1, y = 5;
    const int e = 4, f = 12;
    const int w[4] = {(16 - e) * (16 - f) / 16, e * (16 - f) / 16, (16 - e) * f / 16, e * f / 16};
    const std::uint32_t t[4] = {tex.colour(x, y), tex.colour(x + 1, y), tex.colour(x, y + 1), tex.colour(x + 1, y + 1)};
    std::uint32_t want = 0;
    for (int s = 0; s < 24; s += 8) {
        std::uint32_t sum = 0;
        for (int q = 0; q < 4; ++q) sum += std::uint32_t(w[q]) * ((t[q] >> s) & 0xFF);
        want |= (sum >> 4) << s;
    }
    EXPECT_EQ(px(x, y), want);
}

TEST_F(FillerTest, ColourAndReflectionMix) {
    Texture8 colour, reflection;
    for (std::uint32_t& p : reflection.palette) p = 0x00FF80;
    engine_->threshold_x = engine_->threshold_y = 0x100000;
    Corner c[3] = {{0, 0}, {0, 8}, {8, 8}};
    map_one_to_one(c);
    for (Corner& q : c) q.eu = q.ev = 0.5f;
    TriangleMaps maps;
    maps.colour = &colour.view;
    maps.reflection = &reflection.view;
    draw(triangle(c, RF_COLOUR_MAP | RF_REFLECTION_MAP | RF_ENVIRONMENT), maps);
    const std::uint32_t a = colour.colour(2, 6);
    EXPECT_EQ(px(2, 6), ((a & 0xFEFEFEFE) >> 1) + (0x00FE80u >> 1));
    EXPECT_EQ(px(1, 4), 0u);  // transparent colour texel
}

TEST_F(FillerTest, BumpEnvironmentDisplacesTheReflection) {
    Texture8 colour, reflection;
    std::vector<std::int8_t> offsets(2 * 8 * 256, 0);
    // At texel (2, 6): the environment lookup moves by (+1, -2).
    offsets[2 * (6 * 256 + 2)] = 1;
    offsets[2 * (6 * 256 + 2) + 1] = -2;
    TexView bump;
    bump.level_texels[0] = reinterpret_cast<const std::uint8_t*>(offsets.data());
    bump.level_mask[0] = 7 << 8 | 7;
    bump.levels = 1;
    bump.kind = 2;
    bump.u_scale = bump.v_scale = 8;
    Corner c[3] = {{0, 0}, {0, 8}, {8, 8}};
    map_one_to_one(c);
    for (Corner& q : c) q.eu = q.ev = 4.5f / 8;  // environment texel (4, 4)
    TriangleMaps maps;
    maps.colour = &colour.view;
    maps.bump = &bump;
    maps.reflection = &reflection.view;
    draw(triangle(c, RF_COLOUR_MAP | RF_BUMP_MAP | RF_REFLECTION_MAP | RF_ENVIRONMENT), maps);
    auto mix = [](std::uint32_t a, std::uint32_t b) { return ((a & 0xFEFEFEFE) >> 1) + ((b & 0xFEFEFEFE) >> 1); };
    EXPECT_EQ(px(2, 6), mix(colour.colour(2, 6), reflection.colour(5, 2)));
    EXPECT_EQ(px(1, 6), mix(colour.colour(1, 6), reflection.colour(4, 4)));
    // No transparent texel in this filler.
    EXPECT_EQ(px(1, 4), mix(colour.palette[0], reflection.colour(4, 4)));
}

TEST_F(FillerTest, MapsWithoutAFillerAndBumpOnly) {
    Corner c[3] = {{0, 0}, {0, 8}, {8, 8}};
    // Colour with bump, and bump with reflection, have no filler without the third map, so these
    // two draws leave the target black.
    draw(triangle(c, RF_COLOUR_MAP | RF_BUMP_MAP));
    draw(triangle(c, RF_BUMP_MAP | RF_REFLECTION_MAP));
    EXPECT_EQ(px(1, 5), 0u);
    // A bump map alone draws the polygon's own colour.
    draw(triangle(c, RF_BUMP_MAP));
    EXPECT_EQ(px(1, 5), 0xFFFFFFu);
}

TEST_F(FillerTest, ScreenTextureCopiesAndMixes) {
    zoBITMAP picture(320, 200, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    auto* pic = reinterpret_cast<std::uint32_t*>(picture.pixels);
    for (int i = 0; i < 320 * 200; ++i) pic[i] = std::uint32_t(i % 320) << 8 | std::uint32_t(i / 320);
    mat_.flags = MAT_FEEDBACK;
    Corner c[3] = {{0, 0}, {0, 16}, {16, 16}};
    // u, v = 0.5 at every corner: the picture's centre (159.75 x 99.75 truncated).
    for (Corner& q : c) q.u = q.v = 0.5f, q.inv_z = 0.5f;
    TriangleMaps maps;
    maps.screen = &picture;
    draw(triangle(c), maps);
    EXPECT_EQ(px(3, 9), 159u << 8 | 99u);

    zoBITMAP second(320, 200, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    std::memset(second.pixels, 0xFF, 320 * 200 * 4);
    mat_.stencil = &second;
    mat_.second_image_flags = MAT_HAS_STENCIL;
    draw(triangle(c), maps);
    EXPECT_EQ(px(3, 9), (((159u << 8 | 99u) & 0xFEFEFEFE) >> 1) + 0x7F7F7F7Fu);
    mat_.stencil = nullptr;
}

TEST_F(FillerTest, MissingImageGeneratorIsFatal) {
    mat_.flags = MAT_IMAGE_GENERATOR;
    Corner c[3] = {{0, 0}, {0, 8}, {8, 8}};
    zoPOLY* p = triangle(c);
    // The death test runs the call in a child process, so the exit does not end the test program.
    // The message is matched against what the child writes to stderr.
    EXPECT_EXIT(triangle_setup(p), ::testing::ExitedWithCode(255), "zoVESAFILLERS : missing an image generator.");
}

TEST_F(FillerTest, DepthOnlyKeepsTheNearer) {
    std::vector<std::uint32_t> map(16 * 16, 0xFFFFFFFFu);
    map[5 * 16 + 2] = 100;
    TriangleState t{};
    t.depth_map = map.data();
    t.depth_map_pitch = 16;
    FillCorner c[3] = {{0, 0, {}}, {0, 8 << 16, {}}, {8 << 16, 8 << 16, {}}};
    for (FillCorner& k : c) k.a[A_Z] = 5000;
    EXPECT_TRUE(fill_triangle(t, c, depth_only_span(), {0, 0, 15, 15}));
    EXPECT_EQ(map[5 * 16 + 2], 100u);
    EXPECT_EQ(map[5 * 16 + 1], 5000u);
    EXPECT_EQ(map[1 * 16 + 5], 0xFFFFFFFFu);
}

TEST_F(FillerTest, DepthMapEntryDrawsPolygonsIntoTheMap) {
    std::vector<std::uint32_t> map(8 * 8, 0xFFFFFFFFu);
    g_depth_map = {map.data(), 8, 8};
    Corner c[3] = {{-4, -4}, {-4, 20}, {20, 20}};  // beyond the map: clipped to it
    for (Corner& k : c) k.depth = 777;
    // The map takes the depth value unscaled, 777 in and 777 out, unlike the 16-bit buffer, which
    // stores a 64th of it.
    engine_draw_polygon_depth(triangle(c));
    EXPECT_EQ(map[7 * 8 + 0], 777u);
    EXPECT_EQ(map[0 * 8 + 7], 0xFFFFFFFFu);
    // The tear-down does not restore this global, and the map is a local vector, so the test must
    // detach it itself.
    g_depth_map = {};
}

TEST_F(FillerTest, ReversedCornersAndQuadFanning) {
    // A clockwise triangle with the reverse flag is drawn; a quad is drawn as (0,1,2), (0,2,3).
    zoPOLY* p = triangle({{2, 2}, {10, 10}, {2, 10}});
    p->cull = CULL_REVERSE;
    draw(p);
    EXPECT_EQ(px(2, 9), 0xFFFFFFu);
    pixels_.assign(W * H, 0);
    zoGEOMETRY g;
    g.vertices.resize(4);
    const float q[4][2] = {{12, 2}, {12, 10}, {20, 10}, {20, 2}};
    for (int i = 0; i < 4; ++i) {
        g.vertices[i] = zoVERTEX{};
        g.vertices[i].sx = q[i][0], g.vertices[i].sy = q[i][1];
    }
    g.set_polygons({{0, 1, 2, 3}});
    g.polygons[0].material = &mat_;
    g.polygons[0].flat = mat_.colour;
    // The counter already includes the reversed triangle drawn above, so the quad is measured as a
    // difference.
    const std::uint32_t before = engine_->triangle_count;
    engine_draw_polygon(&g.polygons[0]);
    EXPECT_EQ(engine_->triangle_count - before, 2u);
    int covered = 0;
    for (std::uint32_t v : pixels_) covered += v != 0;
    // The quad spans x = 12 .. 19 and y = 2 .. 9, which is 8 * 8 = 64 pixels, so the diagonal
    // between its two triangles leaves no gap.
    EXPECT_EQ(covered, 64);
}

}  // namespace
