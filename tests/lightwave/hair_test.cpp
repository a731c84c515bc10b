// The hair plug-in: strands built between a point object and a mesh, placed with the node's
// motion delayed along each strand, drawn as lines, particles where strands cross a collision
// plane; and hair built, drawn and refused by the 3D player.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/framer.h"
#include "engine3d/material.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "lightwave/hair.h"
#include "lightwave/particles.h"
#include "raster/raster.h"
#include "runtime/demo.h"
#include "tests/effects/player_bench.h"
#include "tests/lightwave/lw_fixtures.h"

namespace {

using bench::f;
using bench::PlayerBench;
using bench::text;

// Puts its node at x = position(time), y = z = 0, no rotation.
class SlideFramer : public zoFRAMER {
public:
    SlideFramer(zoOBJECT* item, std::function<float(float)> position) : item_(item), position_(std::move(position)) {}
    void evaluate(float time, int) override {
        matrix_identity(item_->matrix);
        item_->matrix.set_translation({position_(time), 0, 0});
    }
    void set(std::function<float(float)> position) { position_ = std::move(position); }

private:
    zoOBJECT* item_;
    std::function<float(float)> position_;
};

zoMESH* mesh_of(const std::vector<zoVECTOR3>& points) {
    auto* m = new zoMESH;
    m->geometry = new zoGEOMETRY;
    for (const zoVECTOR3& p : points) {
        zoVERTEX v{};
        v.position = p;
        m->geometry->vertices.push_back(v);
    }
    m->compute_bounds();
    return m;
}

// A scene with a camera at the origin looking along +z, one hair node sliding along x, a general
// emitter with a particle pool and the hair's material.
class HairTest : public LightwaveTest {
protected:
    void SetUp() override {
        LightwaveTest::SetUp();
        scene_ = std::make_unique<zoSCENE>();
        camera_ = new zoCAMERA;
        scene_add_top_level(scene_.get(), camera_);
        engine_->camera = camera_;
        clipper_set_camera(camera_);
        material_ = scene_create_material(scene_.get(), "Hair");
        scene_set_max_particles(scene_.get(), 32);
        scene_prepare(scene_.get());
        emitter_ = std::make_unique<zoEMITTER>(EMITTER_GENERAL, nullptr, "sparks.lst", 0.0f, 1.0f, 0);
        emitter_->scene = scene_.get();
        scene_->post_plugin = emitter_.get();
        frame_time = 0.05f;
    }
    void TearDown() override {
        scene_.reset();
        LightwaveTest::TearDown();
    }
    // The node's vertices v, the point object's q: one strand from each q to its v.
    zoMESH* add_node(const std::vector<zoVECTOR3>& v, std::function<float(float)> slide) {
        zoMESH* node = mesh_of(v);
        node->framer = framer_ = new SlideFramer(node, std::move(slide));
        scene_add_top_level(scene_.get(), node);
        return node;
    }

