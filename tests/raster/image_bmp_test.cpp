/*
 * Small BMP files are built in memory, or read from the corpus, and decoded into a zoBITMAP whose
 * type, rows and palette are compared with known values. Broken files must instead end the process
 * with a set message, so each of those is decoded in a child process. Saving is checked the other
 * way round: a bitmap is written to disk, read back and sent through the same decoder. The tables
 * drive the loops, so a new format or failure usually needs just one more entry.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "image_test_support.h"
#include "raster/image_bmp.h"

namespace {

// Copies the row out so that comparing vectors checks its length too; a decoded row does not keep
// the file's padding.
std::vector<std::uint8_t> row_bytes(const zoBITMAP& b, int y) { return {b.row(y), b.row(y) + b.row_bytes}; }

// The number of entries in `rows` doubles as the expected height.
struct Decoded {
    const char* what;
    std::vector<std::uint8_t> file;
    int type;
    std::vector<std::vector<std::uint8_t>> rows;  // top row first
};

TEST(BmpReader, DecodesRowsBottomUp) {
    // Worked example for 1 bit: the file's first row 0x80, 0xC0 has pixels 0, 8 and 9 set. With
    // the first pixel in the low bit that becomes 0x01, 0x03, and it is expected last because the
    // file starts at the bottom. For RLE4 the pixels are 7 8 7 9 A B, which pack low nibble first
    // into 0x87, 0x97, 0xBA.
    const std::vector<Decoded> cases = {
        // 24 bits, 2 x 2: rows padded to 8 bytes, the file's first row is the bottom one.
        {"rgb888", make_bmp(24, 2, 2, 0, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), BMP_RGB888,
         {{7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6}}},
        {"index8 odd width", make_bmp(8, 3, 2, 0, {1, 2, 3, 0, 4, 5, 6, 0}), BMP_INDEX8, {{4, 5, 6}, {1, 2, 3}}},
        // 1 bit, 10 pixels 1000000011 / 0100000001: the first pixel ends in the low bit.
        {"index1 first pixel low", make_bmp(1, 10, 2, 0, {0x80, 0xC0, 0, 0, 0x40, 0x40, 0, 0}), BMP_INDEX1,
         {{0x02, 0x02}, {0x01, 0x03}}},
        {"index4 first pixel low", make_bmp(4, 3, 1, 0, {0x12, 0x30, 0, 0}), BMP_INDEX4, {{0x21, 0x03}}},
        // RLE8: bottom row a run of 4; top row a literal of 3 (padded) and a run of 1.
        {"RLE8", make_bmp(8, 4, 2, 1, {4, 1, 0, 0, 0, 3, 2, 3, 4, 0, 1, 5, 0, 1}), BMP_INDEX8, {{2, 3, 4, 5}, {1, 1, 1, 1}}},
        // An end of row after the top row may precede the end of bitmap.
        {"RLE8 end of row before end of bitmap", make_bmp(8, 2, 1, 1, {2, 7, 0, 0, 0, 1}), BMP_INDEX8, {{7, 7}}},
        // RLE4: a run of 3 alternating 7 and 8, then a literal of 3 nibbles (padded to even).
        {"RLE4", make_bmp(4, 6, 1, 2, {3, 0x78, 0, 3, 0x9A, 0xB0, 0, 1}), BMP_INDEX4, {{0x87, 0x97, 0xBA}}},
    };
    for (const auto& c : cases) {
        zoBITMAP b;
        decode_bytes(&b, c.file);
        ASSERT_EQ(b.type, c.type) << c.what;
        // This has to stop the test on a mismatch, since the loop below indexes c.rows by
        // b.height.
        ASSERT_EQ(b.height, int(c.rows.size())) << c.what;
        for (int y = 0; y < b.height; ++y) EXPECT_EQ(row_bytes(b, y), c.rows[std::size_t(y)]) << c.what << " row " << y;
    }
}

// Entry 5 has different blue, green and red values, so swapped channels would show.
TEST(BmpReader, PaletteEntriesDropTheFourthByte) {
    zoBITMAP b;
    decode_bytes(&b, make_bmp(8, 1, 1, 0, {0, 0, 0, 0}));
    EXPECT_EQ(b.palette[5].b, 5);
    EXPECT_EQ(b.palette[5].g, 10);
    EXPECT_EQ(b.palette[5].r, 15);
    EXPECT_EQ(b.palette[5].a, 0);
}

// `message` leaves out the "zoBITMAP: " prefix, which the loop adds.
struct Failure {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* message;
};

TEST(BmpReader, BrokenFilesEndWithTheirMessage) {
    // Takes its vector by value, so the caller's file stays whole.
    auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
        v.resize(n);
        return v;
    };
    auto negative_height = make_bmp(8, 1, 1, 0, {0, 0, 0, 0});
    // Bytes 22 to 25 hold the height as a little-endian signed number; all 0xFF makes it -1, and a
    // negative height means top-down rows.
    negative_height[22] = negative_height[23] = negative_height[24] = negative_height[25] = 0xFF;
    const char* const rle8 = "Corrupted BI_RLE8 compressed BMP-imagedata!";
    const char* const rle4 = "Corrupted BI_RLE4 compressed BMP-imagedata!";
    // Rows of a run of 2 and an end of row; the sixth row ends the bitmap.
    std::vector<std::uint8_t> eob_in_row_5(24);
    for (std::size_t i = 0; i < 24; i += 4) {
        eob_in_row_5[i] = 2;
        eob_in_row_5[i + 1] = 1;
    }
    // Byte 23 turns the sixth 0, 0 (end of row) into 0, 1 (end of bitmap). The image is 8 rows
    // high, so rows 6 and 7 get no data.
    eob_in_row_5[23] = 1;
    // Each entry breaks one thing. The pixel cut leaves 12 of 16 bytes after the 54 header bytes,
    // and the palette cut leaves 100 bytes of palette, or 25 entries. The RLE streams pass the end
    // of a row, of the image or of the file, or lack the closing 0, 1.
    const std::vector<Failure> cases = {
        {"16 bits", make_bmp(16, 1, 1, 0, {0, 0, 0, 0}), "Unknown BMP-image format!"},
        {"32 bits", make_bmp(32, 1, 1, 0, {0, 0, 0, 0}), "Unknown BMP-image format!"},
        {"top-down rows", negative_height, "Unknown BMP-image format!"},
        {"12-byte header", [] {
             // Byte 14 is the low byte of the information header's size, straight after the
             // 14-byte file header.
             auto v = make_bmp(24, 1, 1, 0, {0, 0, 0, 0});
             v[14] = 12;
             return v;
         }(),
         "Unknown BMP-image format!"},
        {"bitfields", make_bmp(24, 1, 1, 3, {0, 0, 0, 0}), "Unknown BMP-compression type!"},
        {"RLE8 on 24 bits", make_bmp(24, 1, 1, 1, {0, 0, 0, 0}), "Unknown BMP-compression type!"},
        {"header cut", cut(make_bmp(24, 1, 1, 0, {0, 0, 0, 0}), 40), "Corrupted BMP-imagedata!"},
        {"pixels cut", cut(make_bmp(24, 2, 2, 0, std::vector<std::uint8_t>(16)), 54 + 12), "Corrupted BMP-imagedata!"},
        {"palette cut", cut(make_bmp(8, 1, 1, 0, {0, 0, 0, 0}), 54 + 100), "Corrupted BMP-imagedata!"},
        {"RLE8 end of bitmap in row 5 of 8", make_bmp(8, 2, 8, 1, eob_in_row_5), rle8},
        {"RLE8 delta", make_bmp(8, 2, 1, 1, {0, 2, 1, 1, 0, 1}), "delta not supported in BMP BI_RLE8 decoding!"},
        {"RLE4 delta", make_bmp(4, 2, 1, 2, {0, 2, 1, 1, 0, 1}), "delta not supported in BMP BI_RLE4 decoding!"},
        {"RLE8 run past the row", make_bmp(8, 4, 1, 1, {5, 1, 0, 1}), rle8},
        {"RLE8 literal past the row", make_bmp(8, 2, 1, 1, {0, 3, 1, 2, 3, 0, 0, 1}), rle8},
        {"RLE8 literal past the file", make_bmp(8, 8, 1, 1, {0, 6, 1, 2}), rle8},
        {"RLE8 rows past the image", make_bmp(8, 2, 1, 1, {0, 0, 2, 1, 0, 1}), rle8},
        {"RLE8 two ends of row past the top", make_bmp(8, 2, 1, 1, {0, 0, 0, 0, 0, 1}), rle8},
        {"RLE8 without end of bitmap", make_bmp(8, 2, 1, 1, {2, 1}), rle8},
        {"RLE4 run past the row", make_bmp(4, 4, 1, 2, {5, 0x11, 0, 1}), rle4},
        {"RLE4 literal past the row", make_bmp(4, 2, 1, 2, {0, 3, 0x12, 0x30, 0, 1}), rle4},
        {"RLE4 without end of bitmap", make_bmp(4, 2, 1, 2, {2, 0x11}), rle4},
    };
    for (const auto& c : cases) {
        // The decoder exits instead of returning an error, so the statement runs in a child
        // process. The message is matched as a pattern found anywhere in what the child wrote to
        // stderr.
        EXPECT_EXIT(
            {
                zoBITMAP b;
                decode_bytes(&b, c.file);
            },
            testing::ExitedWithCode(255), std::string("zoBITMAP: ") + c.message)
            << c.what;
    }
}

TEST(BmpReader, PaletteFollowsALargerInformationHeader) {
    // The corpus file has a 124-byte header and 24 colours in use.
    zoBITMAP b;
    // With this header the palette starts at 14 + 124 = 138; a fixed offset of 54 would read
    // header fields as colours.
    decode_bytes(&b, read_bytes(corpus("misc/palette.bmp")));
    ASSERT_EQ(b.type, BMP_INDEX8);
    EXPECT_EQ(b.palette[0].b, 0x00);
    EXPECT_EQ(b.palette[0].g, 0x33);
    EXPECT_EQ(b.palette[0].r, 0x99);
    // Entry 23 is the last one in the file, so this and the next check sit on either side of the
    // limit.
    EXPECT_EQ(b.palette[23].r, 0x33);
    EXPECT_EQ(b.palette[24].r, 0);  // entries not in the file stay black
}

TEST(SaveBmp, WritesBottomUpPaddedRows) {
    // All three parts of the test write to this one path.
    const std::string path = std::string(TULVARIS_BINARY_DIR) + "/save_bmp_test.bmp";
    zoBITMAP frame(320, 200, BMP_RGBA8888);
    // The value changes along both x and y, so flipped or shifted rows would not match. The top
    // byte is not stored in a 24-bit file.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) frame.row32(y)[x] = std::uint32_t(x * 7 + y * 131) | 0xFF000000u;
    save_bmp(&frame, path.c_str());
    const auto file = read_bytes(path);
    // 54 header bytes plus 200 rows of 960; 320 * 3 is already a multiple of 4.
    EXPECT_EQ(file.size(), 192054u);
    zoBITMAP back;
    decode_bytes(&back, file);
    ASSERT_EQ(back.type, BMP_RGB888);
    // Only the first three of each frame pixel's four bytes are compared, as both types keep the
    // colour bytes in the same order.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(0, std::memcmp(back.row(y) + 3 * x, frame.row(y) + 4 * x, 3));

    // Odd widths pad each row to a multiple of 4.
    zoBITMAP small(3, 2, BMP_RGB888);
    std::memset(small.pixels, 0x55, std::size_t(small.byte_size));
    save_bmp(&small, path.c_str());
    // Three pixels take 9 bytes, padded to 12, which makes 78 bytes in all.
    EXPECT_EQ(read_bytes(path).size(), 54u + 2 * 12);

    // Fewer than 24 bits per pixel: nothing is written.
    std::remove(path.c_str());
    zoBITMAP grey(4, 4, BMP_GREY8);
    save_bmp(&grey, path.c_str());
    // Without the remove above, the file of the previous save would still be found here. The check
    // relies on read_bytes giving an empty vector for a missing file.
    EXPECT_TRUE(read_bytes(path).empty());
}

}  // namespace
