// The bump effects (forcefield, twist, bump grid, bump force) and the tile zoomer: their grids of
// texture coordinates and light positions at known times, pixels of the drawn frame from images
// whose colours name their texel, output into textures and images, failures, and a script that
// plays all five headless from a packed data file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "effects/bump_grid_common.h"
#include "effects/bumpforce.h"
#include "effects/bumpgrid.h"
#include "effects/classes.h"
#include "effects/forcefield.h"
#include "effects/registry.h"
#include "effects/tilezoomer.h"
#include "effects/twist.h"
#include "engine3d/motion.h"
#include "platform/workers.h"
#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"
#include "script/compiler.h"
#include "tests/platform/music_fixtures.h"
#include "tests/shell.h"
#include "tools/assets/image_files.h"

namespace {

namespace fs = std::filesystem;
using assets::Image;

constexpr double PI = std::numbers::pi;

// Paints an image of three bytes a pixel, red first, by asking the function for each position.
// Bits above the low 24 are dropped.
template <class Fn>
Image rgb(int w, int h, Fn colour) {
    Image img(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = colour(x, y);  // 0xRRGGBB
            std::uint8_t* p = img.at(x, y);
            p[0] = std::uint8_t(c >> 16);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c);
        }
    return img;
}
// The value is cut to one byte, so functions passed here should stay within 0 to 255.
template <class Fn>
Image grey(int w, int h, Fn value) {
    Image img(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *img.at(x, y) = std::uint8_t(value(x, y));
    return img;
}

// The fixture images. "ramp" names its texel by colour: red = column, green = row, so a
// halved texture shows (column / 2, row / 2) and a halved light map the light position likewise.
void write_images(const std::string& dir) {
    // The pictures are chosen so that a wrong read shows. In tiles8.png the largest value is 63 +
    // 3 * 63 = 252, so no value wraps. colour_height.png has three channels on purpose, to be
    // refused as a height map, and small_spot.png is not square, so its two directions need
    // different factors when it is enlarged.
    const struct {
        const char* name;
        Image image;
    } files[] = {
        {"ramp.png", rgb(256, 256, [](int x, int y) { return std::uint32_t(x << 16 | y << 8); })},
        {"black.png", rgb(256, 256, [](int, int) { return 0u; })},
        {"blue.png", rgb(256, 256, [](int x, int) { return std::uint32_t(x); })},
        {"flat.png", grey(256, 256, [](int, int) { return 0; })},
        {"spot.png", grey(256, 256, [](int x, int y) { return x == 5 && y == 5 ? 100 : 0; })},
        {"small_flat.png", grey(64, 64, [](int, int) { return 0; })},
        {"small_spot.png", grey(64, 32, [](int x, int y) { return x == 5 && y == 5 ? 200 : 0; })},
        {"colour_height.png", rgb(256, 256, [](int, int) { return 0u; })},
        {"tiles8.png", grey(64, 64, [](int x, int y) { return (x + 3 * y) & 255; })},
        {"tiles24.png", rgb(64, 64, [](int x, int y) { return std::uint32_t(x << 16 | y << 8 | 0x40); })},
    };
    fs::create_directories(dir);
    for (const auto& f : files) {
        assets::Bytes b = assets::encode_png(f.image);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an effect reads it.
        std::ofstream(dir + "/" + f.name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                                  std::streamsize(b.size()));
    }
}

std::string test_dir() {
    // Suite and test name give every test a folder of its own, so tests run side by side do not
    // overwrite each other's pictures. It needs a running test, because current_test_info() is
    // null outside one.
    return std::string(TULVARIS_BINARY_DIR) + "/bump_family_" +
           testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
           testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Command parameters are an array of Word, whatever their kind. F passes a float as a word, while
// E and T pass an address, so the envelope or string behind it has to outlive the effect's use of
// it.
Word F(double f) { return word_from_float(float(f)); }
Word E(motion* m) { return reinterpret_cast<Word>(m); }
Word T(const char* s) { return reinterpret_cast<Word>(s); }

// Runs an own command by its name, so the command tables are exercised as the compiler uses them.
void command(zoEFFECT* e, const char* name, std::vector<Word> params = {}) {
    // A failed ASSERT leaves this helper only, not the test that called it; the test goes on
    // without the command having run.
    const Command* c = e->find_command(name);
    ASSERT_NE(c, nullptr) << name;
    // Pads with zeros to 16 words, so a handler that reads further than the given parameters still
    // reads inside the vector.
    params.resize(16);
    e->execute_command(c->code, params.data());
}

// Sends the init command directly. Tests of missing or unfit images call this alone, since those
// errors come before any drawing.
void load(zoEFFECT* e) {
    Word zero[1] = {0};
    e->execute_command(CMD_INIT, zero);
}

// Difference of a grid coordinate from an expected texel position, in 1/65,536 texel; the texel
// part wraps at 256.
double grid_error(std::uint32_t got, double texels) {
    // One texel is 2^24 steps, so 256 texels fill the 32 bits. An expected 320 texels becomes 64
    // texels, or 0x40000000, after the fmod.
    double expected = std::fmod(std::nearbyint(texels * 16777216.0), 4294967296.0);
    if (expected < 0) expected += 4294967296.0;
    // The unsigned difference read as a signed number measures the short way round the wrap:
    // 0x00000100 against 0xFFFFFF00 is 512 steps apart, reported as 2 and not as nearly 256
    // texels.
    const auto diff = std::int32_t(got - std::uint32_t(expected));
    return diff / 256.0;
}
constexpr double GRID_TOLERANCE = 16;  // 1/4,096 texel: single-precision evaluation

// A halved ramp pixel: red from a column, green from a row.
std::uint32_t ramp(int column, int row) { return std::uint32_t((column & 255) >> 1) << 16 | std::uint32_t((row & 255) >> 1) << 8; }

// Gives each test an empty registry, its own pictures on the search path, a headless frame and a
// fixed clock. Tests create effects with new and do not delete them; destroy_all clears the
// registry between cases and at both ends of a test.
class BumpFamily : public testing::Test {
protected:
    void SetUp() override {
        // The registry is global, so effects left by an earlier test in the same process have to
        // go before new ones are made.
        g_registry.destroy_all(false);
        dir = test_dir();
        write_images(dir);
        // The pictures are found through the folder added here, by their bare file names.
        fs_init(nullptr);
        fs_add_path(dir.c_str());
        raster.open(1, 32, 1);
        g_raster = &raster;
        // These globals are shared by the whole process; setting them here keeps a test's result
        // independent of the tests before it.
        tick_count = 0;
        tick_rate = 59.5f;
        frame_count = 0;
    }
    void TearDown() override {
        // The effects go before the envelopes, because their commands were given pointers to these
        // motions.
        g_registry.destroy_all(false);
        g_raster = nullptr;
        for (motion& m : envelopes) motion_free(&m);
        fs_shutdown();
    }

    // An envelope with the same value at frames 0 and 100, so the time and the rate do not matter
    // to tests that want a point or light standing still.
    motion* constant(double v) {
        motion& m = envelopes.emplace_back();
        motion_alloc_keys(&m, 2);
        for (int k = 0; k < 2; ++k) {
            m.keys[k].frame = 100 * k;
            m.keys[k].linear = 1;
            m.keys[k].values[0] = float(v);
        }
        return &m;
    }

    // Runs in a straight line from one value to the other over 100 frames: linear(0, 100) has the
    // value 25 at frame 25.
    motion* linear(double from, double to) {
        motion& m = envelopes.emplace_back();
        motion_alloc_keys(&m, 2);
        for (int k = 0; k < 2; ++k) {
            m.keys[k].frame = 100 * k;
            m.keys[k].linear = 1;
            m.keys[k].values[0] = float(k ? to : from);
        }
        return &m;
    }

    // Drops the top byte, which leaves 0xRRGGBB, the same form that ramp() returns.
    std::uint32_t pixel(int x, int y) { return raster.current_target()->row32(y)[x] & 0xFFFFFF; }
    // The grid a bump effect left at the start of the temporary area (41 points a row for a frame).
    static const std::uint32_t* grid_point(int c, int r, int columns = 41, std::int32_t skip = 0) {
        // A point is two 32-bit words, first u and then v. A row of a 320 pixel frame has 320 / 8
        // + 1 = 41 points, since the blocks need both their edges. The area is temporary, so read
        // it straight after the drawing. The skip is in bytes.
        return reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(temp_area()) + skip) +
               2 * (r * columns + c);
    }

    // A forcefield with images and one force point, loaded and drawn at time t.
    efuFORCEFIELD* forcefield(const char* height, const char* texture, const char* light_map) {
        // Only names the images; the caller adds points and a light and then calls draw_at. A null
        // name leaves its slot empty, which the missing map failure relies on.
        auto* e = new efuFORCEFIELD("ff");
        const char* names[] = {height, texture, light_map};
        for (int k = 0; k < 3; ++k)
            if (names[k]) e->set_image(k, names[k]);
        return e;
    }
    // The words after the three envelopes are the end behaviour, the x and y offsets, the nominal
    // distance, the distance offset and the rate. Offsets of 0 keep the point exactly at x and y.
    void add_point(efuFORCEFIELD* e, double x, double y, double strength, double nominal, double offset) {
        command(e, "add_epoint",
                {E(constant(x)), E(constant(y)), E(constant(strength)), 1, F(0), F(0), F(nominal), F(offset), F(1)});
    }
    // Takes two envelopes, the end behaviour, the two offsets and the rate. Drawing a forcefield
    // stops with an error when no light was set, so even tests with a black light map call this.
    void set_light(efuFORCEFIELD* e, double x, double y) {
        command(e, "set_light", {E(constant(x)), E(constant(y)), 1, F(0), F(0), F(1)});
    }
    // Slot 0 is the height map, 1 the texture and 2 the light map. Returning the effect with its
    // own type lets the call wrap the new expression and still reach members of the class.
    template <class Effect>
    Effect* with_maps(Effect* e, const char* height, const char* texture, const char* light_map) {
        e->set_image(0, height);
        e->set_image(1, texture);
        e->set_image(2, light_map);
        return e;
    }
    // Sets the time on the effect directly, so a frame at a known moment needs no running demo.
    void draw_at(zoEFFECT* e, float t) {
        load(e);
        e->effect_time = t;
        e->draw();
    }

    std::string dir;
    HeadlessRaster raster;
    // A deque, because adding to its end does not move the elements already there: the commands
    // hold addresses of earlier motions, which a growing vector would make invalid.
    std::deque<motion> envelopes;
};

// Pins the name, code, parameter count and parameter types of the commands the compiler looks up.
TEST_F(BumpFamily, OwnCommandTables) {
    // A code has meaning only within its class: 35 is set_bumpamount in the forcefield, twist and
    // bump grid but set_loc in the bump force.
    const struct {
        const char* effect_class;
        const char* name;
        std::int32_t code, count, types;
    } rows[] = {
        {"forcefield", "set_bumpamount", 35, 1, PARAM_FLOAT},
        {"forcefield", "add_epoint", 36, 9,
         param_types(PARAM_ENVELOPE, PARAM_ENVELOPE, PARAM_ENVELOPE, PARAM_INT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT,
                     PARAM_FLOAT, PARAM_FLOAT)},
        {"forcefield", "set_light", 37, 6,
         param_types(PARAM_ENVELOPE, PARAM_ENVELOPE, PARAM_INT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"forcefield", "set_scales", 38, 4, param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"forcefield", "set_blendmap", 39, 7,
         param_types(PARAM_TEXT, PARAM_ENVELOPE, PARAM_ENVELOPE, PARAM_INT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"twist", "set_origo", 36, 2, param_types(PARAM_INT, PARAM_INT)},
        {"twist", "set_bumpamount", 35, 1, PARAM_FLOAT},
        {"twist", "set_lightspeeds", 37, 4, param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"twist", "set_lightranges", 38, 4, param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"twist", "set_rotatespeed", 39, 1, PARAM_FLOAT},
        {"twist", "set_angle", 40, 1, PARAM_FLOAT},
        {"twist", "set_offset", 41, 2, param_types(PARAM_FLOAT, PARAM_FLOAT)},
        {"twist", "set_scale", 42, 1, PARAM_FLOAT},
        {"bumpgrid", "set_bumpamount", 35, 1, PARAM_FLOAT},
        {"bumpgrid", "set_origo", 36, 2, param_types(PARAM_INT, PARAM_INT)},
        {"bumpgrid", "set_lightspeeds", 37, 4, param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"bumpgrid", "set_lightranges", 38, 4, param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"bumpgrid", "set_timeoffset", 39, 1, PARAM_FLOAT},
        {"bumpforce", "set_bumpamount", 39, 1, PARAM_FLOAT},
        {"bumpforce", "set_loc", 35, 3, param_types(PARAM_INT, PARAM_FLOAT, PARAM_FLOAT)},
        {"bumpforce", "set_range", 36, 3, param_types(PARAM_INT, PARAM_FLOAT, PARAM_FLOAT)},
        {"bumpforce", "set_speed", 37, 3, param_types(PARAM_INT, PARAM_FLOAT, PARAM_FLOAT)},
        {"bumpforce", "set_power", 38, 2, param_types(PARAM_INT, PARAM_FLOAT)},
        {"bumpforce", "set_lightspeeds", 40, 4, param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"bumpforce", "set_lightranges", 41, 4, param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"bumpforce", "set_timeoffset", 42, 1, PARAM_FLOAT},
    };
    std::set<std::string> made;
    for (const auto& r : rows) {
        // Several rows share a class, so an effect already made under the class name is used
        // again.
        zoEFFECT* e = g_registry.find_effect(r.effect_class);
        if (!e) e = create_effect(r.effect_class, r.effect_class);
        const Command* c = e->find_command(r.name);
        ASSERT_NE(c, nullptr) << r.effect_class << " " << r.name;
        EXPECT_EQ(c->code, r.code) << r.effect_class << " " << r.name;
        EXPECT_EQ(c->count, r.count) << r.effect_class << " " << r.name;
        EXPECT_EQ(c->types, r.types) << r.effect_class << " " << r.name;
    }
    // Texture output is offered by the forcefield, twist and tile zoomer only.
    const struct {
        const char* effect_class;
        bool textures;
    } capable[] = {{"forcefield", true}, {"twist", true}, {"tilezoomer", true}, {"bumpgrid", false}, {"bumpforce", false}};
    for (const auto& c : capable) {
        zoEFFECT* e = g_registry.find_effect(c.effect_class);
        if (!e) e = create_effect(c.effect_class, c.effect_class);
        EXPECT_EQ(e->texture_capable != 0, c.textures) << c.effect_class;
    }
    // Image lines: 0 to 2 for the bump effects, any number from 0 for the tile zoomer.
    for (const char* name : {"forcefield", "twist", "bumpgrid", "bumpforce"}) {
        // These four exist by now because the first table has rows for all of them; find_effect
        // does not create one.
        zoEFFECT* e = g_registry.find_effect(name);
        EXPECT_TRUE(e->set_image(2, "x")) << name;
        EXPECT_FALSE(e->set_image(3, "x")) << name;
        EXPECT_FALSE(e->set_image(-1, "x")) << name;
    }
    // The tile zoomer has no row in the command table, so it was created by the texture loop
    // above.
    zoEFFECT* tiles = g_registry.find_effect("tilezoomer");
    EXPECT_TRUE(tiles->set_image(7, "x"));
    EXPECT_FALSE(tiles->set_image(-1, "x"));
}

// Input is in 1/65,536 texel and output in 1/2^24 texel, so a rounded input lands eight bits up:
// 1.5 rounds to 2 and gives 512, and -1.5 rounds to -2 and gives 0xFFFFFE00.
TEST(BumpGridArithmetic, GridCoordinatesRoundToEvenAndWrap) {
    const struct {
        float value;  // 1/65,536 texels
        std::uint32_t expected;
    } rows[] = {
        {0.5f, 0},
        {1.5f, 2u << 8},
        {2.5f, 2u << 8},
        {-0.5f, 0},
        {-1.5f, 0xFFFFFE00u},
        {-1.0f, 0xFFFFFF00u},
        {65536.0f * 3.25f, 0x03400000u},
        {65536.0f * 259.0f, 0x03000000u},  // texel 259 is texel 3
        {-65536.0f * 1.0f, 0xFF000000u},
        {3e7f, 0xC9C38000u},   // 30,000,000 modulo 2^24 is 13,222,784
        {-3e7f, 0x363C8000u},  // and -30,000,000 is 3,554,432
        {1e30f, 0},  // far out of range: the low 24 bits of a multiple of 2^24
        {std::nanf(""), 0},
    };
    for (const auto& r : rows) EXPECT_EQ(grid_coordinate(r.value), r.expected) << r.value;
}

TEST(BumpGridArithmetic, BlockLightPositionsRoundToEven) {
    // Two blocks over a zero grid, black texture, light map texel (x, y) = x + 256 y: each pixel
    // shows the light position it read.
    std::vector<std::uint32_t> light(65536), texture(65536, 0), pixels(16 * 8, 0);
    // Two signed gradients for each of the 65,536 texels, all zero, so nothing bends the light
    // position.
    std::vector<std::int8_t> bump(2 * 65536, 0);
    for (std::uint32_t i = 0; i < 65536; ++i) light[i] = i;
    // Two blocks side by side have 3 x 2 corner points with two coordinates each. Zeros make them
    // all read the black texel 0.
    std::vector<std::uint32_t> grid(2 * 3 * 2, 0);
    const BumpBlocks blocks = bump_setup(bump.data(), texture.data(), light.data(), 16 * 4);
    const BumpTarget target{pixels.data(), 2, 1, 16 * 4};
    const BumpGrid g{grid.data(), 2, 1};
    // The expected positions follow from adding the step before rounding: -173.5 + 8 = -165.5,
    // which goes to the even -166, while -173.5 itself goes to -174. Rounding first and stepping
    // after would give the same here, but not with the step 2.5: 127.5 + 2.5 is exactly 130,
    // whereas 128 + 2.5 is not.
    const struct {
        float light_x, light_y, step_x;
        int first_x, second_x, y;
    } rows[] = {
        {-173.5f, 4.5f, 8, -174, -166, 4},
        {-172.5f, 5.5f, 8, -172, -164, 6},
        {127.5f, 0.4f, 2.5f, 128, 130, 0},  // 130.0 for the second
        {10.7f, -0.6f, 8.5f, 11, 19, -1},
    };
    for (const auto& r : rows) {
        draw_bump_grid(blocks, target, g, r.light_x, r.light_y, r.step_x, 8);
        // The light texel holds its own index, so the low byte is the column and the next byte the
        // row, both wrapped at 256.
        EXPECT_EQ(pixels[0], std::uint32_t((r.first_x & 255) | (r.y & 255) << 8)) << r.light_x;
        EXPECT_EQ(pixels[8], std::uint32_t((r.second_x & 255) | (r.y & 255) << 8)) << r.light_x;
        // The last pixel of the second block lies 7 columns and 7 rows from its start, which shows
        // one light texel a pixel inside a block, whatever the step between blocks.
        EXPECT_EQ(pixels[16 * 7 + 15], std::uint32_t(((r.second_x + 7) & 255) | ((r.y + 7) & 255) << 8)) << r.light_x;
    }
}

// The arguments of one add_point call. The effect refuses a nominal distance or a distance offset
// of 0.
struct ForcePoint {
    double x, y, strength, nominal, offset;
};

TEST_F(BumpFamily, ForcefieldGridFollowsThePoints) {
    // A point moves a grid point by d * strength * nominal^2 / (distance^2 + offset^2), with d the
    // difference along one axis. Grid point (20, 12) is pixel (160, 96); from a point at (150, 96)
    // with strength 0.5, nominal distance 10 and offset 20 the move is 10 * 0.5 * 100 / 500 = 1
    // texel, giving u = 161.
    const struct {
        const char* what;
        std::vector<ForcePoint> points;
        double scale_u, scale_v;
        int c, r;
        double u, v;  // texels
    } rows[] = {
        {"strength 0 leaves the texture as it is", {{160, 100, 0, 10, 10}}, 1, 1, 3, 2, 24, 16},
        {"the scales stretch it", {{160, 100, 0, 10, 10}}, 2, 0.5, 5, 4, 80, 16},
        {"coordinates wrap at 256 texels", {{160, 100, 0, 10, 10}}, 1, 1, 40, 25, 320, 200},
        {"a point 10 pixels to the left pushes right",
         {{150, 96, 0.5, 10, 20}},
         1,
         1,
         20,
         12,
         160 + 10 * 0.5 * 100 / (100 + 400),
         96},
        {"and diagonally by dx and dy times the falloff",
         {{160, 100, 0.5, 10, 20}},
         1,
         1,
         21,
         12,
         168 + 8 * 50.0 / 480,
         96 - 4 * 50.0 / 480},
        {"negative strength pulls towards the point",
         {{150, 96, -2, 10, 20}},
         1,
         1,
         20,
         12,
         160 - 10 * 2.0 * 100 / 500,
         96},
        {"two points add up",
         {{150, 96, 0.5, 10, 20}, {160, 106, 1, 5, 5}},
         1,
         1,
         20,
         12,
         160 + 10 * 0.5 * 100 / 500,
         96 + 0.5 * 100 / 500 * 0 + (-10) * 1.0 * 25 / (100 + 25)},
        {"the scales apply after the push",
         {{150, 96, 0.5, 10, 20}},
         0.5,
         3,
         20,
         12,
         0.5 * (160 + 10 * 0.5 * 100 / 500),
         3 * 96},
    };
    for (const auto& row : rows) {
        // Starts each row with a fresh effect, since points added for one row would otherwise push
        // the grid of the next.
        g_registry.destroy_all(false);
        efuFORCEFIELD* e = forcefield("flat.png", "ramp.png", "black.png");
        for (const ForcePoint& p : row.points) add_point(e, p.x, p.y, p.strength, p.nominal, p.offset);
        set_light(e, 0, 0);
        // The first two factors scale the grid, the last two the light; only the first two are
        // under test here.
        command(e, "set_scales", {F(row.scale_u), F(row.scale_v), F(1), F(1)});
        draw_at(e, 0.7f);
        const std::uint32_t* g = grid_point(row.c, row.r);
        EXPECT_NEAR(grid_error(g[0], row.u), 0, GRID_TOLERANCE) << row.what;
        EXPECT_NEAR(grid_error(g[1], row.v), 0, GRID_TOLERANCE) << row.what;
    }
}

// Envelopes run at rate frames per second, end as their end behaviour says, and take the offsets.
TEST_F(BumpFamily, ForcefieldPathsRunAtTheirRates) {
    // At 10 frames a second, 12.6 seconds is frame 126, past the last key at 100. Stopping holds
    // 100, repeating reads frame 126 - 101 = 25, and resetting returns to 0; the offset is added
    // afterwards, so the repeating point stands at 25 + 125 = 150.
    const struct {
        const char* what;
        float t;
        std::int32_t end_behaviour;
        double point_x;  // x envelope 0 -> 100 over 100 frames at 10 frames a second, plus 125
        int light_column;  // light x envelope likewise, plus 18
    } rows[] = {
        {"within the envelope", 2.5f, MOTION_STOP, 150, 128 - 43},
        {"stopped at its end", 12.6f, MOTION_STOP, 225, 128 - 118},
        {"repeating with a period of 101 frames", 12.6f, MOTION_REPEAT, 150, 128 - 43},
        {"reset to its start", 12.6f, MOTION_RESET, 125, 128 - 18},
    };
    for (const auto& row : rows) {
        g_registry.destroy_all(false);
        efuFORCEFIELD* e = forcefield("flat.png", "black.png", "ramp.png");
        // The y envelope 90 plus its offset 6 puts the point at 96, the height of grid row 12, so
        // the push is purely sideways and v stays 96.
        command(e, "add_epoint",
                {E(linear(0, 100)), E(constant(90)), E(constant(0.5)), row.end_behaviour, F(125), F(6), F(10), F(20),
                 F(10)});
        command(e, "set_light", {E(linear(0, 100)), E(constant(0)), row.end_behaviour, F(18), F(0), F(10)});
        draw_at(e, row.t);
        // 50 is the strength 0.5 times the nominal distance 10 squared, and 400 is the distance
        // offset 20 squared. For the first row dx is 10, a push of 1 texel.
        const double dx = 160 - row.point_x;
        const std::uint32_t* g = grid_point(20, 12);
        EXPECT_NEAR(grid_error(g[0], 160 + dx * 50 / (dx * dx + 400)), 0, GRID_TOLERANCE) << row.what;
        EXPECT_NEAR(grid_error(g[1], 96), 0, GRID_TOLERANCE) << row.what;
        // Pixel (0, 0) under a black texture: the light column it reads, halved.
        EXPECT_EQ(pixel(0, 0) >> 16, std::uint32_t((row.light_column & 255) >> 1)) << row.what;
    }
}

// The light map slides under a black texture: each pixel shows the light position it reads.
TEST_F(BumpFamily, ForcefieldLightFollowsItsPathAndScales) {
    // The light column is 128 minus the scaled light position plus the way from the left edge,
    // which grows by 8 times the scale from block to block and by 1 inside a block. With light 30
    // and scale 1, pixel 13 reads 128 - 30 + 13 = 111.
    const struct {
        const char* what;
        double light_x, light_y, scale_x, scale_y;
        int x, y;
        int light_column, light_row;
    } rows[] = {
        {"the light centre sits at 128 for light 0", 0, 0, 1, 1, 0, 0, 128, 128},
        {"one light texel per pixel", 0, 0, 1, 1, 13, 6, 141, 134},
        {"the light position moves it the other way", 30, -20, 1, 1, 13, 6, 111, 154},
        {"wrapping at 256", 0, 0, 1, 1, 200, 150, 72, 22},
        {"scale 2 moves blocks by 16, pixels by 1", 3, 0, 2, 1, 9, 0, 128 - 6 + 16 + 1, 128},
        // 128 - 3 * 0.5 = 126.5 rounds to 126 (halves to even), the next block starts at 130.5 -> 130.
        {"scale 0.5 rounds block starts to even", 3, 0, 0.5, 1, 8, 0, 130, 128},
        {"scale 0.5, first block", 3, 0, 0.5, 1, 2, 0, 128, 128},
        {"127.5 rounds up to 128", 1, 0, 0.5, 1, 0, 0, 128, 128},
        {"131.5 rounds up to 132", 1, 0, 0.5, 1, 8, 0, 132, 128},
    };
    for (const auto& row : rows) {
        g_registry.destroy_all(false);
        efuFORCEFIELD* e = forcefield("flat.png", "black.png", "ramp.png");
        // Strength 0 pushes nothing, but the drawing demands at least one point.
        add_point(e, 0, 0, 0, 1, 1);
        set_light(e, row.light_x, row.light_y);
        command(e, "set_scales", {F(1), F(1), F(row.scale_x), F(row.scale_y)});
        draw_at(e, 0);
        EXPECT_EQ(pixel(row.x, row.y), ramp(row.light_column, row.light_row)) << row.what;
    }

    // A second light path replaces the first one.
    g_registry.destroy_all(false);
    efuFORCEFIELD* e = forcefield("flat.png", "black.png", "ramp.png");
    add_point(e, 0, 0, 0, 1, 1);
    set_light(e, 30, -20);
    set_light(e, -10, 4);
    draw_at(e, 0);
    // The counter still rises with the second call, although the drawing below follows the second
    // path alone.
    EXPECT_EQ(e->light_count, 2);
    EXPECT_EQ(pixel(13, 6), ramp(128 + 10 + 13, 128 - 4 + 6));
}

TEST_F(BumpFamily, ForcefieldPixels) {
    // An undistorted ramp texture under a black light: pixel (x, y) shows texel (x mod 256, y).
    efuFORCEFIELD* e = forcefield("flat.png", "ramp.png", "black.png");
    add_point(e, 160, 100, 0, 10, 10);
    set_light(e, 0, 0);
    draw_at(e, 0);
    // The pairs sit on both sides of a block edge and of the wrap: column 255 shows texel 255 and
    // column 256 shows texel 0 again.
    for (auto [x, y] : {std::pair{0, 0}, {7, 7}, {8, 9}, {255, 100}, {256, 100}, {319, 199}})
        EXPECT_EQ(pixel(x, y), ramp(x, y)) << x << " " << y;

    // The bright spot at (5, 5) of the height map bends the light around it by 100 texels.
    g_registry.destroy_all(false);
    e = forcefield("spot.png", "black.png", "ramp.png");
    add_point(e, 160, 100, 0, 10, 10);
    set_light(e, 0, 0);
    draw_at(e, 0);
    // The bend is the neighbour before minus the neighbour after. Pixel (6, 5) has 100 on its left
    // and 0 on its right and reads 100 columns further; pixel (4, 5) sees the reverse. At the spot
    // itself both neighbours are 0, so nothing bends.
    const struct {
        int x, y, light_column, light_row;
    } bumps[] = {
        {6, 5, 128 + 6 + 100, 128 + 5},
        {4, 5, 128 + 4 - 100, 128 + 5},
        {5, 6, 128 + 5, 128 + 6 + 100},
        {5, 4, 128 + 5, 128 + 4 - 100},
        {5, 5, 128 + 5, 128 + 5},
    };
    for (const auto& b : bumps) EXPECT_EQ(pixel(b.x, b.y), ramp(b.light_column, b.light_row)) << b.x << " " << b.y;
}

TEST_F(BumpFamily, ForcefieldMixesTheBlendPicture) {
    // Image 1 and the blend picture are mixed unhalved: min(255, a + b) / 2, the picture shifted
    // by the rounded blend position.
    efuFORCEFIELD* e = forcefield("flat.png", "ramp.png", "black.png");
    add_point(e, 160, 100, 0, 10, 10);
    set_light(e, 0, 0);
    // The words after the picture name are the two position envelopes, the end behaviour, two
    // offsets and the rate.
    command(e, "set_blendmap", {T("blue.png"), E(constant(10.5)), E(constant(3)), 1, F(0), F(0), F(1)});
    draw_at(e, 0);
    for (auto [x, y] : {std::pair{0, 0}, {100, 50}, {250, 199}}) {
        const std::uint32_t blue = std::uint32_t(((x + 10) & 255) >> 1);  // 10.5 rounds to 10
        // An OR serves as the sum because the ramp has no blue and the blend picture has nothing
        // else, so no channel is mixed with another.
        EXPECT_EQ(pixel(x, y), ramp(x, y) | blue) << x << " " << y;
    }
    // The grid lies behind the mixed texture in the temporary area.
    EXPECT_NEAR(grid_error(grid_point(3, 2, 41, 256 * 256 * 4)[0], 24), 0, GRID_TOLERANCE);
}

// Double-precision twist coordinates in texels.
void twist_reference(double origin_x, double origin_y, double angle, double rotate, double scale, double ox,
                     double oy, double t, int c, int r, double& u, double& v) {
    // Distances are counted in blocks from the block holding the origin. Flooring matters below
    // zero: -9 / 8 goes to -2, so grid column 7 is 9 blocks away.
    const double x = c - std::floor(origin_x / 8), y = r - std::floor(origin_y / 8);
    const double d = std::sqrt(x * x + y * y);
    // The stretch varies with the squared distance in blocks, so it forms rings around the origin.
    const double w = std::cos(d * d * 0.003) * scale;
    const double a = (w + ox) * x * 0.25, b = (w + oy) * y * 0.25;
    // The twist part shrinks to 0 at 24 blocks from the origin and changes sign beyond, while the
    // rotation part turns all points alike.
    const double theta = std::sin(std::sin(t) * angle) * (24 - d) + t * rotate;
    u = a * std::cos(theta) - b * std::sin(theta);
    v = a * std::sin(theta) + b * std::cos(theta);
}

TEST_F(BumpFamily, TwistGrid) {
    // The rows switch the terms on one by one before the last mixes them. In the rotation row the
    // time PI / 2 at speed 1 is a quarter turn, which sends (a, b) to (-b, a).
    const struct {
        const char* what;
        int origin_x, origin_y;
        double angle, rotate, scale, ox, oy, t;
        int c, r;
    } rows[] = {
        {"defaults, no twist: radial stretch only", 160, 0, 0, 0, 10, 40, 40, 2.5, 25, 3},
        {"at the origin the coordinate is 0", 160, 0, 1.3, 0.7, 10, 40, 40, 1.9, 20, 0},
        {"rotation by time", 160, 0, 0, 1, 10, 40, 40, PI / 2, 24, 5},
        {"twist inside 24 units", 0, 0, 1, 0, 10, 40, 40, 1, 23, 0},
        {"no twist at 24 units", 0, 0, 1, 0, 10, 40, 40, 1, 24, 0},
        {"twist turns the other way outside", 0, 0, 1, 0, 10, 40, 40, 1, 25, 0},
        {"negative origin floors", -9, 13, 0.4, 0.2, 5, 30, 50, 3.2, 7, 11},
        {"all together", 100, 60, 2, 0.3, 12, 35, 45, 4.75, 33, 21},
    };
    for (const auto& row : rows) {
        g_registry.destroy_all(false);
        auto* e = with_maps(new efuTWIST("tw"), "flat.png", "ramp.png", "black.png");
        command(e, "set_origo", {row.origin_x, row.origin_y});
        command(e, "set_angle", {F(row.angle)});
        command(e, "set_rotatespeed", {F(row.rotate)});
        command(e, "set_scale", {F(row.scale)});
        command(e, "set_offset", {F(row.ox), F(row.oy)});
        draw_at(e, float(row.t));
        double u, v;
        // The reference gets the time rounded to float, as the effect does, so that rounding does
        // not count as an error of the grid.
        twist_reference(row.origin_x, row.origin_y, row.angle, row.rotate, row.scale, row.ox, row.oy, float(row.t),
                        row.c, row.r, u, v);
        const std::uint32_t* g = grid_point(row.c, row.r);
        EXPECT_NEAR(grid_error(g[0], u), 0, GRID_TOLERANCE) << row.what;
        EXPECT_NEAR(grid_error(g[1], v), 0, GRID_TOLERANCE) << row.what;
    }
    // The closed forms behind three of the rows.
    double u, v;
    // Checks the reference itself, which the loop above takes for granted. Column 25 is 5 blocks
    // right of the origin block 20 and row 3 is 3 below, so the squared distance is 25 + 9 = 34.
    twist_reference(160, 0, 0, 0, 10, 40, 40, 2.5, 25, 3, u, v);
    EXPECT_NEAR(u, (std::cos(34 * 0.003) * 10 + 40) * 5 / 4, 1e-9);
    // On row 0 the untwisted v is 0, so its sign is the direction of the twist: positive at 23
    // blocks and negative at 25.
    twist_reference(0, 0, 1, 0, 10, 40, 40, 1, 23, 0, u, v);
    EXPECT_GT(v, 0);
    twist_reference(0, 0, 1, 0, 10, 40, 40, 1, 25, 0, u, v);
    EXPECT_LT(v, 0);
}

TEST_F(BumpFamily, LightPaths) {
    // Speeds and ranges 0 and 1 belong to x, 2 and 3 to y. In the rounding rows the sine is 1, so
    // a range of 0.5 gives -32 + 0.5 = -31.5, which goes to the even -32, and 1.5 gives 28 + 1.5 =
    // 29.5, which goes to 30.
    const struct {
        const char* what;
        float speeds[4], ranges[4], t;
        std::int32_t x, y;
    } rows[] = {
        {"ranges 0 keep it at (-32, 28)", {1, 2, 3, 4}, {0, 0, 0, 0}, 5, -32, 28},
        {"first sines at their peak", {float(PI / 2), 0, float(PI / 2), 0}, {10, 7, 4, 9}, 1, -22, 32},
        {"second sines add", {0, float(PI / 2), 0, float(PI / 2)}, {10, 7, 4, 9}, 1, -25, 37},
        {"halves round to even", {float(PI / 2), 0, float(PI / 2), 0}, {0.5f, 0, 1.5f, 0}, 1, -32, 30},
        {"and below zero", {float(PI / 2), 0, float(PI / 2), 0}, {1.5f, 0, -0.5f, 0}, 1, -30, 28},
        {"both, a general time", {0.3f, 1.1f, 0.7f, 2.3f}, {20, 10, 15, 5}, 2.2f, 0, 0},
    };
    for (const auto& row : rows) {
        LightPath light;
        for (int i = 0; i < 4; ++i) {
            light.speeds[i] = row.speeds[i];
            light.ranges[i] = row.ranges[i];
        }
        std::int32_t x = 0, y = 0;
        light.position(row.t, x, y);
        std::int32_t ex = row.x, ey = row.y;
        // A row with 0 for both positions asks for the value worked out by formula. No listed
        // position is (0, 0), so the mark cannot be mistaken for a real one.
        if (row.x == 0 && row.y == 0) {
            const double t = row.t;
            ex = std::int32_t(std::nearbyint(-32 + 20 * std::sin(0.3 * t) + 10 * std::sin(1.1 * t)));
            ey = std::int32_t(std::nearbyint(28 + 15 * std::sin(0.7 * t) + 5 * std::sin(2.3 * t)));
        }
        EXPECT_EQ(x, ex) << row.what;
        EXPECT_EQ(y, ey) << row.what;
    }
}

TEST_F(BumpFamily, TwistPixelsAndLight) {
    // Light ranges 0: block (c, r) reads the light map from (-32 + 8c, 28 + 8r), one texel a pixel.
    auto* e = with_maps(new efuTWIST("tw"), "flat.png", "black.png", "ramp.png");
    draw_at(e, 1.25f);
    // Columns 31 and 32 lie on both sides of the wrap: they read light columns -1, which is 255,
    // and 0. Rows reach 199 + 28 = 227 and do not wrap.
    for (auto [x, y] : {std::pair{0, 0}, {31, 3}, {32, 4}, {319, 199}, {100, 227 - 28}})
        EXPECT_EQ(pixel(x, y), ramp(x - 32, y + 28)) << x << " " << y;

    // The texture at the origin: with no twist the origin's grid point is texel (0, 0).
    g_registry.destroy_all(false);
    e = with_maps(new efuTWIST("tw"), "flat.png", "ramp.png", "black.png");
    command(e, "set_origo", {80, 40});
    // The expected texel (0, 0) is black, so the frame is filled with white first; otherwise a
    // frame that was not drawn at all would pass too.
    std::memset(raster.current_target()->pixels, 0xFF, 320 * 200 * 4);
    draw_at(e, 0);
    EXPECT_EQ(pixel(80, 40), ramp(0, 0));
}

TEST_F(BumpFamily, SmallHeightMapsAreResampledTo256) {
    // A 64 x 64 flat map gives the same frame as a 256 x 256 one, for the twist and the bump grid.
    const std::function<zoEFFECT*(const char*)> makers[] = {
        [&](const char* h) {
            // The twist is given an angle so that the comparison also covers a grid that bends.
            auto* e = with_maps(new efuTWIST("tw"), h, "ramp.png", "ramp.png");
            command(e, "set_angle", {F(1)});
            // The lambdas return the base pointer so that both fit the one function type of the
            // array.
            return static_cast<zoEFFECT*>(e);
        },
        [&](const char* h) { return static_cast<zoEFFECT*>(with_maps(new efuBUMPGRID("bg"), h, "ramp.png", "ramp.png")); },
    };
    for (const auto& make : makers) {
        g_registry.destroy_all(false);
        zoEFFECT* big = make("flat.png");
        draw_at(big, 2.0f);
        // Copies all 320 x 200 = 64,000 pixels, relying on the rows lying one after another,
        // before the second effect draws over them.
        std::vector<std::uint32_t> expected(raster.current_target()->row32(0), raster.current_target()->row32(0) + 64000);
        g_registry.destroy_all(false);
        zoEFFECT* small = make("small_flat.png");
        draw_at(small, 2.0f);
        std::vector<std::uint32_t> got(raster.current_target()->row32(0), raster.current_target()->row32(0) + 64000);
        // Compared as one truth value, since a failing EXPECT_EQ would print the contents of both
        // vectors.
        EXPECT_TRUE(got == expected) << big->name;
    }
    // Whatever the size, every bump map is 256 x 256 gradient pairs.
    g_registry.destroy_all(false);
    auto* tw = with_maps(new efuTWIST("tw"), "small_spot.png", "ramp.png", "ramp.png");
    auto* bg = with_maps(new efuBUMPGRID("bg"), "small_spot.png", "ramp.png", "ramp.png");
    auto* bf = with_maps(new efuGBFORCE("bf"), "small_spot.png", "ramp.png", "ramp.png");
    // Loading is enough here: the height map is brought to its final size and type before any
    // drawing.
    for (zoEFFECT* e : {static_cast<zoEFFECT*>(tw), static_cast<zoEFFECT*>(bg), static_cast<zoEFFECT*>(bf)}) load(e);
    for (const zoBITMAP* b : {tw->maps.images[0], bg->maps.images[0], bf->maps.images[0]}) {
        EXPECT_EQ(b->width, 256);
        EXPECT_EQ(b->height, 256);
        EXPECT_EQ(b->type, BMP_GREY16);
    }
}

TEST_F(BumpFamily, BumpGrid) {
    // At time 0 with the origin at (0, 0), grid point (0, 0) lies at (0.5, 0.5) grid units.
    const double d = std::sqrt(0.5);
    const double p = std::sin(0.1 * d) + 2.5;
    // The formula worked by hand for that point. The direction (0.5, 0.5) is 45 degrees, doubled
    // to 90, so the last sine is 1, and at time 0 the inner radius is exactly 5.
    const double m = 0.2 * 0.9 * (d + 5.0) * p * (std::sin(PI / 2) + 3.0);
    // The origin (165, 99) floors to block (20, 12), so that row tests the grid point half a unit
    // from the centre in both directions.
    const struct {
        const char* what;
        int origin_x, origin_y;
        float t, time_offset;
        int c, r;
    } rows[] = {
        {"origin at the corner, time 0", 0, 0, 0, 0, 0, 0},
        {"further out", 0, 0, 0, 0, 30, 20},
        {"origin in the middle", 160, 100, 1.5f, 0, 7, 22},
        {"a time offset", 160, 100, 0.5f, 1, 7, 22},
        {"odd origin floors to its block", 165, 99, 3, 0, 20, 12},
    };
    for (const auto& row : rows) {
        g_registry.destroy_all(false);
        auto* e = with_maps(new efuBUMPGRID("bg"), "flat.png", "ramp.png", "black.png");
        command(e, "set_origo", {row.origin_x, row.origin_y});
        command(e, "set_timeoffset", {F(row.time_offset)});
        draw_at(e, row.t);
        const double tau = double(row.t) + row.time_offset;
        // The added half keeps x and y away from 0, so the angle below has a definite value at
        // each grid point.
        const double x = row.c - std::floor(row.origin_x / 8.0) + 0.5, y = row.r - std::floor(row.origin_y / 8.0) + 0.5;
        // The radius offset stays within 0.24 of 5, whatever the time.
        const double a = 5.0 + 0.24 * std::sin(0.004 * tau * std::sin(1.06 * tau));
        const double dd = std::sqrt(x * x + y * y);
        const double q = 0.9 * (dd + a) * (std::sin(0.1 * dd + 1.2 * tau) + 2.5);
        // The doubled angle gives two lobes around the origin. The added 3 keeps the factor
        // between 2 and 4, so the coordinates do not change sign.
        const double mm = 0.2 * q * (std::sin(2 * std::atan2(y, x) + tau) + 3.0);
        const std::uint32_t* g = grid_point(row.c, row.r);
        EXPECT_NEAR(grid_error(g[0], mm * x * 0.6), 0, GRID_TOLERANCE) << row.what;
        EXPECT_NEAR(grid_error(g[1], mm * y * 0.6), 0, GRID_TOLERANCE) << row.what;
        // Compares the first row with the value worked out separately above, so a slip shared by
        // the loop's formula and the effect does not go unseen.
        if (row.c == 0 && row.r == 0 && row.t == 0) {
            EXPECT_NEAR(grid_error(g[0], m * 0.5 * 0.6), 0, GRID_TOLERANCE);
            // 3.17 texels: pixel (0, 0) shows texel (3, 3).
            EXPECT_EQ(pixel(0, 0), ramp(3, 3));
        }
    }

    // Two instances whose offsets differ by d show the same picture d seconds apart.
    g_registry.destroy_all(false);
    auto* late = with_maps(new efuBUMPGRID("late"), "spot.png", "ramp.png", "ramp.png");
    command(late, "set_origo", {120, 80});
    command(late, "set_lightranges", {F(20), F(10), F(15), F(5)});
    command(late, "set_lightspeeds", {F(1), F(2), F(3), F(4)});
    // Both effects reach 1.75, once as the time alone and once as 0.25 plus the offset 1.5. These
    // numbers are exact in binary, so the frames can be asked to be identical. The light moves
    // too, so the offset has to reach its path as well as the grid.
    draw_at(late, 1.75f);
    std::vector<std::uint32_t> expected(raster.current_target()->row32(0), raster.current_target()->row32(0) + 64000);
    auto* early = with_maps(new efuBUMPGRID("early"), "spot.png", "ramp.png", "ramp.png");
    command(early, "set_origo", {120, 80});
    command(early, "set_lightranges", {F(20), F(10), F(15), F(5)});
    command(early, "set_lightspeeds", {F(1), F(2), F(3), F(4)});
    command(early, "set_timeoffset", {F(1.5)});
    draw_at(early, 0.25f);
    std::vector<std::uint32_t> got(raster.current_target()->row32(0), raster.current_target()->row32(0) + 64000);
    EXPECT_TRUE(got == expected);
}

TEST_F(BumpFamily, BumpForcePoints) {
    // Paths are tested on point 4, the highest number the commands accept. The inner sine is
    // multiplied by the time, so at time 0 both sines vanish and the point is at home, whatever
    // its speed.
    const struct {
        const char* what;
        float home_x, home_y, range_x, range_y, speed_x, speed_y, tau;
    } paths[] = {
        {"ranges 0 stay home", 40, 60, 0, 0, 3, 5, 7.5f},
        {"a general time", 40, 60, 30, 20, 1.3f, 0.7f, 12.25f},
        {"time 0 is home", -10, 300, 30, 20, 1.3f, 0.7f, 0},
    };
    for (const auto& p : paths) {
        efuGBFORCE* e = new efuGBFORCE(p.what);
        command(e, "set_loc", {4, F(p.home_x), F(p.home_y)});
        command(e, "set_range", {4, F(p.range_x), F(p.range_y)});
        command(e, "set_speed", {4, F(p.speed_x), F(p.speed_y)});
        // The points can be moved without images or a drawing, so nothing is loaded here.
        e->move_points(p.tau);
        const double t = p.tau;
        // The time factor is 0.01 for x and 0.02 for y, so the two axes swing differently even at
        // equal speeds.
        EXPECT_NEAR(e->points[4].x, p.home_x + p.range_x * std::sin(std::sin(double(p.speed_x) * t) * 0.01 * t), 1e-4)
            << p.what;
        EXPECT_NEAR(e->points[4].y, p.home_y + p.range_y * std::sin(std::sin(double(p.speed_y) * t) * 0.02 * t), 1e-4)
            << p.what;
    }

    // The grid: powers 0 show the texture 1:1; a point of power p at distance d shifts a grid
    // point by p x 256 x d / (d^2 + 500) texels away from itself.
    const struct {
        const char* what;
        float power, point_x, point_y;
        int c, r;
        double u, v;
    } grids[] = {
        {"power 0", 0, 100, 100, 7, 3, 56, 24},
        {"power 0 wraps past 256", 0, 100, 100, 40, 25, 320, 200},
        {"20 pixels to the right of the point", 1, 140, 96, 20, 12, 160 + 256.0 * 20 / 900, 96},
        {"20 pixels above it", 0.5f, 160, 116, 20, 12, 160, 96 - 0.5 * 256.0 * 20 / 900},
        {"diagonal", 2, 150, 90, 20, 12, 160 + 2 * 256.0 * 10 / 636, 96 + 2 * 256.0 * 6 / 636},
    };
    for (const auto& g : grids) {
        g_registry.destroy_all(false);
        auto* e = with_maps(new efuGBFORCE("bf"), "flat.png", "ramp.png", "black.png");
        // No range is set, so the point stays where it was put although the drawing is at 3
        // seconds.
        command(e, "set_loc", {2, F(g.point_x), F(g.point_y)});
        command(e, "set_power", {2, F(g.power)});
        draw_at(e, 3.0f);
        const std::uint32_t* p = grid_point(g.c, g.r);
        EXPECT_NEAR(grid_error(p[0], g.u), 0, GRID_TOLERANCE) << g.what;
        EXPECT_NEAR(grid_error(p[1], g.v), 0, GRID_TOLERANCE) << g.what;
        // With no power the grid is plain, so whole pixels can be checked as well, on both sides
        // of the wrap at 256.
        if (g.power == 0) {
            for (auto [x, y] : {std::pair{0, 0}, {255, 199}, {256, 0}, {319, 100}})
                EXPECT_EQ(pixel(x, y), ramp(x, y)) << x << " " << y;
        }
    }

    // The light, ranges 0, one block at a time.
    g_registry.destroy_all(false);
    auto* e = with_maps(new efuGBFORCE("bf"), "flat.png", "black.png", "ramp.png");
    draw_at(e, 1.0f);
    for (auto [x, y] : {std::pair{0, 0}, {31, 171}, {319, 199}}) EXPECT_EQ(pixel(x, y), ramp(x - 32, y + 28));
}

TEST_F(BumpFamily, TileZoomer) {
    // The steps are in 1/65,536 texel per pixel: 52429 is 0.8, a magnification of 1.25. The first
    // two are the column and row steps along x, the last two those along y.
    const TileSteps at0 = tile_steps(0);
    EXPECT_EQ(at0.a, 52429);
    EXPECT_EQ(at0.b, 0);
    EXPECT_EQ(at0.c, 0);
    EXPECT_EQ(at0.d, -52429);
    // The time PI is a quarter turn, so the picture turns by half a radian a second. The steps
    // along x and y change places.
    const TileSteps quarter = tile_steps(float(PI));  // a quarter turn
    EXPECT_EQ(quarter.a, 0);
    EXPECT_EQ(quarter.b, 52429);
    EXPECT_EQ(quarter.c, 52429);
    EXPECT_EQ(quarter.d, 0);

    // The grey texture's value at (column, row) is column + 3 row, shown through its grey palette.
    auto grey_texel = [](int column, int row) {
        const std::uint32_t v = std::uint32_t((column + 3 * row) & 255);
        return v << 16 | v << 8 | v;
    };
    // Since 52429 is slightly more than 0.8 * 65,536, ten pixels make slightly more than 8 texels.
    // Going right that is still texel 8, but going down it is just below -8 and floors to -9,
    // which wraps to 55. Eighty pixels make just over 64 texels and come back to 0.
    const struct {
        const char* what;
        float t;
        int x, y, column, row;
    } rows[] = {
        {"pixel (0, 0) is texel (0, 0)", 0, 0, 0, 0, 0},
        {"1.25 times magnified", 0, 10, 0, 8, 0},
        {"rows above 0 wrap to the bottom", 0, 0, 10, 0, (-9) & 63},
        {"inside a later block", 0, 21, 0, 16, 0},
        {"64 texels repeat every 80 pixels", 0, 80, 0, 0, 0},
        {"a quarter turn: x walks down the rows", float(PI), 10, 0, 0, 8},
        {"and y along the columns", float(PI), 0, 10, 8, 0},
        {"pixel (0, 0) at any time", 2.7f, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        g_registry.destroy_all(false);
        auto* e = new efuTILEZOOMER("tz");
        e->set_image(0, "tiles8.png");
        draw_at(e, row.t);
        EXPECT_EQ(pixel(row.x, row.y), grey_texel(row.column, row.row)) << row.what;
    }

    // Every pixel of the frame at turns between the rows above: block (bc, br) starts at 8 steps
    // per block and walks its 8 x 8 pixels from there.
    for (float t : {0.3f, 1.9f, 4.4f, 9.0f}) {
        g_registry.destroy_all(false);
        auto* e = new efuTILEZOOMER("tz");
        e->set_image(0, "tiles8.png");
        draw_at(e, t);
        const TileSteps s = tile_steps(t);
        // Taken as unsigned so that the products wrap modulo 2^32 without signed overflow. Only 22
        // bits matter afterwards, so the wrap does not change the texel.
        const auto a = std::uint32_t(s.a), b = std::uint32_t(s.b), c = std::uint32_t(s.c), d = std::uint32_t(s.d);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::uint32_t bc = std::uint32_t(x / 8), br = std::uint32_t(y / 8), i = std::uint32_t(x % 8),
                                    j = std::uint32_t(y % 8);
                // Because 8 * bc + i is x and 8 * br + j is y, this equals a * x + c * y: blocks
                // leave no seams.
                const std::uint32_t u = 8 * a * bc + 8 * c * br + j * c + i * a;
                const std::uint32_t v = 8 * b * bc + 8 * d * br + j * d + i * b;
                // ASSERT stops at the first wrong pixel instead of reporting up to 64,000 of them.
                ASSERT_EQ(pixel(x, y), grey_texel(int(u >> 16 & 63), int(v >> 16 & 63))) << "t " << t << " at " << x << ", " << y;
            }
    }

    // A colour texture is shown as it is.
    g_registry.destroy_all(false);
    auto* e = new efuTILEZOOMER("tz");
    // The picture is given to slot 3 with no lower slot filled, and it is still the one drawn.
    e->set_image(3, "tiles24.png");
    draw_at(e, 0);
    // Column 10 * 0.8 is 8 and row -9 wraps to 55. The blue 0x40 arrives unhalved, unlike the
    // textures of the bump effects.
    EXPECT_EQ(pixel(10, 10), std::uint32_t(8 << 16 | 55 << 8 | 0x40));
}

TEST_F(BumpFamily, TextureOutputMatchesTheFrame) {
    // Drawn into a 64 x 64 texture, the forcefield, twist and tile zoomer give the top left of
    // their frame.
    const std::function<zoEFFECT*()> makers[] = {
        [&] {
            // A spot in the height map, a force point and a moved light let the comparison cover
            // grid, bump and light together.
            efuFORCEFIELD* e = forcefield("spot.png", "ramp.png", "ramp.png");
            add_point(e, 30, 20, 0.7, 10, 12);
            set_light(e, 5, 9);
            return static_cast<zoEFFECT*>(e);
        },
        [&] {
            auto* e = with_maps(new efuTWIST("tw"), "spot.png", "ramp.png", "ramp.png");
            command(e, "set_origo", {32, 24});
            command(e, "set_angle", {F(1.5)});
            return static_cast<zoEFFECT*>(e);
        },
        [&] {
            auto* e = new efuTILEZOOMER("tz");
            e->set_image(0, "tiles8.png");
            return static_cast<zoEFFECT*>(e);
        },
    };
    for (const auto& make : makers) {
        g_registry.destroy_all(false);
        zoEFFECT* e = make();
        draw_at(e, 1.5f);
        std::vector<std::uint32_t> frame;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) frame.push_back(pixel(x, y));
        // Cleared after the copy, so the last check can tell whether drawing into the texture
        // touched the frame.
        std::memset(raster.current_target()->pixels, 0, 320 * 200 * 4);

        Word two[1] = {OUTPUT_TEXTURE};
        e->execute_command(CMD_SET_OUTPUTMODE, two);
        e->effect_time = 1.5f;
        Texture* t = e->texture_output();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->texel_size, 4);
        std::vector<std::uint32_t> texels;
        // The texture sits in a page 256 texels wide, so rows are 256 apart although the texture
        // itself is 64 wide.
        const auto* page = reinterpret_cast<const std::uint32_t*>(t->level_memory[0] + t->level_offsets[0]);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) texels.push_back(page[y * 256 + x] & 0xFFFFFF);
        EXPECT_TRUE(texels == frame) << e->name;
        EXPECT_EQ(pixel(10, 10), 0u) << "the frame is left alone";
    }
}

