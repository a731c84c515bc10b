// Frames per second of the sample production's first seconds, made three ways in one run: a
// headless run (rendering only, on the capture's virtual clock), a capture into PNG files with
// audio.wav, and captures straight into video files (H.264 in .mp4, VP9 in .webm) at 1280 x 800.
// Counters: fps, and for the captures their speed against the headless run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_line.h"
#include "platform/sound_output.h"
#include "player/capture.h"
#include "tests/golden/capture.h"
#include "bench/production_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int FRAMES = 900;  // 15 s at 60 frames a second

const std::string& production() {
    static const std::string dir = write_production_files("tulvaris-bench-capture");
    return dir;
}

double headless_fps = 0;

// target empty: render only; else a capture into that folder or file.
double run(const std::string& target) {
    golden::CaptureSettings settings;
    settings.dir = production();
    settings.every = 1 << 30;  // keep only the first frame
    settings.max_frames = FRAMES;
    Capture capture;
    platform::WavWriter wav;
    const std::string path = production() + "/" + target;
    if (!target.empty()) {
        fs::remove_all(path);
        if (!capture_is_video(path.c_str())) fs::create_directories(path);
        CaptureOptions s;
        s.target = path.c_str();
        s.fps = settings.fps;
        char error[512];
        if (!capture.open(s, 320, 200, error, sizeof error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error);
            return 0;
        }
        settings.on_picture = [&](const zoBITMAP& frame, std::int32_t n) { capture.frame(frame, n); };
        // PNG frames get their audio.wav beside them, as in the player.
        if (capture.is_video())
            settings.sound = capture.sound();
        else if (wav.open((path + "/audio.wav").c_str()))
            settings.sound = &wav;
    }
    const auto start = std::chrono::steady_clock::now();
    golden::Shots shots = golden::capture_production(settings);
    wav.close();
    char error[512];
    if (!capture.close(error, sizeof error)) std::fprintf(stderr, "%s: %s\n", path.c_str(), error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(shots);
    std::error_code ignored;
    if (!target.empty()) fs::remove_all(path, ignored);
    return FRAMES / seconds;
}

void report(benchmark::State& state, double fps) {
    state.counters["fps"] = fps;
    if (headless_fps > 0) state.counters["vs_headless"] = fps / headless_fps;
}

void BM_Headless(benchmark::State& state) {
    for (auto _ : state) headless_fps = run("");
    report(state, headless_fps);
}

std::vector<double> png_fps;  // one a repetition

void BM_CapturePng(benchmark::State& state) {
    double fps = 0;
    for (auto _ : state) fps = run("frames");
    report(state, fps);
    png_fps.push_back(fps);
}

void BM_CaptureMp4(benchmark::State& state) {
    double fps = 0;
    for (auto _ : state) fps = run("video.mp4");
    report(state, fps);
}

void BM_CaptureWebm(benchmark::State& state) {
    double fps = 0;
    for (auto _ : state) fps = run("video.webm");
    report(state, fps);
}

BENCHMARK(BM_Headless)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_CapturePng)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_CaptureMp4)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_CaptureWebm)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Milliseconds a frame against the budget of 500 frames a second.
    if (!png_fps.empty()) {
        std::sort(png_fps.begin(), png_fps.end());
        const double median = png_fps[png_fps.size() / 2];
        bench_ratio_line("capture to PNG files (ms/frame)", 1000.0 / median, "500 frames/s", 2.0, 1.0);
    }
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(production(), ignored);
    return 0;
}
