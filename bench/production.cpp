// Frame time of the sample production, section by section: the whole production is played
// headless on the virtual clock (as a capture, without writing frames), each frame timed from
// one presented frame to the next (the first from the end of loading). Counters: the loading
// time, the first frame, the mean over all frames and, per pattern order of the music, the
// mean, median, 99th percentile and slowest frame, in milliseconds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/demo.h"
#include "tests/golden/capture.h"
#include "bench/production_files.h"
#include "bench/ratio_line.h"
#include "platform/workers.h"

namespace {

namespace fs = std::filesystem;

std::string write_production() { return write_production_files("tulvaris-bench"); }

// The value below which the given fraction of the sorted times lie (nearest rank).
double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const std::size_t rank = std::size_t(std::ceil(fraction * double(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// One value a repetition, for the medians set against the frame budgets at the end.
struct Repetitions {
    std::vector<double> order10_p99, worst, load, first;
} repetitions;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// scripts/profile-order: perf records only while the music is in one order, switched on and off
// through perf's control fifo.
struct OrderProfile {
    const char* fifo = std::getenv("BENCH_PERF_CONTROL");
    const int order = std::getenv("BENCH_PROFILE_ORDER") ? std::atoi(std::getenv("BENCH_PROFILE_ORDER")) : -1;
    int recording = 0;
    void follow(int now) {
        const int on = now == order;
        if (!fifo || on == recording) return;
        recording = on;
        if (FILE* f = std::fopen(fifo, "w")) {
            std::fputs(on ? "enable\n" : "disable\n", f);
            std::fclose(f);
        }
    }
};

void BM_Production(benchmark::State& state) {
    const std::string dir = write_production();
    OrderProfile profile;
    std::map<int, std::vector<double>> orders;
    double total_ms = 0, load_ms = 0, first_ms = 0;
    int frames = 0;
    for (auto _ : state) {
        orders.clear();
        total_ms = 0;
        frames = 0;
        auto last = std::chrono::steady_clock::now();
        golden::CaptureSettings settings;
        settings.dir = dir;
        settings.every = INT_MAX;  // keep only the first frame
        settings.on_loaded = [&] {
            const auto now = std::chrono::steady_clock::now();
            load_ms = std::chrono::duration<double, std::milli>(now - last).count();
            last = now;
        };
        settings.on_frame = [&](std::int32_t) {
            const auto now = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - last).count();
            last = now;
            if (frames == 0) first_ms = ms;
            orders[g_demo.music_position[0]].push_back(ms);
            profile.follow(g_demo.music_position[0]);
            total_ms += ms;
            ++frames;
        };
        golden::Shots shots = golden::capture_production(settings);
        benchmark::DoNotOptimize(shots);
    }
    state.counters["frames"] = frames;
    state.counters["load_ms"] = load_ms;
    state.counters["first_frame_ms"] = first_ms;
    state.counters["mean_ms"] = frames ? total_ms / frames : 0;
    double worst = 0;
    for (auto& [order, times] : orders) {
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times) sum += t;
        const std::pair<const char*, double> stats[] = {{"mean", sum / double(times.size())},
                                                        {"median", percentile(times, 0.5)},
                                                        {"p99", percentile(times, 0.99)},
                                                        {"worst", times.back()}};
        for (const auto& [what, value] : stats) {
            char name[40];
            std::snprintf(name, sizeof name, "order%02d_%s_ms", order, what);
            state.counters[name] = value;
        }
        worst = std::max(worst, times.back());
        if (order == 10) repetitions.order10_p99.push_back(percentile(times, 0.99));
    }
    state.counters["worst_ms"] = worst;
    repetitions.worst.push_back(worst);
    repetitions.load.push_back(load_ms);
    repetitions.first.push_back(first_ms);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_Production)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Against the budgets: any frame, loading and the first frame in this process on one core;
    // order 10 (the 3D stage) on the cores the process is given (its fills and passes run in
    // parts on them), shown on one core too.
    const int cores = platform::usable_cores();
    if (cores == 1) {
        bench_info_line("production order 10 p99 on one core (ms)", median(repetitions.order10_p99));
        bench_ratio_line("production worst frame on one core (ms)", median(repetitions.worst), "1 ms budget", 1.0, 1.0);
        bench_ratio_line("production loading in process (ms)", median(repetitions.load) + median(repetitions.first),
                         "50 ms budget", 50.0, 1.0);
    } else {
        char operation[64];
        std::snprintf(operation, sizeof operation, "production order 10 p99 on %d cores (ms)", cores);
        bench_ratio_line(operation, median(repetitions.order10_p99), "0.5 ms budget", 0.5, 1.0);
    }
    benchmark::Shutdown();
    return 0;
}