TEST_F(BumpFamily, TileZoomerInPartsDrawsWhatOnePartDraws) {
    // The rows of a drawing go to the parts: every part count and size, down to fewer pixel rows
    // than parts, gives the pixels of the drawing without threads.
    auto draw = [&](int threads, bool texture, int width, int height, float t) {
        // With 0 threads this makes the reference drawing. The object lives only in this call,
        // which is why the raster must give it back before the end.
        platform::Workers workers = platform::Workers::exactly(threads);
        raster.lend_workers(&workers);
        g_registry.destroy_all(false);
        auto* e = new efuTILEZOOMER("tz");
        e->set_image(0, "tiles8.png");
        // The size is set in both modes, but a drawing into the frame still covers 320 x 200.
        Word size[2] = {width, height}, mode[1] = {OUTPUT_TEXTURE};
        e->execute_command(CMD_SET_TEXTURE_SIZE, size);
        std::vector<std::uint32_t> pixels;
        if (texture) {
            e->execute_command(CMD_SET_OUTPUTMODE, mode);
            load(e);
            e->effect_time = t;
            const Texture* out = e->texture_output();
            const auto* page = reinterpret_cast<const std::uint32_t*>(out->level_memory[0] + out->level_offsets[0]);
            // Takes the drawn columns only; the rest of the 256 texel row is not part of this
            // texture.
            for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), page + y * 256, page + y * 256 + width);
        } else {
            draw_at(e, t);
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) pixels.push_back(pixel(x, y));
        }
        raster.lend_workers(nullptr);
        return pixels;
    };
    const struct {
        bool texture;
        // The sizes go from the whole frame down to 24 x 8, a single row of blocks, which leaves
        // almost nothing to divide.
        int width, height;
    } sizes[] = {{false, 320, 200}, {true, 256, 256}, {true, 64, 40}, {true, 24, 8}};
    for (const auto& size : sizes)
        for (int threads : {1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", " << threads << " threads");
            // Each call returns its own copy of the pixels, so it does not matter which side of
            // the comparison is drawn first.
            EXPECT_TRUE(draw(threads, size.texture, size.width, size.height, 2.3f) ==
                        draw(0, size.texture, size.width, size.height, 2.3f));
        }
}

