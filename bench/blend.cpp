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

// Times layer blends, per-pixel alpha and a clear on one shared frame, then sets our times against
// pixman's. The Frames object holds the pictures, and timed() restores the destination before each
// blend, so cases do not feed on each other's output. main() registers the cases, runs them
// through a reporter that gathers times by name, and hands it to print_ratios(). Those names are
// the link between the two halves: the pixman table finds our results by the strings built in
// register_layers().
constexpr int W = 320, H = 200, PIXELS = W * H;

// Source, destination and mask of a frame, with opaque fourth bytes so pixman sees the same colours.
struct Frames {
    std::unique_ptr<zoBITMAP> src, dst, mask;
    std::unique_ptr<zoBITMAP> alpha_src;  // the source with a random fourth byte, for per-pixel alpha
    // The untouched destination picture. reset() copies it back, so the blends start from the same
    // pixels.
    std::vector<std::uint32_t> dst_start;

    Frames() {
        src = std::make_unique<zoBITMAP>(W, H, BMP_RGBA8888);
        dst = std::make_unique<zoBITMAP>(W, H, BMP_RGBA8888);
        mask = std::make_unique<zoBITMAP>(W, H, BMP_GREY8);
        // A fixed seed gives the same pictures on every run, which keeps times comparable between
        // builds.
        random_seed(7);
        auto* s = reinterpret_cast<std::uint32_t*>(src->pixels);
        dst_start.resize(PIXELS);
        for (int i = 0; i < PIXELS; ++i) {
            // One draw shifted up nine bits is mixed with a second, and the OR forces the fourth
            // byte to 0xFF whatever the draws gave. The plain index i treats rows as adjacent, so
            // it relies on a pitch of W * 4 bytes.
            s[i] = 0xFF000000u | ((random_next() << 9) ^ random_next());
            dst_start[std::size_t(i)] = 0xFF000000u | ((random_next() << 9) ^ random_next());
        }
        for (int i = 0; i < PIXELS; ++i) mask->pixels[i] = std::uint8_t(random_next());
        alpha_src = std::make_unique<zoBITMAP>(W, H, BMP_RGBA8888);
        auto* a = reinterpret_cast<std::uint32_t*>(alpha_src->pixels);
        // Keeps the colours of src and replaces the fourth byte: 0xFF123456 with a draw of 0x80
        // becomes 0x80123456. The cast comes before the shift because 0xFF << 24 does not fit a
        // signed int.
        for (int i = 0; i < PIXELS; ++i) a[i] = (s[i] & 0xFFFFFFu) | std::uint32_t(random_next() & 0xFF) << 24;
        reset();
    }
    void reset() { std::memcpy(dst->pixels, dst_start.data(), std::size_t(PIXELS) * 4); }
};

// Built on first use and shared by the benchmarks, so a run whose filter selects nothing makes no
// pictures.
Frames& frames() {
    static Frames f;
    return f;
}

// Indexed by layer type. Types start at 1, hence the empty first entry. The text becomes part of
// the benchmark name, so a change here must be repeated in kPixman.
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
        // Makes the compiler treat the written pixels as observed, so the blend cannot be dropped
        // as dead work.
        benchmark::ClobberMemory();
    }
    // 320 * 200 * 4 = 256,000 bytes an iteration. iterations() is 64 bits wide and comes first, so
    // the product does not overflow an int.
    state.SetBytesProcessed(state.iterations() * PIXELS * 4);
}

