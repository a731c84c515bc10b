// How the 3D path scales with the triangles of a frame: spheres read from object files, from
// ten thousand triangles to several hundred thousand, each frame transformed, lit, queued and
// filled. The cost per triangle should not rise with the count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_line.h"
#include "bench/scene_bench.h"
#include "engine3d/engine.h"
#include "engine3d/framer.h"
#include "engine3d/material.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "lightwave/object_import.h"
#include "raster/tables.h"
#include "raster/window_raster.h"
#include "tools/writers/sphere.h"

namespace {

using World = BenchStage;

World& world() {
    static World* w = new World;
    return *w;
}

// Arguments: rings (as many segments) of each sphere, and the number of spheres side by side.
// The spheres are double-sided, so every triangle is set up and filled; a sphere keeps its size
// on the screen as its triangles multiply.
void BM_SphereFrame(benchmark::State& state) {
    World& w = world();
    const int rings = int(state.range(0)), objects = int(state.range(1));
    auto* scene = new zoSCENE;
    auto* light = new zoLIGHT;
    light->type = LIGHT_DISTANT;
    light->colour[0] = light->colour[1] = light->colour[2] = 255;
    light->framer = new Spin(light, {-30, 40, -60}, 0);
    scene_attach_light(light, scene);
    scene_add_top_level(scene, light);
    const writers::Bytes file = writers::encode_lwob(writers::sphere_model(rings, rings, 1.0, true));
    for (int k = 0; k < objects; ++k) {
        const float spread = objects > 1 ? 7.0f : 0.0f;
        zoMESH* mesh = lwo_decode("sphere.lwo", file.data(), file.size(), scene, LWO_POLYGONS, objects > 1 ? 6.0f : 10.0f);
        mesh->framer = new Spin(mesh, {k % 2 ? spread : -spread, k / 2 % 2 ? spread : -spread, 40}, 0.02f);
        scene_add_top_level(scene, mesh);
    }
    auto* camera = new zoCAMERA;
    camera->far_z = 400;
    camera->framer = new Spin(camera, {0, 0, 0}, 0);
    scene->camera = camera;
    scene_add_top_level(scene, camera);
    w.engine->reserve_polygons(fan_records(scene));  // as loading a scene does

    w.engine->threshold_x = w.engine->threshold_y = 16 * 65536;
    float time = 0;
    std::uint32_t triangles = 0;
    for (auto _ : state) {
        triangles = draw_depth_frame(w, scene, camera, time);
        time += 1;
    }
    w.raster.set_render_flag(RENDER_FLAG_DEPTH, false);
    delete scene;
    state.counters["triangles/frame"] = double(triangles);
    state.counters["s/triangle"] =
        benchmark::Counter(double(triangles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
struct Size {
    int rings, objects;
    double triangles;
};
constexpr Size SIZES[] = {{71, 1, 9940}, {159, 1, 50244}, {225, 1, 100800}, {225, 2, 201600}, {225, 4, 403200}};

void register_sizes() {
    auto* b = benchmark::RegisterBenchmark("BM_SphereFrame", BM_SphereFrame);
    for (const Size& s : SIZES) b->Args({s.rings, s.objects});
    b->ArgNames({"rings", "objects"})->Unit(benchmark::kMillisecond);
}

std::string run_name(const Size& s) {
    return "BM_SphereFrame/rings:" + std::to_string(s.rings) + "/objects:" + std::to_string(s.objects);
}

// The cost of a triangle in the larger frames over its cost in the smallest: flat is 1.
void print_ratios(const RunTimesReporter& reporter) {
    const Size& base = SIZES[0];
    const auto b = reporter.times.find(run_name(base));
    if (b == reporter.times.end()) return;
    const double base_ns = b->second * 1e6 / base.triangles;
    for (const Size& s : SIZES) {
        if (&s == &base) continue;
        const auto t = reporter.times.find(run_name(s));
        if (t == reporter.times.end()) continue;
        const std::string operation = "3D frame, per triangle of " + std::to_string(int(s.triangles));
        bench_ratio_line(operation.c_str(), t->second * 1e6 / s.triangles, "9940 triangles", base_ns, 1.25);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_sizes();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