TEST_F(BumpFamily, TileZoomerTextureFollowsItsTime) {
    // The texture is drawn again when the time moved, and after a frame that skipped the drawing,
    // whatever was left in it; on the same time it holds the same texels.
    auto texels = [](const Texture* t) {
        const auto* page = reinterpret_cast<const std::uint32_t*>(t->level_memory[0] + t->level_offsets[0]);
        std::vector<std::uint32_t> v;
        for (int y = 0; y < 64; ++y) v.insert(v.end(), page + y * 256, page + y * 256 + 64);
        return v;
    };
    auto fresh = [&](float t) {
        // Clearing the registry ends the life of earlier effects and their textures, so the
        // callers below keep copies of the texels and not the pointers.
        g_registry.destroy_all(false);
        auto* e = new efuTILEZOOMER("tz");
        e->set_image(0, "tiles8.png");
        Word mode[1] = {OUTPUT_TEXTURE};
        e->execute_command(CMD_SET_OUTPUTMODE, mode);
        load(e);
        e->effect_time = t;
        return e;
    };
    const std::vector<std::uint32_t> at1 = texels(fresh(1.0f)->texture_output());
    const std::vector<std::uint32_t> at2 = texels(fresh(2.0f)->texture_output());
    // Were the pictures at the two times equal, the checks below would pass even for a texture
    // that was never drawn again.
    ASSERT_NE(at1, at2);

    zoEFFECT* e = fresh(1.0f);
    Texture* t = e->texture_output();
    // Within one frame a second request hands back the same texture without drawing, so the
    // counter has to move before each new question.
    ++frame_count;
    EXPECT_EQ(texels(e->texture_output()), at1) << "the same time";
    ++frame_count;
    e->effect_time = 2.0f;
    EXPECT_EQ(texels(e->texture_output()), at2) << "a later time";

    // This request is made while drawing is skipped, so the texture must not be taken as up to
    // date afterwards.
    raster.set_skipping(true);
    ++frame_count;
    e->texture_output();
    raster.set_skipping(false);
    // Spoils the 64 x 64 texels; rows are 1,024 bytes apart, 256 texels of 4 bytes. The time stays
    // at 2, so only the skipped frame can make the effect draw again and remove the spoiled
    // values.
    for (int y = 0; y < 64; ++y) std::memset(t->level_memory[0] + t->level_offsets[0] + y * 1024, 0x5A, 64 * 4);
    ++frame_count;
    EXPECT_EQ(texels(e->texture_output()), at2) << "after a skipped frame";
}

