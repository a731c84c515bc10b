// A fresh engine front for each test, and builders for small scenes.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine3d/engine.h"
#include "engine3d/framer.h"
#include "engine3d/material.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "raster/raster.h"
#include "raster/tables.h"
#include "raster/window_raster.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        fast_math_init();
        engine_ = new zoENGINE(nullptr);
        g_engine = engine_;
        g_fog = FogGlobals{};
        // The view of a full 320 x 200 frame, as the raster publishes it.
        const Viewport full(0, 319, 0, 199);
        g_view_state.half_width = full.half_width;
        g_view_state.centre_x = full.centre_x;
        g_view_state.centre_y = full.centre_y;
        g_view_state.aspect = full.aspect;
        g_pixel_aspect = 1.0f;
    }
    void TearDown() override {
        g_engine = nullptr;
        delete engine_;
    }
    zoENGINE* engine_ = nullptr;
};

// The same with a headless output raster: polygons reach the real fillers through the raster's
// entries.
class RasterEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        tables_init();
        raster_ = new HeadlessRaster;
        g_raster = raster_;
        raster_->open(1, 32, 1);
        delete engine_;
        engine_ = new zoENGINE(raster_);
        g_engine = engine_;
    }
    void TearDown() override {
        // The engine takes its hooks out of the raster, so it goes first.
        EngineTest::TearDown();
        g_raster = nullptr;
        delete raster_;
    }
    // A depth-buffered frame starts: target and depth buffer cleared, the queue in its depth mode.
    void begin_depth_frame() {
        raster_->set_render_flag(RENDER_FLAG_DEPTH, true);
        raster_->clear_target();
        raster_->clear_depth();
        queue_set_mode(QUEUE_DEPTH);
    }
    HeadlessRaster* raster_ = nullptr;
};

// A framer that places its node at a fixed local translation and heading, and logs its calls.
class FixedFramer : public zoFRAMER {
public:
    FixedFramer(zoOBJECT* item, zoVECTOR3 at, std::vector<zoOBJECT*>* log = nullptr, float heading = 0)
        : item_(item), at_(at), log_(log), heading_(heading) {}
    void evaluate(float, int kind) override {
        if (log_) log_->push_back(item_);
        matrix_identity(item_->matrix);
        matrix_from_hpb(item_->matrix, heading_, 0, 0);
        item_->matrix.set_translation(at_);
        if (kind == FRAMER_CAMERA) static_cast<zoCAMERA*>(item_)->refresh_projection();
    }
    const float* scale() const override { return scale_; }
    float scale_[3] = {1, 1, 1};

private:
    zoOBJECT* item_;
    zoVECTOR3 at_;
    std::vector<zoOBJECT*>* log_;
    float heading_;
};

// A white light held at `at`, attached to the scene and added at its top level.
inline zoLIGHT* add_fixed_light(zoSCENE& scene, int type, zoVECTOR3 at, float intensity = 1.0f) {
    auto* light = new zoLIGHT;
    light->type = type;
    light->colour[0] = light->colour[1] = light->colour[2] = 255;
    light->intensity = intensity;
    light->framer = new FixedFramer(light, at);
    scene_attach_light(light, &scene);
    scene_add_top_level(&scene, light);
    return light;
}

// A square of side 2 centred on the origin in the z = 0 plane, facing -z (towards a camera
// looking along +z), corners counter-clockwise on the screen.
inline zoGEOMETRY* make_square(zoMATERIAL* material, float half = 1.0f) {
    zoGEOMETRY* g = new zoGEOMETRY;
    g->vertices.resize(4);
    const zoVECTOR3 p[4] = {{-half, half, 0}, {-half, -half, 0}, {half, -half, 0}, {half, half, 0}};
    for (int i = 0; i < 4; ++i) {
        g->vertices[i] = zoVERTEX{};
        g->vertices[i].position = p[i];
    }
    g->set_polygons({{0, 1, 2, 3}});
    const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i) g->polygons[0].uvs[i] = uv[i];
    g->polygons[0].material = material;
    g->compute_vertex_normals();
    return g;
}
