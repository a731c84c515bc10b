// Frame clears, sprites and lines on a full 320 x 200 frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "raster/line_draw.h"
#include "raster/sprite_draw.h"
#include "raster/window_raster.h"

namespace {

// The raster is made on the first call and never deleted, so every benchmark here draws on the
// same frame and depth buffer and starts from what the one before left there.
HeadlessRaster& raster() {
    static HeadlessRaster* r = [] {
        auto* p = new HeadlessRaster;
        p->open(1, 32, 1);
        p->set_depth_scale(1.0f);
        return p;
    }();
    return *r;
}

void BM_clear_target(benchmark::State& state) {
    zoRASTER& r = raster();
    for (auto _ : state) {
        r.clear_target();
        // Makes the compiler treat the written memory as read, so the stores of a pass cannot be
        // dropped as dead.
        benchmark::ClobberMemory();
    }
    // 320 x 200 pixels of 4 bytes; the depth benchmark below counts 2 bytes a pixel.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 256000);
}
BENCHMARK(BM_clear_target);

void BM_clear_depth(benchmark::State& state) {
    zoRASTER& r = raster();
    for (auto _ : state) {
        r.clear_depth();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 128000);
}
BENCHMARK(BM_clear_depth);

// A full-frame sprite of a 256 x 256 picture; argument: type, blend code, flags, intensity %.
void BM_sprite(benchmark::State& state) {
    zoRASTER& r = raster();
    const int type = int(state.range(0));
    zoBITMAP tex(256, 256, type);
    // The bytes run through 1 to 255 and are never 0: i = 36 gives 253, i = 37 gives 5.
    for (int i = 0; i < tex.byte_size; ++i) tex.pixels[i] = std::uint8_t(1 + (i * 7) % 255);
    zoSPRITE s;
    s.bitmap = &tex;
    s.x = 159.5f;
    s.y = 99.5f;
    s.width = 320;
    s.height = 200;
    s.blend = int(state.range(1));
    s.flags = int(state.range(2));
    // Benchmark arguments are integers, so the intensity comes as a percentage: 50 becomes 0.5.
    s.intensity = float(state.range(3)) / 100.0f;
    s.colour = zoCOLOR{200, 150, 100, 0};
    // Cleared once, outside the timing; later passes meet whatever depth the earlier draws left.
    r.clear_depth();
    for (auto _ : state) {
        r.draw_sprite(&s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_sprite)
    ->ArgNames({"type", "blend", "flags", "pct"})
    ->Args({BMP_RGBA8888, 0, 0, 100})
    ->Args({BMP_INDEX8, 0, 0, 100})
    ->Args({BMP_RGBA8888, 1, 0, 100})
    ->Args({BMP_RGBA8888, 1, 0, 50})
    ->Args({BMP_INDEX8, 2, 0, 50})
    ->Args({BMP_GREY8, 1, 0x01, 100})
    ->Args({BMP_GREY8, 1, 0x05, 50})
    ->Args({BMP_GREY8, 1, 0x15, 50})
    ->Args({BMP_GREY8, 3, 0x01, 100});

// 256 lines through the frame in every direction; argument: depth test.
void BM_lines(benchmark::State& state) {
    zoRASTER& r = raster();
    const DrawTarget t = draw_target_published(1.0f);
    const bool depth = state.range(0) != 0;
    r.clear_depth();
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) {
            // 256 steps of 0.0245 make 6.272, just under a full turn. Each line joins two opposite
            // points of an ellipse about (160, 100), so x stays within 10 to 310 and y within 5 to
            // 195, inside the frame.
            const float a = float(i) * 0.0245f;
            draw_line(t, 0x202020, {160.0f + 150.0f * std::cos(a), 100.0f + 95.0f * std::sin(a), 1000.0f},
                      {160.0f - 150.0f * std::cos(a), 100.0f - 95.0f * std::sin(a), 1000.0f}, depth);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_lines)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