TEST_F(BumpFamily, TextureOutputDrawsOncePerFrame) {
    // An effect that draws nothing and counts its calls, which isolates what the base class does
    // about output. It has to declare itself able to draw into textures, or the output mode would
    // be refused.
    struct Counter : zoEFFECT {
        explicit Counter(const char* n) : zoEFFECT(n) { texture_capable = 1; }
        int draws = 0, inits = 0;
        int own_init() override { return ++inits; }
        void draw() override { ++draws; }
    };
    auto* e = new Counter("counted");
    // One array serves both commands: first the mode, then the width and height.
    Word words[2] = {OUTPUT_TEXTURE, 0};
    e->execute_command(CMD_SET_OUTPUTMODE, words);
    words[0] = 32;
    words[1] = 16;
    e->execute_command(CMD_SET_TEXTURE_SIZE, words);
    Texture* first = e->texture_output();
    // Asked again in the same frame, the effect returns the same texture and, as the counts below
    // show, neither draws nor loads again.
    EXPECT_EQ(e->texture_output(), first);
    EXPECT_EQ(e->draws, 1) << "two consumers in one frame";
    EXPECT_EQ(e->inits, 1) << "initialised before its first drawing";
    // The scales are the size less 0.05: 32 gives 31.95 and 16 gives 15.95.
    EXPECT_FLOAT_EQ(first->u_scale, 31.95f);
    EXPECT_FLOAT_EQ(first->v_scale, 15.95f);
    // The next frame brings one more drawing but no second init.
    ++frame_count;
    EXPECT_EQ(e->texture_output(), first);
    EXPECT_EQ(e->draws, 2);
    EXPECT_EQ(e->inits, 1);
}

