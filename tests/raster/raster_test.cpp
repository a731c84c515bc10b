/*
 * Drives a headless raster through its public calls and checks both its own answers and the
 * globals it publishes for drawing code, such as g_target_state, g_view_state and g_depth_buffer.
 * A frame goes into the bitmap chosen by page, layer, override and pushed targets. end_frame may
 * then run a fog pass over it, and present hands it on and turns to the other page. Depth queries
 * compare rounded, scaled keys with 16-bit entries, and polygons are fanned into triangles drawn
 * from a pool. Since the published state is global, a test that changes g_raster, g_engine or
 * g_filler_options puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine3d/engine.h"
#include "engine3d/geometry.h"
#include "engine3d/scene.h"
#include "raster/sprite_draw.h"
#include "raster/tables.h"
#include "raster/window_raster.h"

namespace {

// Each test gets a new raster opened at 32 bits, so page 0, layer 0 and one default viewport are
// the starting point that the tests below count on.
struct RasterTest : ::testing::Test {
    HeadlessRaster r;
    void SetUp() override { r.open(1, 32, 1); }
    // The depth entries start DEPTH_BUFFER_OFFSET bytes into a larger block. The raster publishes
    // this same address as g_depth_buffer, which CreationState checks.
    std::uint16_t* depth() { return reinterpret_cast<std::uint16_t*>(r.depth_memory() + DEPTH_BUFFER_OFFSET); }
    void fill_depth(std::uint16_t v) {
        for (int i = 0; i < FRAME_WIDTH * FRAME_HEIGHT; ++i) depth()[i] = v;
    }
};

// Halves go to the even neighbour, everything else to the nearest whole number, on both sides
// of zero and out to where doubles are all whole; beyond int32 the result saturates.
TEST(RoundEven, HalvesGoToTheEvenNeighbour) {
    // The large rows probe the edges. 2147483646.5 is a tie whose even neighbour still fits, while
    // 2147483647.5 would become 2147483648 and saturates. 4503599627370495.5 lies just below 2^52,
    // the last range where a double can hold a half.
    const struct {
        double v;
        std::int32_t expected;
    } rows[] = {
        {0.5, 0},          {1.5, 2},           {2.5, 2},          {-0.5, 0},          {-1.5, -2},
        {-2.5, -2},        {3.49999, 3},       {3.50001, 4},      {-3.50001, -4},     {65535.5, 65536},
        {65536.5, 65536},  {-65537.5, -65538}, {1e-300, 0},       {2147483646.5, 2147483646},
        {2147483647.5, INT32_MAX},             {-2147483648.5, INT32_MIN},            {4503599627370495.5, INT32_MAX},
        {9007199254740993.0, INT32_MAX},       {-1e300, INT32_MIN},                   {1.0 / 0.0, INT32_MAX},
        {-1.0 / 0.0, INT32_MIN},
    };
    for (const auto& r : rows) EXPECT_EQ(round_even(r.v), r.expected) << r.v;
    // Every quarter step over a stretch, against the halves rule written with a remainder.
    for (int q = -4000; q <= 4000; ++q) {
        // The added multiple of 1048576 is an even whole number, so it moves v far from zero
        // without changing which neighbour is even. Quarters are exact in a double at this size,
        // so the ties stay true ties.
        const double v = q * 0.25 + 1048576.0 * (q % 7);
        // floor(v + 0.5) sends ties upward, and the next line takes back those that landed on an
        // odd number. For 2.5 it gives 3, which is 0.5 above v and odd, so 2 is wanted; for -1.5
        // it gives -1, corrected to -2.
        double want = std::floor(v + 0.5);
        if (want - v == 0.5 && std::fmod(want, 2.0) != 0.0) want -= 1.0;
        EXPECT_EQ(round_even(v), std::int32_t(want)) << v;
    }
}

TEST_F(RasterTest, CreationState) {
    // 0x49 is 0x40, 0x08 and 0x01 together. Bit 0x01 goes with the shading mask of 3, and with
    // 0x80 and 0x04 both clear the state byte is 0.
    EXPECT_EQ(r.render_flags(), 0x49);
    EXPECT_EQ(g_shading_mask, 3);
    EXPECT_EQ(g_render_state, 0);
    EXPECT_EQ(r.option1(), 3);
    EXPECT_EQ(r.draw_colour(), 0u);
    EXPECT_EQ(r.page(), 0);
    EXPECT_EQ(r.get_layer(), 0);
    EXPECT_EQ(r.frame_count(), 0);
    EXPECT_EQ(g_depth_buffer, depth());
    EXPECT_EQ(r.viewport_count(), 1);
    EXPECT_EQ(g_tables.mul[255][255], 255);  // tables built with the raster
    std::vector<const zoBITMAP*> seen;
    for (int page = 0; page < 2; ++page)
        for (int layer = 0; layer < 4; ++layer) {
            // Two pages of four layers must be eight separate bitmaps, so each one is compared
            // with those seen before it. The pitch of 1280 is 320 pixels of 4 bytes.
            const zoBITMAP* b = r.layer_bitmap(page, layer);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->width, 320);
            EXPECT_EQ(b->height, 200);
            EXPECT_EQ(b->type, BMP_RGBA8888);
            EXPECT_EQ(b->pitch, 1280);
            EXPECT_EQ(b->allocation_mode, BMP_ALLOC_PLAIN);
            for (int i = 0; i < b->byte_size; ++i) ASSERT_EQ(b->pixels[i], 0) << page << "/" << layer;
            for (const zoBITMAP* s : seen) EXPECT_NE(s, b);
            seen.push_back(b);
        }
    EXPECT_EQ(g_target_state.pixels, r.layer_bitmap(0, 0)->pixels);
    EXPECT_EQ(g_target_state.width, 320);
    EXPECT_EQ(g_target_state.height, 200);
    EXPECT_EQ(g_target_state.pitch, 1280);
    EXPECT_EQ(g_target_state.half_pitch, 640);
}

TEST_F(RasterTest, RenderFlagsDriveModeAndStateBytes) {
    struct Row {
        std::int32_t flag;
        bool on;
        std::int32_t word;
        std::uint8_t mode, state;
    } rows[] = {
        {0x80, true, 0xC9, 3, 0x08}, {0x04, true, 0xCD, 3, 0x0C}, {0x01, false, 0xCC, 0, 0x0C},
        {0x02, true, 0xCE, 0, 0x0C}, {0x20, true, 0xEE, 0, 0x0C}, {0x04, false, 0xEA, 0, 0x08},
        {0x01, true, 0xEB, 3, 0x08}, {0x80, false, 0x6B, 3, 0x00}, {0x40, false, 0x2B, 3, 0x00},
        {0x08, false, 0x23, 3, 0x00},
    };
    // The flags are not reset between rows, so each expected word builds on the row before and the
    // order matters: 0x49 with 0x80 gives 0xC9, then 0x04 gives 0xCD. The mask is 3 while flag
    // 0x01 is set and 0 otherwise. Flag 0x80 drives state bit 0x08 and flag 0x04 drives state bit
    // 0x04; the other flags change the word alone.
    for (const Row& row : rows) {
        r.set_render_flag(row.flag, row.on);
        EXPECT_EQ(r.render_flags(), row.word) << std::hex << row.flag << " " << row.on;
        EXPECT_EQ(g_shading_mask, row.mode) << std::hex << row.flag;
        EXPECT_EQ(g_render_state, row.state) << std::hex << row.flag;
    }
}

TEST_F(RasterTest, LayersWrapAndPresentSwitchesPages) {
    r.set_layer(3);
    EXPECT_EQ(r.current_target(), r.layer_bitmap(0, 3));
    EXPECT_EQ(g_target_state.pixels, r.layer_bitmap(0, 3)->pixels);
    // Layer 3 is the last of four, so stepping on wraps to 0.
    r.next_layer();
    EXPECT_EQ(r.get_layer(), 0);
    r.set_layer(2);
    zoBITMAP* shown = r.current_target();
    // Presenting counts the frame, flips the page and goes back to layer 0. The layer and bitmap
    // just shown stay available through last_presented_layer and previous_frame.
    r.present();
    EXPECT_EQ(r.frame_count(), 1);
    EXPECT_EQ(r.page(), 1);
    EXPECT_EQ(r.get_layer(), 0);
    EXPECT_EQ(r.last_presented_layer(), 2);
    EXPECT_EQ(r.previous_frame(), shown);
    EXPECT_EQ(r.current_target(), r.layer_bitmap(1, 0));
    EXPECT_EQ(g_target_state.pixels, r.layer_bitmap(1, 0)->pixels);
    r.present();
    EXPECT_EQ(r.page(), 0);
    EXPECT_EQ(r.previous_frame(), r.layer_bitmap(1, 0));
}

TEST_F(RasterTest, TargetStacksArePerLayer) {
    zoBITMAP a(64, 32, BMP_RGBA8888), b(16, 8, BMP_RGBA8888);
    // The result is the layer whose stack took the target, not its depth: the first push already
    // returns 2. As layer 0 is still current, neither current_target nor the published state may
    // move yet.
    EXPECT_EQ(r.push_target(&a, 2), 2);
    EXPECT_EQ(r.current_target(), r.layer_bitmap(0, 0));
    EXPECT_EQ(g_target_state.pixels, r.layer_bitmap(0, 0)->pixels);
    r.set_layer(2);
    EXPECT_EQ(r.current_target(), &a);
    EXPECT_EQ(g_target_state.width, 64);
    EXPECT_EQ(r.push_target(&b), 2);
    EXPECT_EQ(g_target_state.pixels, b.pixels);
    EXPECT_EQ(g_target_state.pitch, 64);
    EXPECT_EQ(r.target_count(2), 2);
    // Popping uncovers the target pushed before it, and the published state must follow at once.
    // When the stack is empty the layer's own bitmap is the target again.
    EXPECT_EQ(r.pop_target(), &b);
    EXPECT_EQ(g_target_state.pixels, a.pixels);
    EXPECT_EQ(r.pop_target(2), &a);
    EXPECT_EQ(r.current_target(), r.layer_bitmap(0, 2));
    EXPECT_EQ(g_target_state.pixels, r.layer_bitmap(0, 2)->pixels);
}

TEST_F(RasterTest, OverrideStandsInForTheLayerWithoutTargets) {
    zoBITMAP o(320, 200, BMP_RGBA8888), t(8, 8, BMP_RGBA8888);
    // An override belongs to one layer and has no effect while another is current. It ranks above
    // the layer's bitmap but below a pushed target, so the push hides it and the pop brings it
    // back.
    r.set_override(1, &o);
    EXPECT_EQ(r.current_target(), r.layer_bitmap(0, 0));
    r.set_layer(1);
    EXPECT_EQ(r.current_target(), &o);
    r.push_target(&t);
    EXPECT_EQ(r.current_target(), &t);
    r.pop_target();
    EXPECT_EQ(r.current_target(), &o);
    // Layer -1 with a null bitmap removes the override that was set for layer 1.
    r.set_override(-1, nullptr);
    EXPECT_EQ(r.current_target(), r.layer_bitmap(0, 1));
}

// The pixel bounds are inclusive and the float edges lie half a pixel outside them: x 0 to 319
// gives width 320, centre 159.5, left -0.5 and right 319.5. The inner limits stay 1.04 short of
// the edge, twice the 0.52 held in edge.
void expect_view(const ViewState& v, int x0, int y0, int x1, int y1, float w, float h, float cx, float cy) {
    EXPECT_EQ(v.x0, x0);
    EXPECT_EQ(v.y0, y0);
    EXPECT_EQ(v.x1, x1);
    EXPECT_EQ(v.y1, y1);
    EXPECT_FLOAT_EQ(v.width, w);
    EXPECT_FLOAT_EQ(v.height, h);
    EXPECT_FLOAT_EQ(v.half_width, w * 0.5f);
    EXPECT_FLOAT_EQ(v.centre_x, cx);
    EXPECT_FLOAT_EQ(v.centre_y, cy);
    EXPECT_FLOAT_EQ(v.aspect, h / w);
    EXPECT_FLOAT_EQ(v.inv_aspect, w / h);
    EXPECT_FLOAT_EQ(v.left, cx - w * 0.5f);
    EXPECT_FLOAT_EQ(v.right, cx + w * 0.5f);
    EXPECT_FLOAT_EQ(v.top, cy - h * 0.5f);
    EXPECT_FLOAT_EQ(v.bottom, cy + h * 0.5f);
    EXPECT_FLOAT_EQ(v.right_inner, cx + w * 0.5f - 1.04f);
    EXPECT_FLOAT_EQ(v.bottom_inner, cy + h * 0.5f - 1.04f);
    EXPECT_FLOAT_EQ(v.edge, 0.52f);
}

TEST_F(RasterTest, ViewportStackPublishesDerivedValues) {
    expect_view(g_view_state, 0, 0, 319, 199, 320, 200, 159.5f, 99.5f);
    EXPECT_FLOAT_EQ(g_view_state.left, -0.5f);
    EXPECT_FLOAT_EQ(g_view_state.right, 319.5f);

    // The constructor takes both x bounds before both y bounds. The width is 109 - 10 + 1 = 100
    // and the height 69 - 20 + 1 = 50, hence the aspect of 0.5.
    Viewport v(10, 109, 20, 69);
    EXPECT_FLOAT_EQ(v.width, 100);
    EXPECT_FLOAT_EQ(v.height, 50);
    EXPECT_FLOAT_EQ(v.centre_x, 59.5f);
    EXPECT_FLOAT_EQ(v.centre_y, 44.5f);
    EXPECT_FLOAT_EQ(v.aspect, 0.5f);
    EXPECT_FLOAT_EQ(v.inv_aspect, 2.0f);
    r.push_viewport(&v);
    expect_view(g_view_state, 10, 20, 109, 69, 100, 50, 59.5f, 44.5f);
    EXPECT_FLOAT_EQ(g_view_state.left, 9.5f);
    EXPECT_FLOAT_EQ(g_view_state.bottom, 69.5f);
    // Target changes do not touch the view while a viewport is pushed.
    zoBITMAP t(64, 32, BMP_RGBA8888);
    r.push_target(&t);
    expect_view(g_view_state, 10, 20, 109, 69, 100, 50, 59.5f, 44.5f);
    r.pop_target();

    EXPECT_EQ(r.pop_viewport(), &v);
    expect_view(g_view_state, 0, 0, 319, 199, 320, 200, 159.5f, 99.5f);
    // Popping the last viewport leaves the view as it was.
    r.push_viewport(&v);
    // This removes v and the next pop removes the default viewport, which leaves the count at 0.
    r.pop_viewport();
    EXPECT_EQ(r.pop_viewport(), &r.default_viewport());
    EXPECT_EQ(r.viewport_count(), 0);
    expect_view(g_view_state, 0, 0, 319, 199, 320, 200, 159.5f, 99.5f);
}

TEST(RasterView, WithoutViewportTheViewFollowsTheTarget) {
    HeadlessRaster r;  // not opened: no viewport pushed
    zoBITMAP t(64, 32, BMP_RGBA8888);
    r.push_target(&t);
    // With an empty viewport stack the bounds come from the target's size, so pushing and popping
    // a bitmap both republish the view.
    expect_view(g_view_state, 0, 0, 63, 31, 64, 32, 31.5f, 15.5f);
    r.pop_target();
    expect_view(g_view_state, 0, 0, 319, 199, 320, 200, 159.5f, 99.5f);
}

TEST_F(RasterTest, ClearTargetAndDepth) {
    zoBITMAP* t = r.current_target();
    // Both memories get a non-zero pattern first, so that the clears have something to overwrite
    // and a write outside the depth entries would show in the bytes around them.
    std::memset(t->pixels, 0x77, std::size_t(t->byte_size));
    std::memset(r.depth_memory(), 0x11, DEPTH_MEMORY_BYTES);
    r.clear_target();
    r.clear_depth();
    for (int i = 0; i < t->byte_size; ++i) ASSERT_EQ(t->pixels[i], 0);
    for (int i = 0; i < 320 * 200; ++i) ASSERT_EQ(depth()[i], 0xFFFF);
    // The slack around the buffer is left alone.
    EXPECT_EQ(r.depth_memory()[DEPTH_BUFFER_OFFSET - 1], 0x11);
    // 128000 is 320 * 200 entries of 2 bytes, so this is the first byte after the buffer.
    EXPECT_EQ(r.depth_memory()[DEPTH_BUFFER_OFFSET + 128000], 0x11);
    EXPECT_EQ(r.layer_bitmap(0, 1)->pixels[0], 0);
}

// A point is visible when the stored entry is greater than its key; equal keys hide it. The key is
// z times the scale, rounded and divided by 64 with the fraction dropped, so at scale 1 a z of
// 64000 gives 1000 and 63999 gives 999. Coordinates are rounded half to even before the bounds
// test: 318.5 becomes column 318, while 319.5 becomes 320 and is off the screen.
TEST_F(RasterTest, DepthVisible) {
    r.set_depth_scale(1.0f);
    fill_depth(1000);
    // A stored 0x8000 is compared as 0xFFFF8000, so it passes against any ordinary key. The key
    // for z -64 lies above 1000 but below the widened 0xFFFF, which is why that z is hidden in one
    // row and visible in another.
    depth()[5 * 320 + 7] = 0x8000;  // sign-extended: beyond every ordinary key
    depth()[6 * 320 + 7] = 0xFFFF;
    struct Row {
        float x, y, z;
        bool visible;
    } rows[] = {
        {7, 4, 64000, false},   // 1000 > 1000 fails
        {7, 4, 63999, true},    // key 999
        {7, 4, 63999.6f, false}, // rounds to 64000
        {7, 5, 64000, true},    {7, 6, 4e6f, true},
        {7, 4, -64, false},     // negative keys are huge unsigned
        {7, 6, -64, true},
        {-0.5f, 0, 0, true},    // rounds to 0 (half to even)
        {-0.6f, 0, 0, false},   {319.5f, 0, 0, false}, {318.5f, 199, 0, true},
        {0, 199.5f, 0, false},  {0, 200, 0, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(r.depth_visible(row.x, row.y, row.z), row.visible) << row.x << "," << row.y << " z " << row.z;
    // A scale of 64 cancels the division by 64, so the key equals z: 999 passes against the stored
    // 1000 and 1000 does not.
    r.set_depth_scale(64.0f);
    EXPECT_TRUE(r.depth_visible(7, 4, 999.0f));
    EXPECT_FALSE(r.depth_visible(7, 4, 1000.0f));
}

// The count covers a square of 2r + 1 pixels a side around the rounded point, less what is off
// screen or not beyond the key. A z of 640 gives key 10, and the entry of 10 fails because equal
// does not count. At (-2, 50) with r 2 the columns run from -4 to 0, so one column of five rows is
// left.
TEST_F(RasterTest, DepthCoverageCountsOnlyEntriesOnScreen) {
    r.set_depth_scale(1.0f);
    fill_depth(1000);
    depth()[1 * 320 + 1] = 10;  // nearer than the key below
    struct Row {
        float x, y;
        int r;
        int count;
    } rows[] = {
        {100, 100, 0, 1},  {100, 100, 2, 25}, {0, 0, 2, 8},       // 3 x 3 inside, one entry nearer
        {-3, 50, 2, 0},    {50, -3, 2, 0},    {322, 50, 2, 0},    {50, 202, 2, 0},
        {-2, 50, 2, 5},    {319.4f, 199.6f, 1, 2},                // rounds to (319, 200)
        {160, 100, 200, 320 * 200 - 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(r.depth_coverage(row.x, row.y, 640.0f, row.r), row.count) << row.x << "," << row.y << " r " << row.r;
}

// The rows run in sequence on one raster. Option 1 stores its value but never less than 1, so 0
// and -5 both give 1. Option 3 sets or clears bit 0x08 of the filler options, and option 2 changes
// neither value.
TEST_F(RasterTest, Options) {
    struct Row {
        int option, value;
        int option1;
        std::uint8_t filler;
    } rows[] = {{1, 0, 1, 0}, {1, -5, 1, 0}, {1, 7, 7, 0}, {3, 2, 7, 0x08}, {2, 9, 7, 0x08}, {3, 0, 7, 0}};
    // Bit 0x01 is set beforehand to show that option 3 leaves the other filler bits alone.
    g_filler_options = 0x01;
    for (const Row& row : rows) {
        r.set_option(row.option, row.value);
        EXPECT_EQ(r.option1(), row.option1) << row.option << " " << row.value;
        EXPECT_EQ(g_filler_options, row.filler | 0x01) << row.option << " " << row.value;
    }
    g_filler_options = 0;
}

// Drawing other threads carry on with is finished before any entry that reads or writes pixels
// or depth: a new entry without the call fails here.
TEST_F(RasterTest, EntriesTouchingPixelsFinishDeferredDrawing) {
    // Counts how often the raster asks for the pending work to be completed.
    struct Deferred : DeferredDrawing {
        int finished = 0;
        void finish() override { ++finished; }
    };
    zoBITMAP other(16, 16, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    zoSPRITE sprite;
    sprite.bitmap = &other;
    // Both ends are zero, so the line has no length. The entry must still finish the deferred
    // work.
    zoVERTEX ends[2] = {};
    zoLINE line;
    line.ends[0] = &ends[0], line.ends[1] = &ends[1];
    struct Entry {
        const char* name;
        std::function<void()> call;
    } entries[] = {
        {"current_target", [&] { r.current_target(); }},
        {"previous_frame", [&] { r.previous_frame(); }},
        {"layer_bitmap", [&] { r.layer_bitmap(1, 0); }},
        {"depth_memory", [&] { r.depth_memory(); }},
        {"push_target", [&] { r.push_target(&other), r.pop_target(); }},
        {"next_layer", [&] { r.next_layer(), r.set_layer(0); }},
        {"set_layer", [&] { r.set_layer(0); }},
        {"set_override", [&] { r.set_override(2, nullptr); }},
        {"clear_target", [&] { r.clear_target(); }},
        {"clear_depth", [&] { r.clear_depth(); }},
        {"draw_sprite", [&] { r.draw_sprite(&sprite); }},
        {"draw_line", [&] { r.draw_line(&line); }},
        {"draw_target_published", [&] { draw_target_published(1.0f); }},
        {"depth_visible", [&] { r.depth_visible(1, 1, 1); }},
        {"depth_coverage", [&] { r.depth_coverage(1, 1, 1, 1); }},
        {"end_frame", [&] { r.end_frame(); }},
        {"begin_draw", [&] { r.end_draw(nullptr, r.begin_draw()); }},
        {"present", [&] { r.present(); }},
        {"workers", [&] { r.workers(); }},
        {"restart", [&] { r.restart(); }},
    };
    // draw_target_published takes no raster argument, so g_raster names this one while the entries
    // run. The earlier pointer is put back after the loop.
    zoRASTER* const saved = g_raster;
    g_raster = &r;
    for (const Entry& e : entries) {
        // The raster holds only a pointer to this local object, so it must have let go of it
        // before the iteration ends. Entries that make two calls, such as push_target with
        // pop_target, still expect one finish, because the first call uses the deferral up.
        Deferred d;
        r.defer(&d);
        e.call();
        EXPECT_EQ(d.finished, 1) << e.name;
        r.finish();
        EXPECT_EQ(d.finished, 1) << e.name << ": finished once";
    }
    g_raster = saved;
}

// The fog pass is a plain function with no user pointer, so its results have to travel through
// globals.
int g_fog_calls = 0;
zoBITMAP* g_fog_target = nullptr;
void counting_fog(const Fog&, zoBITMAP& target, std::uint16_t* depth) {
    ++g_fog_calls;
    g_fog_target = &target;
    EXPECT_EQ(depth, g_depth_buffer);
}

TEST_F(RasterTest, EndFrameRunsTheFogPassOnlyWithAFogRecord) {
    r.set_fog_pass(counting_fog);
    g_fog_calls = 0;
    r.end_frame();
    EXPECT_EQ(g_fog_calls, 0);
    Fog fog;
    // The raster keeps the address and reads the mode at each end_frame: the changes to fog.mode
    // below take effect without another set_fog. The record must therefore outlive its use, until
    // set_fog(nullptr).
    r.set_fog(&fog);
    for (std::int32_t mode : {FOG_NONE, FOG_BLACK}) {
        fog.mode = mode;
        r.end_frame();
        EXPECT_EQ(g_fog_calls, 0) << mode;
    }
    // Only the coloured mode runs the pass, and it gets the bitmap of the layer that is current at
    // that moment, here layer 1 of page 0.
    fog.mode = FOG_COLOURED;
    r.set_layer(1);
    r.end_frame();
    EXPECT_EQ(g_fog_calls, 1);
    EXPECT_EQ(g_fog_target, r.layer_bitmap(0, 1));
    r.set_fog(nullptr);
    r.end_frame();
    EXPECT_EQ(g_fog_calls, 1);
}

// Keeps the addresses of the frames, not their pixels, so a test can tell which page and layer was
// presented.
struct Capture {
    std::vector<const zoBITMAP*> frames;
    std::vector<int> numbers;
};
void capture(const zoBITMAP& frame, std::int32_t n, void* user) {
    auto* c = static_cast<Capture*>(user);
    c->frames.push_back(&frame);
    c->numbers.push_back(n);
}

TEST_F(RasterTest, HeadlessPresentHandsTheFrameToTheSink) {
    Capture c;
    r.set_frame_sink(capture, &c);
    EXPECT_FALSE(r.escape_pressed());
    // The loading picture and its step must not reach the sink: exactly two frames are expected,
    // one for each present.
    r.show_loading_picture("counting corpses", 3);
    r.loading_step();
    r.set_layer(3);
    r.present();
    r.present();
    ASSERT_EQ(c.frames.size(), 2u);
    EXPECT_EQ(c.frames[0], r.layer_bitmap(0, 3));
    // The first present moved on to page 1 and reset the layer, so the second shows layer 0 there.
    // Frame numbers start at 0, which makes this one number 1.
    EXPECT_EQ(c.frames[1], r.layer_bitmap(1, 0));
    EXPECT_EQ(c.numbers[1], 1);
}

TEST(RasterInterface, ChooseModeProposesWindowed32Bits) {
    HeadlessRaster r;
    std::int32_t mode = 0, bits = 0, windowed = 0;
    EXPECT_TRUE(r.choose_mode(mode, bits, windowed, 0));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(windowed, 1);
    EXPECT_EQ(r.tick_hook(0), nullptr);
    r.open(0, 16, 0);
    EXPECT_FLOAT_EQ(g_pixel_aspect, 0.8333333f);
    r.open(2, 24, 0);  // a second open pushes one more default viewport
    EXPECT_FLOAT_EQ(g_pixel_aspect, 1.0f);
}

TEST(RasterDeath, UnsupportedScreenDepth) {
    // The statement runs in a child process, so the exit it expects does not end the test program.
    // The raster is built inside it for that reason, and the message is matched against the
    // child's error output.
    EXPECT_EXIT(
        {
            HeadlessRaster r;
            r.open(1, 12, 1);
        },
        ::testing::ExitedWithCode(255), "Screen depth is not supported");
}

// A polygon shaped like the engine's record, for the fanning.
struct TestPoly {
    // Room for eight corners, with uvs holding a u and v pair for each: corner i has its pair at 2
    // * i and 2 * i + 1.
    int corner_count = 0;
    const int* corners[8] = {};
    float uvs[16] = {};
    int flags = 0;
    const void* material = nullptr;
};
// Carries over what a triangle shares with its polygon. Corners and uvs are left out because they
// differ from one triangle to the next.
void fan_copy_attributes(TestPoly& to, const TestPoly& from) {
    to.flags = from.flags;
    to.material = from.material;
}

TEST(PolygonFan, FormsTrianglesFromCornerZero) {
    static const int verts[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int n = 3; n <= 8; ++n) {
        TestPoly p;
        p.corner_count = n;
        p.flags = 0x55;
        p.material = &verts;
        for (int i = 0; i < n; ++i) {
            p.corners[i] = &verts[i];
            // The coordinates are computed from the corner's own number, so a triangle whose uvs
            // came from another corner than its vertices fails the check below.
            p.uvs[2 * i] = float(i);
            p.uvs[2 * i + 1] = float(10 * i);
        }
        std::vector<TestPoly> pool(8);
        std::size_t used = 0;
        std::vector<std::vector<int>> drawn;
        fan_polygon(
            p, [&]() { return &pool[used++]; },
            [&](const TestPoly& t) {
                // The first triangle is drawn from the polygon itself, which keeps its full corner
                // count, so these checks apply only to records taken from the pool.
                if (&t != &p) {
                    EXPECT_EQ(t.corner_count, 3);
                    EXPECT_EQ(t.flags, 0x55);
                    EXPECT_EQ(t.material, &verts);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_EQ(t.uvs[2 * k], float(*t.corners[k]));
                        EXPECT_EQ(t.uvs[2 * k + 1], float(10 * *t.corners[k]));
                    }
                }
                drawn.push_back({*t.corners[0], *t.corners[1], *t.corners[2]});
            });
        // A fan of n corners gives n - 2 triangles and needs n - 3 pool records. Five corners give
        // (0, 1, 2), (0, 2, 3) and (0, 3, 4) with two records used.
        ASSERT_EQ(drawn.size(), std::size_t(n - 2)) << n;
        for (int i = 1; i < n - 1; ++i) EXPECT_EQ(drawn[i - 1], (std::vector<int>{0, i, i + 1})) << n;
        EXPECT_EQ(used, std::size_t(n - 3));
    }
}

TEST(PolygonFan, StopsWhenThePoolIsEmpty) {
    static const int verts[6] = {};
    TestPoly p;
    p.corner_count = 6;
    for (int i = 0; i < 6; ++i) p.corners[i] = &verts[i];
    int fills = 0;
    fan_polygon(p, []() -> TestPoly* { return nullptr; }, [&](const TestPoly&) { ++fills; });
    // The one fill is the polygon's own first triangle, which needs no pool record. The other
    // three of the six corners' fan are dropped without a call on null.
    EXPECT_EQ(fills, 1);
}

// The raster's polygon entries fan through the engine's frame pool into the fillers.
struct RasterEngineTest : ::testing::Test {
    HeadlessRaster r;
    zoENGINE* engine = nullptr;
    // The fillers are plain function pointers and cannot reach the fixture, so the calls are
    // recorded in a static list, which SetUp empties for each test. The letter tells which filler
    // ran.
    static inline std::vector<std::pair<char, zoPOLY*>> calls;
    static void filler_a(zoPOLY* p) { calls.push_back({'a', p}); }
    static void filler_b(zoPOLY* p) { calls.push_back({'b', p}); }
    void SetUp() override {
        engine = new zoENGINE(&r);
        g_engine = engine;
        calls.clear();
    }
    void TearDown() override {
        // The global is cleared before the engine is deleted, so it never points at a dead engine.
        // The raster is a member of the fixture and outlives the engine built on it.
        g_engine = nullptr;
        delete engine;
    }
};

TEST_F(RasterEngineTest, PolygonsFanIntoTheChosenFiller) {
    zoVERTEX v[5] = {};
    zoVERTEX* corners[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
    float uvs[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    float plane[4] = {0, 0, 1, 0};
    zoPOLY p;
    p.corner_count = 5;
    p.corners = corners;
    p.uvs = uvs;
    p.plane = plane;
    p.cull = 0x08;
    p.render = 0x11;
    p.shading = 0x03;
    p.flat = zoCOLOR{1, 2, 3, 0};
    r.set_polygon_fillers(nullptr, nullptr);  // the engine installs its own
    r.draw_polygon(&p);                       // no fillers: nothing
    EXPECT_TRUE(calls.empty());
    r.set_polygon_fillers(filler_a, filler_b);
    r.draw_polygon(&p);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].second, &p);
    for (int t = 1; t <= 2; ++t) {
        const zoPOLY* f = calls[t].second;
        EXPECT_EQ(calls[t].first, 'a');
        // Triangle t comes from pool record t - 1, since triangle 0 is the polygon itself.
        EXPECT_EQ(f, &engine->polygons[t - 1].poly);
        EXPECT_EQ(f->corner_count, 3);
        EXPECT_EQ(f->corners[0], &v[0]);
        EXPECT_EQ(f->corners[1], &v[t + 1]);
        EXPECT_EQ(f->corners[2], &v[t + 2]);
        // Element 2 is the second corner's u and element 5 the third corner's v. For t = 1 these
        // are uvs[4] and uvs[7] of the polygon.
        EXPECT_EQ(f->uvs[2], uvs[2 * (t + 1)]);
        EXPECT_EQ(f->uvs[5], uvs[2 * (t + 2) + 1]);
        EXPECT_EQ(f->cull, 0x08);
        EXPECT_EQ(f->render, 0x11);
        EXPECT_EQ(f->shading, 0x03);
        // The plane is shared by address, not copied, so the caller's array has to stay alive
        // while the triangles are in use.
        EXPECT_EQ(f->plane, plane);
        EXPECT_EQ(f->flat.r, 3);
    }
    calls.clear();
    // The first chunk of the pool has room for one more triangle: the next comes from a new one,
    // and the fan is drawn whole.
    engine->next_polygon = POOL_POLYGONS - 1;
    r.draw_polygon_alt(&p);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].first, 'b');
    EXPECT_EQ(calls[1].second, &engine->polygons[POOL_POLYGONS - 1].poly);
    EXPECT_EQ(calls[2].first, 'b');
    EXPECT_EQ(calls[2].second->corners[2], &v[4]);
    // The index counts on across chunks: two records were taken starting from POOL_POLYGONS - 1.
    EXPECT_EQ(engine->next_polygon, POOL_POLYGONS + 1);
}

TEST_F(RasterEngineTest, DepthTestsUseTheCameraScale) {
    EXPECT_EQ(r.depth_scale(), engine->depth_scale);  // handed over when the engine starts
    r.set_depth_scale(64.0f);                         // as a camera update does
    r.clear_depth();
    g_depth_buffer[0] = 1000;
    EXPECT_TRUE(r.depth_visible(0, 0, 999.0f));
    EXPECT_FALSE(r.depth_visible(0, 0, 1000.0f));
    // Around the corner pixel a radius of 1 leaves 2 x 2 entries on screen. The one holding 1000
    // equals the key and is not counted, and the three cleared to 0xFFFF are.
    EXPECT_EQ(r.depth_coverage(0, 0, 1000.0f, 1), 3);
}

}  // namespace
