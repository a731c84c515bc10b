// Seek time against position: the sample production is loaded and replayed, headless on the
// virtual clock at 60 frames a second and without showing the frames, up to the start of each
// order, as the player does for --start. Counters: the frames replayed and the milliseconds a
// frame takes; the time is the seek alone (loading not counted).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/golden/capture.h"
#include "bench/production_files.h"

namespace {

namespace fs = std::filesystem;

const std::string& production() {
    static const std::string dir = write_production_files("tulvaris-seek");
    return dir;
}

void BM_SeekToOrder(benchmark::State& state) {
    const std::string start = std::to_string(state.range(0)) + ":0";
    double seconds = 0;
    golden::Shots shots;
    for (auto _ : state) {
        golden::CaptureSettings settings;
        settings.dir = production();
        settings.start = start;
        settings.replay_seconds = &seconds;
        shots = golden::capture_production(settings);
        state.SetIterationTime(seconds);
    }
    const int frames = shots.empty() ? 0 : shots.front().frame;
    state.counters["frames"] = frames;
    state.counters["ms_per_frame"] = frames ? seconds * 1000.0 / frames : 0;
}
BENCHMARK(BM_SeekToOrder)->DenseRange(0, 12, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ignored;
    fs::remove_all(production(), ignored);
    return 0;
}