TEST_F(BumpFamily, ImageOutputDrawsOnlyTheImage) {
    // An image smaller than the frame takes as many blocks as fit it.
    auto* e = with_maps(new efuGBFORCE("bf"), "flat.png", "ramp.png", "ramp.png");
    Word words[2] = {OUTPUT_IMAGE, 0};
    e->execute_command(CMD_SET_OUTPUTMODE, words);
    // 40 x 24 is 5 x 3 blocks, much smaller than the frame's 40 x 25.
    words[0] = 40;
    words[1] = 24;
    e->execute_command(CMD_SET_TEXTURE_SIZE, words);
    const zoBITMAP* image = e->image_output();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 40);
    // Powers 0 and ranges 0 at time 0: texel (x, y) plus light (x - 32, y + 28), both halved.
    for (auto [x, y] : {std::pair{0, 0}, {39, 23}, {17, 9}}) {
        const std::uint32_t got = image->row32(y)[x] & 0xFFFFFF;
        // Both parts are halved before they are added, so a channel reaches at most 127 + 127 =
        // 254 and does not carry into the next. At (0, 0) the texel is 0 and the light is column
        // -32, that is 224, giving red 112 and green 14.
        EXPECT_EQ(got, ramp(x, y) + ramp(x - 32, y + 28)) << x << " " << y;
    }
    // The same pixel has red in the image, so black here shows that the frame was not drawn into.
    EXPECT_EQ(pixel(0, 0), 0u);
}

