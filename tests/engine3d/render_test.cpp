// A scene built in code, rendered through the headless raster: hierarchy walk, lighting,
// culling, the depth-buffered queue and the fillers together.
#include "engine3d/render_queue.h"
#include "engine_fixture.h"
#include "raster/tables.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"

namespace {

// A cube of side 2 about the origin: six faces of four unshared corners, normals outwards.
zoGEOMETRY* make_cube(zoMATERIAL* material) {
    auto* g = new zoGEOMETRY;
    const float turns[6][2] = {{0, 0}, {ZO_PI / 2, 0}, {ZO_PI, 0}, {-ZO_PI / 2, 0}, {0, ZO_PI / 2}, {0, -ZO_PI / 2}};
    const zoVECTOR3 face[4] = {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}};
    std::vector<std::vector<int>> lists;
    for (const auto& t : turns) {
        zoMATRIX r;
        matrix_identity(r);
        matrix_from_hpb(r, t[0], t[1], 0);
        std::vector<int> list;
        for (const zoVECTOR3& p : face) {
            zoVERTEX v{};
            v.position = r.rotate(p);
            list.push_back(int(g->vertices.size()));
            g->vertices.push_back(v);
        }
        lists.push_back(list);
    }
    g->set_polygons(lists);
    const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (zoPOLY& p : g->polygons) {
        p.material = material;
        for (int i = 0; i < 8; ++i) p.uvs[i] = uv[i];
    }
    g->compute_vertex_normals();
    return g;
}

class RenderTest : public RasterEngineTest, public ::testing::WithParamInterface<std::uint8_t> {
protected:
    void SetUp() override {
        RasterEngineTest::SetUp();

        mat_ = scene_create_material(&scene_, "Box");
        mat_->colour = zoCOLOR::rgb(200, 100, 50);
        mat_->diffuse_byte = 255;
        mat_->diffuse = 1;
        mat_->shading_flags = GetParam();
        // The light comes first in the hierarchy, so it is on when the cube is lit.
        light_ = add_fixed_light(scene_, LIGHT_DISTANT, {0, 0, -100}, 0.5f);

        cube_ = new zoMESH;
        cube_->geometry = make_cube(mat_);
        cube_->framer = new FixedFramer(cube_, {0, 0, 0});
        scene_add_top_level(&scene_, cube_);
        cube_->compute_bounds();

        camera_ = new zoCAMERA;
        // Bucket 0 (nearer than far / 999) is never drawn: keep the cube beyond it.
        camera_->far_z = 100;
        scene_.camera = camera_;
        scene_add_top_level(&scene_, camera_);
    }
    void frame(zoVECTOR3 eye) {
        delete camera_->framer;
        camera_->framer = new FixedFramer(camera_, eye);
        begin_depth_frame();
        camera_prepare(camera_);
        camera_->animate(0);
        scene_update(&scene_, camera_, 0);
        queue_flush();
    }
    std::uint32_t px(int x, int y) {
        return reinterpret_cast<const std::uint32_t*>(raster_->current_target()->pixels)[y * 320 + x];
    }

    zoSCENE scene_;
    zoMATERIAL* mat_;
    zoMESH* cube_;
    zoLIGHT* light_;
    zoCAMERA* camera_;
};

TEST_P(RenderTest, LitCubeFollowsTheCamera) {
    // Front face at distance 5 spans x = 159.5 -/+ 160 x 0.625 / 5 = 139.5 .. 179.5.
    frame({0, 0, -6});
    EXPECT_EQ(px(160, 100), 0x643219u);  // half-strength white light on (200, 100, 50)
    EXPECT_EQ(px(170, 100), 0x643219u);
    EXPECT_EQ(px(130, 100), 0u);
    EXPECT_EQ(px(181, 100), 0u);
    EXPECT_EQ(engine_->triangle_count, 2u);  // only the front face, as two triangles
    EXPECT_LT(g_depth_buffer[100 * 320 + 160], 0xFFFF);
    EXPECT_EQ(g_depth_buffer[10 * 320 + 10], 0xFFFF);

    // The camera moves right: the cube moves left on the screen (109.5 .. 149.5), and its right
    // face turns towards the camera, unlit by a light from straight behind the camera.
    frame({1.5f, 0, -6});
    EXPECT_EQ(px(170, 100), 0u);
    EXPECT_EQ(px(130, 100), 0x643219u);
    EXPECT_EQ(px(151, 100), 0u);
    EXPECT_LT(g_depth_buffer[100 * 320 + 151], 0xFFFF);
    EXPECT_EQ(engine_->triangle_count, 6u);
}

TEST_P(RenderTest, NodesAfterTheCameraAreDrawnOnce) {
    // A second cube as the camera's child and a third after the camera: each is queued once.
    auto* child = new zoMESH;
    child->geometry = make_cube(mat_);
    child->framer = new FixedFramer(child, {-4, 0, 6});
    add_child(camera_, child);
    child->scene = &scene_;
    child->compute_bounds();
    auto* after = new zoMESH;
    after->geometry = make_cube(mat_);
    after->framer = new FixedFramer(after, {4, 0, 0});
    scene_add_top_level(&scene_, after);
    after->compute_bounds();
    frame({0, 0, -6});
    EXPECT_EQ(engine_->triangle_count, 2u + 4u + 4u);
}

TEST_P(RenderTest, TexturedCubeThroughTheTextureManager) {
    // A 16 x 16 texture: index 1 on the left half, 2 on the right.
    zoBITMAP image(16, 16, BMP_INDEX8, BMP_ALLOC_PLAIN);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) image.row(y)[x] = x < 8 ? 1 : 2;
    image.palette[1] = zoCOLOR::rgb(10, 200, 30);
    image.palette[2] = zoCOLOR::rgb(250, 5, 100);
    Texture* texture = g_textures.texture_from_bitmap(image, "render test split", false);
    mat_->colour_texture = texture;
    mat_->render_flags = RF_COLOUR_MAP;
    mat_->shading_flags = 0;  // texels as they are
    frame({0, 0, -6});
    EXPECT_EQ(px(150, 100), 0x0AC81Eu);  // the front face spans 139.5 .. 179.5: u < 1/2
    EXPECT_EQ(px(170, 100), 0xFA0564u);
    // Lit: every texel channel scaled by the flat colour (here half of 200, 100, 50).
    mat_->shading_flags = SHADE_LIT;
    frame({0, 0, -6});
    EXPECT_EQ(px(150, 100), std::uint32_t(10 * 127 / 255) << 16 | std::uint32_t(200 * 127 / 255) << 8 | 30u * 127 / 255);
    g_textures.release_texture(texture);
    mat_->colour_texture = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Shading, RenderTest,
                         ::testing::Values(std::uint8_t(SHADE_LIT), std::uint8_t(SHADE_LIT | SHADE_SMOOTH)));

}  // namespace
