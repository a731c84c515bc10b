// One scene built in code, with a quad per filler family, two lights and a camera that moves
// between frames, rendered through the raster's polygon entry into the real fillers; and the
// raster hooks the engine installs (fog pass, sprite textures).
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/fog.h"
#include "engine3d/render_queue.h"
#include "engine3d/triangle_setup.h"
#include "engine_fixture.h"
#include "raster/sprite_draw.h"
#include "raster/tables.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"

namespace {

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }

// The pictures the families sample. Split: index 1 left, 2 right. Plain: index 3 everywhere.
// Deep: 32-bit texels, left and right colours. Flat bump: offsets of a uniform image (all 0).
constexpr std::uint32_t SPLIT_LEFT = rgb(10, 200, 30), SPLIT_RIGHT = rgb(250, 5, 100);
constexpr std::uint32_t PLAIN = rgb(60, 120, 240);
constexpr std::uint32_t DEEP_LEFT = rgb(40, 80, 120), DEEP_RIGHT = rgb(200, 160, 0);
constexpr std::uint32_t PREVIOUS = 0x123456;

enum Tex { NO_TEX, SPLIT, DEEP };

struct Family {
    const char* what;
    std::uint8_t render, shading;
    Tex colour;
    bool reflection, bump, feedback;
    float half;  // quad half size: 10 px per unit, so 1 is large (perspective), 0.4 small (affine)
    std::uint32_t left, right;  // pixels a quarter in from each side
};

// Material colour (200, 100, 50); a distant light of half strength straight along the view
// gives a lit sum of 127.5 per channel, so flat-lit untextured is (100, 50, 25) and textured
// lit spans scale texels by 127 / 255.
std::uint32_t scaled(std::uint32_t c, std::uint32_t k) {
    return rgb((c >> 16 & 0xFF) * k / 255, (c >> 8 & 0xFF) * k / 255, (c & 0xFF) * k / 255);
}
std::uint32_t mix(std::uint32_t a, std::uint32_t b) { return ((a & 0xFEFEFE) >> 1) + ((b & 0xFEFEFE) >> 1); }

const Family FAMILIES[] = {
    {"flat unlit", 0, 0, NO_TEX, false, false, false, 1, rgb(200, 100, 50), rgb(200, 100, 50)},
    {"flat lit", 0, SHADE_LIT, NO_TEX, false, false, false, 1, rgb(100, 50, 25), rgb(100, 50, 25)},
    {"gouraud", 0, SHADE_LIT | SHADE_SMOOTH, NO_TEX, false, false, false, 1, rgb(100, 50, 25), rgb(100, 50, 25)},
    {"flat additive", RF_ADDITIVE, 0, NO_TEX, false, false, false, 1, rgb(200, 100, 50), rgb(200, 100, 50)},
    {"flat transparent", RF_TRANSPARENT, 0, NO_TEX, false, false, false, 1, rgb(100, 50, 25), rgb(100, 50, 25)},
    {"textured perspective", RF_COLOUR_MAP, 0, SPLIT, false, false, false, 1, SPLIT_LEFT, SPLIT_RIGHT},
    {"textured affine", RF_COLOUR_MAP, 0, SPLIT, false, false, false, 0.4f, SPLIT_LEFT, SPLIT_RIGHT},
    {"textured flat lit", RF_COLOUR_MAP, SHADE_LIT, SPLIT, false, false, false, 1, scaled(SPLIT_LEFT, 127),
     scaled(SPLIT_RIGHT, 127)},
    {"textured gouraud", RF_COLOUR_MAP, SHADE_LIT | SHADE_SMOOTH, SPLIT, false, false, false, 1, 0, 0},
    {"textured gouraud affine", RF_COLOUR_MAP, SHADE_LIT | SHADE_SMOOTH, SPLIT, false, false, false, 0.4f, 0, 0},
    {"reflection", RF_REFLECTION_MAP | RF_ENVIRONMENT, 0, NO_TEX, true, false, false, 1, PLAIN, PLAIN},
    {"colour and reflection", RF_COLOUR_MAP | RF_REFLECTION_MAP | RF_ENVIRONMENT, 0, SPLIT, true, false, false, 1,
     mix(SPLIT_LEFT, PLAIN), mix(SPLIT_RIGHT, PLAIN)},
    {"bump environment", RF_COLOUR_MAP | RF_BUMP_MAP | RF_REFLECTION_MAP | RF_ENVIRONMENT, 0, SPLIT, true, true, false,
     1, mix(SPLIT_LEFT, PLAIN), mix(SPLIT_RIGHT, PLAIN)},
    {"32-bit unlit", RF_COLOUR_MAP, 0, DEEP, false, false, false, 1, DEEP_LEFT, DEEP_RIGHT},
    // The light table row is the shade brought to 0 .. 63: 127 >> 2 = 31, t x 124 / 255.
    {"32-bit gouraud", RF_COLOUR_MAP, SHADE_LIT | SHADE_SMOOTH, DEEP, false, false, false, 1, scaled(DEEP_LEFT, 124),
     scaled(DEEP_RIGHT, 124)},
    {"32-bit flat lit", RF_COLOUR_MAP, SHADE_LIT, DEEP, false, false, false, 1, scaled(DEEP_LEFT, 127),
     scaled(DEEP_RIGHT, 127)},
    {"screen texture", 0, 0, NO_TEX, false, false, true, 1, PREVIOUS, PREVIOUS},
};
constexpr int COUNT = int(sizeof FAMILIES / sizeof FAMILIES[0]);