TEST_F(BumpFamily, Failures) {
    // Each row is a function because the effect must be built inside the process that is expected
    // to end.
    const struct {
        const char* what;
        std::function<void()> run;
        const char* message;
    } rows[] = {
        {"a 33rd force point",
         [&] {
             // All points are valid by themselves; the number of them is what ends the program.
             efuFORCEFIELD* e = forcefield("flat.png", "ramp.png", "ramp.png");
             for (int i = 0; i < 33; ++i) add_point(e, 0, 0, 1, 1, 1);
         },
         "efuFORCEFIELD : \nToo many points\\."},
        {"nominal distance 0", [&] { add_point(forcefield("a", "b", "c"), 0, 0, 1, 0, 1); },
         "efuFORCEFIELD : \nNominal distance must be nonzero value\\."},
        {"distance offset 0", [&] { add_point(forcefield("a", "b", "c"), 0, 0, 1, 1, 0); },
         "efuFORCEFIELD : \nDistance offset must be nonzero value\\."},
        {"forcefield without a light map", [&] { load(forcefield("flat.png", "ramp.png", nullptr)); },
         "efuFORCEFIELD : \nMissing mapfile\\."},
        {"forcefield blend picture forgotten by deinit",
         [&] {
             // The first load succeeds with the blend picture. Deinit drops its name along with
             // the others, and only slots 0 to 2 are named again, so the second load finds the
             // blend picture missing.
             efuFORCEFIELD* e = forcefield("flat.png", "ramp.png", "ramp.png");
             command(e, "set_blendmap", {T("blue.png"), E(constant(0)), E(constant(0)), 1, F(0), F(0), F(1)});
             load(e);
             e->execute_command(CMD_DEINIT, nullptr);
             for (int k = 0; k < 3; ++k) e->set_image(k, "ramp.png");
             load(e);
         },
         "efuFORCEFIELD : \nMissing mapfile\\."},
        {"forcefield with no light",
         [&] {
             // The images load and a point is present, so the missing light is the only reason
             // left for the drawing to stop.
             efuFORCEFIELD* e = forcefield("flat.png", "ramp.png", "ramp.png");
             add_point(e, 0, 0, 1, 1, 1);
             draw_at(e, 0);
         },
         "efuFORCEFIELD : \nMissing light or control points\\."},
        {"forcefield with no point",
         [&] {
             // The reverse of the case above: a light but no point.
             efuFORCEFIELD* e = forcefield("flat.png", "ramp.png", "ramp.png");
             set_light(e, 0, 0);
             draw_at(e, 0);
         },
         "efuFORCEFIELD : \nMissing light or control points\\."},
        {"twist without images", [&] { load(new efuTWIST("tw")); }, "efuTWIST : \nMissing mapfile\n"},
        {"bump grid without images", [&] { load(new efuBUMPGRID("bg")); }, "efuBUMPGRID : \nmissing mapfile\n"},
        {"bump force without images", [&] { load(new efuGBFORCE("bf")); }, "efuGBFORCE : missing mapfile\n"},
        {"tile zoomer without an image", [&] { load(new efuTILEZOOMER("tz")); }, "efuTILEZOOMER : \nMissing mapfile\\."},
        {"twist on a colour height map",
         [&] { load(with_maps(new efuTWIST("tw"), "colour_height.png", "ramp.png", "ramp.png")); },
         "BITMAP plugins : bumpmap must be 8 bit\nwhile reading colour_height\\.png\n$"},
        {"bump grid on a colour height map",
         [&] { load(with_maps(new efuBUMPGRID("bg"), "colour_height.png", "ramp.png", "ramp.png")); },
         "BITMAP plugins : bumpmap must be 8 bit\nwhile reading colour_height\\.png\n$"},
        {"bump force point 5", [&] { command(new efuGBFORCE("bf"), "set_loc", {5, F(0), F(0)}); },
         "efuGBFORCE : Illegal point number in force command"},
        {"bump force point -1", [&] { command(new efuGBFORCE("bf"), "set_power", {-1, F(1)}); },
         "efuGBFORCE : Illegal point number in force command"},
        {"bump grid into a texture", [&] { command(new efuBUMPGRID("bg"), "set_outputmode", {2}); },
         "bg Doesn't support redirection to textures\\."},
    };
    // EXPECT_EXIT runs the row in a child process, so neither the fatal end nor the effects made
    // there reach this one. The message is a regular expression matched against the standard error
    // output, hence the escaped dots.
    for (const auto& row : rows) EXPECT_EXIT(row.run(), testing::ExitedWithCode(255), row.message) << row.what;
}

