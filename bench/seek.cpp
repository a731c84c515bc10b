// Seek time against position: the sample production is loaded and replayed, headless on the
// virtual clock at 60 frames a second and without showing the frames, up to the start of each
// order, as the player does for --start (the frames long before the place run without their
// pixels; where that cannot be exact, the replay is run again drawing more). Its peer draws
// every frame. Counters: the frames replayed, the milliseconds a frame takes, the frames drawn
// at last (-1 all) and the replays it took; the time is the seek alone (loading not counted).
// The same for a layer never cleared, where the first try shows that only every frame will do.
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

// The sample production's scroller drawn over the sky into a layer that is never cleared: each
// frame builds on every frame before it, so a seek there has to draw from the start.
const std::string& uncleared() {
    static const std::string dir = [] {
        const std::string d = production() + "/uncleared";
        fs::create_directories(d);
        for (const char* name : {"rapo.bin", "sunset.bmp", "font.png", "scroll.txt"})
            fs::copy_file(production() + "/" + name, d + "/" + name, fs::copy_options::overwrite_existing);
        std::ofstream(d + "/script") << "[demo]\nbase = picture\nscroller = text\n"
                                        "[system]\nset_scriptmode position\nsetmodule rapo.bin\n"
                                        "[audio]\nuse_patterns 1\npatterns 13\n"
                                        "[base]\nimage0 = sunset.bmp\n"
                                        "[scroller]\nset_font font.png\nset_text scroll.txt\nset_mode 1\nset_align 1\n"
                                        "set_position 160 0\nset_scrollspeed 0.4\nset_layertype 2\n"
                                        "[script]\n0 0 base activate\n0 0 scroller activate\n12 0 quit\n";
        return d;
    }();
    return dir;
}

void seek(benchmark::State& state, int drawn, const std::string& dir = production()) {
    const std::string start = std::to_string(state.range(0)) + ":0";
    double seconds = 0;
    int drawn_at_last = drawn, replays = 0;
    golden::Shots shots;
    for (auto _ : state) {
        golden::CaptureSettings settings;
        settings.dir = dir;
        settings.start = start;
        settings.replay_seconds = &seconds;
        settings.drawn = drawn;
        settings.drawn_at_last = &drawn_at_last;
        replays = 0;
        settings.replays = &replays;
        shots = golden::capture_production(settings);
        state.SetIterationTime(seconds);
    }
    const int frames = shots.empty() ? 0 : shots.front().frame;
    state.counters["frames"] = frames;
    state.counters["ms_per_frame"] = frames ? seconds * 1000.0 / frames : 0;
    state.counters["drawn"] = drawn_at_last;
    state.counters["replays"] = replays;
}

void BM_SeekToOrder(benchmark::State& state) { seek(state, REPLAY_DRAWN[0]); }
void BM_SeekDrawingEveryFrame(benchmark::State& state) { seek(state, -1); }
void BM_SeekIntoALayerNeverCleared(benchmark::State& state) { seek(state, REPLAY_DRAWN[0], uncleared()); }
void BM_SeekIntoALayerNeverClearedDrawingEveryFrame(benchmark::State& state) { seek(state, -1, uncleared()); }
BENCHMARK(BM_SeekIntoALayerNeverCleared)->DenseRange(2, 10, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeekIntoALayerNeverClearedDrawingEveryFrame)->DenseRange(2, 10, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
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
