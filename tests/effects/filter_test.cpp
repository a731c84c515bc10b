// The filter effect on a headless raster: every type through the effect's own commands, with
// the pixels it must leave worked out from the formulas, the layer each type writes, its command
// table, and its distortion maps.
#include "effects/filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/registry.h"
#include "raster/noise.h"
#include "raster/tables.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"
#include "tests/effects/filter_reference.h"
#include "tools/assets/image_files.h"

namespace {

constexpr double PI = 3.14159265358979323846;

using filter_reference::bgr;
using filter_reference::coord;
using filter_reference::grey;
using filter_reference::mul;
using filter_reference::ReferenceNoise;

using Pattern = std::uint32_t (*)(int x, int y);

// A pixel to look at after the frame. The whole 32-bit value is compared, so the fourth byte
// counts too.
struct Probe {
    int x, y;
    std::uint32_t expected;
};

// Each test starts from an empty registry, a fresh headless raster on layer 0 and reset counters
// and noise. Effects are created with new and left to the registry, which destroys them in SetUp,
// in TearDown and between table rows.
class FilterEffect : public testing::Test {
protected:
    HeadlessRaster raster;

    void SetUp() override {
        g_registry.destroy_all(false);
        // The list head would otherwise still point at an effect that has just been destroyed.
        g_demo.active_list = nullptr;
        tables_init();
        temp_init(0);
        raster.open(1, 32, 1);
        g_raster = &raster;
        frame_count = 0;
        tick_count = 0;
        // The expected noise and sparkles come from a new ReferenceNoise, so the shared generator
        // has to be at its start as well.
        g_noise.reset();
    }
    void TearDown() override {
        // Effects go while the raster is still reachable through g_raster. The pointer is cleared
        // last because the raster is a member and ends with the fixture.
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        g_raster = nullptr;
    }

    static void command(zoEFFECT* e, std::int32_t code, const std::vector<Word>& params = {}) {
        // Commands read from a fixed block of words. Parameters not given are 0, and a list may
        // hold at most eight.
        Word words[8] = {};
        for (std::size_t i = 0; i < params.size(); ++i) words[i] = params[i];
        e->execute_command(code, words);
    }
    // Looks on the raster's current page, so l chooses among the layers of the frame being drawn.
    zoBITMAP* layer(int l) { return raster.layer_bitmap(raster.page(), l); }
    static void fill(zoBITMAP* b, Pattern p) {
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x) b->row32(y)[x] = p(x, y);
    }
    // Draws one frame from e onwards: given the head of the active list, it runs the effects
    // behind it as well.
    void frame(zoEFFECT* e) {
        effect_reset_frame_counters();
        e->execute_command(CMD_FRAME, nullptr);
    }
};

// The source pixel a warp reads at grid point (i, j), from the grid's formulas.
std::uint32_t warp_at_grid_point(bool twirl, int alpha, int i, int j) {
    // Grid point (i, j) belongs to pixel (8 * i, 8 * j). The formulas work in units where the
    // image is 200 high, so 5 units across times 1.6 make the 8 pixels between points.
    double u, v;
    if (twirl) {
        const double x = -99.99937438964844 + 5.0 * i, y = -99.9990005493164 + 8.0 * j;
        const double d2 = x * x + y * y;
        // The turn is strongest at the centre, alpha * PI / 256, and falls evenly to 0 at distance
        // 99.5, whose square is 9900.25. Beyond that the angle stays 0, since the falling line
        // would otherwise turn the other way.
        const double theta = (d2 <= 9900.25 ? 1.0 - std::sqrt(d2) / 99.5 : 0.0) * alpha * PI / 256.0;
        // The scale is 65535 here, though the result is read as 16.16. At alpha 0, point (1, 1)
        // still reads (8, 8), but point (39, 24) comes out just under 312 and 192 and reads (311,
        // 191), so a twirl of 0 is not quite a copy.
        u = std::trunc(((x * std::cos(theta) - y * std::sin(theta)) * 1.6 + 160.0) * 65535.0);
        v = std::trunc((x * std::sin(theta) + y * std::cos(theta) + 100.0) * 65535.0);
    } else {
        const double x = -99.6875 + 5.0 * i, y = -99.5 + 8.0 * j;
        const double d = std::sqrt(x * x + y * y);
        double f = 1.0;
        // Outside the sphere, at a distance of about 99.1, the factor stays 1. For the corner (0,
        // 0) that gives 160 - 1.6 * 99.6875 = 0.5 and 100 - 99.5 = 0.5, which reads pixel (0, 0).
        // Inside, t runs from near 0 to 1 and is never 0, because x = -99.6875 + 5 * i has no
        // zero.
        if (d * d < 9820.8095703125) {
            const double t = d * 0.010090817356205851;
            f = 1.0 + alpha / 256.0 * ((1.0 - 2.0 / PI * std::atan(std::cos(t * PI / 2.0) / t)) / t - 1.0);
        }
        u = std::trunc((160.0 + 1.6 * x * f) * 65536.0);
        v = std::trunc((100.0 + y * f) * 65536.0);
    }
    // Dividing and flooring matches an arithmetic shift by 16 for negative values too; the clamp
    // then holds the position inside the frame.
    const int sx = std::clamp(int(std::floor(u / 65536.0)), 0, 319), sy = std::clamp(int(std::floor(v / 65536.0)), 0, 199);
    return coord(sx, sy);
}