TEST_F(BumpFamily, DeinitReleasesImagesAndTexture) {
    auto* e = new efuTILEZOOMER("tz");
    e->set_image(0, "tiles8.png");
    load(e);
    ASSERT_NE(e->tiles, nullptr);
    // Counted while the tiles are loaded, so the check after deinit sees exactly one texture space
    // given back.
    const std::int32_t spaces = g_textures.space_count();
    e->execute_command(CMD_DEINIT, nullptr);
    EXPECT_EQ(e->tiles, nullptr);
    // The name is forgotten with the picture, so the image has to be set again before another
    // load.
    EXPECT_EQ(e->image_name, nullptr);
    EXPECT_EQ(g_textures.space_count(), spaces - 1);

    auto* f = forcefield("flat.png", "ramp.png", "ramp.png");
    add_point(f, 0, 0, 1, 1, 1);
    set_light(f, 0, 0);
    // With texture output on, the request below loads the images and makes the texture without an
    // init command first.
    Word two[1] = {OUTPUT_TEXTURE};
    f->execute_command(CMD_SET_OUTPUTMODE, two);
    ASSERT_NE(f->texture_output(), nullptr) << "loads itself on first request";
    EXPECT_NE(f->images[0], nullptr);
    // Deinit must release the output texture as well as the images, and the count falls by one for
    // it.
    const std::int32_t with_texture = g_textures.space_count();
    f->execute_command(CMD_DEINIT, nullptr);
    EXPECT_EQ(f->images[0], nullptr);
    EXPECT_EQ(f->texture, nullptr);
    EXPECT_EQ(g_textures.space_count(), with_texture - 1);
}