// A quad facing the camera, uv (0, 0) top left to (1, 1) bottom right.
zoGEOMETRY* make_quad(zoMATERIAL* material, float half) { return make_square(material, half); }

class SceneRenderTest : public RasterEngineTest {
protected:
    void SetUp() override {
        RasterEngineTest::SetUp();
        make_textures();

        // The distant light comes first in the hierarchy, so it is on when the quads are lit; a
        // point light behind the quads adds nothing to their fronts.
        add_fixed_light(scene_, LIGHT_DISTANT, {0, 0, -100}, 0.5f);
        add_fixed_light(scene_, LIGHT_POINT, {0, 0, 50});

        // Five columns of quads, 5 units apart, centred on the view.
        for (int i = 0; i < COUNT; ++i) {
            const Family& f = FAMILIES[i];
            zoMATERIAL* m = scene_create_material(&scene_, f.what);
            m->colour = zoCOLOR::rgb(200, 100, 50);
            m->diffuse_byte = 255;
            m->diffuse = 1;
            m->render_flags = f.render;
            m->shading_flags = f.shading;
            if (f.colour == SPLIT) m->colour_texture = split_;
            if (f.colour == DEEP) m->colour_texture = deep_;
            if (f.reflection) m->reflection_texture = plain_;
            if (f.bump) m->bump_texture = bump_;
            if (f.feedback) m->flags = MAT_FEEDBACK;
            auto* quad = new zoMESH;
            quad->geometry = make_quad(m, f.half);
            places_[i] = {float(i % 5 - 2) * 5.0f, float(1 - i / 5) * 4.5f + 1.0f, 0};
            quad->framer = new FixedFramer(quad, places_[i]);
            quad->compute_bounds();
            scene_add_top_level(&scene_, quad);
        }
        camera_ = new zoCAMERA;
        camera_->far_z = 100;
        scene_.camera = camera_;
        scene_add_top_level(&scene_, camera_);
    }
    void TearDown() override {
        for (Texture* t : {split_, plain_, deep_, bump_}) g_textures.release_texture(t);
        RasterEngineTest::TearDown();
    }

