/*
 * Checks how a scene is built and walked. Nodes go under a scene or a parent, scene_update then
 * runs their framers from the top down, and the tests read back matrices, light flags and the list
 * of volumetric lights. FixedFramer supplies the placements, so the expected positions can be
 * worked out by hand. Name searches, vertex baking and polygon planes are checked without relying
 * on an update. Errors the engine treats as fatal run as death tests that match exit code and
 * message.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine3d/render_queue.h"
#include "engine_fixture.h"

namespace {

using SceneTest = EngineTest;

TEST_F(SceneTest, UpdateWalksDepthFirstAndComposesWithTheParentOfTheSameFrame) {
    std::vector<zoOBJECT*> log;
    zoSCENE scene;
    auto* first = new zoOBJECT;
    auto* child = new zoOBJECT;
    auto* second = new zoOBJECT;
    first->framer = new FixedFramer(first, {10, 0, 0}, &log, ZO_PI / 2);
    child->framer = new FixedFramer(child, {0, 0, 1}, &log);
    second->framer = new FixedFramer(second, {0, 5, 0}, &log);
    scene_add_top_level(&scene, first);
    scene_add_top_level(&scene, second);
    add_child(first, child);
    child->scene = &scene;

    scene_update(&scene, nullptr, 3.0f);
    EXPECT_EQ(scene.time, 3.0f);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], first);
    // The child comes before its parent's sibling, which a walk level by level would turn round.
    EXPECT_EQ(log[1], child);
    EXPECT_EQ(log[2], second);
    // The child's (0, 0, 1) is turned to +x by the parent's heading and moved by its translation.
    const zoVECTOR3 c = child->matrix.translation();
    EXPECT_NEAR(c.x, 11, 1e-5);
    EXPECT_NEAR(c.y, 0, 1e-5);
    EXPECT_NEAR(c.z, 0, 1e-5);

    // With animation off the world placements stay as they were.
    set_animation(false);
    scene_update(&scene, nullptr, 4.0f);
    EXPECT_NEAR(child->matrix.translation().x, 11, 1e-5);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(SceneTest, FindIgnoresAsciiCaseButMaterialsDoNot) {
    zoSCENE scene;
    auto* a = new zoOBJECT;
    auto* b = new zoOBJECT;
    a->set_name("Null");
    b->set_name("Spaceship");
    scene_add_top_level(&scene, a);
    add_child(a, b);
    EXPECT_EQ(scene.find("SPACESHIP"), b);
    EXPECT_EQ(scene.find("null"), a);
    EXPECT_EQ(scene.find("missing"), nullptr);

    zoMATERIAL* m = scene_create_material(&scene, "Hull");
    EXPECT_EQ(scene_find_material(&scene, "Hull"), m);
    EXPECT_EQ(scene_find_material(&scene, "hull"), nullptr);
}

TEST_F(SceneTest, PrepareBakesScaleAndPivotOnce) {
    zoSCENE scene;
    zoMATERIAL mat;
    auto* mesh = new zoMESH;
    mesh->geometry = make_square(&mat);
    auto* f = new FixedFramer(mesh, {0, 0, 0});
    // Only x is scaled, which keeps the effects of scale and pivot apart: a corner at (-1, 1, 0)
    // becomes (-1 x 2, 1, 0 - 5) = (-2, 1, -5).
    f->scale_[0] = 2;
    mesh->framer = f;
    mesh->pivot = {0, 0, 5};
    scene_add_top_level(&scene, mesh);
    mesh->prepare();
    const zoVERTEX& v = mesh->geometry->vertices[0];
    EXPECT_EQ(v.position.x, -2);
    EXPECT_EQ(v.position.y, 1);
    EXPECT_EQ(v.position.z, -5);
    // The plane moved with the vertices.
    const float* plane = mesh->geometry->polygons[0].plane;
    EXPECT_EQ(plane[2], -1);
    EXPECT_EQ(plane[3], 5);
    // The radius is measured from the pivot, now the origin of the vertices: the corner (-2, 1,
    // -5) is sqrt(30), about 5.48, away.
    EXPECT_NEAR(mesh->radius, std::sqrt(4 + 1 + 25.0f), 1e-5);
    EXPECT_EQ(mesh->box[0].x, -2);
    EXPECT_EQ(mesh->box[7].x, 2);
    // Later scale changes nothing until the next prepare.
    f->scale_[0] = 7;
    zoCAMERA camera;
    camera_prepare(&camera);
    camera.refresh_projection();
    scene_update(&scene, &camera, 1.0f);
    EXPECT_EQ(mesh->geometry->vertices[0].position.x, -2);
}

TEST(GeometryTest, PlanesFromTheFirstThreeCornersByTheTableRoot) {
    // This test has no fixture, so it sets up the fast maths itself before a root is taken.
    fast_math_init();
    struct Case {
        zoVECTOR3 p[3];
        // For the last row P0 - P1 = (2, 0, 6) and P2 - P1 = (1, 4, 2), which gives (0 x 2 - 6 x
        // 4, 6 x 1 - 2 x 2, 2 x 4 - 0 x 1) = (-24, 2, 8). Swapping the operands would flip the
        // normal.
        zoVECTOR3 cross;  // (P0 - P1) x (P2 - P1), by hand
    } cases[] = {
        {{{0, 1, 2}, {0, 0, 2}, {1, 0, 2}}, {0, 0, -1}},
        {{{1.3f, 0.7f, 0}, {0, 0, 0}, {0.2f, 1.9f, 0.4f}}, {0.28f, -0.52f, 2.33f}},
        {{{3, 1, 7}, {1, 1, 1}, {2, 5, 3}}, {-24, 2, 8}},
    };
    for (const Case& c : cases) {
        zoGEOMETRY g;
        g.vertices.resize(3);
        for (int i = 0; i < 3; ++i) g.vertices[std::size_t(i)] = zoVERTEX{}, g.vertices[std::size_t(i)].position = c.p[i];
        g.set_polygons({{0, 1, 2}});
        // Polygon normals take the twelve-bit table root, not a true square root.
        const zoVECTOR3 n = c.cross * fast_inv_sqrt(dot(c.cross, c.cross));
        const float* plane = g.polygons[0].plane;
        EXPECT_FLOAT_EQ(plane[0], n.x);
        EXPECT_FLOAT_EQ(plane[1], n.y);
        EXPECT_FLOAT_EQ(plane[2], n.z);
        // P1 lies on the plane, so its dot product with the normal is the plane's distance; in the
        // first row that is about -2.
        EXPECT_FLOAT_EQ(plane[3], dot(n, c.p[1]));
    }
}

TEST_F(SceneTest, LightAttachAndSwitch) {
    zoSCENE scene;
    auto* light = new zoLIGHT;
    light->colour[0] = 255;
    light->outer_range = 3;
    light->world_position = {1, 2, 3};
    light->framer = new FixedFramer(light, {1, 2, 3});
    // Colour, range and position are set before the light joins the scene, because the squared
    // range (3 x 3 = 9), the luminance (0.212671 x 255, about 54.23) and the matrix are checked
    // before any update.
    scene_attach_light(light, &scene);
    scene_add_top_level(&scene, light);
    EXPECT_EQ(scene.first_light, light);
    EXPECT_EQ(light->outer_range2, 9);
    EXPECT_NEAR(light->luminance, 0.212671f * 255, 1e-4);
    EXPECT_EQ(light->matrix.m[10], 2);
    scene_update(&scene, nullptr, 0);
    EXPECT_TRUE(light->light_flags & LIGHT_ON);
    // The next update works the flag out again, so a light whose intensity drops to 0 goes dark
    // without being detached.
    light->intensity = 0;
    scene_update(&scene, nullptr, 0);
    EXPECT_FALSE(light->light_flags & LIGHT_ON);
}

using SceneDeathTest = EngineTest;

TEST_F(SceneDeathTest, LimitsAndMissingFramersAreFatal) {
    // Each statement runs in a child process that is expected to exit, so what it builds does not
    // reach the cases after it. A light without a framer is fatal, whereas the plain nodes of the
    // depth tests are walked without one.
    EXPECT_EXIT(
        {
            zoSCENE scene;
            auto* light = new zoLIGHT;
            light->set_name("Spot1");
            scene_add_top_level(&scene, light);
            scene_update(&scene, nullptr, 0);
        },
        ::testing::ExitedWithCode(255), "Spot1 has no keyframer");
    EXPECT_EXIT(
        {
            zoSCENE scene;
            char name[16];
            for (int i = 0; i <= SCENE_MAX_MATERIALS; ++i) {
                std::snprintf(name, sizeof name, "m%d", i);
                scene_create_material(&scene, name);
            }
        },
        ::testing::ExitedWithCode(255), "Too many materials");
    EXPECT_EXIT(
        {
            zoSCENE scene;
            zoOBJECT* node = new zoOBJECT;
            scene_add_top_level(&scene, node);
            for (int i = 0; i < SCENE_UPDATE_DEPTH + 1; ++i) {
                // Each new node hangs under the last one; with the top-level node the chain gets
                // SCENE_UPDATE_DEPTH + 2 levels.
                auto* c = new zoOBJECT;
                add_child(node, c);
                node = c;
            }
            scene_update(&scene, nullptr, 0);
        },
        ::testing::ExitedWithCode(255), "deeper than 128");
}

TEST_F(SceneTest, HierarchyOf128LevelsIsWalked) {
    zoSCENE scene;
    zoOBJECT* node = new zoOBJECT;
    scene_add_top_level(&scene, node);
    for (int i = 0; i < SCENE_UPDATE_DEPTH - 1; ++i) {
        auto* c = new zoOBJECT;
        add_child(node, c);
        node = c;
    }
    std::vector<zoOBJECT*> log;
    // Of the whole chain only the deepest node has a framer, so a single log entry proves that the
    // walk reached the bottom.
    node->framer = new FixedFramer(node, {0, 0, 0}, &log);
    scene_update(&scene, nullptr, 0);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(SceneTest, UnknownSceneFormatIsFatal) {
    EXPECT_EXIT(engine_->load_scene("x.lws", 1.0f), ::testing::ExitedWithCode(255),
                "zoENGINE : x.lws\nUnknown scene format");
}

}  // namespace

namespace {

TEST_F(SceneTest, VolumetricLightsBeyondTheListAreNotDrawnAsVolumes) {
    zoSCENE scene;
    auto* camera = new zoCAMERA;
    camera->far_z = 1000;
    camera->framer = new FixedFramer(camera, {0, 0, -50});
    scene.camera = camera;
    scene_add_top_level(&scene, camera);
    std::vector<zoLIGHT*> spots;
    for (int i = 0; i < SCENE_MAX_VOLUMETRIC + 3; ++i) {
        auto* spot = new zoLIGHT;
        spot->type = LIGHT_SPOT;
        spot->cone_angle = 20;
        spot->outer_range = 10;
        spot->light_flags = LIGHT_VOLUMETRIC;
        // The grid stays within 4 units of the axis, in front of the camera at z -50, because a
        // light out of view would not enter the list. Light 10, for example, goes to (-2, -3, 0).
        spot->framer = new FixedFramer(spot, {float(i % 8) - 4, float(i / 8) - 4, 0});
        scene_attach_light(spot, &scene);
        scene_add_top_level(&scene, spot);
        spots.push_back(spot);
    }
    camera_prepare(camera);
    camera->animate(0);
    for (int frame = 0; frame < 2; ++frame) {
        scene_update(&scene, camera, float(frame));
        // The first 64 in hierarchy order, every frame anew.
        ASSERT_EQ(scene.volumetric_count, SCENE_MAX_VOLUMETRIC);
        for (int i = 0; i < SCENE_MAX_VOLUMETRIC; ++i) EXPECT_EQ(scene.volumetric[i], spots[std::size_t(i)]);
    }
}

}  // namespace