// Grey noise of strength alpha over a uniform grey(100) frame whose fourth byte is 0xAB.
std::vector<Probe> noise_probes(int alpha, bool per_channel) {
    ReferenceNoise n;
    std::vector<Probe> probes;
    // Takes the low byte of what it is given, so callers shift the wanted byte down first. Ties go
    // to the even number: at alpha 128, byte 131 gives 1.5 and so 2, while byte 129 gives 0.5 and
    // so 0.
    auto shift = [alpha](std::uint32_t byte) { return int(std::nearbyint((int(byte & 0xFF) - 128) * alpha / 256.0)); };
    // One draw per pixel from the left end of row 0, so these three probes also check that the
    // kernel starts there.
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t r = n.next();
        const int b = std::clamp(100 + shift(r), 0, 255);
        // Per-channel noise takes green from the second byte and red from the top one; the third
        // byte goes unused.
        const int g = std::clamp(100 + shift(per_channel ? r >> 8 : r), 0, 255);
        const int red = std::clamp(100 + shift(per_channel ? r >> 24 : r), 0, 255);
        probes.push_back({k, 0, 0xAB000000u | bgr(b, g, red)});
    }
    return probes;
}

// The two sparkles of the single bright pixel at (100, 50) in colour (b 20, g 40, r 60).
std::vector<Probe> sparkle_probes() {
    // Indexed row, column, channel, with the lit pixel at [3][3]. Centres fall on index 2 or 3 and
    // arms on 1..4, so the outer cells stay 0 and check that nothing is drawn further out.
    int add[7][7][3] = {};  // around (100, 50), offset 3
    ReferenceNoise n;
    const int full[3] = {20, 40, 60}, half[3] = {10, 20, 30};
    for (int s = 0; s < 2; ++s) {
        // The first draw chooses the row and the second the column, as the kernel is expected to
        // do.
        const int b1 = int(n.next() & 1), b2 = int(n.next() & 1);
        const int cx = -1 + b2 + 3, cy = -1 + b1 + 3;
        // Sums are kept unclipped and cut once at the end. As nothing negative is added, that
        // equals clipping after each sparkle.
        for (int c = 0; c < 3; ++c) {
            add[cy][cx][c] += full[c];
            add[cy][cx - 1][c] += half[c];
            add[cy][cx + 1][c] += half[c];
            add[cy - 1][cx][c] += half[c];
            add[cy + 1][cx][c] += half[c];
        }
    }
    std::vector<Probe> probes;
    for (int dy = 0; dy < 7; ++dy)
        for (int dx = 0; dx < 7; ++dx) {
            // The lit pixel keeps its 250, so even a half-strength arm with blue 10 lifts it to
            // 260, which ends at 255.
            const int base = (dx == 3 && dy == 3) ? 250 : 0;
            probes.push_back({97 + dx, 47 + dy,
                              bgr(std::min(255, base + add[dy][dx][0]), std::min(255, base + add[dy][dx][1]),
                                  std::min(255, base + add[dy][dx][2]))});
        }
    return probes;
}

// Returns a mem_alloc array of the same kind that make_index_map's result is freed as. The tests
// store it in a filter's index_map and do not free it themselves.
std::int32_t* shift_left_map() {
    // Every pixel reads its right neighbour (the last column itself).
    auto* map = static_cast<std::int32_t*>(mem_alloc(4 * 64000 + 4, MEM_ARRAY));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) map[y * 320 + x] = std::min(x + 1, 319) + 320 * y;
    return map;
}