    std::unique_ptr<zoSCENE> scene_;
    zoCAMERA* camera_ = nullptr;
    zoMATERIAL* material_ = nullptr;
    std::unique_ptr<zoEMITTER> emitter_;
    SlideFramer* framer_ = nullptr;
};

// Point j of a strand follows the node at t - lag * j / (P - 1): with the node at x = time, its
// camera-space x is its rest x plus that time.
TEST_F(HairTest, PointsFollowTheNodeLaterAlongTheStrand) {
    const struct {
        const char* what;
        std::int32_t segments;
        float lag, time;
        std::vector<float> times;
    } rows[] = {
        {"no segments: two points, the far one a full lag behind", 0, 6, 10, {10, 4}},
        {"three segments, lag 12", 3, 12, 20, {20, 17, 14, 11, 8}},
        {"lag 0: rigid", 3, 0, 20, {20, 20, 20, 20, 20}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        zoMESH* node = add_node({{0, 4, 30}, {2, 0, 30}}, [](float t) { return t; });
        const float radius = node->radius;
        const zoVECTOR3 corner = node->box[7];
        zoHAIR hair;
        hair_init(&hair, node, mesh_of({{0, -4, 30}, {2, 0, 20}}), material_, 1.5f, r.segments, r.lag);
        hair.setup(scene_.get());
        const std::int32_t P = r.segments + 2;
        ASSERT_EQ(hair.points_per_strand, P);
        EXPECT_EQ(hair.strand_count, 2);
        EXPECT_EQ(hair.point_count, 2 * P);
        EXPECT_EQ(hair.segment_count, 2 * (P - 1));
        EXPECT_EQ(node->geometry, nullptr);
        EXPECT_EQ(node->render_plugin, &hair);
        EXPECT_FLOAT_EQ(node->radius, radius * 1.5f);
        EXPECT_FLOAT_EQ(node->box[7].y, corner.y * 1.5f);
        EXPECT_FALSE(hair.advance(r.time));
        EXPECT_FLOAT_EQ(node->matrix.m[9], r.time) << "the node is left at the current time";
        const zoVECTOR3 q[2] = {{0, -4, 30}, {2, 0, 20}}, v[2] = {{0, 4, 30}, {2, 0, 30}};
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < P; ++j) {
                const zoVERTEX& p = hair.points[std::size_t(k * P + j)];
                const zoVECTOR3 rest = q[k] + (v[k] - q[k]) * (float(j) / float(P - 1));
                EXPECT_FLOAT_EQ(p.camera.x, rest.x + r.times[std::size_t(j)]) << "strand " << k << " point " << j;
                EXPECT_FLOAT_EQ(p.camera.y, rest.y) << "strand " << k << " point " << j;
                EXPECT_FLOAT_EQ(p.camera.z, rest.z) << "strand " << k << " point " << j;
                EXPECT_TRUE(p.marks & VTX_TRANSFORMED);
                EXPECT_EQ(p.clip, clipper_outcode(p.camera));
            }
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j + 1 < P; ++j) {
                const zoLINE& s = hair.segments[std::size_t(k * (P - 1) + j)];
                EXPECT_EQ(s.ends[0], &hair.points[std::size_t(k * P + j)]);
                EXPECT_EQ(s.ends[1], &hair.points[std::size_t(k * P + j + 1)]);
                EXPECT_EQ(s.material, material_);
            }
        queue_flush();  // a line queued twice would make its bucket's list a circle
        // The same time again draws the strands where they are: the node is not animated.
        framer_->set([](float) { return 100.0f; });
        hair.advance(r.time);
        EXPECT_FLOAT_EQ(hair.points[0].camera.x, r.time);
        queue_flush();
        node->render_plugin = nullptr;
    }
}

// Collects the lines the render queue hands to the output.
std::vector<zoLINE> g_lines_drawn;
void record_line(zoLINE* line) { g_lines_drawn.push_back(*line); }

// Segments whose ends are both in view are queued as they are; one end out of view is clipped
// at the frustum; both beyond one plane are dropped.
TEST_F(HairTest, SegmentsAreQueuedClippedOrDropped) {
    g_view_state.half_width = 160;
    g_view_state.centre_x = 160;
    g_view_state.centre_y = 100;
    g_view_state.aspect = 0.625f;
    engine_->draw_line = record_line;
    queue_set_mode(QUEUE_PAINTER);
    // Strands: wholly in view; from in view to behind the camera; wholly left of the view.
    zoMESH* node = add_node({{0, 1, 10}, {0, 1, -10}, {-50, 1, 10}}, [](float) { return 0.0f; });
    zoHAIR hair;
    hair_init(&hair, node, mesh_of({{0, -1, 10}, {0, -1, 10}, {-50, -1, 10}}), material_, 1, 0, 0);
    hair.setup(scene_.get());
    g_lines_drawn.clear();
    hair.advance(1);
    queue_flush();
    ASSERT_EQ(g_lines_drawn.size(), 2u);
    bool whole = false, clipped = false;
    for (const zoLINE& l : g_lines_drawn) {
        EXPECT_EQ(l.material, material_);
        EXPECT_TRUE(l.ends[0]->marks & VTX_PROJECTED);
        EXPECT_TRUE(l.ends[1]->marks & VTX_PROJECTED);
        if (l.ends[0] == &hair.points[0] && l.ends[1] == &hair.points[1]) whole = true;
        if (std::fabs(l.ends[0]->camera.z - 1.5f) < 1e-4f || std::fabs(l.ends[1]->camera.z - 1.5f) < 1e-4f)
            clipped = true;
    }
    EXPECT_TRUE(whole);
    EXPECT_TRUE(clipped) << "the strand behind the camera ends at the near plane";
    EXPECT_FLOAT_EQ(hair.points[0].sx, 160);
    node->render_plugin = nullptr;
}