    void make_textures() {
        zoBITMAP split(16, 16, BMP_INDEX8, BMP_ALLOC_PLAIN), plain(16, 16, BMP_INDEX8, BMP_ALLOC_PLAIN);
        zoBITMAP deep(16, 16, BMP_RGB888, BMP_ALLOC_PLAIN), flat(16, 16, BMP_GREY8, BMP_ALLOC_PLAIN);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                split.row(y)[x] = x < 8 ? 1 : 2;
                plain.row(y)[x] = 3;
                flat.row(y)[x] = 90;
                const std::uint32_t c = x < 8 ? DEEP_LEFT : DEEP_RIGHT;
                std::uint8_t* d = deep.row(y) + 3 * x;
                d[0] = std::uint8_t(c), d[1] = std::uint8_t(c >> 8), d[2] = std::uint8_t(c >> 16);
            }
        split.palette[1] = zoCOLOR::rgb(10, 200, 30);
        split.palette[2] = zoCOLOR::rgb(250, 5, 100);
        plain.palette[3] = zoCOLOR::rgb(60, 120, 240);
        split_ = g_textures.texture_from_bitmap(split, "scene split", false);
        plain_ = g_textures.texture_from_bitmap(plain, "scene plain", false);
        deep_ = g_textures.texture_from_bitmap(deep, "scene deep", false);
        bump_ = g_textures.bump_from_bitmap(flat, "scene flat bump");
    }

    void frame(float camera_x) {
        delete camera_->framer;
        camera_->framer = new FixedFramer(camera_, {camera_x, 0, -10});
        // The screen-texture family shows the previous frame.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) raster_->previous_frame()->row32(y)[x] = PREVIOUS;
        begin_depth_frame();
        camera_prepare(camera_);
        camera_->animate(0);
        fog_step(&scene_);
        scene_update(&scene_, camera_, 0);
        queue_flush();
    }
    std::uint32_t px(int x, int y) { return raster_->current_target()->row32(y)[x] & 0xFFFFFF; }
    // Screen position of a point at the quads' depth: 10 pixels per unit at distance 10.
    float screen_x(float x, float camera_x) { return 159.5f + 10 * (x - camera_x); }
    float screen_y(float y) { return 99.5f - 10 * y; }

    zoSCENE scene_;
    zoCAMERA* camera_;
    zoVECTOR3 places_[COUNT];
    Texture *split_ = nullptr, *plain_ = nullptr, *deep_ = nullptr, *bump_ = nullptr;
};

// The Gouraud textured spans modulate each channel by the quarter squares.
std::uint32_t quarter_square(std::uint32_t c, int s) {
    const std::uint8_t* sq = g_tables.sq_zero();
    auto ch = [&](int shift) { return std::uint32_t(sq[int(c >> shift & 0xFF) + s] - sq[s - int(c >> shift & 0xFF)]); };
    return rgb(ch(16), ch(8), ch(0));
}

TEST_F(SceneRenderTest, EveryFamilyFollowsTheMovingCamera) {
    for (float camera_x : {0.0f, 1.5f}) {
        frame(camera_x);
        for (int i = 0; i < COUNT; ++i) {
            const Family& f = FAMILIES[i];
            SCOPED_TRACE(std::string(f.what) + (camera_x ? " after the move" : ""));
            std::uint32_t left = f.left, right = f.right;
            if (f.colour == SPLIT && (f.shading & 3) == 3) left = quarter_square(SPLIT_LEFT, 127), right = quarter_square(SPLIT_RIGHT, 127);
            const float cx = screen_x(places_[i].x, camera_x), cy = screen_y(places_[i].y);
            const float off = f.half * 5;  // a quarter of the quad's width
            const int y = int(cy);
            EXPECT_EQ(px(int(cx - off), y), left);
            EXPECT_EQ(px(int(cx + off), y), right);
            // Just outside the quad on either side: the cleared frame.
            EXPECT_EQ(px(int(cx - 2 * off) - 1, y), 0u);
            EXPECT_EQ(px(int(cx + 2 * off) + 1, y), 0u);
        }
    }
}

TEST_F(SceneRenderTest, PolygonsReachTheFillersThroughTheRastersFanning) {
    frame(0);
    // Every quad faces the camera and is split by the raster's fanning into two triangles.
    EXPECT_EQ(engine_->triangle_count, 2u * COUNT);
    // The fan's second triangle came from the frame pool, which the flush has reset.
    EXPECT_EQ(engine_->next_polygon, 0);
}

TEST_F(SceneRenderTest, TheSecondPolygonEntryDrawsIntoTheDepthMap) {
    // The quads' polygons as the volume pass would hand them over, after a frame projected them.
    frame(0);
    std::vector<std::uint32_t> map(320 * 200, 0xFFFFFFFFu);
    g_depth_map = {map.data(), 320, 200};
    zoMESH* first = nullptr;
    for (zoOBJECT* o = scene_.first_item; o; o = o->next_sibling)
        if ((first = dynamic_cast<zoMESH*>(o))) break;
    ASSERT_NE(first, nullptr);
    raster_->draw_polygon_alt(&first->geometry->polygons[0]);
    g_depth_map = {};
    const int x = int(screen_x(places_[0].x, 0)), y = int(screen_y(places_[0].y));
    EXPECT_EQ(map[std::size_t(y * 320 + x)], std::uint32_t(10 * 4128768.0f / 100));
    EXPECT_EQ(map[0], 0xFFFFFFFFu);
}

