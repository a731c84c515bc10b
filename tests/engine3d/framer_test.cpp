/*
 * Keys a motion by hand, hangs it on a zoLWFRAMER, calls animate on the owning node and checks
 * what lands in that node. Position and angles come from the framer's channels. One-value
 * envelopes drive the light settings, the zoom and the morph amount. A camera aims at a target
 * object and a path-following node at a later point of its own path, while scale keys act at
 * prepare and not at animate. Each framer is built with its node and must also be stored in the
 * node's framer field before animate or prepare is called.
 */
#include <array>
#include <cmath>

#include "engine_fixture.h"

namespace {

// A motion with keys at the given frames, each {x, y, z, h, p, b, sx, sy, sz}, all linear.
void set_keys(motion* m, std::initializer_list<std::pair<int, std::array<float, 9>>> keys, bool linear = true) {
    motion_alloc_keys(m, std::int32_t(keys.size()));
    int i = 0;
    for (const auto& [frame, values] : keys) {
        m->keys[i].frame = frame;
        m->keys[i].linear = linear;
        for (int c = 0; c < 9; ++c) m->keys[i].values[c] = values[c];
        ++i;
    }
}

// Builds a heap motion that uses channel 0 alone, with linear keys, so a value between two keys is
// their plain blend. A caller that replaces an envelope calls motion_free on it before deleting
// it, as the morph test does.
motion* envelope(std::initializer_list<std::pair<int, float>> keys) {
    auto* m = new motion;
    motion_alloc_keys(m, std::int32_t(keys.size()));
    int i = 0;
    for (const auto& [frame, v] : keys) {
        m->keys[i].frame = frame;
        m->keys[i].linear = 1;
        m->keys[i].values[0] = v;
        ++i;
    }
    return m;
}

void expect_vec(const zoVECTOR3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
}

using FramerTest = EngineTest;

TEST_F(FramerTest, ObjectMatrixFromPositionAndHeading) {
    zoOBJECT node;
    auto* f = new zoLWFRAMER(&node);
    node.framer = f;
    set_keys(&f->channels, {{0, {0, 0, 0, 0, 0, 0, 1, 1, 1}}, {10, {10, 20, 30, ZO_PI, 0, 0, 1, 1, 1}}});
    // Frame 5 is half way between the keys at 0 and 10, so each position is half of the second key
    // and the heading is pi/2.
    node.animate(5);
    expect_vec(node.matrix.translation(), 5, 10, 15);
    // Heading pi/2 turns forward to +x.
    expect_vec(node.matrix.rotate({0, 0, 1}), 1, 0, 0);
}

TEST_F(FramerTest, LightChannelsAndEnvelopes) {
    zoLIGHT light;
    light.type = LIGHT_POINT;
    auto* f = new zoLWFRAMER(&light);
    light.framer = f;
    // The angles are 1 rather than 0 so that an orientation wrongly applied to the point light
    // would show: m[0] would come out near 0.89 instead of 1.
    set_keys(&f->channels, {{0, {1, 2, 3, 1, 1, 1, 1, 1, 1}}});
    f->envelopes[ENV_INTENSITY] = envelope({{0, 0.5f}});
    f->envelopes[ENV_OUTER_RANGE] = envelope({{0, 4}});
    f->envelopes[ENV_CONE] = envelope({{0, 60}});
    f->envelopes[ENV_EDGE] = envelope({{0, 30}});
    light.animate(0);
    expect_vec(light.matrix.translation(), 1, 2, 3);
    EXPECT_EQ(light.matrix.m[0], 1);  // a point light keeps its orientation
    EXPECT_EQ(light.intensity, 0.5f);
    EXPECT_EQ(light.outer_range2, 16);
    // The cone of 60 degrees gives cos 60 = 0.5. The edge of 30 is taken off it, so the inner
    // cosine is cos 30, and edge_scale is the reciprocal of the difference, about 2.73.
    EXPECT_NEAR(light.cos_cone, 0.5, 1e-6);
    EXPECT_NEAR(light.cos_inner, std::sqrt(3.0) / 2, 1e-6);
    EXPECT_NEAR(light.edge_scale, 1 / (std::sqrt(3.0) / 2 - 0.5), 1e-4);
    EXPECT_TRUE(light.light_flags & LIGHT_ON);

    // A spot takes its orientation from the channels too.
    light.type = LIGHT_SPOT;
    light.animate(0);
    zoMATRIX expected;
    matrix_from_hpb(expected, 1, 1, 1);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(light.matrix.m[i], expected.m[i]);
}

TEST_F(FramerTest, CameraLooksAtItsTargetAndZooms) {
    zoOBJECT target;
    auto* tf = new zoLWFRAMER(&target);
    target.framer = tf;
    set_keys(&tf->channels, {{0, {10, 0, 0, 0, 0, 0, 1, 1, 1}}});
    zoCAMERA camera;
    auto* f = new zoLWFRAMER(&camera);
    camera.framer = f;
    f->target = &target;
    set_keys(&f->channels, {{0, {0, 0, 0, 0, 0, 0, 1, 1, 1}}});
    f->envelopes[ENV_ZOOM] = envelope({{0, 2}});
    // Only the camera is animated, so the target's keyed position, x = 10, has to be found from
    // within this call.
    camera.animate(0);
    // Local to world: the camera's forward (z) column points at the target.
    expect_vec(camera.matrix.column(2), 1, 0, 0);
    expect_vec(camera.matrix.column(0), 0, 0, -1);
    EXPECT_EQ(camera.zoom, 2);
    EXPECT_EQ(camera.y_scale, 2);
    EXPECT_FLOAT_EQ(camera.x_scale, 0.625f * 2);
    // The view matrix takes the target onto the +z axis.
    expect_vec(camera.camera_matrix.transform({10, 0, 0}), 0, 0, 10);
    EXPECT_EQ(g_engine->camera, &camera);
}

TEST_F(FramerTest, LookAheadAlignsWithThePath) {
    zoOBJECT node;
    auto* f = new zoLWFRAMER(&node);
    node.framer = f;
    f->look_ahead = 2;
    set_keys(&f->channels, {{0, {0, 0, 0, 0, 0, 0, 1, 1, 1}}, {10, {0, 0, -10, 0, 0, 0, 1, 1, 1}}});
    // At frame 3 the node is at z = -3 and the path runs on towards -z. The keyed heading of 0
    // alone would leave the forward column at +z.
    node.animate(3);
    expect_vec(node.matrix.translation(), 0, 0, -3);
    expect_vec(node.matrix.column(2), 0, 0, -1);
}

TEST_F(FramerTest, MorphBlendsClampedAndMarksTheMesh) {
    zoMATERIAL mat;
    zoMESH target;
    target.geometry = make_square(&mat, 3.0f);
    zoMESH mesh;
    mesh.geometry = make_square(&mat, 1.0f);
    // The blend starts from this separate copy and not from the geometry it writes, so the cases
    // don't build on each other. With the amount held to 0..1 the half side is 1 + 2 * amount: 1.5
    // counts as 1 and gives 3, -0.2 counts as 0 and gives 1.
    mesh.morph_base = make_square(&mat, 1.0f);
    auto* f = new zoLWFRAMER(&mesh);
    mesh.framer = f;
    f->morph_target = &target;
    set_keys(&f->channels, {{0, {0, 0, 0, 0, 0, 0, 1, 1, 1}}});
    struct Case {
        float amount, half;  // morph amount, resulting half side of the square
    } cases[] = {{0.5f, 2}, {1.5f, 3}, {-0.2f, 1}, {1.0f, 3}};
    for (const Case& c : cases) {
        if (f->envelopes[ENV_MORPH]) motion_free(f->envelopes[ENV_MORPH]);
        delete f->envelopes[ENV_MORPH];
        // Frame 5 of a ramp from 0 to twice the amount over 10 frames yields the amount itself.
        f->envelopes[ENV_MORPH] = envelope({{0, 0}, {10, 2 * c.amount}});
        mesh.animate(5);
        EXPECT_NEAR(mesh.geometry->vertices[0].position.x, -c.half, 1e-5) << c.amount;
    }
    EXPECT_TRUE(mesh.flags & MESH_MORPHED);
    EXPECT_NEAR(dot(mesh.geometry->vertices[0].normal, mesh.geometry->vertices[0].normal), 1, 1e-3);
}

TEST_F(FramerTest, ScaleKeysAreBakedOnceAtPrepare) {
    zoSCENE scene;
    zoMATERIAL mat;
    auto* mesh = new zoMESH;
    mesh->geometry = make_square(&mat);
    auto* f = new zoLWFRAMER(mesh);
    mesh->framer = f;
    scene_add_top_level(&scene, mesh);
    // Key 0 scales x by 2 and the last key by 5. Prepare takes the 2, turning -1 into -2, and
    // animating to frame 10 must apply neither key again.
    set_keys(&f->channels, {{0, {0, 0, 0, 0, 0, 0, 2, 1, 1}}, {10, {0, 0, 0, 0, 0, 0, 5, 1, 1}}});
    mesh->prepare();
    EXPECT_EQ(mesh->geometry->vertices[0].position.x, -2);
    mesh->animate(10);
    EXPECT_EQ(mesh->geometry->vertices[0].position.x, -2);
    // A framer without keys scales nothing.
    zoMESH bare;
    bare.geometry = make_square(&mat);
    bare.framer = new zoLWFRAMER(&bare);
    bare.prepare();
    EXPECT_EQ(bare.geometry->vertices[0].position.x, -1);
}

}  // namespace
