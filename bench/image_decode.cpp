// Decoding speed of the image readers and the clip decoder on the corpus and on generated images.
// PNG decoding also runs, on the same files in the same run, through libpng, libspng and
// stb_image when scripts/bench-images has installed them; the closing table gives our time over
// each of theirs (below 1: ours is faster).
//
// What each decoder is asked for: ours the bitmap types' layouts (blue first, sub-byte pixels
// from the low bits, 16-bit samples little-endian); libpng the same layouts through its
// transforms; libspng the file's own layout (no conversion); stb_image 8 or 16 bits per channel
// with palettes expanded, as it always does. None checks CRCs (libpng and libspng are told to
// ignore them, as ours does); zlib's Adler-32 is checked by all.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifdef TULVARIS_HAVE_LIBPNG
#include <png.h>
#endif
#ifdef TULVARIS_HAVE_SPNG
#include <spng.h>
#endif
#ifdef TULVARIS_HAVE_STB
#include <stb_image.h>
#endif

#include "bench/ratio_line.h"
#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "raster/png_writer.h"
#include "tests/files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using test_files::read_bytes;

// Room for the inflated rows of the largest generated image; beside the pool, like the
// player's temporary area.
constexpr std::size_t WORK = 8u << 20;
// Allocated on the first call and kept until the process ends. Every decode here writes to the
// same block, so two decodes must not run at once.
std::uint8_t* work_area() {
    static auto* work = static_cast<std::uint8_t*>(std::malloc(WORK));
    return work;
}

// The bitmap is made and destroyed inside the loop, so its setup and teardown count towards our
// time. An empty file is reported as an error on this benchmark alone, and the others still run.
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

// The third-party images in the build tree, or where the environment's TULVARIS_CORPUS points.
std::string corpus_path(const char* rel) {
    // The environment variable wins over the path compiled in, without a rebuild.
    if (const char* env = std::getenv("TULVARIS_CORPUS")) return std::string(env) + "/" + rel;
    return std::string(TULVARIS_CORPUS) + "/" + rel;
}

// The file is read before the timed loop starts, so disk time stays out of the result.
void corpus_file(benchmark::State& state, const char* rel) { decode_file(state, read_bytes(corpus_path(rel))); }

// A 1024 x 1024 RGB PNG with every row filtered by filter (row mod 5), as encoders mix them.
Bytes large_png() {
    // The bytes pushed after each filter byte stand for already filtered data, not for the
    // picture. Decoding undoes filters 0 to 4 over them, so the resulting pixels differ from these
    // formulas, but each of the five filters gets about a fifth of the rows.
    const std::uint32_t w = 1024, h = 1024;
    Bytes raw;
    raw.reserve(h * (3 * w + 1));
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(std::uint8_t(y % 5));
        for (std::uint32_t x = 0; x < w; ++x)
            raw.insert(raw.end(), {std::uint8_t(x * 3 + y), std::uint8_t(x ^ y), std::uint8_t((x * y) >> 6)});
    }
    // compressBound gives the worst case for the buffer; compress2 then sets n to the size really
    // used, and the rest must be cut off because the IDAT length is taken from z.size().
    Bytes z(compressBound(uLong(raw.size())));
    uLongf n = uLongf(z.size());
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 6);
    z.resize(n);
    Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    // Writes the length with its high byte first (13 becomes 0, 0, 0, 13), the four letters, the
    // data and four zero bytes where the CRC belongs. The file therefore decodes only in readers
    // that ignore CRCs.
    auto chunk = [&](const char* type, const Bytes& data) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(data.size() >> s));
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        png.insert(png.end(), 4, 0);
    };
    // Width and height are 0, 0, 4, 0 = 1024 each, then 8 bits per sample, colour type 2 (RGB),
    // and zeros for compression, filter method and no interlacing.
    chunk("IHDR", {0, 0, 4, 0, 0, 0, 4, 0, 8, 2, 0, 0, 0});
    chunk("IDAT", z);
    chunk("IEND", {});
    return png;
}

void BM_PngLarge(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count; the
    // static keeps the image from being built again each time.
    static const Bytes file = large_png();
    decode_file(state, file);
}

// ---- PNG decoders side by side ----

// A w x h rgba8888 picture with smooth gradients, rings and some noise, written by our PNG
// writer (adaptive filters per row, as common encoders do).
Bytes generated_png(int w, int h, bool alpha) {
    zoBITMAP b(w, h, BMP_RGBA8888);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int dx = x - w / 2, dy = y - h / 2;
            // The squared distance from the centre over 64, wrapped at 256: at dx = 128, dy = 0 it
            // is 16384 / 64 = 256, which wraps to 0 and starts the next ring.
            const int ring = ((dx * dx + dy * dy) >> 6) & 0xFF;
            const std::uint32_t n = (seed >> 16) & 7;
            b.row32(y)[x] = std::uint32_t((x * 255 / w) ^ n) | std::uint32_t(ring) << 8 |
                            std::uint32_t((y * 255 / h) + n) << 16 | std::uint32_t((x + y) & 0xFF) << 24;
        }
    return png_encode(b, alpha);
}

