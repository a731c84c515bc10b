// Volume maps: a quad before a spot light drawn into the light's depth map through the raster's
// second polygon entry, which lights and meshes take part, the frame left as it was, and the
// clipper and vertex marks handed back for the next frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine3d/fog.h"
#include "engine3d/render_queue.h"
#include "engine3d/volumetric_light.h"
#include "engine_fixture.h"

namespace {

constexpr std::uint32_t FAR = 0xFFFFFFFFu;
// A depth at distance z from a light of outer range 20: z x 0x3F0000 / 20.
constexpr std::uint32_t depth_at(int z) { return std::uint32_t(z) * 2064384u / 10u; }

// The quad's map entries: those from `lo` to `hi` in both directions hold `depth`, all others
// are untouched.
void expect_footprint(const zoLIGHT& light, int lo, int hi, std::uint32_t depth) {
    ASSERT_NE(light.volume_map, nullptr);
    const zoBITMAP& map = *light.volume_map;
    ASSERT_EQ(map.width, 16);
    ASSERT_EQ(map.height, 16);
    ASSERT_EQ(map.type, BMP_RGBA8888);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= lo && x <= hi && y >= lo && y <= hi;
            EXPECT_EQ(map.row32(y)[x], inside ? depth : FAR) << "entry " << x << ", " << y;
        }
}

bool map_untouched(const zoLIGHT& light) {
    for (int y = 0; y < light.volume_map->height; ++y)
        for (int x = 0; x < light.volume_map->width; ++x)
            if (light.volume_map->row32(y)[x] != FAR) return false;
    return true;
}

class CountingPlugin : public zoPLUGIN {
public:
    // Like an emitter: each advance queues the plug-in's post-draw work.
    bool advance(float) override {
        ++advances;
        queue_add_post_draw(this);
        return true;
    }
    int advances = 0;
};

// A spot light of 30 degrees and outer range 20 at z -10 looking along +z, a flat unlit quad of
// half size 4 at the origin facing it (under a null node), and a camera at z -20 looking the same
// way.
class VolumeTest : public RasterEngineTest {
protected:
    void SetUp() override {
        RasterEngineTest::SetUp();
        spot_ = add_spot({0, 0, -10});
        material_ = scene_create_material(&scene_, "quad");
        material_->colour = zoCOLOR::rgb(200, 100, 50);
        auto* holder = new zoOBJECT;
        scene_add_top_level(&scene_, holder);
        quad_ = add_quad(holder, {0, 0, 0}, 4.0f);
        camera_ = new zoCAMERA;
        camera_->far_z = 100;
        camera_->framer = new FixedFramer(camera_, {0, 0, -20});
        scene_.camera = camera_;
        scene_add_top_level(&scene_, camera_);
    }
    zoLIGHT* add_spot(zoVECTOR3 at, float heading = 0, std::int32_t type = LIGHT_SPOT) {
        auto* l = new zoLIGHT;
        l->set_name("spot");
        l->type = type;
        l->cone_angle = 30;
        l->outer_range = 20;
        l->intensity = 1;
        l->light_flags = LIGHT_VOLUMETRIC;
        l->framer = new FixedFramer(l, at, nullptr, heading);
        scene_attach_light(l, &scene_);
        scene_add_top_level(&scene_, l);
        return l;
    }
    // Under `parent`, or at the top level.
    zoMESH* add_quad(zoOBJECT* parent, zoVECTOR3 at, float half) {
        auto* q = new zoMESH;
        q->scene = &scene_;
        q->geometry = make_square(material_, half);
        q->framer = new FixedFramer(q, at);
        q->compute_bounds();
        if (parent)
            add_child(parent, q);
        else
            scene_add_top_level(&scene_, q);
        return q;
    }

    // One frame as the 3D player draws it: the scene, then its volumes.
    void frame(bool volumes = true) {
        begin_depth_frame();
        fog_step(&scene_);
        camera_prepare(camera_);
        camera_->animate(0);
        scene_update(&scene_, camera_, 0);
        queue_flush();
        if (volumes) scene_render_volumes(&scene_, camera_);
    }
    // A frame that does not prepare the camera again: it draws with whatever clipper and vertex
    // marks the last one left.
    void bare_frame() {
        raster_->clear_target();
        raster_->clear_depth();
        scene_update(&scene_, camera_, 0);
        queue_flush();
    }
    std::vector<std::uint32_t> pixels() {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) out.push_back(raster_->current_target()->row32(y)[x]);
        return out;
    }
    std::vector<std::uint16_t> depths() {
        const auto* d = reinterpret_cast<const std::uint16_t*>(raster_->depth_memory());
        return std::vector<std::uint16_t>(d, d + 320 * 200);
    }

    zoSCENE scene_;
    zoLIGHT* spot_ = nullptr;
    zoMATERIAL* material_ = nullptr;
    zoMESH* quad_ = nullptr;
    zoCAMERA* camera_ = nullptr;
};

