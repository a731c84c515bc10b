// Layer composition of a full frame with both blend engines, a frame clear, and (when built with
// pixman) the same operations through pixman, with our time over pixman's printed per operation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_line.h"
#include "raster/blend.h"
#include "raster/blend_packed.h"
#include "runtime/demo.h"

#ifdef TULVARIS_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int W = 320, H = 200, PIXELS = W * H;

// Source, destination and mask of a frame, with opaque fourth bytes so pixman sees the same colours.
struct Frames {
    std::unique_ptr<zoBITMAP> src, dst, mask;
    std::vector<std::uint32_t> dst_start;

    Frames() {
        src = std::make_unique<zoBITMAP>(W, H, BMP_RGBA8888);
        dst = std::make_unique<zoBITMAP>(W, H, BMP_RGBA8888);
        mask = std::make_unique<zoBITMAP>(W, H, BMP_GREY8);
        random_seed(7);
        auto* s = reinterpret_cast<std::uint32_t*>(src->pixels);
        dst_start.resize(PIXELS);
        for (int i = 0; i < PIXELS; ++i) {
            s[i] = 0xFF000000u | ((random_next() << 9) ^ random_next());
            dst_start[std::size_t(i)] = 0xFF000000u | ((random_next() << 9) ^ random_next());
        }
        for (int i = 0; i < PIXELS; ++i) mask->pixels[i] = std::uint8_t(random_next());
        reset();
    }
    void reset() { std::memcpy(dst->pixels, dst_start.data(), std::size_t(PIXELS) * 4); }
};

Frames& frames() {
    static Frames f;
    return f;
}

const char* const kLayerNames[17] = {"",        "crossfade", "add",      "subtract",     "mask",
                                     "offset",  "xor",       "min",      "max",          "difference",
                                     "multiply", "colour_to_luma", "luma_to_colour", "or", "exclusion",
                                     "dissolve", "noise"};

// The destination is restored outside the timing so every run blends the same images.
template <class Body>
void timed(benchmark::State& state, Body body) {
    Frames& f = frames();
    for (auto _ : state) {
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
        body(f);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * PIXELS * 4);
}

void register_layers() {
    static zoBLEND plain;
    static zoBLENDMMX packed;
    for (int type = 1; type <= 16; ++type)
        for (zoBLEND* engine : {static_cast<zoBLEND*>(&plain), static_cast<zoBLEND*>(&packed)}) {
            const std::string name = std::string("layer/") + (type < 10 ? "0" : "") + std::to_string(type) + "_" +
                                     kLayerNames[type] + "/" + (engine == &plain ? "plain" : "packed");
            benchmark::RegisterBenchmark(name.c_str(), [engine, type](benchmark::State& state) {
                timed(state, [engine, type](Frames& f) {
                    blend_layer(*engine, type, *f.dst, *f.src, 255, 64, f.mask.get(), 1.0f, "bench");
                });
            });
        }
    benchmark::RegisterBenchmark("layer/04_mask_scaled/plain", [](benchmark::State& state) {
        timed(state, [](Frames& f) { blend_layer(plain, 4, *f.dst, *f.src, 255, 0, f.mask.get(), 1.5f, "bench"); });
    });
    benchmark::RegisterBenchmark("layer/04_mask_scaled/packed", [](benchmark::State& state) {
        timed(state, [](Frames& f) { blend_layer(packed, 4, *f.dst, *f.src, 255, 0, f.mask.get(), 1.5f, "bench"); });
    });
    benchmark::RegisterBenchmark("layer/02_add_partial/plain", [](benchmark::State& state) {
        timed(state, [](Frames& f) { blend_layer(plain, 2, *f.dst, *f.src, 128, 0, nullptr, 1.0f, "bench"); });
    });
    benchmark::RegisterBenchmark("layer/02_add_partial/packed", [](benchmark::State& state) {
        timed(state, [](Frames& f) { blend_layer(packed, 2, *f.dst, *f.src, 128, 0, nullptr, 1.0f, "bench"); });
    });
}

void BM_ClearFrame(benchmark::State& state) {
    Frames& f = frames();
    for (auto _ : state) {
        std::memset(f.dst->pixels, 0, std::size_t(f.dst->height) * std::size_t(f.dst->pitch));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * PIXELS * 4);
}
BENCHMARK(BM_ClearFrame)->Name("clear_target");

#ifdef TULVARIS_HAVE_PIXMAN
struct PixmanCase {
    const char* name;
    int layer_type;
    pixman_op_t op;
    bool with_mask;
};
const PixmanCase kPixman[] = {
    {"add", 2, PIXMAN_OP_ADD, false},
    {"difference", 9, PIXMAN_OP_DIFFERENCE, false},
    {"multiply", 10, PIXMAN_OP_MULTIPLY, false},
    {"exclusion", 14, PIXMAN_OP_EXCLUSION, false},
    {"min", 7, PIXMAN_OP_DARKEN, false},
    {"max", 8, PIXMAN_OP_LIGHTEN, false},
    {"mask", 4, PIXMAN_OP_OVER, true},
};

void register_pixman() {
    for (const PixmanCase& c : kPixman) {
        const std::string name = std::string("pixman/") + c.name;
        benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& state) {
            Frames& f = frames();
            pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H,
                                                           reinterpret_cast<std::uint32_t*>(f.src->pixels), f.src->pitch);
            pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H,
                                                           reinterpret_cast<std::uint32_t*>(f.dst->pixels), f.dst->pitch);
            pixman_image_t* mask =
                c.with_mask ? pixman_image_create_bits(PIXMAN_a8, W, H, reinterpret_cast<std::uint32_t*>(f.mask->pixels),
                                                       f.mask->pitch)
                            : nullptr;
            timed(state, [&](Frames&) { pixman_image_composite32(c.op, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H); });
            if (mask) pixman_image_unref(mask);
            pixman_image_unref(dst);
            pixman_image_unref(src);
        });
    }
}
#endif

// Prints as usual and keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration && !times.count(r.run_name.str()))
                times[r.run_name.str()] = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }
};

void print_ratios(const RatioReporter& reporter) {
#ifdef TULVARIS_HAVE_PIXMAN
    std::printf("\nours / pixman (time per frame; below 1 is faster than pixman)\n");
    std::printf("%-12s %10s %10s %10s %8s %8s\n", "operation", "pixman", "packed", "plain", "packed", "plain");
    for (const PixmanCase& c : kPixman) {
        const std::string layer = std::string("layer/") + (c.layer_type < 10 ? "0" : "") +
                                  std::to_string(c.layer_type) + "_" + kLayerNames[c.layer_type];
        auto find = [&reporter](const std::string& name) {
            auto it = reporter.times.find(name);
            return it == reporter.times.end() ? 0.0 : it->second;
        };
        const double px = find(std::string("pixman/") + c.name), packed = find(layer + "/packed"),
                     plain = find(layer + "/plain");
        if (px <= 0 || packed <= 0 || plain <= 0) continue;  // filtered out
        std::printf("%-12s %10.1f %10.1f %10.1f %8.2f %8.2f\n", c.name, px, packed, plain, packed / px, plain / px);
        bench_ratio_line((std::string("blend ") + c.name + " (packed)").c_str(), packed, "pixman", px, 1.0);
    }
#else
    (void)reporter;
    std::printf("\n(built without pixman: no ratios)\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_layers();
#ifdef TULVARIS_HAVE_PIXMAN
    register_pixman();
#endif
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
