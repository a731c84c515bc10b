/*
 * Draws small single-colour effects through a headless raster and checks individual pixels, to pin
 * down how layers, alpha, kept children, viewports, image outputs and masks combine. Tests steer
 * the effects by command codes, put them on the active list or under a parent, and then render
 * with the fixture's frame(). The raster, blend engine, registry and frame counter are globals, so
 * the fixture prepares them before each test. An effect must be on the active list before frame()
 * is called.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include <string>

#include "effects/effect.h"
#include "effects/registry.h"
#include "raster/blend.h"
#include "raster/tables.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"
#include "tests/corpus.h"

namespace {

// Fills its target's view rectangle with one colour.
struct Paint : zoEFFECT {
    Paint(const char* n, std::uint32_t c) : zoEFFECT(n), colour_value(c) {}
    std::uint32_t colour_value;
    // Copy of the view taken inside draw(), because the viewport is popped again before a test can
    // look at it.
    ViewState seen;
    void draw() override {
        seen = g_view_state;
        zoBITMAP* t = current_target();
        // The view stays 320 x 200 while an image output is the target: keep to the image.
        const int y1 = std::min<int>(g_view_state.y1, t->height - 1);
        // View bounds are inclusive, hence the - 1: on an image 32 pixels wide, an x1 of 319
        // becomes 31.
        const int x1 = std::min<int>(g_view_state.x1, t->width - 1);
        for (int y = g_view_state.y0; y <= y1; ++y)
            for (int x = g_view_state.x0; x <= x1; ++x) t->row32(y)[x] = colour_value;
    }
};

class Compose : public testing::Test {
protected:
    HeadlessRaster raster;
    zoBLEND blend;
    void SetUp() override {
        g_registry.destroy_all(false);
        raster.open(1, 32, 1);
        g_raster = &raster;
        g_blend = &blend;
        frame_count = 0;
    }
    void TearDown() override {
        // Effects go first, while the raster and blend pointers are still set; both objects die
        // with the fixture, so the globals are cleared.
        g_registry.destroy_all(false);
        g_raster = nullptr;
        g_blend = nullptr;
    }
    static void command(zoEFFECT* e, std::int32_t code, std::initializer_list<Word> params = {}) {
        // Parameters not passed read as 0, and a call may pass at most eight.
        Word words[8] = {};
        int i = 0;
        for (Word w : params) words[i++] = w;
        e->execute_command(code, words);
    }
    // Renders the active list once and returns the pixel's 24 colour bits without the top byte.
    // frame_count moves on afterwards, so the next call counts as a new frame.
    std::uint32_t frame(int x, int y) {
        effect_reset_frame_counters();
        g_demo.active_list->execute_command(CMD_FRAME, nullptr);
        ++frame_count;
        std::uint32_t v = raster.current_target()->row32(y)[x] & 0xFFFFFF;
        EXPECT_EQ(raster.get_layer(), 0);
        return v;
    }
};

TEST_F(Compose, LayerTypesBlendBackOntoTheFrame) {
    Paint* back = new Paint("back", 0x400000);
    Paint* top = new Paint("top", 0x000080);
    command(back, CMD_SET_CLEAR, {1});
    command(back, CMD_ACTIVATE);
    command(top, CMD_ACTIVATE);
    EXPECT_EQ(frame(5, 5), 0x000080u);  // direct: painted over
    command(top, CMD_SET_LAYERTYPE, {2});
    command(top, CMD_SET_CLEAR, {1});
    EXPECT_EQ(frame(5, 5), 0x400080u);  // added
    command(top, CMD_SET_LAYERTYPE, {1});
    command(top, CMD_SET_ALPHA, {128});
    // Alpha 128 weights the layer by 128 and the frame below by 255 - 128 = 127; blue comes only
    // from top, red only from back.
    std::uint32_t b = g_tables.mul[128][0x80] + g_tables.mul[127][0];
    std::uint32_t r = g_tables.mul[128][0] + g_tables.mul[127][0x40];
    EXPECT_EQ(frame(5, 5), r << 16 | b);  // cross-fade
    command(top, CMD_SET_ALPHA, {0});
    EXPECT_EQ(frame(5, 5), 0x400000u);  // skipped
}

TEST_F(Compose, KeptChildrenAreComposedThroughTheParentsLayer) {
    Paint* back = new Paint("back", 0x400000);
    Paint* parent = new Paint("parent", 0x000001);
    Paint* kid = new Paint("kid", 0x000800);
    command(back, CMD_SET_CLEAR, {1});
    command(back, CMD_ACTIVATE);
    command(parent, CMD_ACTIVATE);
    command(kid, CMD_CHILD_TO, {Word("parent")});
    command(kid, CMD_SET_LAYERTYPE, {2});
    command(kid, CMD_SET_CLEAR, {1});
    command(parent, CMD_SET_LAYERTYPE, {2});
    command(parent, CMD_SET_ALPHA, {0});
    EXPECT_EQ(frame(0, 0), 0x400000u);  // invisible parent, children skipped
    command(parent, CMD_SET_OPTIMIZE, {0});
    command(parent, CMD_SET_ALPHA, {255});
    EXPECT_EQ(frame(0, 0), 0x400801u);  // the child is added in the parent's layer, then that onto the frame
    command(parent, CMD_SET_ALPHA, {0});
    command(parent, CMD_SET_LAYERTYPE, {13});
    // The parent's own 0x000001 is absent because only the child was drawn: 0x400000 | 0x000800.
    EXPECT_EQ(frame(0, 0), 0x400800u);  // kept children of an invisible parent: a cleared layer, or-ed on
}

TEST_F(Compose, OwnViewportBoundsTheDrawing) {
    Paint* back = new Paint("back", 0x000000);
    Paint* box = new Paint("box", 0x00FF00);
    command(back, CMD_SET_CLEAR, {1});
    command(back, CMD_ACTIVATE);
    command(box, CMD_ACTIVATE);
    command(box, CMD_SET_VIEWPORT, {10, 20, 30, 40});
    command(box, CMD_USE_VIEWPORT, {1});
    EXPECT_EQ(frame(10, 20), 0x00FF00u);
    EXPECT_EQ(box->seen.x0, 10);
    EXPECT_EQ(box->seen.y1, 40);
    // Row 41 and column 31 are the first outside the inclusive box, so the black of back must
    // still show there.
    EXPECT_EQ(raster.current_target()->row32(41)[30] & 0xFFFFFF, 0u);
    EXPECT_EQ(raster.current_target()->row32(40)[31] & 0xFFFFFF, 0u);
    EXPECT_EQ(raster.viewport_count(), 1);  // popped again
    EXPECT_EQ(back->seen.x1, 319);
}

TEST_F(Compose, ImageOutputRendersIntoItsOwnBitmap) {
    Paint* source = new Paint("source", 0x123456);
    command(source, CMD_SET_OUTPUTMODE, {1});
    command(source, CMD_SET_TEXTURE_SIZE, {32, 16});
    // Nothing activates the effect: asking for its image is enough to draw it.
    zoBITMAP* image = source->image_output();
    ASSERT_EQ(image->width, 32);
    EXPECT_EQ(image->row32(15)[31] & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(raster.get_layer(), 0);
    EXPECT_EQ(raster.target_count(1), 0);
}

}  // namespace

namespace {

TEST_F(Compose, LayerMaskIsLoadedByThePreloadStage) {
    fs_init(nullptr);
    temp_init(0);
    Paint* e = new Paint("masked", 0xFFFFFF);
    const std::string file = corpus("misc/sample.png");
    command(e, CMD_SET_LAYERMASK, {Word(file.c_str())});
    command(e, CMD_PRELOAD, {0});
    ASSERT_NE(e->mask, nullptr);
    EXPECT_EQ(e->mask->width, 320);
    EXPECT_EQ(e->mask->height, 200);
    EXPECT_EQ(e->mask->type, BMP_GREY8);
    // Layer type 4 ends the program when the mask is missing, so the frame depends on the preload
    // above.
    command(e, CMD_SET_LAYERTYPE, {4});
    command(e, CMD_ACTIVATE);
    frame(0, 0);  // composes through the mask without complaint
    command(e, CMD_DEINIT);
    EXPECT_EQ(e->mask, nullptr);
    EXPECT_EQ(e->mask_file, nullptr);
    fs_shutdown();
}

}  // namespace
