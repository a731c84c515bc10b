// Script compilation and timeline dispatch: what start-up and each frame pay for the script.
#include <benchmark/benchmark.h>

#include <string>

#include "effects/effect.h"
#include "effects/registry.h"
#include "player/demo.h"
#include "script/compiler.h"

namespace {

// A production-sized script: 40 effects and `lines` timeline lines cycling through them.
std::string make_script(int lines) {
    std::string s = "[macros]\nfull = 255\n[demo]\n";
    for (int e = 0; e < 40; ++e) s.append("fx").append(std::to_string(e)).append(" = picture\n");
    s += "[script]\n";
    for (int i = 0; i < lines; ++i) {
        std::string fx = "fx" + std::to_string(i % 40);
        s.append(std::to_string(i / 64)).append(" ").append(std::to_string(i % 64)).append(" ").append(fx);
        s.append(i % 3 ? " set_alpha full\n" : " set_color 1 2 3\n");
    }
    return s;
}

void BM_CompileScript(benchmark::State& state) {
    const std::string text = make_script(int(state.range(0)));
    for (auto _ : state) {
        // Each pass compiles into an empty registry and script, so the time includes tearing down
        // what the previous pass built.
        g_registry.destroy_all(false);
        g_demo.clear_script();
        compile_script_text(g_demo, text.data(), std::int32_t(text.size()));
        benchmark::DoNotOptimize(g_demo.script_start);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    g_registry.destroy_all(false);
    g_demo.clear_script();
}
BENCHMARK(BM_CompileScript)->Arg(1000)->Arg(20000);

// The whole timeline run through, one row per frame.
void BM_DispatchTimeline(benchmark::State& state) {
    const std::string text = make_script(int(state.range(0)));
    compile_script_text(g_demo, text.data(), std::int32_t(text.size()));
    for (auto _ : state) {
        g_demo.script_cursor = g_demo.script_start;
        // The row loop ends only on this flag; left set from the previous pass, it would stop the
        // next one before its first row.
        demo_flags &= std::uint16_t(~DEMO_QUIT);
        for (int row = 0; !(demo_flags & DEMO_QUIT); ++row) {
            // The same split into 64 rows as in make_script, so each step reaches the next line's
            // position: row 19999 is order 312, row 31.
            g_demo.music_position[0] = row / 64;
            g_demo.music_position[2] = row % 64;
            dispatch_due();
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Leaves the shared registry and script empty for whatever benchmark runs next.
    g_registry.destroy_all(false);
    g_demo.clear_script();
}
BENCHMARK(BM_DispatchTimeline)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
