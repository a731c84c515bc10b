// Outcodes, clipping, projection, the render queue and the mesh pipeline.
#include <cmath>

#include "engine3d/clip.h"
#include "engine3d/render_queue.h"
#include "engine3d/transform.h"
#include "engine_fixture.h"

namespace {

// The engine's hooks are plain functions and cannot carry a fixture with them, so they reach the
// running test's list through this pointer. SetUp points it at drawn_ before any hook is
// installed.
std::vector<zoITEM*>* g_drawn = nullptr;
void record_polygon(zoPOLY* p) { g_drawn->push_back(p); }
void record_line(zoLINE* l) { g_drawn->push_back(l); }
int g_end_frames = 0;
// Number of items already drawn when the end of frame hook ran, which shows where in the flush the
// hook is called.
std::size_t g_drawn_at_end = 0;
void record_end_frame() {
    ++g_end_frames;
    g_drawn_at_end = g_drawn->size();
}

class PipelineTest : public EngineTest {
protected:
    // The hooks go in after the base set-up, and far_z is set before the camera is prepared and
    // its projection refreshed. The expected depths and far plane clips below all assume a far
    // distance of 100.
    void SetUp() override {
        EngineTest::SetUp();
        g_drawn = &drawn_;
        g_end_frames = 0;
        engine_->draw_polygon = record_polygon;
        engine_->draw_line = record_line;
        engine_->end_frame = record_end_frame;
        camera_.far_z = 100.0f;
        camera_prepare(&camera_);
        camera_.refresh_projection();
    }
    // A clip-space vertex with its outcode, from the vertex pool.
    zoVERTEX* vertex(float x, float y, float z) {
        // Pool records are reused after a reset, so the vertex is cleared before its fields are
        // filled in. The mark then says that the camera position is already there and needs no
        // transform.
        zoVERTEX* v = engine_->pool_vertex();
        *v = zoVERTEX{};
        v->camera = {x, y, z};
        v->clip = clipper_outcode(v->camera);
        v->marks = VTX_TRANSFORMED;
        return v;
    }
    // Builds a pooled triangle with two texture values per corner, numbered 0 to 5 so that they
    // differ. The corners are shared pointers, not copies, and the material belongs to the
    // fixture.
    zoPOLY* triangle(zoVERTEX* a, zoVERTEX* b, zoVERTEX* c, std::uint8_t render = 0) {
        zoPOLY* p = engine_->pool_polygon();
        p->corners[0] = a, p->corners[1] = b, p->corners[2] = c;
        for (int i = 0; i < 6; ++i) p->uvs[i] = float(i);
        p->render = render;
        p->material = &mat_;
        return p;
    }
    std::vector<zoITEM*> drawn_;
    zoCAMERA camera_;
    zoMATERIAL mat_;
};

struct OutcodeCase {
    zoVECTOR3 p;
    std::uint8_t code;
};

TEST_F(PipelineTest, Outcodes) {
    // A point is inside when |x| <= z, |y| <= z and z lies between the near distance 1.5 and the
    // far distance 100. Every outside code carries 0x80 besides the bits of its planes: (5, -5, 1)
    // is too near, right of the view and below it, so 0x90 | 0x84 | 0x82 = 0x96.
    const OutcodeCase cases[] = {
        {{0, 0, 10}, 0},
        {{0, 0, 1}, 0x90},
        {{0, 0, 101}, 0xA0},
        {{11, 0, 10}, 0x84},
        {{-11, 0, 10}, 0x88},
        {{0, 11, 10}, 0x81},
        {{0, -11, 10}, 0x82},
        {{10, 10, 10}, 0},  // on the planes is inside
        {{5, -5, 1}, 0x90 | 0x84 | 0x82},
        {{-200, 200, 150}, 0xA0 | 0x88 | 0x81},
    };
    for (const OutcodeCase& c : cases)
        EXPECT_EQ(clipper_outcode(c.p), c.code) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(PipelineTest, ClassifyBoxes) {
    zoMATRIX m;
    matrix_identity(m);
    const zoVECTOR3 inside[2] = {{0, 0, 10}, {1, 1, 20}};
    const zoVECTOR3 behind[2] = {{0, 0, -10}, {1, 1, -20}};
    const zoVECTOR3 across[2] = {{0, 0, 10}, {0, 0, 200}};
    // The codes are 0x88 and 0x84. They share only the general 0x80 bit and no plane bit, so the
    // box may still cross the view and must not be rejected.
    const zoVECTOR3 corners_out[2] = {{-30, 0, 10}, {30, 0, 10}};  // outside different planes
    EXPECT_EQ(clipper_classify(m, inside, 2), CLASS_INSIDE);
    EXPECT_EQ(clipper_classify(m, behind, 2), CLASS_OUTSIDE);
    EXPECT_EQ(clipper_classify(m, across, 2), CLASS_PARTLY);
    EXPECT_EQ(clipper_classify(m, corners_out, 2), CLASS_PARTLY);
}

TEST_F(PipelineTest, ProjectionAgainstTheView) {
    zoVERTEX v{};
    v.camera = {1, 1, 2};
    project_vertex(v);
    // The view is 320 by 200 with its centre at (159.5, 99.5): 159.5 + 160 * 1/2 = 239.5 across
    // and 99.5 - 100 * 1/2 = 49.5 down. Depth grows in step with z and reaches 4128768 at the far
    // plane.
    EXPECT_FLOAT_EQ(v.sx, 239.5f);
    EXPECT_FLOAT_EQ(v.sy, 49.5f);
    EXPECT_FLOAT_EQ(v.inv_z, 0.5f);
    EXPECT_FLOAT_EQ(v.depth, 2 * 4128768.0f / 100);
    EXPECT_EQ(v.marks & 3, 3);
    // The view's corner (1, 1) at any depth is the top right pixel centre plus half a pixel.
    v.camera = {7, -7, 7};
    project_vertex(v);
    EXPECT_FLOAT_EQ(v.sx, 319.5f);
    EXPECT_FLOAT_EQ(v.sy, 199.5f);
}

// One plane to cut with. The distance function is positive on the inner side of the plane and 0 on
// it, so one check serves all six planes.
struct ClipCase {
    const char* what;
    zoVECTOR3 out;  // the corner outside; the others are (-1, -1, 10) and (1, -1, 10)
    float (*distance)(const zoVECTOR3&);
};

class ClipPlaneTest : public PipelineTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipPlaneTest, TriangleCrossingOnePlaneBecomesAFanOnThePlane) {
    const ClipCase& c = GetParam();
    // In immediate mode the pieces go straight to the hooks. No flush is needed, so the pools are
    // not reset while the pieces are still being read.
    queue_set_mode(QUEUE_IMMEDIATE);
    zoPOLY* p = triangle(vertex(c.out.x, c.out.y, c.out.z), vertex(-1, -1, 10), vertex(1, -1, 10));
    clip_polygon(p);
    ASSERT_EQ(drawn_.size(), 2u) << c.what;  // a quad: two triangles
    int on_plane = 0;
    for (zoITEM* item : drawn_) {
        auto* t = static_cast<zoPOLY*>(item);
        EXPECT_EQ(t->corner_count, 3);
        for (int k = 0; k < 3; ++k) {
            const zoVERTEX& v = *t->corners[k];
            EXPECT_EQ(v.clip, 0) << c.what;
            EXPECT_TRUE(v.marks & VTX_PROJECTED);
            const float d = c.distance(v.camera);
            EXPECT_GE(d, -1e-3f) << c.what;
            if (std::fabs(d) < 1e-3f) ++on_plane;
        }
    }
    // Cutting off one corner leaves the two old corners and makes two new ones on the plane. A new
    // corner shared by both triangles is counted twice, hence at least 2 and not exactly 2.
    EXPECT_GE(on_plane, 2) << c.what;
    // The fan shares corner 0.
    EXPECT_EQ(static_cast<zoPOLY*>(drawn_[0])->corners[0], static_cast<zoPOLY*>(drawn_[1])->corners[0]);
}

// Each outer corner lies beyond a single plane, so no second cut adds corners. The near case
// relies on the planes themselves counting as inside: at (0, 0.5, 0.5) y equals z, and only the
// near plane cuts it off.
INSTANTIATE_TEST_SUITE_P(
    Planes, ClipPlaneTest,
    ::testing::Values(ClipCase{"far", {0, 5, 150}, [](const zoVECTOR3& p) { return 100 - p.z; }},
                      ClipCase{"near", {0, 0.5f, 0.5f}, [](const zoVECTOR3& p) { return p.z - 1.5f; }},
                      ClipCase{"left", {-20, 1, 10}, [](const zoVECTOR3& p) { return p.z + p.x; }},
                      ClipCase{"right", {20, 1, 10}, [](const zoVECTOR3& p) { return p.z - p.x; }},
                      ClipCase{"bottom", {0, -20, 10}, [](const zoVECTOR3& p) { return p.z + p.y; }},
                      ClipCase{"top", {0, 20, 10}, [](const zoVECTOR3& p) { return p.z - p.y; }}));

TEST_F(PipelineTest, ClippedCornersInterpolateUvAndColour) {
    queue_set_mode(QUEUE_IMMEDIATE);
    zoVERTEX* a = vertex(0, 0, 200);
    zoVERTEX* b = vertex(0, 0, 50);
    zoVERTEX* c = vertex(1, 0, 50);
    // Only a has colour, and only a has a texture value other than 0, so whatever the new corner
    // holds is a's remaining share.
    a->colour[0] = 200 * 65536.0f;
    zoPOLY* p = triangle(a, b, c);
    p->uvs[0] = 1, p->uvs[1] = 0, p->uvs[2] = 0, p->uvs[3] = 0;
    clip_polygon(p);
    ASSERT_EQ(drawn_.size(), 2u);
    // The corner made on the edge a-b lies at z = far, 2/3 of the way from a.
    zoPOLY* t = static_cast<zoPOLY*>(drawn_[0]);
    // The cut lies (200 - 100) / (200 - 50) = 2/3 along the edge, which leaves 1/3 of a's values:
    // a colour of 200 * 65536 / 3 and a u of 1/3.
    const zoVERTEX& v = *t->corners[0];
    EXPECT_NEAR(v.camera.z, 100, 1e-3);
    EXPECT_NEAR(v.colour[0], 200 * 65536.0 / 3, 10);
    EXPECT_NEAR(t->uvs[0], 1.0 / 3, 1e-5);
}

TEST_F(PipelineTest, LineClipping) {
    queue_set_mode(QUEUE_IMMEDIATE);
    zoLINE line;
    line.ends[0] = vertex(0, 0, 0.5f);
    line.ends[1] = vertex(0, 0, 50);
    clip_line(&line);
    ASSERT_EQ(drawn_.size(), 1u);
    auto* l = static_cast<zoLINE*>(drawn_[0]);
    EXPECT_NEAR(l->ends[0]->camera.z, 1.5f, 1e-5);
    // The end that was inside is passed on as the same vertex record; only the end in front of the
    // near plane is replaced, by a new one at z = 1.5.
    EXPECT_EQ(l->ends[1], line.ends[1]);
}

TEST_F(PipelineTest, PoolsGrowPastTheirFirstChunkWithoutMovingRecords) {
    queue_set_mode(QUEUE_IMMEDIATE);
    zoVERTEX* a = vertex(0, 5, 150);
    zoVERTEX* b = vertex(-1, -1, 10);
    zoVERTEX* c = vertex(1, -1, 10);
    zoPOLY* p = triangle(a, b, c);
    // The counters are taken after the input is built, so the differences below cover just what
    // one clip uses.
    const std::int32_t start_vertices = engine_->next_vertex, start_polygons = engine_->next_polygon;
    clip_polygon(p);
    ASSERT_EQ(drawn_.size(), 2u);  // the far plane cuts off a corner: a quad, fanned
    std::vector<zoVECTOR3> first;
    for (zoITEM* d : drawn_)
        for (int k = 0; k < 3; ++k) first.push_back(static_cast<zoPOLY*>(d)->corners[k]->camera);
    const std::int32_t vertices_used = engine_->next_vertex - start_vertices;
    const std::int32_t polygons_used = engine_->next_polygon - start_polygons;

    // The same clip where the first chunks end: the rest comes from new chunks, and what the
    // first chunks hold stays where it was.
    drawn_.clear();
    // One record is left in each first chunk, so a single clip has to take its records from both
    // sides of the boundary.
    engine_->next_vertex = POOL_VERTICES - 1;
    engine_->next_polygon = POOL_POLYGONS - 1;
    clip_polygon(p);
    ASSERT_EQ(drawn_.size(), 2u);
    std::size_t i = 0;
    for (zoITEM* d : drawn_)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(static_cast<zoPOLY*>(d)->corners[k]->camera.z, first[i++].z);
    // The counters run straight on across chunks, and the clip uses as many records as it did
    // before the boundary.
    EXPECT_EQ(engine_->next_vertex, POOL_VERTICES - 1 + vertices_used);
    EXPECT_EQ(engine_->next_polygon, POOL_POLYGONS - 1 + polygons_used);
    // Clipping leaves its input alone: p still has its old corners and a its old position. That is
    // also what allows the same p to be clipped twice here.
    EXPECT_EQ(p->corners[0], a);
    EXPECT_EQ(a->camera.z, 150);
    EXPECT_NE(drawn_[0], drawn_[1]);
    // Reset, the pools hand out their first records again.
    engine_->reset_pools();
    // The vertex a was the first one this test took from the pool, so it is the first handed out
    // after a reset.
    EXPECT_EQ(engine_->pool_vertex(), a);
}

// ---- render queue

TEST_F(PipelineTest, PainterFlushDrawsFarToNearOpaqueBeforeBlended) {
    queue_set_mode(QUEUE_PAINTER);
    queue_set_submode(QUEUE_FARTHEST);
    zoPOLY* near_opaque = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    // Only one corner is far away. The farthest-corner submode must sort this polygon at 50, level
    // with far_blended and ahead of near_opaque at 10; its nearest corner, at 5, would put it
    // last.
    zoPOLY* far_opaque = triangle(vertex(0, 0, 50), vertex(0, 0, 5), vertex(0, 0, 5));
    zoPOLY* far_blended = triangle(vertex(0, 0, 50), vertex(0, 0, 50), vertex(0, 0, 50), RF_ADDITIVE);
    // At a depth of 0.05 this one is dropped, so four polygons are queued and three drawn.
    zoPOLY* too_near = triangle(vertex(0, 0, 0.05f), vertex(0, 0, 0.05f), vertex(0, 0, 0.05f));
    for (zoPOLY* p : {near_opaque, far_blended, far_opaque, too_near}) queue_add_polygon(p);
    queue_flush();
    ASSERT_EQ(drawn_.size(), 3u);
    EXPECT_EQ(drawn_[0], far_opaque);
    EXPECT_EQ(drawn_[1], far_blended);
    EXPECT_EQ(drawn_[2], near_opaque);
    // A painter flush does not call the end of frame hook, but it does reset both pools. The
    // recorded pointers are therefore only compared after it, not read through.
    EXPECT_EQ(g_end_frames, 0);
    EXPECT_EQ(engine_->next_polygon, 0);
    EXPECT_EQ(engine_->next_vertex, 0);
}

TEST_F(PipelineTest, DepthFlushDrawsOpaqueNearToFarThenEndOfFrameThenBlendedFarToNear) {
    queue_set_mode(QUEUE_DEPTH);
    queue_set_submode(QUEUE_NEAREST);
    // The nearest-corner submode sorts this at 10, ahead of o_far at 20. By its farthest corner,
    // 90, it would come second.
    zoPOLY* o_near = triangle(vertex(0, 0, 10), vertex(0, 0, 90), vertex(0, 0, 90));
    zoPOLY* o_far = triangle(vertex(0, 0, 20), vertex(0, 0, 20), vertex(0, 0, 20));
    zoPOLY* b_near = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10), RF_TRANSPARENT);
    zoPOLY* b_far = triangle(vertex(0, 0, 30), vertex(0, 0, 30), vertex(0, 0, 30), RF_ADDITIVE);
    zoLINE line;
    line.ends[0] = vertex(0, 0, 40);
    line.ends[1] = vertex(0, 0, 95);
    for (zoPOLY* p : {o_far, b_near, o_near, b_far}) queue_add_polygon(p);
    queue_add_line(&line);  // lines go with the blended items, at their nearer end here
    queue_flush();
    // The opaque pair runs 10, 20, and the blended items then run 40 (the line), 30, 10.
    // Transparent and additive polygons share the one blended list.
    const std::vector<zoITEM*> expected = {o_near, o_far, &line, b_far, b_near};
    EXPECT_EQ(drawn_, expected);
    EXPECT_EQ(g_end_frames, 1);
    // Only the two opaque polygons were out when the hook ran, so it sits between the two passes.
    EXPECT_EQ(g_drawn_at_end, 2u);
}