// The player itself, on a packed data file with a script that uses all five effects.
using test_files::read_text;
// The [demo] names become the sections further down and the second word of the timeline.
// Forcefield and twist overlap from 0.3 to 0.6 seconds; after that one effect runs at a time, for
// 0.3 seconds each, until the script quits at 1.5.
const char* const SCRIPT =
    "[demo]\n"
    "ff = forcefield\ntw = twist\ntz = tilezoomer\nbg = bumpgrid\nbf = bumpforce\n"
    "[system]\nset_scriptmode time\n"
    "[audio]\nuse_patterns 0\n"
    "[envelopes]\nswing = swing.env\nstill = still.env\n"
    "[ff]\nimage0 = spot.png\nimage1 = ramp.png\nimage2 = ramp.png\n"
    "add_epoint swing still still 2 160 100 20 30 10\n"
    "add_epoint still swing still 2 60 50 10 40 20\n"
    "set_light swing still 2 0 0 25\n"
    "set_blendmap blue.png swing swing 2 0 0 10\n"
    "[tw]\nimage0 = small_spot.png\nimage1 = ramp.png\nimage2 = ramp.png\n"
    "set_angle 1.5\nset_rotatespeed 0.5\nset_lightranges 20 10 15 5\nset_lightspeeds 1 2 3 4\n"
    "set_layertype 2\n"
    "[tz]\nimage0 = tiles8.png\n"
    "[bg]\nimage0 = spot.png\nimage1 = ramp.png\nimage2 = ramp.png\nset_origo 160 100\nset_timeoffset 3\n"
    "[bf]\nimage0 = spot.png\nimage1 = ramp.png\nimage2 = ramp.png\n"
    "set_loc 0 100 100\nset_range 0 50 30\nset_speed 0 3 2\nset_power 0 2\n"
    "set_loc 3 250 60\nset_power 3 -1\nset_lightranges 30 0 20 0\nset_lightspeeds 2 0 1 0\n"
    "[script]\n"
    "0:00 ff activate\n"
    "0:00.3 tw activate\n"
    "0:00.6 ff deactivate\n"
    "0:00.6 tw deactivate\n"
    "0:00.6 tz activate\n"
    "0:00.9 tz deactivate\n"
    "0:00.9 bg activate\n"
    "0:01.2 bg deactivate\n"
    "0:01.2 bf activate\n"
    "0:01.5 quit\n";

TEST_F(BumpFamily, ScriptPlaysHeadlessFromAPackedDataFile) {
    // This folder is what gets packed. The song is written beside it and not into it, because the
    // player is given the music as a separate file.
    const std::string src = dir + "/src";
    fs::create_directories(src);
    for (const char* f : {"spot.png", "ramp.png", "blue.png", "small_spot.png", "tiles8.png"})
        fs::copy_file(dir + "/" + f, src + "/" + f, fs::copy_options::overwrite_existing);
    std::ofstream(src + "/script") << SCRIPT;
    // A LightWave envelope with three keys: 0 at frame 0, 40 at frame 50 and 0 again at frame 100.
    // The other file holds the value 1 at frames 0 and 100, so paths using it stand still.
    std::ofstream(src + "/swing.env") << "LWEN\n1\n1\n3\n0\n0 0 0 0 0\n40\n50 0 0 0 0\n0\n100 0 0 0 0\n1\n";
    std::ofstream(src + "/still.env") << "LWEN\n1\n1\n2\n1\n0 1 0 0 0\n1\n100 1 0 0 0\n1\n";
    const std::vector<unsigned char> mod = fixtures::tiny_mod();
    std::ofstream(dir + "/song.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(mod.data()), std::streamsize(mod.size()));
    const std::string bin = std::string(TULVARIS_BINARY_DIR);
    // Uses the built programs themselves, so packing, reading and playing are tested together; a
    // failure here stops the test before the player runs.
    ASSERT_EQ(sh(bin + "/tulvaris-pack -o " + dir + "/test.dat " + src + " > /dev/null"), 0);
    // The frames of an earlier run would make the capture refuse the folder.
    fs::remove_all(dir + "/frames");
    // The fixed seed and 10 frames a second make the run repeatable and its frame numbers
    // predictable. The error output goes to a log that is shown if the player fails.
    ASSERT_EQ(sh(bin + "/tulvaris --data " + dir + "/test.dat --music " + dir + "/song.mod --seed 3 --fps 10 --capture " +
                 dir + "/frames 2> " + dir + "/run.log"),
              0)
        << read_text(dir + "/run.log");

    // Frames 0-2 forcefield, 3-5 with the twist added, 6-8 tile zoomer, 9-11 bump grid, 12-14 bump force.
    std::vector<std::uint8_t> work(0x100000);
    std::vector<std::vector<std::uint32_t>> frames;
    // 1.5 seconds at 10 frames a second are frames 0 to 14, three for each stage of the timeline.
    for (int k = 0; k < 15; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", k);
        const std::string png = read_text(dir + "/frames" + name);
        ASSERT_FALSE(png.empty()) << name;
        zoBITMAP b(BMP_RGBA8888);
        image_decode(&b, reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), BMP_ALLOC_PLAIN, work.data(),
                     work.size());
        // Converts whatever pixel type the PNG decoded to into 32 bits, so that row32 can be used
        // on it; the width stays 320.
        resample(&b, 0, 0, BMP_RGBA8888);
        ASSERT_EQ(b.width, 320);
        std::vector<std::uint32_t> pixels;
        int lit = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                pixels.push_back(b.row32(y)[x] & 0xFFFFFF);
                lit += pixels.back() != 0;
            }
        // 50,000 of 64,000 pixels is a little over three quarters, enough to tell a drawn picture
        // from a blank or partly filled one.
        EXPECT_GT(lit, 50000) << name << " is mostly drawn";
        frames.push_back(std::move(pixels));
    }
    // An empty result stands for a file that is not there: the quit at 1.5 seconds must come
    // before a sixteenth frame.
    EXPECT_TRUE(read_text(dir + "/frames/frame_00015.png").empty());
    // Each effect shows a picture of its own, and they move.
    for (int k : {0, 3, 6, 9}) EXPECT_NE(frames[std::size_t(k)], frames[std::size_t(k + 3)]) << k;
    // Compares the first two frames of each stage, which show the same effects, so a difference
    // means movement.
    for (int k : {0, 3, 6, 9, 12}) EXPECT_NE(frames[std::size_t(k)], frames[std::size_t(k + 1)]) << k;
}

}  // namespace