void register_layers() {
    // Static because the registered lambdas use the engines after this function has returned.
    static zoBLEND plain;
    static zoBLENDMMX packed;
    for (int type = 1; type <= 16; ++type)
        for (zoBLEND* engine : {static_cast<zoBLEND*>(&plain), static_cast<zoBLEND*>(&packed)}) {
            // The zero keeps names sortable: type 4 gives "layer/04_mask/plain", type 11
            // "layer/11_colour_to_luma/plain".
            const std::string name = std::string("layer/") + (type < 10 ? "0" : "") + std::to_string(type) + "_" +
                                     kLayerNames[type] + "/" + (engine == &plain ? "plain" : "packed");
            // engine and type are captured by value, since the loop variables are gone when the
            // benchmark runs.
            benchmark::RegisterBenchmark(name.c_str(), [engine, type](benchmark::State& state) {
                timed(state, [engine, type](Frames& f) {
                    // The 16 types get identical arguments, so their cases differ in the type and
                    // the engine alone.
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
    for (zoBLEND* engine : {static_cast<zoBLEND*>(&plain), static_cast<zoBLEND*>(&packed)}) {
        const char* kind = engine == &plain ? "plain" : "packed";
        benchmark::RegisterBenchmark((std::string("layer/01_crossfade_half/") + kind).c_str(), [engine](benchmark::State& state) {
            // 128 of 255 matches the solid half mask of the pixman crossfade case, which is
            // compared with this one.
            timed(state, [engine](Frames& f) { blend_layer(*engine, 1, *f.dst, *f.src, 128, 0, nullptr, 1.0f, "bench"); });
        });
        // The picture effect's per-pixel alpha.
        benchmark::RegisterBenchmark((std::string("alpha/") + kind).c_str(), [engine](benchmark::State& state) {
            timed(state, [engine](Frames& f) {
                engine->blend_alpha(reinterpret_cast<std::uint32_t*>(f.dst->pixels),
                                    reinterpret_cast<const std::uint32_t*>(f.alpha_src->pixels), W * 4, W * 4, W, H, 255);
            });
        });
    }
    benchmark::RegisterBenchmark("layer/02_add_partial/plain", [](benchmark::State& state) {
        timed(state, [](Frames& f) { blend_layer(plain, 2, *f.dst, *f.src, 128, 0, nullptr, 1.0f, "bench"); });
    });
    benchmark::RegisterBenchmark("layer/02_add_partial/packed", [](benchmark::State& state) {
        timed(state, [](Frames& f) { blend_layer(packed, 2, *f.dst, *f.src, 128, 0, nullptr, 1.0f, "bench"); });
    });
}

// Needs no timed(): a memset costs the same whatever the frame held, and the blends restore the
// destination themselves.
void BM_ClearFrame(benchmark::State& state) {
    Frames& f = frames();
    for (auto _ : state) {
        std::memset(f.dst->pixels, 0, std::size_t(f.dst->height) * std::size_t(f.dst->pitch));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * PIXELS * 4);
}
// The macro registers this before main() starts, ahead of the cases that main() adds.
BENCHMARK(BM_ClearFrame)->Name("clear_target");

#ifdef TULVARIS_HAVE_PIXMAN
enum PixmanMask { NO_MASK, MASK_A8, MASK_SOLID_HALF };
struct PixmanCase {
    const char* name;
    const char* ours;  // our benchmark, without /plain or /packed
    pixman_op_t op;
    PixmanMask mask;
    pixman_format_code_t src_format = PIXMAN_a8r8g8b8;
    bool alpha_source = false;
};
// Drives both the registration and the ratio table. The second string plus "/packed" or "/plain"
// must equal a name made in register_layers(), such as "layer/09_difference/packed"; without a
// match the row is left out of the table.
const PixmanCase kPixman[] = {
    {"add", "layer/02_add", PIXMAN_OP_ADD, NO_MASK},
    {"difference", "layer/09_difference", PIXMAN_OP_DIFFERENCE, NO_MASK},
    {"multiply", "layer/10_multiply", PIXMAN_OP_MULTIPLY, NO_MASK},
    {"exclusion", "layer/14_exclusion", PIXMAN_OP_EXCLUSION, NO_MASK},
    {"min", "layer/07_min", PIXMAN_OP_DARKEN, NO_MASK},
    {"max", "layer/08_max", PIXMAN_OP_LIGHTEN, NO_MASK},
    {"mask", "layer/04_mask", PIXMAN_OP_OVER, MASK_A8},
    // Per-pixel alpha against OVER of a source with alpha.
    {"alpha", "alpha", PIXMAN_OP_OVER, NO_MASK, PIXMAN_a8r8g8b8, true},
    // A constant-alpha cross-fade against OVER of an opaque source through a solid mask, pixman's
    // fastest path for it.
    {"crossfade", "layer/01_crossfade_half", PIXMAN_OP_OVER, MASK_SOLID_HALF, PIXMAN_x8r8g8b8},
};

void register_pixman() {
    for (const PixmanCase& c : kPixman) {
        const std::string name = std::string("pixman/") + c.name;
        benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& state) {
            Frames& f = frames();
            zoBITMAP& source = c.alpha_source ? *f.alpha_src : *f.src;
            // pixman draws on the given memory without copying it, so the restore done in timed()
            // reaches dst too. Creating the images out here keeps that cost out of the measured
            // time.
            pixman_image_t* src = pixman_image_create_bits(c.src_format, W, H,
                                                           reinterpret_cast<std::uint32_t*>(source.pixels), source.pitch);
            pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H,
                                                           reinterpret_cast<std::uint32_t*>(f.dst->pixels), f.dst->pitch);
            pixman_image_t* mask = nullptr;
            if (c.mask == MASK_A8)
                mask = pixman_image_create_bits(PIXMAN_a8, W, H, reinterpret_cast<std::uint32_t*>(f.mask->pixels),
                                                f.mask->pitch);
            if (c.mask == MASK_SOLID_HALF) {
                // 0x8080 is 128 * 257 and 0xFFFF is 255 * 257, so this is exactly 128/255, the
                // strength our half crossfade uses.
                const pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
                mask = pixman_image_create_solid_fill(&half);
            }
            timed(state, [&](Frames&) { pixman_image_composite32(c.op, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H); });
            // The mask is null for NO_MASK. Releasing the images leaves the pixels alone, as they
            // belong to Frames.
            if (mask) pixman_image_unref(mask);
            pixman_image_unref(dst);
            pixman_image_unref(src);
        });
    }
}
#endif

void print_ratios(const RunTimesReporter& reporter) {
#ifdef TULVARIS_HAVE_PIXMAN
    std::printf("\nours / pixman (time per frame; below 1 is faster than pixman)\n");
    std::printf("%-12s %10s %10s %10s %8s %8s\n", "operation", "pixman", "packed", "plain", "packed", "plain");
    for (const PixmanCase& c : kPixman) {
        const std::string layer = c.ours;
        // A name that did not run gives 0, which the check below takes as missing; that check also
        // keeps the division by px valid.
        auto find = [&reporter](const std::string& name) {
            auto it = reporter.times.find(name);
            return it == reporter.times.end() ? 0.0 : it->second;
        };
        const double px = find(std::string("pixman/") + c.name), packed = find(layer + "/packed"),
                     plain = find(layer + "/plain");
        if (px <= 0 || packed <= 0 || plain <= 0) continue;  // filtered out
        std::printf("%-12s %10.1f %10.1f %10.1f %8.2f %8.2f\n", c.name, px, packed, plain, packed / px, plain / px);
        // The plain engine appears in the table above, while the packed one also gets a ratio
        // line.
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
    // Initialize() has removed the flags it knows from argv, so anything left over is a mistake
    // and ends the program before any run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_layers();
#ifdef TULVARIS_HAVE_PIXMAN
    register_pixman();
#endif
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