TEST_F(PipelineTest, BucketsKeepNewestFirstAndInOrderModeKeepsSubmissionOrder) {
    queue_set_mode(QUEUE_PAINTER);
    zoPOLY* a = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    zoPOLY* b = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    zoPOLY* c = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    queue_set_submode(QUEUE_FARTHEST);
    queue_add_polygon(a);
    queue_add_polygon(b);
    queue_flush();
    EXPECT_EQ(drawn_, (std::vector<zoITEM*>{b, a}));
    drawn_.clear();
    // The flush has reset the pools, so the old records may be handed out again. All three
    // triangles are taken afresh before the next round.
    a = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    b = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    c = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    queue_set_submode(QUEUE_IN_ORDER);
    for (zoPOLY* p : {a, b, c}) queue_add_polygon(p);
    queue_flush();
    EXPECT_EQ(drawn_, (std::vector<zoITEM*>{a, b, c}));
}

TEST_F(PipelineTest, FlipReversesCornerOrderOfQueuedPolygons) {
    queue_set_mode(QUEUE_IMMEDIATE);
    queue_set_flip(true);
    zoPOLY* a = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    a->cull = CULL_REVERSE;
    zoPOLY* b = triangle(vertex(0, 0, 10), vertex(0, 0, 10), vertex(0, 0, 10));
    queue_add_polygon(a);
    queue_add_polygon(b);
    // Flipping toggles the flag instead of setting it: the polygon that was already reversed loses
    // the flag, and the plain one gains it.
    EXPECT_EQ(a->cull, 0);
    EXPECT_EQ(b->cull, CULL_REVERSE);
}