// Packs a float parameter into a Word. Bare numbers in the parameter lists are integers, so {f(1),
// f(0), f(0)} and {1, 0, 0} are different commands.
Word f(float v) { return word_from_float(v); }

// Each row sets a type and the four settings, draws one frame and checks the layer the raster is
// left on, then the probes. Types that work in place stay on layer 0; those that need a separate
// source write layer 1 and must leave layer 0 alone.
TEST_F(FilterEffect, EveryTypeLeavesThePixelsItsFormulaGives) {
    struct Case {
        const char* what;
        std::int32_t code;
        std::vector<Word> params;
        int alpha, beta, gamma, delta;
        Pattern current, previous;
        bool with_map;
        int out_layer;  // where the result is, and the layer the raster is left on
        std::vector<Probe> probes;
    };
    // Two lit pixels far enough apart not to mix at radius 1: one in the interior, and one in the
    // corner, where fewer pixels share the sum.
    const Pattern one_bright = [](int x, int y) { return (x == 10 && y == 7) || (x == 0 && y == 0) ? grey(255) : 0u; };
    const Pattern bgr102030 = [](int, int) { return bgr(10, 20, 30); };
    const Pattern coords = coord;
    // Some rows traced: horblur at column 169 averages columns 10..319, 255 / 310 = 0.82, so 1,
    // and column 170 no longer reaches the lit pixel. Gauscut leaves 190 - 100 = 90 in one pixel
    // and 0 around it, so 90 / 9 = 10. Glow at 128 adds 128 * 40 / 255 = 20, but nothing at column
    // 50, which the image moved right by 100 does not cover. Mosaic spreads 100 over 2 x 5 pixels,
    // 10 each. Sinewave row 0 has phase 1, 255 * sin(2 * PI / 256) = 6.3, so column 7 reads 13.
    const std::vector<Case> cases = {
        {"none", CMD_TYPE_NONE, {}, 255, 0, 0, 0, bgr102030, nullptr, false, 0, {{5, 5, bgr(10, 20, 30)}}},
        {"color 255 0 0, alpha 1: almost pure red", CMD_TYPE_COLOR, {255, 0, 0}, 1, 0, 0, 0, bgr102030, nullptr, false, 0,
         {{5, 5, bgr(0, 0, mul(1, 30) + mul(254, 255))}}},
        {"color, alpha 255 keeps the frame", CMD_TYPE_COLOR, {255, 0, 0}, 255, 0, 0, 0, bgr102030, nullptr, false, 0,
         {{5, 5, bgr(10, 20, 30)}}},
        {"color, alpha 0 does nothing", CMD_TYPE_COLOR, {255, 0, 0}, 0, 0, 0, 0, bgr102030, nullptr, false, 0,
         {{5, 5, bgr(10, 20, 30)}}},
        {"color, alpha 384 is 128", CMD_TYPE_COLOR, {0, 0, 200}, 384, 0, 0, 0, bgr102030, nullptr, false, 0,
         {{5, 5, bgr(mul(128, 10) + mul(127, 200), mul(128, 20), mul(128, 30))}}},
        {"horblur 500 blurs with radius 159", CMD_TYPE_HORBLUR, {}, 500, 0, 0, 0, one_bright, nullptr, false, 0,
         {{0, 7, grey(2)}, {169, 7, grey(1)}, {170, 7, 0}, {10, 6, 0}}},
        {"motblur 128: the exact average", CMD_TYPE_MOTBLUR, {}, 128, 0, 0, 0, [](int, int) { return grey(51); },
         [](int, int) { return grey(100); }, false, 0, {{3, 3, grey(75)}}},
        {"motblur 64", CMD_TYPE_MOTBLUR, {}, 64, 0, 0, 0, [](int, int) { return grey(51); },
         [](int, int) { return grey(100); }, false, 0, {{3, 3, grey(mul(64, 100) + mul(191, 51))}}},
        {"gausblur 1 into the next layer", CMD_TYPE_GAUSBLUR, {}, 1, 0, 0, 0, one_bright, nullptr, false, 1,
         {{10, 7, grey(28)}, {11, 8, grey(28)}, {12, 7, 0}, {0, 0, grey(64)}, {1, 1, grey(28)}}},
        {"gausblur 0 stays", CMD_TYPE_GAUSBLUR, {}, 0, 0, 0, 0, one_bright, nullptr, false, 0, {{10, 7, grey(255)}}},
        {"gauscut 100, radius 1", CMD_TYPE_GAUSCUT, {}, 100, 1, 0, 0,
         [](int x, int y) { return x == 10 && y == 7 ? grey(190) : grey(60); }, nullptr, false, 0,
         {{10, 7, grey(10)}, {9, 6, grey(10)}, {12, 7, 0}}},
        {"gausramp 0 makes every non-zero channel 255", CMD_TYPE_GAUSRAMP, {}, 0, 1, 0, 0,
         [](int x, int y) { return x == 10 && y == 7 ? bgr(1, 0, 0) : 0u; }, nullptr, false, 0,
         {{10, 7, bgr(28, 0, 0)}, {11, 8, bgr(28, 0, 0)}}},
        {"gausramp without a radius", CMD_TYPE_GAUSRAMP, {}, 0, 0, 0, 0,
         [](int x, int y) { return x == 10 && y == 7 ? bgr(1, 0, 0) : 0u; }, nullptr, false, 0, {{10, 7, bgr(1, 0, 0)}}},
        {"glow at full strength adds the previous frame", CMD_TYPE_GLOW, {f(1), f(0), f(0)}, 255, 0, 0, 0,
         [](int, int) { return grey(100); }, [](int, int) { return grey(40); }, false, 0,
         {{0, 0, grey(140)}, {160, 100, grey(140)}, {319, 199, grey(140)}}},
        {"glow at half strength, moved right", CMD_TYPE_GLOW, {f(1), f(100), f(0)}, 128, 0, 0, 0,
         [](int, int) { return grey(100); }, [](int, int) { return grey(40); }, false, 0,
         {{50, 100, grey(100)}, {200, 100, grey(100 + mul(128, 40))}}},
        {"distort through the index map", CMD_TYPE_DISTORT, {}, 255, 0, 0, 0, coords, nullptr, true, 1,
         {{5, 5, coord(6, 5)}, {319, 9, coord(319, 9)}}},
        {"particlecut sparkles", CMD_TYPE_PARTICLECUT, {60, 40, 20}, 200, 0, 0, 0,
         [](int x, int y) { return x == 100 && y == 50 ? grey(250) : 0u; }, nullptr, false, 0, sparkle_probes()},
        {"noise", CMD_TYPE_NOISE, {}, 128, 0, 0, 0, [](int, int) { return 0xAB000000u | grey(100); }, nullptr, false, 0,
         noise_probes(128, false)},
        {"rgbnoise", CMD_TYPE_RGBNOISE, {}, 255, 0, 0, 0, [](int, int) { return 0xAB000000u | grey(100); }, nullptr, false,
         0, noise_probes(255, true)},
        {"clear", CMD_TYPE_CLEAR, {}, 255, 0, 0, 0, [](int, int) { return 0xFF000000u | grey(9); }, nullptr, false, 0,
         {{0, 0, 0}, {319, 199, 0}}},
        {"mosaic 7: a 2 x 5 block first", CMD_TYPE_MOSAIC, {}, 7, 0, 0, 0,
         [](int x, int y) { return x == 0 && y == 0 ? grey(100) : 0u; }, nullptr, false, 0,
         {{0, 0, grey(10)}, {1, 4, grey(10)}, {2, 0, 0}, {0, 5, 0}}},
        {"mosaic 1 does nothing", CMD_TYPE_MOSAIC, {}, 1, 0, 0, 0,
         [](int x, int y) { return x == 0 && y == 0 ? grey(100) : 0u; }, nullptr, false, 0, {{0, 0, grey(100)}}},
        {"spherize 128", CMD_TYPE_SPHERIZE, {}, 128, 0, 0, 0, coords, nullptr, false, 1,
         {{0, 0, warp_at_grid_point(false, 128, 0, 0)},
          {80, 48, warp_at_grid_point(false, 128, 10, 6)},
          {160, 96, warp_at_grid_point(false, 128, 20, 12)},
          {232, 136, warp_at_grid_point(false, 128, 29, 17)}}},
        {"twirl 200", CMD_TYPE_TWIRL, {}, 200, 0, 0, 0, coords, nullptr, false, 1,
         {{0, 0, warp_at_grid_point(true, 200, 0, 0)},
          {80, 48, warp_at_grid_point(true, 200, 10, 6)},
          {160, 96, warp_at_grid_point(true, 200, 20, 12)},
          {232, 136, warp_at_grid_point(true, 200, 29, 17)}}},
        {"twirl 0 still writes the next layer", CMD_TYPE_TWIRL, {}, 0, 0, 0, 0, coords, nullptr, false, 1,
         {{8, 8, warp_at_grid_point(true, 0, 1, 1)}, {312, 192, warp_at_grid_point(true, 0, 39, 24)}}},
        {"sinewave across, wave length 256", CMD_TYPE_SINEWAVE, {}, 255, 256, 255, 0, coords, nullptr, false, 1,
         {{10, 63, coord(265, 63)}, {100, 63, coord(319, 63)}, {300, 191, coord(45, 191)}, {7, 0, coord(13, 0)}}},
        {"sinewave without amplitudes copies", CMD_TYPE_SINEWAVE, {}, 255, 40, 0, 0, coords, nullptr, false, 1,
         {{10, 63, coord(10, 63)}, {319, 199, coord(319, 199)}}},
        {"sinewave with wave length 0 copies", CMD_TYPE_SINEWAVE, {}, 255, 0, 255, 255, coords, nullptr, false, 1,
         {{10, 63, coord(10, 63)}, {319, 199, coord(319, 199)}}},
        {"sinewave at alpha 0 stays", CMD_TYPE_SINEWAVE, {}, 0, 256, 255, 255, coords, nullptr, false, 0,
         {{10, 63, coord(10, 63)}}},
        {"triwave across", CMD_TYPE_TRIWAVE, {}, 255, 256, 100, 0, coords, nullptr, false, 1,
         {{10, 40, coord(110, 40)}, {150, 170, coord(50, 170)}, {10, 10, coord(10, 10)}}},
        {"squarewave down", CMD_TYPE_SQUAREWAVE, {}, 255, 256, 0, 255, coords, nullptr, false, 1,
         {{10, 0, coord(10, 199)}, {200, 150, coord(200, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row's filter goes first. The noise and the layer are reset as well, because
        // earlier rows draw numbers and may leave the raster on layer 1.
        g_registry.destroy_all(false);
        g_noise.reset();
        raster.set_layer(0);
        auto* filter = new efuFILTER("fx");
        command(filter, c.code, c.params);
        command(filter, CMD_SET_ALPHA, {c.alpha});
        command(filter, CMD_SET_BETA, {c.beta});
        command(filter, CMD_SET_GAMMA, {c.gamma});
        command(filter, CMD_SET_DELTA, {c.delta});
        // Setting the map directly skips the loading stage, so these rows need no image file.
        if (c.with_map) filter->index_map = shift_left_map();
        // The marker makes a pixel that was never written, or a result on the wrong layer, fail
        // its probe. It has to come before the two fills below, which put the real input on top.
        for (int l = 0; l < RASTER_LAYERS; ++l) fill(layer(l), [](int, int) { return 0xDEADBEEFu; });
        fill(layer(0), c.current);
        if (c.previous) fill(raster.previous_frame(), c.previous);
        frame(filter);
        EXPECT_EQ(raster.get_layer(), c.out_layer);
        for (const Probe& p : c.probes)
            EXPECT_EQ(layer(c.out_layer)->row32(p.y)[p.x], p.expected) << "at " << p.x << ", " << p.y;
        // Checks one source pixel, (10, 7), which is the lit one in the blur row.
        if (c.out_layer == 1) {
            EXPECT_EQ(layer(0)->row32(7)[10], c.current(10, 7)) << "the source stays as it was";
        }
    }
}

// The layer pass announces the next layer exactly where the drawing will take it.
TEST_F(FilterEffect, LayerPassAdvancesForTheTypesThatWriteTheNextLayer) {
    // layer_after can be absolute because each row starts on layer 0. Strength matters for some
    // types: a blur or wave at alpha 0 stays, while spherize and twirl advance even then, and
    // distort advances once it has a map.
    struct Case {
        std::int32_t code;
        int alpha;
        bool with_map;
        int layer_after;
    } cases[] = {
        {CMD_TYPE_GAUSBLUR, 1, false, 1},   {CMD_TYPE_GAUSBLUR, 0, false, 0},  {CMD_TYPE_SINEWAVE, 5, false, 1},
        {CMD_TYPE_TRIWAVE, 0, false, 0},    {CMD_TYPE_SQUAREWAVE, 9, false, 1}, {CMD_TYPE_SPHERIZE, 0, false, 1},
        {CMD_TYPE_TWIRL, 0, false, 1},      {CMD_TYPE_DISTORT, 255, false, 0}, {CMD_TYPE_DISTORT, 255, true, 1},
        {CMD_TYPE_HORBLUR, 255, false, 0},  {CMD_TYPE_GLOW, 255, false, 0},    {CMD_TYPE_MOSAIC, 8, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_registry.destroy_all(false);
        raster.set_layer(0);
        auto* filter = new efuFILTER("fx");
        command(filter, c.code, {f(1), f(0), f(0)});
        command(filter, CMD_SET_ALPHA, {c.alpha});
        if (c.with_map) filter->index_map = shift_left_map();
        EXPECT_EQ(filter->prepare_chain(), c.layer_after);
        // query goes by the type alone: it is true for a blur of 0 or a distort without a map,
        // although prepare_chain keeps layer 0 for them.
        EXPECT_EQ(filter->query(), c.code != CMD_TYPE_HORBLUR && c.code != CMD_TYPE_GLOW && c.code != CMD_TYPE_MOSAIC);
    }
}

// A filter followed by another effect: the later effect draws over the filtered image.
TEST_F(FilterEffect, EffectsAfterALayerFilterDrawIntoItsLayer) {
    // Draws into whatever the current target is, so the layer its pixel lands on shows where the
    // filter left the target.
    struct Dot : zoEFFECT {
        using zoEFFECT::zoEFFECT;
        void draw() override { current_target()->row32(0)[0] = grey(77); }
    };
    auto* blur = new efuFILTER("blur");
    auto* dot = new Dot("dot");
    command(blur, CMD_TYPE_GAUSBLUR);
    command(blur, CMD_SET_ALPHA, {2});
    // The order of activation matters here: the dot is activated second and has to draw after the
    // blur, or its pixel would be in the blur's source.
    command(blur, CMD_ACTIVATE);
    command(dot, CMD_ACTIVATE);
    fill(layer(0), [](int, int) { return grey(50); });
    frame(g_demo.active_list);
    EXPECT_EQ(raster.get_layer(), 1);
    EXPECT_EQ(layer(1)->row32(0)[0], grey(77));
    // A blur leaves a uniform image unchanged, so 50 here shows that the filter filled layer 1
    // before the dot was set.
    EXPECT_EQ(layer(1)->row32(100)[100], grey(50));
    EXPECT_EQ(layer(0)->row32(0)[0], grey(50));
}

TEST_F(FilterEffect, OwnTableOnly) {
    efuFILTER& filter = *new efuFILTER("fx");  // the registry owns its effects
    // The types values fit two bits per parameter, the first one lowest: 0 for an integer, 1 for a
    // float, 3 for a name. Type_glow's three floats are 1 + 4 + 16 = 0x15, and set_distmap's name
    // and float are 3 + 4 = 0x7.
    struct Row {
        const char* name;
        std::int32_t code, count, types;
    } rows[] = {
        {"activate", 1, 0, 0},          {"TOP", 3, 0, 0},            {"next_to", 26, 1, 0x3},
        {"preload", 4, 1, 0},           {"deinit", 7, 0, 0},         {"set_optimize", 29, 1, 0},
        {"fade_delta", 19, 4, 0x52},    {"type_none", 35, 0, 0},     {"type_color", 36, 3, 0},
        {"type_glow", 42, 3, 0x15},     {"type_particlecut", 44, 3, 0}, {"type_rgbnoise", 49, 0, 0},
        {"type_clear", 47, 0, 0},       {"type_squarewave", 54, 0, 0}, {"set_distmap", 46, 2, 0x7},
    };
    for (const Row& r : rows) {
        const Command* c = filter.find_command(r.name);
        // Stops at a missing command, as the checks below read through the pointer.
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->code, r.code) << r.name;
        EXPECT_EQ(c->count, r.count) << r.name;
        EXPECT_EQ(c->types, r.types) << r.name;
    }
    // These names must not be found through the filter, so its lookup may not fall back on
    // commands it does not support.
    for (const char* missing : {"load", "set_layertype", "set_color", "set_clear", "set_outputmode", "use_viewport",
                                "mem_load", "set_zmotion", "type_add"})
        EXPECT_EQ(filter.find_command(missing), nullptr) << missing;
}

TEST_F(FilterEffect, TypeCommandsStoreTheTypeAndItsSettings) {
    efuFILTER& filter = *new efuFILTER("fx");
    command(&filter, CMD_TYPE_GLOW, {f(1.5f), f(-3), f(4)});
    EXPECT_EQ(filter.filter_type, FILTER_GLOW);
    EXPECT_EQ(filter.glow_scale, 1.5f);
    EXPECT_EQ(filter.glow_x, -3.0f);
    EXPECT_EQ(filter.glow_y, 4.0f);
    // Parameters come as red, green, blue, but the array is stored blue first like the pixels.
    // 0x1FF is cut to its low byte 0xFF.
    command(&filter, CMD_TYPE_PARTICLECUT, {0x1FF, 2, 3});
    EXPECT_EQ(filter.filter_type, FILTER_PARTICLECUT);
    EXPECT_EQ(filter.colour[2], 0xFF) << "red, its low byte";
    EXPECT_EQ(filter.colour[1], 2);
    EXPECT_EQ(filter.colour[0], 3);
    // The flag follows the type command: 0 for a type that works in place and 1 for a wave, before
    // any frame is drawn.
    EXPECT_EQ(filter.uses_next_layer, 0);
    command(&filter, CMD_TYPE_TRIWAVE);
    EXPECT_EQ(filter.filter_type, FILTER_TRIWAVE);
    EXPECT_EQ(filter.uses_next_layer, 1);
}

TEST_F(FilterEffect, FailuresEndTheRunWithTheFilterPrefix) {
    auto* filter = new efuFILTER("fx");
    // Each failing command runs in a child process, so what it does to the filter is lost there
    // and the same object serves the next check. The patterns end in fx because the effect's name
    // follows the message directly.
    EXPECT_EXIT(command(filter, CMD_DEACTIVATE), testing::ExitedWithCode(255), "efuFILTER : Effect was not activatedfx");
    EXPECT_EXIT(command(filter, CMD_TOP), testing::ExitedWithCode(255), "efuFILTER : Effect was not activatedfx");
    command(filter, CMD_TYPE_DISTORT);
    EXPECT_EXIT(frame(filter), testing::ExitedWithCode(255), "efuFILTER : \nMissing distortion map");
    command(filter, CMD_TYPE_NONE);
    // This activation happens in the test process itself, so the child below starts with an active
    // filter and fails on the second one.
    command(filter, CMD_ACTIVATE);
    EXPECT_EXIT(command(filter, CMD_ACTIVATE), testing::ExitedWithCode(255), "efuFILTER : Effect already activatedfx");
    // An image target of another size would be read past its end.
    command(filter, CMD_TYPE_CLEAR);
    zoBITMAP small(64, 64, BMP_RGBA8888);
    raster.push_target(&small);
    EXPECT_EXIT(frame(filter), testing::ExitedWithCode(255), "efuFILTER : fx\nTarget is not a 320 x 200 frame\\.");
    // The bitmap is a local, so it has to leave the target stack before the test returns.
    raster.pop_target();
}

// Adds a temporary directory to the file system's search path, so that a filter can load its map
// by bare file name through the real loading stage.
class DistortionMap : public FilterEffect {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        FilterEffect::SetUp();
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tulvaris-filter-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs_init(nullptr);
        fs_add_path(dir.c_str());
    }
    void TearDown() override {
        // The effects go first, while the file system is still up, and the directory goes after
        // the file system is shut down. The base TearDown then finds the registry already empty.
        g_registry.destroy_all(false);
        fs_shutdown();
        std::filesystem::remove_all(dir);
        FilterEffect::TearDown();
    }
    void write_png(const char* name, const assets::Image& img) {
        const assets::Bytes b = assets::encode_png(img);
        // The stream is a temporary, so the file is flushed and closed at the end of the statement
        // and can be loaded straight away.
        std::ofstream((dir / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    efuFILTER* load(const char* name, float factor) {
        auto* filter = new efuFILTER(name);
        // The word carries the pointer itself, not a copy of the text. The callers pass string
        // literals, which outlive the filter.
        command(filter, CMD_SET_DISTMAP, {Word(name), f(factor)});
        command(filter, CMD_TYPE_DISTORT);
        // The index map exists only after this stage, so the name and factor have to be set before
        // it.
        filter->run_stage(STAGE_LOAD);
        return filter;
    }
};

TEST_F(DistortionMap, GradientsOfTheMapBecomeSourceIndices) {
    assets::Image flat(320, 200, 1);
    std::fill(flat.pixels.begin(), flat.pixels.end(), 128);
    write_png("flat.png", flat);
    // A step at column 160 and at row 100: 0 before it, 200 after.
    assets::Image step(320, 200, 1);
    // The byte rises by 100 at column 160 and by another 100 at row 100, so just the two pixels on
    // either side of an edge see a difference.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) *step.at(x, y) = std::uint8_t((x >= 160 ? 100 : 0) + (y >= 100 ? 100 : 0));
    write_png("step.png", step);

    efuFILTER* identity = load("flat.png", 3.0f);
    ASSERT_NE(identity->index_map, nullptr);
    // Samples both ends of the first row, the start of the second, an interior entry and the last
    // one.
    for (int k : {0, 1, 319, 320, 32159, 63999}) EXPECT_EQ(identity->index_map[k], k) << "flat map entry " << k;

    // At column 159 the difference is taken between columns 158 and 160, 100 * 0.5 = 50, so it
    // reads column 209; column 160 likewise reads 210, and 158 and 161 see no step.
    efuFILTER* lens = load("step.png", 0.5f);
    struct Row {
        int x, y, sx, sy;
    } rows[] = {
        {158, 20, 158, 20}, {159, 20, 209, 20}, {160, 20, 210, 20}, {161, 20, 161, 20},
        {20, 99, 20, 149},  {20, 100, 20, 150}, {319, 199, 319, 199}, {0, 0, 0, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(lens->index_map[r.y * 320 + r.x], r.sx + 320 * r.sy) << r.x << ", " << r.y;

    // Unloading forgets the map and its name.
    command(lens, CMD_DEINIT);
    EXPECT_EQ(lens->index_map, nullptr);
    EXPECT_EQ(lens->distmap_name, nullptr);
}

// A map of another size with room for a frame's 64,000 entries is read from its start, as a
// 256 x 256 map always was; an entry naming a pixel below the frame reads the frame's last one.
TEST_F(DistortionMap, MapsOfOtherSizesGiveTheirFirst64000Entries) {
    assets::Image square(256, 256, 1);
    // The step lies between rows 249 and 250. Row 249 is the last one within the first 64,000
    // entries, since 249 * 256 + 255 = 63999, and the one among them whose lower neighbour is
    // brighter.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) *square.at(x, y) = std::uint8_t(y >= 250 ? 200 : 0);
    write_png("square.png", square);
    // 400 x 160 is exactly 64,000 entries, the smallest size that still fits.
    write_png("wide.png", assets::Image(400, 160, 1));
    efuFILTER* lens = load("square.png", 1.0f);
    ASSERT_NE(lens->index_map, nullptr);
    // k counts through the map with its own width: entry 256 is column 0 of the map's second row
    // and reads index 256, although in a 320-wide frame that is a pixel of the first row.
    const struct {
        int k, entry;
    } rows[] = {{0, 0}, {255, 255}, {256, 256}, {248 * 256 + 7, 248 * 256 + 7},
                {249 * 256 + 7, 63999},  // 256 x 449 lies below the frame
                {63999, 63999}};
    for (const auto& r : rows) EXPECT_EQ(lens->index_map[r.k], r.entry) << r.k;
    efuFILTER* wide = load("wide.png", 1.0f);
    for (int k : {0, 320, 63999}) EXPECT_EQ(wide->index_map[k], k);
}

TEST_F(DistortionMap, MapsThatDoNotFitAreRefused) {
    write_png("small.png", assets::Image(100, 100, 1));
    // 320 x 199 is 63,680 entries, one row too few, so the limit is tested close by as well as far
    // below.
    write_png("short.png", assets::Image(320, 199, 1));
    write_png("colour.png", assets::Image(320, 200, 3));
    for (const char* name : {"small.png", "short.png"})
        EXPECT_EXIT(load(name, 1.0f), testing::ExitedWithCode(255),
                    "efuFILTER : \nDistortion map must hold 320 x 200 entries\n")
            << name;
    // This one is large enough but has three channels, so it fails on the pixel format, with the
    // message of the bitmap plug-in instead of the filter's.
    EXPECT_EXIT(load("colour.png", 1.0f), testing::ExitedWithCode(255), "BITMAP plugins : distortionmap must be 8 bit");
}

}  // namespace
