// Frame time of the sample production, section by section: the whole production is played
// headless on the virtual clock (as a capture, without writing frames), each frame timed from
// one presented frame to the next. Counters: the mean over all frames and, per pattern order
// of the music, the mean and the slowest frame, in milliseconds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "runtime/demo.h"
#include "tests/golden/capture.h"
#include "tools/assets/catalogue.h"

namespace {

namespace fs = std::filesystem;

std::string write_production() {
    const std::string dir = (fs::temp_directory_path() / ("tulvaris-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    for (const assets::Asset& a : assets::production_assets()) {
        assets::Bytes b = a.make();
        std::ofstream(dir + "/" + a.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    fs::copy_file(std::string(TULVARIS_SOURCE_DIR) + "/demo/script", dir + "/script",
                  fs::copy_options::overwrite_existing);
    return dir;
}

struct OrderTimes {
    double total_ms = 0, worst_ms = 0;
    int frames = 0;
};

void BM_Production(benchmark::State& state) {
    const std::string dir = write_production();
    std::map<int, OrderTimes> orders;
    double total_ms = 0;
    int frames = 0;
    for (auto _ : state) {
        orders.clear();
        total_ms = 0;
        frames = 0;
        auto last = std::chrono::steady_clock::now();
        golden::CaptureSettings settings;
        settings.dir = dir;
        settings.every = INT_MAX;  // keep only the first frame
        settings.on_frame = [&](std::int32_t) {
            const auto now = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - last).count();
            last = now;
            OrderTimes& o = orders[g_demo.music_position[0]];
            o.total_ms += ms;
            o.worst_ms = std::max(o.worst_ms, ms);
            ++o.frames;
            total_ms += ms;
            ++frames;
        };
        golden::Shots shots = golden::capture_production(settings);
        benchmark::DoNotOptimize(shots);
    }
    state.counters["frames"] = frames;
    state.counters["mean_ms"] = frames ? total_ms / frames : 0;
    for (const auto& [order, o] : orders) {
        char name[32];
        std::snprintf(name, sizeof name, "order%02d_mean_ms", order);
        state.counters[name] = o.frames ? o.total_ms / o.frames : 0;
        std::snprintf(name, sizeof name, "order%02d_worst_ms", order);
        state.counters[name] = o.worst_ms;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_Production)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
