// Seek time against position: the sample production is loaded and replayed, headless on the
// virtual clock at 60 frames a second and without showing the frames, up to the start of each
// order, as the player does for --start (the frames long before the place run without their
// pixels; where that cannot be exact, the replay is run again drawing more). Its peer draws
// every frame. Counters: the frames replayed, the milliseconds a frame takes, and the frames
// drawn at last (-1 all); the time is the seek alone (loading not counted).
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

void seek(benchmark::State& state, int drawn) {
    const std::string start = std::to_string(state.range(0)) + ":0";
    double seconds = 0;
    int drawn_at_last = drawn;
    golden::Shots shots;
    for (auto _ : state) {
        golden::CaptureSettings settings;
        settings.dir = production();
        settings.start = start;
        settings.replay_seconds = &seconds;
        settings.drawn = drawn;
        settings.drawn_at_last = &drawn_at_last;
        shots = golden::capture_production(settings);
        state.SetIterationTime(seconds);
    }
    const int frames = shots.empty() ? 0 : shots.front().frame;
    state.counters["frames"] = frames;
    state.counters["ms_per_frame"] = frames ? seconds * 1000.0 / frames : 0;
    state.counters["drawn"] = drawn_at_last;
}

void BM_SeekToOrder(benchmark::State& state) { seek(state, REPLAY_DRAWN[0]); }
void BM_SeekDrawingEveryFrame(benchmark::State& state) { seek(state, -1); }
BENCHMARK(BM_SeekToOrder)->DenseRange(0, 12, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeekDrawingEveryFrame)->DenseRange(0, 12, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ignored;
    fs::remove_all(production(), ignored);
    return 0;
}