// The light view's x and y are scaled by 1 / atan(cone angle in radians) through the polynomial:
// the quad's corners at 4 / 10 land 7.5 x 0.829 entries from the map centre 8, so entries 2 to 14
// hold its depth at distance 10 (with 1 / tan they would be 3 to 13).
TEST_F(VolumeTest, QuadBeforeTheSpotLightFillsItsFootprintInTheMap) {
    frame();
    ASSERT_EQ(scene_.volumetric_count, 1);
    EXPECT_NEAR(spot_->volume_projection_scale, 1.0f / std::atan(30.0f * ZO_PI / 180.0f), 1e-4f);
    expect_footprint(*spot_, 2, 14, depth_at(10));
    // The light view was the inverse of the light's placement while the map was drawn.
    EXPECT_EQ(spot_->camera_matrix.translation().z, 10.0f);
    // The quad's two triangles in the frame, two more in the map; the fan's pool polygon is
    // given back at once, as nothing is flushed after the volumes.
    EXPECT_EQ(engine_->triangle_count, 4u);
    EXPECT_EQ(engine_->next_polygon, 0);
}

// Every light of the list gets its own map of the nearest surfaces; a map is made once and
// cleared every frame.
TEST_F(VolumeTest, EachLightDrawsItsOwnMapFromItsPosition) {
    zoLIGHT* farther = add_spot({0, 0, -15});
    add_quad(nullptr, {0, 0, 5}, 8.0f);  // behind the first quad
    frame();
    ASSERT_EQ(scene_.volumetric_count, 2);
    // From the near light the back quad reaches out of the view and is not drawn.
    expect_footprint(*spot_, 2, 14, depth_at(10));
    ASSERT_NE(farther->volume_map, nullptr);
    const zoBITMAP& map = *farther->volume_map;
    // From the far light the front quad at 15 covers entries 4 to 12, the back one at 20 shows
    // around it from 2 to 14.
    for (int x = 0; x < 16; ++x) {
        const std::uint32_t expected = x >= 4 && x <= 12 ? depth_at(15) : x >= 2 && x <= 14 ? depth_at(20) : FAR;
        EXPECT_EQ(map.row32(8)[x], expected) << x;
    }
    zoBITMAP* first = spot_->volume_map;
    quad_->flags |= MESH_HIDDEN;
    frame();
    EXPECT_EQ(spot_->volume_map, first);
    EXPECT_TRUE(map_untouched(*spot_));
}

// Which meshes reach the map: those facing the light (or double-sided), shown, drawn, without a
// render plug-in, and wholly inside the light's view.
TEST_F(VolumeTest, OnlyVisibleFacesWhollyInTheLightsViewAreDrawn) {
    const struct {
        const char* what;
        std::function<void(zoMESH*, zoMATERIAL*)> set;
        bool away;
        float half;
        bool drawn;
    } rows[] = {
        {"facing the light", [](zoMESH*, zoMATERIAL*) {}, false, 4, true},
        {"facing away", [](zoMESH*, zoMATERIAL*) {}, true, 4, false},
        {"facing away, double-sided", [](zoMESH*, zoMATERIAL* m) { m->flags |= MAT_DOUBLE_SIDED; }, true, 4, true},
        {"hidden", [](zoMESH* q, zoMATERIAL*) { q->flags |= MESH_HIDDEN; }, false, 4, false},
        {"updated but not drawn", [](zoMESH* q, zoMATERIAL*) { q->flags |= MESH_NO_DRAW; }, false, 4, false},
        {"reaching out of the view", [](zoMESH*, zoMATERIAL*) {}, false, 5, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        material_->flags = 0;
        quad_->flags = 0;
        delete quad_->geometry;
        quad_->geometry = make_square(material_, r.half);
        if (r.away) {
            zoPOLY& p = quad_->geometry->polygons[0];
            std::reverse(p.corners, p.corners + p.corner_count);
            quad_->geometry->compute_planes();
        }
        quad_->compute_bounds();
        r.set(quad_, material_);
        frame();
        ASSERT_EQ(scene_.volumetric_count, 1);
        if (r.drawn)
            expect_footprint(*spot_, 2, 14, depth_at(10));
        else
            EXPECT_TRUE(map_untouched(*spot_));
    }
}

// A render plug-in takes the mesh's place: its geometry plug-in still advances, no polygon is drawn.
TEST_F(VolumeTest, MeshWithARenderPlugInStopsAfterItsGeometryPlugIn) {
    CountingPlugin geometry, render;
    render.render_mode = 1;  // before the mesh in the frame
    quad_->geometry_plugin = &geometry;
    quad_->render_plugin = &render;
    frame();
    quad_->geometry_plugin = quad_->render_plugin = nullptr;
    EXPECT_EQ(geometry.advances, 2);  // the camera's pass and the light's
    EXPECT_EQ(render.advances, 1);    // the camera's pass only
    EXPECT_TRUE(map_untouched(*spot_));
    EXPECT_EQ(engine_->post_draw_count, 0) << "the light's pass left post-draw work for the next frame";
}

// Only marked spot lights of a cone angle whose cone reaches into the camera's view get a map.
TEST_F(VolumeTest, LightsOutOfViewOrNotSpotLightsAreSkipped) {
    const struct {
        const char* what;
        zoVECTOR3 at;
        float heading;
        std::int32_t type;
        std::function<void(zoLIGHT*)> set;
    } rows[] = {
        {"point light", {0, 0, -10}, 0, LIGHT_POINT, [](zoLIGHT*) {}},
        {"distant light", {0, 0, -10}, 0, LIGHT_DISTANT, [](zoLIGHT*) {}},
        {"not marked", {0, 0, -10}, 0, LIGHT_SPOT, [](zoLIGHT* l) { l->light_flags = 0; }},
        {"no cone", {0, 0, -10}, 0, LIGHT_SPOT, [](zoLIGHT* l) { l->cone_angle = 0; }},
        {"behind the camera, facing away", {0, 0, -30}, ZO_PI, LIGHT_SPOT, [](zoLIGHT*) {}},
        {"beside the view, facing away", {60, 0, 0}, ZO_PI / 2, LIGHT_SPOT, [](zoLIGHT*) {}},
    };
    spot_->light_flags = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        zoLIGHT* l = add_spot(r.at, r.heading, r.type);
        r.set(l);
        frame();
        EXPECT_EQ(scene_.volumetric_count, 0);
        EXPECT_EQ(l->volume_map, nullptr);
        l->light_flags = 0;
    }
    // The same light beside the view, turned towards the quad, has its cone in view.
    zoLIGHT* l = add_spot({60, 0, 0}, -ZO_PI / 2);
    frame();
    ASSERT_EQ(scene_.volumetric_count, 1);
    EXPECT_EQ(scene_.volumetric[0], l);
    EXPECT_NE(l->volume_map, nullptr);
}

