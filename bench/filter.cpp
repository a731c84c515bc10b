// One frame of each filter type through the filter effect, on a headless raster whose frame
// holds a busy picture.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/filter.h"
#include "effects/registry.h"
#include "raster/noise.h"
#include "raster/tables.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"

namespace {

// One row per filter type. The params words travel with the type command itself, while the four
// numbers are sent afterwards, each through its own set command.
struct Type {
    const char* name;
    std::int32_t code;
    std::vector<Word> params;
    int alpha, beta, gamma, delta;
};

// A row's position is the benchmark's argument, so a row added or removed here also changes the
// upper bound of DenseRange at the registration: 18 rows, arguments 0 to 17.
const std::vector<Type>& types() {
    static const std::vector<Type> t = {
        {"color", CMD_TYPE_COLOR, {255, 128, 0}, 128, 0, 0, 0},
        {"horblur", CMD_TYPE_HORBLUR, {}, 8, 0, 0, 0},
        {"motblur", CMD_TYPE_MOTBLUR, {}, 100, 0, 0, 0},
        {"gausblur", CMD_TYPE_GAUSBLUR, {}, 8, 0, 0, 0},
        {"gauscut", CMD_TYPE_GAUSCUT, {}, 100, 8, 0, 0},
        {"gausramp", CMD_TYPE_GAUSRAMP, {}, 100, 8, 0, 0},
        {"glow", CMD_TYPE_GLOW, {word_from_float(1.2f), word_from_float(0), word_from_float(0)}, 128, 0, 0, 0},
        {"distort", CMD_TYPE_DISTORT, {}, 255, 0, 0, 0},
        {"particlecut", CMD_TYPE_PARTICLECUT, {255, 255, 255}, 240, 0, 0, 0},
        {"noise", CMD_TYPE_NOISE, {}, 128, 0, 0, 0},
        {"rgbnoise", CMD_TYPE_RGBNOISE, {}, 128, 0, 0, 0},
        {"clear", CMD_TYPE_CLEAR, {}, 255, 0, 0, 0},
        {"mosaic", CMD_TYPE_MOSAIC, {}, 8, 0, 0, 0},
        {"spherize", CMD_TYPE_SPHERIZE, {}, 200, 0, 0, 0},
        {"twirl", CMD_TYPE_TWIRL, {}, 200, 0, 0, 0},
        {"sinewave", CMD_TYPE_SINEWAVE, {}, 255, 64, 10, 3},
        {"triwave", CMD_TYPE_TRIWAVE, {}, 255, 64, 10, 3},
        {"squarewave", CMD_TYPE_SQUAREWAVE, {}, 255, 64, 10, 3},
    };
    return t;
}

// The eight words start at zero, so a type with no params still hands over a full block of zeros.
// A params list may hold at most eight words.
void command(zoEFFECT* e, std::int32_t code, const std::vector<Word>& params) {
    Word words[8] = {};
    for (std::size_t i = 0; i < params.size(); ++i) words[i] = params[i];
    e->execute_command(code, words);
}

// Tiles of 16 x 16 pixels, alternately noise and the flat colour 0x102030: (16, 0) is noise, (16,
// 16) is flat since x ^ y is 0. The same seed gives the same picture each time.
void fill(zoBITMAP* b, std::uint32_t seed) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            seed = seed * 1103515245u + 12345u;
            b->row32(y)[x] = ((x ^ y) & 16) ? (seed >> 8) & 0xFFFFFF : 0x102030u;
        }
}

void BM_FilterType(benchmark::State& state) {
    const Type& type = types()[std::size_t(state.range(0))];
    state.SetLabel(type.name);
    tables_init();
    temp_init(0);
    HeadlessRaster raster;
    raster.open(1, 32, 1);
    g_raster = &raster;
    auto* filter = new efuFILTER("bench");
    command(filter, type.code, type.params);
    command(filter, CMD_SET_ALPHA, {type.alpha});
    command(filter, CMD_SET_BETA, {type.beta});
    command(filter, CMD_SET_GAMMA, {type.gamma});
    command(filter, CMD_SET_DELTA, {type.delta});
    // The map is a permutation of the 320 x 200 pixel indices, since 7 and 64000 share no factor:
    // entry 1 holds 7, entry 10000 holds 70000 - 64000 = 6000.
    if (type.code == CMD_TYPE_DISTORT) {
        auto* map = static_cast<std::int32_t*>(mem_alloc(4 * 64000 + 4, MEM_ARRAY));
        for (int k = 0; k < 64000; ++k) map[k] = (k * 7) % 64000;
        filter->index_map = map;
    }
    // The previous frame is filled once, but the current target again before each timed frame,
    // with the clock stopped, so that every iteration starts from the same pixels there and not
    // from the last one's result.
    fill(raster.previous_frame(), 7);
    for (auto _ : state) {
        state.PauseTiming();
        raster.set_layer(0);
        fill(raster.current_target(), 1);
        ++frame_count;
        state.ResumeTiming();
        filter->execute_command(CMD_FRAME, nullptr);
        benchmark::DoNotOptimize(raster.current_target()->pixels[0]);
    }
    g_registry.destroy_all(false);
    // The raster is a local, so the global pointer to it must not outlive this function.
    g_raster = nullptr;
}
BENCHMARK(BM_FilterType)->DenseRange(0, 17)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