// Counts its calls, so a test can tell whether and how often the engine ran each hook.
class CountingPlugin : public zoPLUGIN {
public:
    int posts = 0, advances = 0;
    void post_draw() override { ++posts; }
    bool advance(float) override {
        ++advances;
        return true;
    }
};

TEST_F(PipelineTest, PostDrawRunsOnceAfterTheFlush) {
    CountingPlugin plugin;
    queue_add_post_draw(&plugin);
    queue_flush();
    // The second flush shows that the first one took the plugin off the list. A post-draw request
    // lasts for one flush and has to be made again for the next.
    queue_flush();
    EXPECT_EQ(plugin.posts, 1);
}

// ---- the mesh pipeline, end to end

class MeshPipelineTest : public PipelineTest {
protected:
    // Builds on the pipeline fixture with one square facing the camera at depth 10. The bounds are
    // computed once the geometry is in place, because the mesh is classified against the view by
    // its box.
    void SetUp() override {
        PipelineTest::SetUp();
        mesh_ = new zoMESH;
        mesh_->geometry = make_square(&mat_);
        mesh_->scene = &scene_;
        framer_ = new FixedFramer(mesh_, {0, 0, 10});
        mesh_->framer = framer_;
        scene_add_top_level(&scene_, mesh_);
        mesh_->compute_bounds();
        camera_.framer = new FixedFramer(&camera_, {0, 0, 0});
        queue_set_mode(QUEUE_IMMEDIATE);
    }
    // The camera is animated before the scene is updated, as the meshes are transformed into its
    // view. Drawn items pile up from run to run, so a test that draws more than once has to clear
    // drawn_ itself.
    void run() {
        camera_.animate(0);
        scene_update(&scene_, &camera_, 0);
    }
    // Replaces the mesh's framer, freeing the old one first. The heading is an angle in radians,
    // so ZO_PI turns the square's back to the camera.
    void place(zoVECTOR3 at, float heading = 0) {
        delete mesh_->framer;
        framer_ = new FixedFramer(mesh_, at, nullptr, heading);
        mesh_->framer = framer_;
    }
    zoSCENE scene_;
    zoMESH* mesh_;
    FixedFramer* framer_;
};