// Nothing of the maps reaches the frame: its pixels and depths are those of a frame without
// volumes (the quad's colour in the middle, the cleared frame around it).
TEST_F(VolumeTest, TheFrameIsDrawnAsWithoutVolumes) {
    frame(false);
    const std::vector<std::uint32_t> plain = pixels();
    const std::vector<std::uint16_t> plain_depth = depths();
    // The quad at distance 20 reaches 20 pixels either side of the centre.
    EXPECT_EQ(plain[100 * 320 + 160] & 0xFFFFFF, material_->colour.pixel());
    EXPECT_EQ(plain[100 * 320 + 90] & 0xFFFFFF, 0u);
    frame();
    ASSERT_FALSE(map_untouched(*spot_));
    EXPECT_TRUE(pixels() == plain);
    EXPECT_TRUE(depths() == plain_depth);
}

// The volumes hand the clipper back to the camera and clear the vertex marks they set: a frame
// after them that does not prepare the camera again draws as one after a frame without volumes.
// A small quad 1.25 in front of the camera shows a near distance left at the light's 1.0.
TEST_F(VolumeTest, TheNextFrameDrawsAsWithoutVolumes) {
    add_quad(nullptr, {-0.5f, 0, -18.75f}, 0.1f);
    frame(false);
    bare_frame();
    const std::vector<std::uint32_t> plain = pixels();
    EXPECT_EQ(plain[100 * 320 + 119] & 0xFFFFFF, 0u);  // where the near quad would show
    frame();
    ASSERT_FALSE(map_untouched(*spot_));
    EXPECT_EQ(engine_->clipper.camera, camera_);
    EXPECT_EQ(engine_->clipper.near_z, camera_->near_z);
    EXPECT_EQ(engine_->clipper.far_z, camera_->far_z);
    for (const zoVERTEX& v : quad_->geometry->vertices) EXPECT_EQ(v.marks, 0);
    bare_frame();
    EXPECT_TRUE(pixels() == plain);
}

// A light far beyond its range still gives depths the map's filler can step.
TEST_F(VolumeTest, DepthsFarBeyondTheRangeStayInTheIntegerRange) {
    spot_->outer_range = 0.1f;  // the quad 1010 away is 10100 ranges away
    camera_->far_z = 5000;
    delete quad_->framer;
    quad_->framer = new FixedFramer(quad_, {0, 0, 1000});
    delete quad_->geometry;
    quad_->geometry = make_square(material_, 400.0f);
    quad_->compute_bounds();
    frame();
    ASSERT_EQ(scene_.volumetric_count, 1);
    EXPECT_EQ(spot_->volume_map->row32(8)[8], 0x7FFF0000u);
}

}  // namespace
