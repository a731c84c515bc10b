// The readers against the format libraries' own decodes, file by file: every PNG of the corpus
// and of the production against libpng, every JFIF file against libjpeg with the same defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "image_test_support.h"
#include "reference_decoders.h"
#include "runtime/fatal.h"
#include "tools/assets/catalogue.h"

namespace {

std::vector<std::string> corpus_files(const char* dir, const char* extension) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(corpus(dir)))
        if (e.path().extension() == extension) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Our decode of a file libpng reads: the same rows (row bytes each) and palette.
void expect_png_matches(const std::string& what, const std::vector<std::uint8_t>& file) {
    const ReferenceImage ref = libpng_decode(file, true);
    ASSERT_TRUE(ref.ok) << what;
    zoBITMAP b;
    decode_bytes(&b, file);
    ASSERT_EQ(std::uint32_t(b.width), ref.width) << what;
    ASSERT_EQ(std::uint32_t(b.height), ref.height) << what;
    ASSERT_EQ(std::size_t(b.row_bytes), ref.row_bytes) << what;
    for (std::uint32_t y = 0; y < ref.height; ++y)
        ASSERT_EQ(0, std::memcmp(b.row(std::int32_t(y)), ref.rows.data() + y * ref.row_bytes, ref.row_bytes))
            << what << " row " << y << " (" << bitmap_format(b.type).name << ")";
    if (!ref.palette.empty()) {
        ASSERT_NE(b.palette, nullptr) << what;
        EXPECT_EQ(0, std::memcmp(b.palette, ref.palette.data(), 1024)) << what << " palette";
    }
}

// A palette whose entry count is not the bit depth's is refused by our reader, accepted by
// libpng; interlaced files are refused; those are covered by the reader's own tests.
bool palette_of_other_size(const std::vector<std::uint8_t>& file) {
    if (file.size() < 41 || file[25] != 3) return false;
    const std::size_t at = 33;  // the chunk after IHDR, where a palette must be
    const std::uint32_t length = std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
                                 std::uint32_t(file[at + 2]) << 8 | file[at + 3];
    return std::memcmp(&file[at + 4], "PLTE", 4) != 0 || length != 3u * (1u << file[24]);
}

TEST(ReferenceDecode, CorpusPngsMatchLibpng) {
    int compared = 0;
    for (const char* dir : {"png", "misc"})
        for (const std::string& path : corpus_files(dir, ".png")) {
            const auto file = read_bytes(path);
            const ReferenceImage probe = libpng_decode(file, true);
            if (!probe.ok || probe.interlaced || palette_of_other_size(file)) continue;
            expect_png_matches(path, file);
            ++compared;
        }
    EXPECT_GT(compared, 0) << "no corpus PNG found";
}

TEST(ReferenceDecode, ProductionPngsMatchLibpng) {
    for (const assets::Asset& a : assets::production_assets())
        if (a.kind == assets::Kind::PNG) expect_png_matches(a.name, a.make());
}

// Our JPEG rows are libjpeg's with red and blue exchanged in three-component images.
void expect_jpeg_matches(const std::string& what, const std::vector<std::uint8_t>& file) {
    const ReferenceImage ref = libjpeg_decode(file);
    ASSERT_TRUE(ref.ok) << what;
    zoBITMAP b;
    decode_bytes(&b, file);
    ASSERT_EQ(std::uint32_t(b.width), ref.width) << what;
    ASSERT_EQ(std::uint32_t(b.height), ref.height) << what;
    ASSERT_EQ(b.bytes_per_pixel, ref.components) << what;
    std::vector<std::uint8_t> expected(ref.row_bytes);
    for (std::uint32_t y = 0; y < ref.height; ++y) {
        std::memcpy(expected.data(), ref.rows.data() + y * ref.row_bytes, ref.row_bytes);
        if (ref.components == 3)
            for (std::size_t x = 0; x < ref.row_bytes; x += 3) std::swap(expected[x], expected[x + 2]);
        ASSERT_EQ(0, std::memcmp(b.row(std::int32_t(y)), expected.data(), ref.row_bytes)) << what << " row " << y;
    }
}

TEST(ReferenceDecode, JfifFilesMatchLibjpeg) {
    std::vector<std::string> files = corpus_files("jpeg", ".jpeg");
    files.push_back(corpus("misc/sample.jpg"));
    for (const std::string& path : files) {
        const auto file = read_bytes(path);
        if (file.size() < 10 || std::memcmp(&file[6], "JFIF", 4) != 0) continue;  // refused, tested elsewhere
        expect_jpeg_matches(path, file);
    }
    for (const assets::Asset& a : assets::production_assets())
        if (a.kind == assets::Kind::JPEG) expect_jpeg_matches(a.name, a.make());
}

// A small JPEG of n components in the colour space libjpeg keeps for that count, with a JFIF
// marker (which libjpeg writes by itself only for grey and YCbCr files).
std::vector<std::uint8_t> jpeg_of_components(int n) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = n;
    c.in_color_space = n == 1 ? JCS_GRAYSCALE : n == 3 ? JCS_RGB : n == 4 ? JCS_CMYK : JCS_UNKNOWN;
    jpeg_set_defaults(&c);
    c.write_JFIF_header = TRUE;
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(std::size_t(8 * n));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = std::uint8_t(i * 16);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> file(out, out + size);
    std::free(out);
    return file;
}

// libjpeg handles at most four components, so the reader's "Unknown JFIF-image format!" for other
// counts cannot be reached through the library.
TEST(JpegComponents, CountGivesTheBitmapType) {
    const struct {
        int components;
        int type;
    } cases[] = {{1, BMP_GREY8}, {2, BMP_GREYALPHA8}, {3, BMP_RGB888}, {4, BMP_RGBA8888}};
    for (const auto& c : cases) {
        const auto file = jpeg_of_components(c.components);
        ASSERT_EQ(0, std::memcmp(&file[6], "JFIF", 4)) << c.components;
        expect_jpeg_matches(std::to_string(c.components) + " components", file);
        zoBITMAP b;
        decode_bytes(&b, file);
        EXPECT_EQ(b.type, c.type) << c.components;
    }
}

// The peak resident memory of this process, from a fresh start after clear_peak().
void clear_peak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
long peak_kb() {
    long kb = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb;
}

// A progressive file whose frame header claims 16000 x 16000 pixels: the library would keep
// coefficients for the whole image (1.5 GB) before reading any data. The reader refuses it as
// corrupted data without taking that memory.
TEST(ReferenceDecode, HugeProgressiveFrameIsRefusedWithoutTheMemory) {
    auto file = read_bytes(corpus("jpeg/video-001.progressive.jpeg"));
    std::size_t sof = 2;
    while (sof + 9 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC2)) ++sof;
    ASSERT_LT(sof + 9, file.size()) << "no SOF2 marker";
    for (std::size_t at : {sof + 5, sof + 7}) {  // height, then width, big-endian
        file[at] = 16000 >> 8;
        file[at + 1] = 16000 & 0xFF;
    }
    EXPECT_EXIT(
        {
            clear_peak();
            // The report shows the peak beside the reader's message.
            fatal_set_intercept([](const char* message) {
                std::fprintf(stderr, "%s", message);
                std::fprintf(stderr, "peak %s\n", peak_kb() < (512L << 10) ? "small" : "large");
                std::_Exit(255);
            });
            zoBITMAP b;
            decode_bytes(&b, file);
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), "zoBITMAP: Corrupted JFIF-image data!\n*peak small");
}

}  // namespace
