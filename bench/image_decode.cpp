// Decoding speed of the image readers and the clip decoder on the corpus and on generated images.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raster/image_decode.h"
#include "raster/image_resample.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr std::size_t WORK = 6u << 20;
std::uint8_t* work_area() {
    static Bytes work(WORK);
    return work.data();
}

void decode_file(benchmark::State& state, const Bytes& file) {
    if (file.empty()) {
        state.SkipWithError("missing input");
        return;
    }
    std::int64_t pixels = 0;
    for (auto _ : state) {
        zoBITMAP b;
        image_decode(&b, file.data(), file.size(), BMP_ALLOC_PLAIN, work_area(), WORK);
        pixels += b.pixel_count;
        benchmark::DoNotOptimize(b.pixels);
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// The corpus beside the checkout, or where TULVARIS_CORPUS points.
std::string corpus_path(const char* rel) {
    if (const char* env = std::getenv("TULVARIS_CORPUS")) return std::string(env) + "/" + rel;
    return (std::filesystem::path(__FILE__).parent_path() / "../../shared/corpus" / rel).string();
}

void corpus_file(benchmark::State& state, const char* rel) { decode_file(state, read_bytes(corpus_path(rel))); }

// A 1024 x 1024 RGB PNG with every row filtered by filter (row mod 5), as encoders mix them.
Bytes large_png() {
    const std::uint32_t w = 1024, h = 1024;
    Bytes raw;
    raw.reserve(h * (3 * w + 1));
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(std::uint8_t(y % 5));
        for (std::uint32_t x = 0; x < w; ++x)
            raw.insert(raw.end(), {std::uint8_t(x * 3 + y), std::uint8_t(x ^ y), std::uint8_t((x * y) >> 6)});
    }
    Bytes z(compressBound(uLong(raw.size())));
    uLongf n = uLongf(z.size());
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 6);
    z.resize(n);
    Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    auto chunk = [&](const char* type, const Bytes& data) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(data.size() >> s));
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        png.insert(png.end(), 4, 0);
    };
    chunk("IHDR", {0, 0, 4, 0, 0, 0, 4, 0, 8, 2, 0, 0, 0});
    chunk("IDAT", z);
    chunk("IEND", {});
    return png;
}

void BM_PngLarge(benchmark::State& state) {
    static const Bytes file = large_png();
    decode_file(state, file);
}

void BM_Resample320x200To256(benchmark::State& state) {
    for (auto _ : state) {
        zoBITMAP b(320, 200, BMP_RGBA8888);
        resample(&b, 256, 256, -1);
        benchmark::DoNotOptimize(b.pixels);
    }
}

}  // namespace

BENCHMARK_CAPTURE(corpus_file, png_rgb, "png/benchRGB.png");
BENCHMARK_CAPTURE(corpus_file, png_rgba_gradient, "png/benchNRGBA-gradient.png");
BENCHMARK_CAPTURE(corpus_file, png_grey, "png/benchGray.png");
BENCHMARK_CAPTURE(corpus_file, png_paletted, "png/benchPaletted.png");
BENCHMARK_CAPTURE(corpus_file, jpeg_baseline, "jpeg/video-001.jpeg");
BENCHMARK_CAPTURE(corpus_file, jpeg_progressive, "jpeg/video-001.progressive.jpeg");
BENCHMARK_CAPTURE(corpus_file, bmp_rgb, "misc/sample.bmp");
BENCHMARK_CAPTURE(corpus_file, pcx_rgb, "misc/sample.pcx");
BENCHMARK(BM_PngLarge);
BENCHMARK(BM_Resample320x200To256);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
