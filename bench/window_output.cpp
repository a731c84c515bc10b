// Cost of showing a frame (row conversion into the surface and the 2x scaling of the memory
// console) and of decoding music for the position, per call.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/bass.h"
#include "platform/headless_console.h"
#include "platform/music_decoder.h"
#include "raster/window_raster.h"

namespace {

void BM_ConvertFrame(benchmark::State& state) {
    const int depth_class = int(state.range(0));
    // Both buffers have 4 bytes per pixel. Source rows are always 1280 bytes apart, while
    // destination rows are packed at the class's own size, which must not exceed 4 bytes.
    std::vector<std::uint8_t> src(320 * 200 * 4), dst(320 * 200 * 4);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(i * 7);
    const int row = 320 * depth_class_bytes(depth_class);
    for (auto _ : state) {
        for (int y = 0; y < 200; ++y) convert_row(depth_class, src.data() + y * 1280, dst.data() + y * row, 320);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 320 * 200);
}
BENCHMARK(BM_ConvertFrame)->DenseRange(0, 4)->ArgName("depth_class");

void BM_PresentHeadless(benchmark::State& state) {
    // The raster takes over the console device through the unique_ptr.
    zoWINRASTER raster{std::make_unique<platform::HeadlessConsoleDevice>()};
    raster.open(1, 32, 1);
    for (auto _ : state) raster.present();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresentHeadless);

// Four channels playing a square wave at changing pitches: the cost of 1/60 s of music.
std::vector<unsigned char> bench_mod() {
    // A module with a 1084-byte header, one pattern of 64 rows x 4 channels x 4 bytes, and 64
    // bytes of sample.
    std::vector<unsigned char> m(1084 + 1024 + 64, 0);
    // Lengths count 16-bit words: 32 words are the whole 64-byte sample, looped in full, at the
    // top volume of 64.
    m[20 + 23] = 32, m[20 + 25] = 64, m[20 + 29] = 32;
    // The song is one order long; the order table stays zero and so names pattern 0.
    m[950] = 1, m[951] = 0x7F;
    m[1080] = 'M', m[1081] = '.', m[1082] = 'K', m[1083] = '.';
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 4; ++ch) {
            unsigned char* c = &m[1084 + row * 16 + ch * 4];
            // Row 63 of channel 3 has period 214 + 120 + 63 = 397, stored as 0x01, 0x8D; the 0x10
            // after it selects sample 1 without an effect.
            const int period = 214 + 40 * ch + row;
            c[0] = (unsigned char)(period >> 8), c[1] = (unsigned char)period, c[2] = 0x10;
        }
    // Samples are signed, so this is half a cycle at +64 and half at -64.
    for (int i = 0; i < 64; ++i) m[1084 + 1024 + i] = (unsigned char)(i < 32 ? 0x40 : 0xC0);
    return m;
}

void BM_ModuleRenderOneFrame(benchmark::State& state) {
    const auto mod = bench_mod();
    auto d = platform::open_module(mod.data(), mod.size());
    std::vector<std::int16_t> buf(2 * 735);
    for (auto _ : state) {
        // Fewer than 735 stereo frames means the song ran out, so it restarts and later passes
        // still have music to render.
        if (d->render(buf.data(), 735) < 735) d->seek_order_row(0, 0);
        benchmark::DoNotOptimize(d->position());
    }
    state.SetItemsProcessed(state.iterations() * 735);
}
BENCHMARK(BM_ModuleRenderOneFrame);

}  // namespace

BENCHMARK_MAIN();