// A point object of another size than the mesh gives no strands: the node keeps its mesh.
TEST_F(HairTest, DifferentPointCountLeavesTheHairEmpty) {
    zoMESH* node = add_node({{0, 1, 10}, {1, 1, 10}}, [](float t) { return t; });
    zoGEOMETRY* mesh = node->geometry;
    zoHAIR hair;
    hair_init(&hair, node, mesh_of({{0, -1, 10}}), material_, 2, 3, 1);
    hair.setup(scene_.get());
    EXPECT_EQ(node->geometry, mesh);
    EXPECT_EQ(node->render_plugin, nullptr);
    EXPECT_EQ(hair.point_count, 0);
    EXPECT_EQ(hair.segment_count, 0);
    EXPECT_FALSE(hair.advance(1));
}

TEST_F(HairTest, SegmentsBeyondTheTablesAreRefused) {
    for (std::int32_t segments : {-1, 63}) {
        EXPECT_EXIT(
            {
                zoMESH* node = add_node({{0, 1, 10}}, [](float t) { return t; });
                zoHAIR hair;
                hair_init(&hair, node, mesh_of({{0, -1, 10}}), material_, 1, segments, 0);
            },
            testing::ExitedWithCode(255), "zoHAIR : \nSegments per strand must be 0 to 62.")
            << segments;
    }
    zoMESH* node = add_node({{0, 1, 10}}, [](float t) { return t; });
    zoHAIR hair;
    hair_init(&hair, node, mesh_of({{0, -1, 10}}), material_, 1, 62, 5);
    hair.setup(scene_.get());
    EXPECT_EQ(hair.points_per_strand, HAIR_MAX_POINTS);
    hair.advance(1);
    EXPECT_FLOAT_EQ(hair.points[HAIR_MAX_POINTS - 1].camera.x, -4);
    node->render_plugin = nullptr;
}

TEST_F(HairTest, AdvancingWithoutAGeneralEmitterIsFatal) {
    zoMESH* node = add_node({{0, 1, 10}}, [](float t) { return t; });
    zoHAIR hair;
    hair_init(&hair, node, mesh_of({{0, -1, 10}}), material_, 1, 2, 0);
    hair.setup(scene_.get());
    const std::unique_ptr<zoEMITTER> sphere =
        std::make_unique<zoEMITTER>(EMITTER_SPHERE, "light", "sparks.lst", 1.0f, 1.0f, 0);
    for (zoPLUGIN* post : {static_cast<zoPLUGIN*>(nullptr), static_cast<zoPLUGIN*>(sphere.get())}) {
        scene_->post_plugin = post;
        EXPECT_EXIT(hair.advance(1), testing::ExitedWithCode(255),
                    "zoHAIR : Cannot find general emitter from current scene.");
    }
    node->render_plugin = nullptr;
}