struct PngInput {
    const char* name;
    Bytes file;
};

// Built on first use and never changed afterwards. The registered benchmarks keep pointers to the
// file members, so the vector must not grow or move once register_png_comparison has run.
const std::vector<PngInput>& png_inputs() {
    static const std::vector<PngInput> inputs = [] {
        std::vector<PngInput> v = {
            {"corpus_rgb_256", read_bytes(corpus_path("png/benchRGB.png"))},
            {"corpus_rgba_256", read_bytes(corpus_path("png/benchNRGBA-gradient.png"))},
            {"corpus_grey_256", read_bytes(corpus_path("png/benchGray.png"))},
            {"corpus_palette_256", read_bytes(corpus_path("png/benchPaletted.png"))},
            {"corpus_rgba16_32", read_bytes(corpus_path("png/basn6a16.png"))},
            {"mixed_filters_rgb_1024", large_png()},
            {"generated_rgb_1024", generated_png(1024, 1024, false)},
            {"generated_rgba_1024", generated_png(1024, 1024, true)},
            {"generated_rgb_320x200", generated_png(320, 200, false)},
        };
        return v;
    }();
    return inputs;
}

void count_pixels(benchmark::State& state, std::int64_t pixels) {
    // kIsRate divides the total by the measured time: one 1024 x 1024 image in 10 ms is 1.05 /
    // 0.01, about 105 Mpixel/s.
    state.counters["Mpixel/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void png_ours(benchmark::State& state, const Bytes* file) { decode_file(state, *file); }

#ifdef TULVARIS_HAVE_LIBPNG
// A read position in a file held in memory. at never passes the file's size, so the subtraction in
// the read callback cannot wrap.
struct PngSource {
    const Bytes* file;
    std::size_t at;
};

// One decode into out; the number of pixels, or -1 when libpng refuses the file.
std::int64_t libpng_once(const Bytes* file, std::vector<unsigned char>& out, std::vector<png_bytep>& rows) {
    // The caller owns out and rows, so their storage is reused from one iteration to the next, and
    // a longjmp out of libpng skips no vector's destructor in this function.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error in the calls below jumps back here with a nonzero value; the structures are
    // then released and the file counts as refused.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    PngSource src{file, 0};
    png_set_read_fn(png, &src, [](png_structp p, png_bytep to, png_size_t n) {
        auto* s = static_cast<PngSource*>(png_get_io_ptr(p));
        // png_error does not return, so the copy below runs only when all n bytes are there.
        if (n > s->file->size() - s->at) png_error(p, "cut short");
        std::memcpy(to, s->file->data() + s->at, n);
        s->at += n;
    });
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    png_set_packswap(png);
    png_set_bgr(png);
    png_set_swap(png);
    // The transforms have to be set before this call. It works them into the row size, so
    // png_get_rowbytes below gives the size of the rows as they will be written to out.
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const std::size_t rb = png_get_rowbytes(png, info);
    out.resize(rb * h);
    rows.resize(h);
    // Set again for every decode, because the resize of out may have moved its storage.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.data() + y * rb;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return std::int64_t(w) * h;
}

void png_libpng(benchmark::State& state, const Bytes* file) {
    std::int64_t pixels = 0;
    std::vector<unsigned char> out;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        const std::int64_t n = libpng_once(file, out, rows);
        if (n < 0) {
            state.SkipWithError("libpng refused the file");
            return;
        }
        pixels += n;
        benchmark::DoNotOptimize(out.data());
    }
    count_pixels(state, pixels);
}
#endif

#ifdef TULVARIS_HAVE_SPNG
void png_libspng(benchmark::State& state, const Bytes* file) {
    std::int64_t pixels = 0;
    std::vector<unsigned char> out;
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
        spng_set_png_buffer(ctx, file->data(), file->size());
        std::size_t size = 0;
        spng_ihdr ihdr{};
        // Both calls return nonzero on failure. The size is asked for in the same format as the
        // decode below, so out is exactly large enough. Each early return frees the context first.
        if (spng_get_ihdr(ctx, &ihdr) || spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size)) {
            spng_ctx_free(ctx);
            state.SkipWithError("libspng refused the file");
            return;
        }
        out.resize(size);
        if (spng_decode_image(ctx, out.data(), size, SPNG_FMT_PNG, 0)) {
            spng_ctx_free(ctx);
            state.SkipWithError("libspng failed to decode");
            return;
        }
        spng_ctx_free(ctx);
        pixels += std::int64_t(ihdr.width) * ihdr.height;
        benchmark::DoNotOptimize(out.data());
    }
    count_pixels(state, pixels);
}
#endif