TEST_F(SceneRenderTest, ColouredFogTintsOpaqueSurfacesByDepthButNotBlendedOnes) {
    scene_.fog.mode = FOG_COLOURED;
    scene_.fog.colour = zoCOLOR::rgb(0, 0, 255);
    scene_.fog.minimum = 0;
    scene_.fog.maximum = 1;
    scene_prepare(&scene_);
    frame(0);
    // The cleared depth is the far distance: the fog colour itself.
    EXPECT_EQ(px(2, 2), rgb(0, 0, 255));
    // The quads at 10 of 100: depth entry 10 x 0x3F0000 / 100 >> 6 = 6451, level 6, amount 6 / 63.
    const float a = 6.0f / 63.0f;
    auto fogged = [a](int c, int fog) { return std::uint32_t(int(float(fog) * a + float(c) * (1.0f - a))); };
    const int y = int(screen_y(places_[0].y));
    EXPECT_EQ(px(int(screen_x(places_[0].x, 0)), y), rgb(fogged(200, 0), fogged(100, 0), fogged(50, 255)));
    // The additive quad is drawn after the pass, over the fogged background.
    EXPECT_EQ(px(int(screen_x(places_[3].x, 0)), int(screen_y(places_[3].y))), rgb(200, 100, 255));
}

TEST_F(SceneRenderTest, BlackFogDarkensWithoutAPass) {
    scene_.fog.mode = FOG_BLACK;
    scene_.fog.minimum = 0.5f;
    scene_.fog.maximum = 1;
    scene_prepare(&scene_);
    EXPECT_EQ(scene_.fog.tables[0], nullptr);
    frame(0);
    EXPECT_EQ(px(2, 2), 0u);
    // f = (1 - 0.5) - 10 x 0.5 / 100 = 0.45 of the lit (127.5 ...) sum, times the colour.
    const int y = int(screen_y(places_[1].y));
    EXPECT_EQ(px(int(screen_x(places_[1].x, 0)), y), rgb(45, 22, 11));
}

TEST_F(SceneRenderTest, SpritesOfAMaterialReadItsColourTexture) {
    zoSPRITE s;
    s.material = scene_find_material(&scene_, "textured perspective");
    s.blend = SPRITE_OPAQUE;
    s.x = s.y = 50;
    s.width = s.height = 16;
    raster_->clear_target();
    raster_->draw_sprite(&s);
    EXPECT_EQ(px(45, 50), SPLIT_LEFT);
    EXPECT_EQ(px(55, 50), SPLIT_RIGHT);
    // A material without a colour texture draws nothing.
    raster_->clear_target();
    s.material = scene_find_material(&scene_, "flat unlit");
    raster_->draw_sprite(&s);
    EXPECT_EQ(px(50, 50), 0u);
}

TEST_F(SceneRenderTest, AnEngineGoneLeavesTheRasterWithoutItsHooks) {
    delete engine_;
    engine_ = nullptr;
    g_engine = nullptr;
    zoSPRITE s;
    s.material = scene_find_material(&scene_, "textured perspective");
    s.x = s.y = 50;
    s.width = s.height = 16;
    raster_->clear_target();
    raster_->draw_sprite(&s);
    EXPECT_EQ(px(50, 50), 0u);
    Fog fog;
    fog.mode = FOG_COLOURED;
    fog_build_tables(fog);
    raster_->set_fog(&fog);
    raster_->end_frame();  // no pass installed
    EXPECT_EQ(px(2, 2), 0u);
    raster_->set_fog(nullptr);
    fog_release_tables(fog);
    engine_ = new zoENGINE(nullptr);
    g_engine = engine_;
}

// ---- the fog tables and pass on their own

struct FogCase {
    const char* what;
    float minimum, maximum;
    std::uint16_t entry;
    std::uint32_t pixel, expected;
};

class FogPassTest : public ::testing::TestWithParam<FogCase> {};

