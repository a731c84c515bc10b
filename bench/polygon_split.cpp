// What a load pays for its concave polygons: the convexity test every polygon of more than three
// corners takes, and ear clipping of rings and combs of growing corner counts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "lightwave/polygon_split.h"

namespace {

// A ring drawn as one polygon: round the outside, over a bridge, back round the hole.
void ring(int per_loop, std::vector<zoVECTOR3>& points, std::vector<int>& corners) {
    points.clear();
    corners.clear();
    for (int loop = 0; loop < 2; ++loop)
        for (int i = 0; i < per_loop; ++i) {
            const float a = 6.2831853f * float(i) / float(per_loop), r = loop ? 0.5f : 1.0f;
            points.push_back({r * std::cos(a), r * std::sin(a), 0});
        }
    for (int i = 0; i <= per_loop; ++i) corners.push_back(i % per_loop);
    for (int i = 0; i <= per_loop; ++i) corners.push_back(per_loop + (per_loop - i) % per_loop);
}

// A comb: teeth along the top, every other corner reflex.
void comb(int teeth, std::vector<zoVECTOR3>& points, std::vector<int>& corners) {
    points.clear();
    corners.clear();
    points.push_back({0, 0, 0});
    points.push_back({float(teeth), 0, 0});
    for (int t = teeth; t > 0; --t) {
        points.push_back({float(t), 2, 0});
        points.push_back({float(t) - 0.5f, 1, 0});
    }
    for (int i = 0; i < int(points.size()); ++i) corners.push_back(i);
}

void BM_ConvexTest(benchmark::State& state) {
    std::vector<zoVECTOR3> points;
    std::vector<int> corners;
    for (int i = 0; i < int(state.range(0)); ++i) {
        const float a = 6.2831853f * float(i) / float(state.range(0));
        points.push_back({std::cos(a), std::sin(a), 0});
        corners.push_back(i);
    }
    for (auto _ : state) benchmark::DoNotOptimize(polygon_is_convex(points, corners));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConvexTest)->Arg(4)->Arg(24)->Arg(1000);

void BM_EarsOfARing(benchmark::State& state) {
    std::vector<zoVECTOR3> points;
    std::vector<int> corners;
    ring(int(state.range(0)), points, corners);
    for (auto _ : state) benchmark::DoNotOptimize(polygon_ears(points, corners));
    state.SetItemsProcessed(state.iterations() * std::int64_t(corners.size()));
}
BENCHMARK(BM_EarsOfARing)->Arg(32)->Arg(256)->Arg(1000);

void BM_EarsOfAComb(benchmark::State& state) {
    std::vector<zoVECTOR3> points;
    std::vector<int> corners;
    comb(int(state.range(0)), points, corners);
    for (auto _ : state) benchmark::DoNotOptimize(polygon_ears(points, corners));
    state.SetItemsProcessed(state.iterations() * std::int64_t(corners.size()));
}
BENCHMARK(BM_EarsOfAComb)->Arg(16)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