TEST_F(MeshPipelineTest, FacingSquareIsQueuedWhole) {
    run();
    ASSERT_EQ(drawn_.size(), 1u);
    auto* p = static_cast<zoPOLY*>(drawn_[0]);
    // A square wholly inside the view stays a polygon of four corners; only clipping turns it into
    // triangles.
    EXPECT_EQ(p->corner_count, 4);
    EXPECT_EQ(p->cull, 0);
    EXPECT_EQ(mesh_->clip_class, CLASS_INSIDE);
    // Corner 0 at (-1, 1, 10): x scale 0.625.
    EXPECT_FLOAT_EQ(p->corners[0]->sx, 159.5f - 160 * 0.625f * 0.1f);
    // With the numbers put in, corner 0 lands at (149.5, 89.5), ten pixels left of the centre and
    // ten above it.
    EXPECT_FLOAT_EQ(p->corners[0]->sy, 99.5f - 160 * 0.625f * 0.1f);
    // Marks are cleared after the pass (mask 0), so the next frame transforms again.
    EXPECT_EQ(mesh_->geometry->vertices[0].marks, 0);
}

TEST_F(MeshPipelineTest, BackFacesAreSkippedUnlessDoubleSided) {
    place({0, 0, 10}, ZO_PI);
    run();
    EXPECT_TRUE(drawn_.empty());
    mat_.flags = MAT_DOUBLE_SIDED;
    run();
    ASSERT_EQ(drawn_.size(), 1u);
    // The back of a double-sided square is drawn with its corner order reversed, so the filler
    // does not take it for a back face.
    EXPECT_EQ(static_cast<zoPOLY*>(drawn_[0])->cull, CULL_REVERSE);
}