TEST_P(FogPassTest, PixelAtDepth) {
    const FogCase& c = GetParam();
    Fog fog;
    fog.mode = FOG_COLOURED;
    fog.colour = zoCOLOR::rgb(255, 128, 0);
    fog.minimum = c.minimum;
    fog.maximum = c.maximum;
    fog_build_tables(fog);
    zoBITMAP frame(320, 200, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    std::vector<std::uint16_t> depth(320 * 200, c.entry);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) frame.row32(y)[x] = c.pixel;
    fog_pass(fog, frame, depth.data());
    EXPECT_EQ(frame.row32(0)[0], c.expected);
    EXPECT_EQ(frame.row32(199)[319], c.expected);
    fog_release_tables(fog);
}

// Every level, with levels that keep pixels, paint one colour, mix, or wrap past 255 (amounts
// beyond 0..1), against the plain three lookups per pixel, over random pixels and depth entries,
// on frames whose rows end inside a group of pixels too.
TEST(FogPass, EveryPixelIsItsThreeTableLookups) {
    struct Case {
        float minimum, maximum;
        int width;
    };
    const Case cases[] = {{0, 1, 320},     {0.25f, 0.75f, 320}, {0, 0, 320},      {1, 1, 320},
                          {0.5f, 0.5f, 320}, {-0.5f, 1.5f, 320}, {1, 0, 320},      {0, 1, 317},
                          {0.25f, 0.75f, 2}};
    std::uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const Case& c : cases) {
        Fog fog;
        fog.mode = FOG_COLOURED;
        fog.colour = zoCOLOR::rgb(std::uint8_t(next()), std::uint8_t(next()), std::uint8_t(next()));
        fog.minimum = c.minimum;
        fog.maximum = c.maximum;
        fog_build_tables(fog);
        zoBITMAP frame(c.width, 200, BMP_RGBA8888, BMP_ALLOC_PLAIN);
        std::vector<std::uint16_t> depth(320 * 200);
        std::vector<std::uint32_t> expected(std::size_t(c.width) * 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t p = next();
                const std::uint16_t entry = std::uint16_t(next() >> 16);
                depth[std::size_t(y * 320 + x)] = entry;
                frame.row32(y)[x] = p;
                const int level = (entry >> 10) * 256;
                expected[std::size_t(y * c.width + x)] = std::uint32_t(fog.tables[0][level + (p >> 16 & 0xFF)]) << 16 |
                                                         std::uint32_t(fog.tables[1][level + (p >> 8 & 0xFF)]) << 8 |
                                                         fog.tables[2][level + (p & 0xFF)];
            }
        fog_pass(fog, frame, depth.data());
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(frame.row32(y)[x], expected[std::size_t(y * c.width + x)])
                    << c.minimum << ".." << c.maximum << " width " << c.width << " at " << x << ", " << y;
        fog_release_tables(fog);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, FogPassTest,
    ::testing::Values(FogCase{"depth 0 keeps the colour", 0, 1, 0, 0xAA102030u, 0x102030u},
                      FogCase{"cleared entry is the fog colour", 0, 1, 0xFFFF, 0x102030u, 0xFF8000u},
                      FogCase{"level 63 at the far distance", 0, 1, 63 * 1024, 0x102030u, 0xFF8000u},
                      // Level 21: amount 1/3; red 255 / 3 + 16 x 2 / 3 = 95.67, green 128 / 3 + 33 x 2 / 3
                      // = 64.67, blue 49 x 2 / 3 = 32.67.
                      FogCase{"a third of the way", 0, 1, 21 * 1024 + 1023, 0x102131u, rgb(95, 64, 32)},
                      FogCase{"minimum amount at depth 0", 0.5f, 0.5f, 0, 0x000000u, rgb(127, 64, 0)}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(FogTables, BuiltOnceAndOnlyForColouredFog) {
    Fog black;
    black.mode = FOG_BLACK;
    fog_build_tables(black);
    EXPECT_EQ(black.built, 1);
    EXPECT_EQ(black.tables[0], nullptr);
    Fog coloured;
    coloured.mode = FOG_COLOURED;
    fog_build_tables(coloured);
    std::uint8_t* first = coloured.tables[0];
    ASSERT_NE(first, nullptr);
    fog_build_tables(coloured);
    EXPECT_EQ(coloured.tables[0], first);
    fog_release_tables(coloured);
}

}  // namespace