// One strand of three points, q = (0, 0, 10) to v = (2, 4, 10), lag 2: the points are placed at
// t, t - 1 and t - 2. The collision plane is x = 0. Each crossing segment adds rate x dt to the
// strand's accumulator; whole particles are emitted where the segment meets the plane.
TEST_F(HairTest, CrossingSegmentsEmitThroughTheAccumulator) {
    // World x of the three points: rest x (0, 1, 2) plus the node's x at their times.
    struct Shape {
        const char* what;
        float x[3];  // node x at t, t - 1, t - 2
    };
    const Shape two{"two crossings: x 1, -1, 3", {1, -2, 1}};   // crossings at y 1 and 2.5
    const Shape one{"one crossing: x -0.5, 0.5, 1.5", {-0.5f, -0.5f, -0.5f}};  // at y 1
    const Shape none{"none: x 5, 6, 7", {5, 5, 5}};
    const struct {
        const Shape* shape;
        float rate, dt;
        std::int32_t emitted;  // new particles
        float accumulator;
        float last_y;  // y of the newest particle
    } frames[] = {
        {&two, 10, 0.05f, 1, 0.0f, 2.5f},    // 0.5, then 1.0: one particle at the second crossing
        {&one, 10, 0.05f, 0, 0.5f, 2.5f},    // kept for the next frame
        {&one, 10, 0.05f, 1, 0.0f, 1.0f},
        {&one, 10, 0.05f, 0, 0.5f, 1.0f},
        {&none, 10, 0.05f, 0, 0.0f, 1.0f},   // no crossing: the owed half is forgotten
        {&one, 10, 0.05f, 0, 0.5f, 1.0f},
        {&two, 30, 0.05f, 3, 0.5f, 2.5f},    // 0.5 + 1.5: 2 particles, then 1.5: 1 more
    };
    zoMESH* node = add_node({{2, 4, 10}}, [](float) { return 0.0f; });
    auto* wall = new zoOBJECT;
    wall->set_name("wall");
    // Third row (1, 0, 0): the plane x = 0 through the origin.
    const float rows[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 9; ++i) wall->matrix.m[i] = rows[i];
    scene_add_top_level(scene_.get(), wall);
    zoHAIR hair;
    hair_init(&hair, node, mesh_of({{0, 0, 10}}), material_, 1, 1, 2);
    hair_set_collision(&hair, wall, 10);
    hair.setup(scene_.get());
    ASSERT_EQ(hair.accumulators.size(), 1u);
    float time = 10;
    for (const auto& fr : frames) {
        SCOPED_TRACE(testing::Message() << fr.shape->what << ", rate " << fr.rate);
        const float t = time;
        const Shape* s = fr.shape;
        framer_->set([t, s](float at) { return s->x[int(t - at + 0.5f)]; });
        hair.collision_rate = fr.rate;
        frame_time = fr.dt;
        const std::int32_t before = emitter_->live_count;
        hair.advance(t);
        queue_flush();
        EXPECT_EQ(emitter_->live_count - before, fr.emitted);
        EXPECT_NEAR(hair.accumulators[0], fr.accumulator, 1e-5f);
        ASSERT_NE(emitter_->first_particle, nullptr);
        EXPECT_NEAR(emitter_->first_particle->position.x, 0, 1e-5f);
        EXPECT_NEAR(emitter_->first_particle->position.y, fr.last_y, 1e-5f);
        EXPECT_NEAR(emitter_->first_particle->position.z, 10, 1e-5f);
        time += 1;
    }
    node->render_plugin = nullptr;
}

// ---- through the 3D player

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

class HairPlayer : public PlayerBench {
protected:
    void SetUp() override {
        PlayerBench::SetUp();
        write("strand.lwo", points_object({{0, 1, 0}}));
        write("roots.lwo", points_object({{0, -1, 0}}));
        write("bare.lwo", points_object({}));
        write_bmp24("spark.bmp", 4, 4, [](int, int) { return 0xFFFFFFu; });
        write_text("sparks.lst", "spark.bmp\n");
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
    run(p, "add_general_emitter", {text("sparks.lst"), f(1), 0});
    run(p, "add_hair", {text("strand.lwo"), text("roots.lwo"), text("Hair"), f(4), f(1), f(10), 2});
    command(p, CMD_ACTIVATE);
    command(p, CMD_PRELOAD);
    ASSERT_EQ(p->plugin_count, 2);
    auto* hair = static_cast<zoHAIR*>(p->hair[0].plugin);
    ASSERT_EQ(p->plugins[1], hair) << "after the emitter";
    EXPECT_EQ(hair->scene, p->scene) << "set up with the other plug-ins";
    EXPECT_EQ(hair->points_per_strand, 4);
    auto* node = static_cast<zoMESH*>(p->scene->find("strand.lwo"));
    EXPECT_EQ(node->render_plugin, hair);
    EXPECT_EQ(node->geometry, nullptr);

    fill(0);
    frame_at(0);
    save("straight.png");
    const int rows = lit_rows();
    ASSERT_GT(rows, 10);
    EXPECT_LT(rows, 100);
    int top = 0;
    while (first_red(top) < 0) ++top;
    const int bottom = top + rows - 1;
    EXPECT_EQ(first_red(bottom), first_red(top));
    EXPECT_NEAR(first_red(100), 160, 1);
    for (int x = 150; x < 170; ++x) EXPECT_EQ(pixel(x, 100) & 0x00FFFF, 0u) << "additive red only, column " << x;

    fill(0);
    frame_at(80);
    save("trailing.png");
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
