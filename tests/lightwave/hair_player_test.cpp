// Hair through the 3D player: built from "add_hair" and "add_collision_hair" after the scene is
// loaded, drawn as lines that bend behind the moving node, released with the player, and its
// fatal errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine3d/scene.h"
#include "lightwave/hair.h"
#include "raster/png_writer.h"
#include "tests/effects/player3d_fixture.h"
#include "tests/lightwave/hair_fixtures.h"
#include "tests/lightwave/lw_fixtures.h"

namespace {

using bench::PlayerFiles;
using bench::f;
using bench::text;

// An object of points (none for an empty list) and one pure red luminous surface, no polygons.
Bytes points_object(const std::vector<zoVECTOR3>& points) {
    Lwob o;
    o.surfaces({"Hair"});
    Bytes xyz;
    for (const zoVECTOR3& p : points) put_f32be(xyz, p.x), put_f32be(xyz, p.y), put_f32be(xyz, p.z);
    if (!xyz.empty()) o.chunk("PNTS", xyz);
    return o.surface("Hair", {sub("COLR", {200, 0, 0, 0}), sub("LUMI", u16(256)), sub("DIFF", u16(0))}).bytes();
}

// The strand node slides from x = 0 at frame 0 to x = 4 at frame 20; a null object "wall" and a
// camera 10 units before the origin; the fog only sets the clipping range.
const char* const SCENE =
    "LWSC\n1\n\nFramesPerSecond 25\n\n"
    "LoadObject strand.lwo\nShowObject 8 7\nObjectMotion (unnamed)\n  9\n  2\n"
    "  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\n  4 0 0 0 0 0 1 1 1\n  20 0 0 0 0\nEndBehavior 1\n\n"
    "AddNullObject wall\nObjectMotion (unnamed)\n  9\n  1\n  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\n\n"
    "ShowCamera 1 0\nCameraMotion (unnamed)\n  6\n  1\n  0 0 -10 0 0 0\n  0 0 0 0 0\nEndBehavior 1\n"
    "FogType 1\nFogMinDist 1000\nFogMaxDist 2000\n";

class HairPlayer : public PlayerFiles {
protected:
    void SetUp() override {
        PlayerFiles::SetUp();
        write("strand.lwo", points_object({{0, 1, 0}}));
        write("roots.lwo", points_object({{0, -1, 0}}));
        write("bare.lwo", points_object({}));
        write_text("hair.lws", SCENE);
    }
    // The first column of row y with any red, -1 when none. The hair is pure red.
    int first_red(int y) {
        for (int x = 0; x < 320; ++x)
            if (pixel(x, y) & 0xFF0000) return x;
        return -1;
    }
    int lit_rows() {
        int n = 0;
        for (int y = 0; y < 200; ++y) n += first_red(y) >= 0;
        return n;
    }
};

// One strand from (0, -1, 0) up to the node's vertex (0, 1, 0), three segments, lag 10. At
// frame 0 it stands straight in the middle of the view; at frame 20 its root has moved right
// with the node while its tip, ten frames behind, is still on the way.
TEST_F(HairPlayer, StrandIsDrawnAndTrailsTheNode) {
    efu3DPLAYER* p = make("hair.lws");
    run(p, "add_hair", {text("strand.lwo"), text("roots.lwo"), text("Hair"), f(4), f(1), f(10), 2});
    command(p, CMD_ACTIVATE);
    command(p, CMD_PRELOAD);
    ASSERT_EQ(p->plugin_count, 1);
    auto* hair = static_cast<zoHAIR*>(p->hair[0].plugin);
    ASSERT_EQ(p->plugins[0], hair);
    EXPECT_EQ(hair->scene, p->scene) << "set up with the other plug-ins";
    EXPECT_EQ(hair->points_per_strand, 4);
    auto* node = static_cast<zoMESH*>(p->scene->find("strand.lwo"));
    EXPECT_EQ(node->render_plugin, hair);
    EXPECT_EQ(node->geometry, nullptr);
    const std::unique_ptr<zoPLUGIN> emitter = attach_general_emitter(p->scene);

    fill(0);
    frame_at(0);
    png_write(target(), (dir + "/straight.png").c_str(), false);
    const int rows = lit_rows();
    EXPECT_GT(rows, 10);
    EXPECT_LT(rows, 100);
    int top = 0;
    while (first_red(top) < 0) ++top;
    const int bottom = top + rows - 1;
    EXPECT_EQ(first_red(bottom), first_red(top));
    EXPECT_NEAR(first_red(100), 160, 1);
    for (int x = 150; x < 170; ++x) EXPECT_EQ(pixel(x, 100) & 0x00FFFF, 0u) << "additive red only, column " << x;

    fill(0);
    frame_at(80);
    png_write(target(), (dir + "/trailing.png").c_str(), false);
    EXPECT_GT(first_red(bottom - 1), first_red(top + 1) + 3) << "the root leads, the tip lags";
    EXPECT_GT(first_red(top + 1), 161) << "the tip has moved too";

    command(p, CMD_DEINIT);
    EXPECT_EQ(p->plugin_count, 0);
    EXPECT_EQ(p->hair_count, 0);
}

// Only a collision rate above 1 gives the hair its collision node.
TEST_F(HairPlayer, CollisionNeedsARateAboveOne) {
    const struct {
        float rate;
        bool collision;
    } rows[] = {{1.0f, false}, {2.5f, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rate);
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        efu3DPLAYER* p = make("hair.lws");
        run(p, "add_collision_hair", {text("strand.lwo"), text("roots.lwo"), text("Hair"), f(1), f(1), f(0), 1,
                                      text("wall"), f(r.rate)});
        command(p, CMD_ACTIVATE);
        command(p, CMD_PRELOAD);
        auto* hair = static_cast<zoHAIR*>(p->hair[0].plugin);
        ASSERT_NE(hair, nullptr);
        EXPECT_EQ(hair->collision_node, r.collision ? p->scene->find("wall") : nullptr);
        EXPECT_EQ(hair->accumulators.size(), r.collision ? 1u : 0u);
    }
}

TEST_F(HairPlayer, FatalErrors) {
    const struct {
        const char* what;
        void (*setup)(efu3DPLAYER*);
        const char* message;
    } rows[] = {
        {"node not in the scene",
         [](efu3DPLAYER* p) { run(p, "add_hair", {text("nobody"), text("roots.lwo"), text("Hair"), f(1), f(1), f(0), 1}); },
         "efu3DPLAYER : p3d\nmissing object"},
        {"node that is no mesh",
         [](efu3DPLAYER* p) { run(p, "add_hair", {text("wall"), text("roots.lwo"), text("Hair"), f(1), f(1), f(0), 1}); },
         "efu3DPLAYER : p3d\nmissing object"},
        {"point file without points",
         [](efu3DPLAYER* p) { run(p, "add_hair", {text("strand.lwo"), text("bare.lwo"), text("Hair"), f(1), f(1), f(0), 1}); },
         "p3dNo geometry. strand.lwo"},
        {"material not in the scene",
         [](efu3DPLAYER* p) { run(p, "add_hair", {text("strand.lwo"), text("roots.lwo"), text("Nope"), f(1), f(1), f(0), 1}); },
         "p3dCannot find material.Nope"},
        {"collision node not in the scene",
         [](efu3DPLAYER* p) {
             run(p, "add_collision_hair", {text("strand.lwo"), text("roots.lwo"), text("Hair"), f(1), f(1), f(0), 1,
                                           text("nobody"), f(2)});
         },
         "efu3DPLAYER : \nmissing objectnobody"},
        {"no general emitter when the hair is drawn",
         [](efu3DPLAYER* p) { run(p, "add_hair", {text("strand.lwo"), text("roots.lwo"), text("Hair"), f(1), f(1), f(0), 1}); },
         "zoHAIR : Cannot find general emitter from current scene."},
    };
    for (const auto& r : rows) {
        EXPECT_EXIT(
            {
                efu3DPLAYER* p = make("hair.lws");
                r.setup(p);
                command(p, CMD_ACTIVATE);
                frame_at(0);
            },
            testing::ExitedWithCode(255), r.message)
            << r.what;
    }
}

}  // namespace
