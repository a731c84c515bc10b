// The clip encoder of tulvaris-bvd on one 320 x 200 frame of noisy gradients: the nearest-entry
// search by thread count, on the program's main thread (blocks from the pool) and on a thread of
// its own (blocks from the system heap), as the tool runs it.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "raster/bitmap.h"
#include "tools/bvd/encoder.h"

namespace {

zoBITMAP& frame() {
    static zoBITMAP image(320, 200, BMP_RGBA8888);
    static bool made = false;
    if (!made) {
        std::uint32_t seed = 1;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                seed = seed * 1103515245u + 12345u;
                const std::uint32_t noise = (seed >> 16) & 31;
                image.row32(y)[x] = (x * 255 / 319 + noise) << 16 | (y * 255 / 199) << 8 | (noise * 8);
            }
        made = true;
    }
    return image;
}

void encode(benchmark::State& state, bool own_thread) {
    bvd::Settings o;
    o.jobs = int(state.range(0));
    for (auto _ : state) {
        bvd::Bytes clip = bvd::clip_header();
        std::vector<bvd::Vec> previous;
        long reused = 0;
        std::string error;
        auto run = [&] { bvd::add_frame(clip, frame(), 0, o, previous, reused, error); };
        if (own_thread)
            std::thread(run).join();
        else
            run();
        benchmark::DoNotOptimize(clip.data());
    }
}

void BM_EncodeFrameOnTheMainThread(benchmark::State& state) { encode(state, false); }
void BM_EncodeFrameOnItsOwnThread(benchmark::State& state) { encode(state, true); }

BENCHMARK(BM_EncodeFrameOnTheMainThread)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFrameOnItsOwnThread)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
