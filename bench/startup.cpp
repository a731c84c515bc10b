// Start-up of the sample production the way a user starts it: the player program on the packed
// data file, the music beside it, as a capture of its first frame. The time runs from starting
// the process to its end, so it also holds writing that frame and shutting down: a bound on the
// time to the first frame. The program alone (--version: loading its libraries, nothing else)
// shows what is left below that.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/production_files.h"
#include "bench/ratio_line.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program to its end with its output discarded; false when it fails.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    return !failed && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The production packed as its build packs it: every file but the music in the data file.
struct Production {
    std::string dir, data, music;
    Production() {
        dir = write_production_files("tulvaris-startup");
        data = dir + "/tulvaris.dat";
        music = dir + "/rapo.bin";
        std::vector<std::string> pack = {TULVARIS_PACK, "-o", data};
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != "rapo.bin") pack.push_back(e.path().string());
        if (!run(pack)) data.clear();
    }
    ~Production() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Production& production() {
    static const Production p;
    return p;
}

double timed_run(benchmark::State& state, const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    if (!run(args)) state.SkipWithError("the player failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    const Production& p = production();
    if (p.data.empty()) return state.SkipWithError("cannot pack the production");
    const std::vector<std::string> args = {TULVARIS_PLAYER, "--data", p.data, "--music", p.music, "--capture",
                                           p.dir + "/frames", "--frames", "1", "--force", "--seed", "1"};
    for (auto _ : state) state.SetIterationTime(timed_run(state, args));
}

void BM_ProgramAlone(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(timed_run(state, {TULVARIS_PLAYER, "--version"}));
}

BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_ProgramAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = reporter.times.find("BM_StartupToFirstFrame/min_time:1.000/manual_time");
    if (t != reporter.times.end())
        bench_ratio_line("start-up to the first frame, whole process (ms)", t->second, "50 ms budget", 50.0, 1.0);
    benchmark::Shutdown();
    return 0;
}
