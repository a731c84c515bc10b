/*
 * Loads pictures from disk through bitmap_load and checks pixels, allocation mode, memory use and
 * error texts. Good files are compared with a decode of the same bytes from memory, so a
 * difference points at the loading and not at the format reader. Fatal errors and changes to the
 * memory pools run inside EXPECT_EXIT, in a child process, which leaves the test process as it
 * was.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_test_support.h"
#include "raster/image_load.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/temp_area.h"

namespace {

class ImageLoad : public testing::Test {
protected:
    void SetUp() override { fs_init(nullptr); }
    void TearDown() override { fs_shutdown(); }
};

TEST_F(ImageLoad, LoadsLooseFilesInEveryFormat) {
    for (const char* f : {"misc/sample.png", "misc/sample.bmp", "misc/sample.pcx", "misc/sample.jpg"}) {
        zoBITMAP loaded, decoded;
        bitmap_load(&loaded, corpus(f).c_str());
        decode_bytes(&decoded, read_bytes(corpus(f)));
        EXPECT_EQ(loaded.type, BMP_RGB888) << f;
        EXPECT_EQ(loaded.width, 23) << f;
        EXPECT_EQ(bitmap_hash(loaded, false), bitmap_hash(decoded, false)) << f;
    }
}

TEST_F(ImageLoad, AlignedModeAndReloading) {
    zoBITMAP b;
    bitmap_load(&b, corpus("png/basn3p08.png").c_str(), BMP_ALLOC_ALIGNED64K);
    // The low 16 bits of the address are zero just when it is a multiple of 65,536.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.pixels) & 0xFFFF, 0u);
    EXPECT_EQ(b.allocation_mode, BMP_ALLOC_ALIGNED64K);
    // Loading again into the same bitmap replaces what it held.
    bitmap_load(&b, corpus("png/basn0g16.png").c_str());
    EXPECT_EQ(b.type, BMP_GREY16);
    // The second load names no mode, so the bitmap must go back to the default and not keep the
    // aligned mode of the first.
    EXPECT_EQ(b.allocation_mode, BMP_ALLOC_PLAIN);
}

// The file is read into the temporary area: a pool with room for the pixels alone still loads.
TEST_F(ImageLoad, PoolHoldsOnlyTheBitmap) {
    char jpeg[512];  // outside the pool, which starts anew below
    std::snprintf(jpeg, sizeof jpeg, "%s", corpus("jpeg/video-001.jpeg").c_str());  // 21,459 bytes
    // The pixels take 46,350 bytes and the file 21,459, together 67,809, so the 60,000 left free
    // hold the first but not both. std::_Exit skips the destructors, and the exit code alone
    // carries the result.
    EXPECT_EXIT(
        {
            fs_shutdown();
            temp_release();
            mem_release();
            mem_init(8192);
            temp_init(0);
            fs_init(nullptr);
            // Room for the 150 x 103 x 3 bytes of pixels, not for a copy of the file beside them.
            mem_alloc(mem_free_bytes() - 60'000, MEM_ARRAY);
            zoBITMAP b;
            bitmap_load(&b, jpeg);
            std::_Exit(b.width == 150 && b.height == 103 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ImageLoad, FailuresNameTheProblem) {
    const std::string jpeg = corpus("jpeg/video-001.jpeg");
    EXPECT_EXIT(
        {
            temp_release();
            temp_init(1024);
            zoBITMAP b;
            bitmap_load(&b, jpeg.c_str());
        },
        testing::ExitedWithCode(255), "zoBITMAP: temp \\(1024 bytes\\) is too small for file .*video-001.jpeg \\(21459 bytes\\)!");
    EXPECT_EXIT(
        {
            zoBITMAP b;
            bitmap_load(&b, corpus("lwob/ConcavePolygon.lwo").c_str());
        },
        testing::ExitedWithCode(255), "zoBITMAP: Unknown image format!\nwhile reading .*ConcavePolygon\\.lwo\n$");
    // A reader's own message names no file: the line after it does.
    const std::vector<std::uint8_t> bytes = read_bytes(corpus("png/basn3p08.png"));
    std::string png(bytes.begin(), bytes.end());
    // The new name has the same length, so the bytes after it keep their places and the reader
    // meets an unknown chunk where the palette should be.
    png.replace(png.find("PLTE"), 4, "PLTx");
    // The process id keeps test runs going on at the same time from sharing the file.
    const std::string damaged = std::string(TULVARIS_BINARY_DIR) + "/image_load_no_plte_" + std::to_string(getpid()) + ".png";
    std::FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    EXPECT_EXIT(
        {
            zoBITMAP b;
            bitmap_load(&b, damaged.c_str());
        },
        testing::ExitedWithCode(255), "zoBITMAP: Missing or corrupted PNG PLTE-chunk!\nwhile reading .*image_load_no_plte_.*\\.png\n$");
    // The child process reads the file, so it can go only after the EXPECT_EXIT above has
    // finished.
    std::remove(damaged.c_str());
    EXPECT_EXIT(
        {
            zoBITMAP b;
            bitmap_load(&b, "no-such-picture.png");
        },
        testing::ExitedWithCode(255), "no-such-picture.png");
}

}  // namespace