TEST_F(MeshPipelineTest, CulledBehindAndClippedAcrossTheNearPlane) {
    place({0, 0, -10});
    run();
    EXPECT_TRUE(drawn_.empty());
    EXPECT_EQ(mesh_->clip_class, CLASS_OUTSIDE);
    // Turned by 45 degrees about y and straddling the near plane: the part beyond it is a fan.
    place({0, 0, 1.5f}, ZO_PI / 4);
    mat_.flags = MAT_DOUBLE_SIDED;
    run();
    EXPECT_EQ(mesh_->clip_class, CLASS_PARTLY);
    // The turned square reaches from about z = 0.79 to z = 2.21. The near plane at 1.5 cuts off
    // one side and leaves a quad, which is two triangles.
    ASSERT_EQ(drawn_.size(), 2u);
    for (zoITEM* item : drawn_) {
        auto* t = static_cast<zoPOLY*>(item);
        EXPECT_EQ(t->corner_count, 3);
        for (int k = 0; k < 3; ++k) EXPECT_GE(t->corners[k]->camera.z, 1.5f - 1e-5f);
    }
}

TEST_F(MeshPipelineTest, HiddenAndNoDrawFlags) {
    mesh_->flags = MESH_HIDDEN;
    run();
    EXPECT_TRUE(drawn_.empty());
    mesh_->flags = MESH_NO_DRAW;
    run();
    EXPECT_TRUE(drawn_.empty());
    // A mesh that is not to be drawn is still classified against the view, unlike its polygons,
    // which are never queued.
    EXPECT_EQ(mesh_->clip_class, CLASS_INSIDE);
}