#ifdef TULVARIS_HAVE_STB
void png_stb(benchmark::State& state, const Bytes* file) {
    std::int64_t pixels = 0;
    const int len = int(file->size());
    // Asked once, outside the timed loop. A file with 16-bit samples needs the other loader, as
    // the plain one would reduce it to 8 bits.
    const bool wide = stbi_is_16_bit_from_memory(file->data(), len);
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // The final 0 keeps the file's own number of channels. stb_image allocates the result on
        // each call, so allocation and release are part of its time, whereas the libpng and
        // libspng runs reuse one output buffer.
        void* p = wide ? static_cast<void*>(stbi_load_16_from_memory(file->data(), len, &w, &h, &n, 0))
                       : static_cast<void*>(stbi_load_from_memory(file->data(), len, &w, &h, &n, 0));
        if (!p) {
            state.SkipWithError("stb_image refused the file");
            return;
        }
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
        pixels += std::int64_t(w) * h;
    }
    count_pixels(state, pixels);
}
#endif

struct PngDecoder {
    const char* name;
    void (*run)(benchmark::State&, const Bytes*);
};
// Our decoder must stay first: print_ratios takes every entry from index 1 on as a peer, and finds
// our time under the name "ours".
const std::vector<PngDecoder>& png_decoders() {
    static const std::vector<PngDecoder> list = {
        {"ours", png_ours},
#ifdef TULVARIS_HAVE_LIBPNG
        {"libpng", png_libpng},
#endif
#ifdef TULVARIS_HAVE_SPNG
        {"libspng", png_libspng},
#endif
#ifdef TULVARIS_HAVE_STB
        {"stb_image", png_stb},
#endif
    };
    return list;
}

// The names, such as png/corpus_rgb_256/libpng, are the keys print_ratios looks up later, so both
// places must build them alike.
void register_png_comparison() {
    for (const PngInput& in : png_inputs())
        for (const PngDecoder& d : png_decoders())
            benchmark::RegisterBenchmark((std::string("png/") + in.name + "/" + d.name).c_str(), d.run, &in.file)
                ->Unit(benchmark::kMicrosecond);
}

// Runs after the benchmarks and works in two passes: the table is printed row by row while the
// pairs are collected, then the ratio lines follow below it.
void print_ratios(const RunTimesReporter& reporter) {
    const auto& decoders = png_decoders();
    if (decoders.size() < 2) {
        std::printf("\n(built without libpng, libspng and stb_image: no ratios; run scripts/bench-images)\n");
        return;
    }
    struct Line {
        std::string operation;
        double ours;
        const char* peer;
        double theirs;
    };
    std::vector<Line> lines;
    std::printf("\nPNG decode, our time over each library's (below 1: ours is faster)\n%-24s %10s", "input", "ours us");
    for (std::size_t i = 1; i < decoders.size(); ++i) std::printf(" %12s", decoders[i].name);
    std::printf("\n");
    for (const PngInput& in : png_inputs()) {
        // Returns 0 when no time was recorded, for instance because a filter on the command line
        // left that benchmark out.
        const auto find = [&](const char* decoder) {
            auto it = reporter.times.find(std::string("png/") + in.name + "/" + decoder);
            return it == reporter.times.end() ? 0.0 : it->second;
        };
        const double ours = find("ours");
        // Without our own time there is nothing to divide, so the input gets neither a row nor
        // ratio lines.
        if (ours <= 0) continue;
        std::printf("%-24s %10.1f", in.name, ours);
        for (std::size_t i = 1; i < decoders.size(); ++i) {
            const double theirs = find(decoders[i].name);
            // Collected even when theirs is 0; the table shows a dash for that case. With 500 us
            // for ours and 1000 us for theirs it shows 0.50.
            lines.push_back({std::string("png decode ") + in.name, ours, decoders[i].name, theirs});
            if (theirs > 0)
                std::printf(" %12.2f", ours / theirs);
            else
                std::printf(" %12s", "-");
        }
        std::printf("\n");
    }
    std::printf("\n");
    for (const Line& l : lines)
        if (l.peer != std::string("stb_image")) bench_ratio_line(l.operation.c_str(), l.ours, l.peer, l.theirs, 1.0);
}

void BM_Resample320x200To256(benchmark::State& state) {
    for (auto _ : state) {
        // resample works on the bitmap it is given, so each iteration needs a new one at the
        // starting size, and making it is part of the measured time.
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

// Written out instead of BENCHMARK_MAIN because the comparison is registered at run time and the
// reporter is needed afterwards. Registration must come before the run, and print_ratios after it,
// when reporter.times is filled.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_png_comparison();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
