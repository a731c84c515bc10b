// What the 3D benchmarks share: the engine on a headless raster, a framer that turns its node
// about two axes at a fixed place, and one depth-tested frame of a scene.
#pragma once

#include <cstdint>

#include "engine3d/engine.h"
#include "engine3d/framer.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "raster/tables.h"
#include "raster/window_raster.h"

class Spin : public zoFRAMER {
public:
    Spin(zoOBJECT* item, zoVECTOR3 at, float rate) : item_(item), at_(at), rate_(rate) {}
    void evaluate(float time, int kind) override {
        matrix_from_hpb(item_->matrix, time * rate_, time * rate_ * 0.5f, 0);
        item_->matrix.set_translation(at_);
        if (kind == FRAMER_CAMERA) static_cast<zoCAMERA*>(item_)->refresh_projection();
    }

private:
    zoOBJECT* item_;
    zoVECTOR3 at_;
    float rate_;
};

// Made once per benchmark program and kept (the engine is the program's).
struct BenchStage {
    HeadlessRaster raster;
    zoENGINE* engine;
    BenchStage() {
        fast_math_init();
        tables_init();
        g_raster = &raster;
        raster.open(1, 32, 1);
        engine = new zoENGINE(&raster);
        g_engine = engine;
    }
};

// One frame of the scene at time through camera, cleared and depth-tested as the 3D player draws
// it; the triangles it drew.
inline std::uint32_t draw_depth_frame(BenchStage& stage, zoSCENE* scene, zoCAMERA* camera, float time) {
    stage.raster.set_render_flag(RENDER_FLAG_DEPTH, true);
    stage.raster.clear_target();
    stage.raster.clear_depth();
    queue_set_mode(QUEUE_DEPTH);
    camera_prepare(camera);
    camera->animate(time);
    const std::uint32_t before = stage.engine->triangle_count;
    scene_update(scene, camera, time);
    queue_flush();
    return stage.engine->triangle_count - before;
}