TEST_F(MeshPipelineTest, MorphedMeshesCullByTheirCornersNotTheStoredPlane) {
    struct Row {
        const char* what;
        bool morphed, stale_plane;
        std::size_t drawn;
    };
    const Row rows[] = {
        {"stored plane", false, false, 1},
        {"stale stored plane turned away", false, true, 0},
        {"morphed: the corners decide", true, true, 1},
    };
    float* plane = mesh_->geometry->polygons[0].plane;
    // Each row sets the plane from this copy and not from its current values, so a negated row
    // does not carry over into the next.
    const float saved[4] = {plane[0], plane[1], plane[2], plane[3]};
    for (const Row& r : rows) {
        drawn_.clear();
        mesh_->flags = r.morphed ? MESH_MORPHED : 0;
        // Negating all four numbers keeps the plane where it is but makes it face the other way. A
        // plain mesh trusts it and is culled, while a morphed one works out its facing from the
        // corners and is drawn.
        for (int i = 0; i < 4; ++i) plane[i] = r.stale_plane ? -saved[i] : saved[i];
        run();
        EXPECT_EQ(drawn_.size(), r.drawn) << r.what;
    }
}

TEST_F(MeshPipelineTest, LinesAreClippedUnlessBothEndsLieOutsideOnePlane) {
    // A line along x at the mesh's depth 10; clip-space x is 0.625 x.
    struct Row {
        const char* what;
        float a, b;  // x of the ends
        bool drawn;
    };
    // At depth 10 the view ends at a clip-space x of 10, which is 16 in mesh units. The line from
    // -30 to 30 has ends at -18.75 and 18.75, outside different planes, so its middle is still
    // visible; the last row has both ends beyond the same plane.
    const Row rows[] = {
        {"inside", -5, 5, true},
        {"one end outside", -5, 30, true},
        {"across the view with both ends outside", -30, 30, true},
        {"both ends beyond the left plane", -30, -20, false},
    };
    for (const Row& r : rows) {
        drawn_.clear();
        auto* g = new zoGEOMETRY;
        // The vertices get their final size before the lines are set, since the line ends point
        // into this array and a later growth would leave them dangling.
        g->vertices.assign(3, zoVERTEX{});
        g->vertices[0].position = {r.a, 0, 0};
        g->vertices[1].position = {r.b, 0, 0};
        // In the last row the box would otherwise run from -18.75 to -12.5 and the whole mesh
        // would be culled, so the line's own test would not be reached.
        g->vertices[2].position = {0, 0, 0};  // keeps the box in view
        g->lines.assign(1, zoLINE{});
        g->lines[0].ends[0] = &g->vertices[0];
        g->lines[0].ends[1] = &g->vertices[1];
        delete mesh_->geometry;
        mesh_->geometry = g;
        // The box still describes the old geometry until this call, and the mesh would be
        // classified by the wrong extent.
        mesh_->compute_bounds();
        run();
        ASSERT_EQ(drawn_.size(), r.drawn ? 1u : 0u) << r.what;
        if (!r.drawn) continue;
        const auto* l = static_cast<zoLINE*>(drawn_[0]);
        for (const zoVERTEX* v : l->ends) {
            // Clipped or not, both ends must lie between the side planes, where |x| <= z, with a
            // little room for rounding.
            EXPECT_LE(std::fabs(v->camera.x), v->camera.z + 1e-3f) << r.what;
            EXPECT_NEAR(v->sx, 159.5f + 160 * v->camera.x / v->camera.z, 1e-3f) << r.what;  // projected
        }
    }
}

TEST_F(MeshPipelineTest, RenderPluginModes) {
    CountingPlugin plugin;
    mesh_->render_plugin = &plugin;
    for (int mode : {0, 1, 2}) {
        drawn_.clear();
        plugin.render_mode = mode;
        run();
        // Mode 0 keeps the mesh's own polygon from being drawn, while modes 1 and 2 let it
        // through.
        EXPECT_EQ(drawn_.size(), mode == 0 ? 0u : 1u) << mode;
    }
    // The plugin is advanced once per run whatever its mode, so mode 0 stops the drawing but not
    // the plugin.
    EXPECT_EQ(plugin.advances, 3);
    // The plugin lives on this function's stack and the mesh outlives it, so the pointer is
    // cleared before the test returns.
    mesh_->render_plugin = nullptr;
}

}  // namespace
