/*
 * Builds small PCX files in memory, decodes them and checks the bitmap's type, rows and palette,
 * or the message with which a broken file ends the process. A Header holds the fields a case
 * varies; pcx turns it and the coded data into a file, and with_palette appends the 256-colour
 * trailer, so it has to be applied last. The tests share no state.
 */
#include <gtest/gtest.h>

#include "image_test_support.h"
#include "raster/image_pcx.h"

namespace {

// The defaults describe a one-pixel, 8-bit, single-plane image, so a case sets just what it is
// about. A line_bytes of 0 makes pcx work out the length; another value is written as it is, even
// if too small for the width.
struct Header {
    int version = 5, bits = 8, planes = 1, width = 1, height = 1, line_bytes = 0, palette_kind = 1;
};

// 128-byte header (header palette entry i = 10i, 10i + 1, 10i + 2), then the coded data.
std::vector<std::uint8_t> pcx(const Header& h, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> v(128, 0);
    v[0] = 10;
    v[1] = std::uint8_t(h.version);
    v[2] = 1;
    v[3] = std::uint8_t(h.bits);
    // The header holds the last column and row, not the counts, low byte first: a width of 65273
    // is stored as 65272, bytes 0xF8 and 0xFE. The first column and row stay 0 from the fill.
    v[8] = std::uint8_t(h.width - 1);
    v[9] = std::uint8_t((h.width - 1) >> 8);
    v[10] = std::uint8_t(h.height - 1);
    v[11] = std::uint8_t((h.height - 1) >> 8);
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) v[std::size_t(16 + 3 * i + k)] = std::uint8_t(10 * i + k);
    v[65] = std::uint8_t(h.planes);
    // Lines are rounded up to whole 16-bit words: 3 pixels of 8 bits give (24 + 15) / 16 * 2 = 4
    // bytes, one of them a pad.
    const int lb = h.line_bytes ? h.line_bytes : (h.width * h.bits + 15) / 16 * 2;
    v[66] = std::uint8_t(lb);
    v[67] = std::uint8_t(lb >> 8);
    v[68] = std::uint8_t(h.palette_kind);
    for (std::uint8_t d : data) v.push_back(d);
    return v;
}
// The trailer is 769 bytes, the marker 12 and then 256 triples; entry 3 is 3, 252, 7.
std::vector<std::uint8_t> with_palette(std::vector<std::uint8_t> v) {
    v.push_back(12);
    for (int i = 0; i < 256; ++i) v.insert(v.end(), {std::uint8_t(i), std::uint8_t(255 - i), 7});
    return v;
}
std::vector<std::uint8_t> row_of(const zoBITMAP& b, int y) { return {b.row(y), b.row(y) + b.row_bytes}; }

struct Decoded {
    const char* what;
    std::vector<std::uint8_t> file;
    int type;
    std::vector<std::vector<std::uint8_t>> rows;
};

TEST(PcxReader, DecodesPlanesAndRuns) {
    Header h8;
    h8.width = 3;
    h8.height = 2;
    Header rgb;
    rgb.width = 2;
    rgb.planes = 3;
    Header rgba = rgb;
    rgba.planes = 4;
    Header grey = h8;
    grey.palette_kind = 2;
    Header one;
    one.bits = 1;
    one.width = 10;
    Header planar;
    planar.bits = 1;
    planar.planes = 4;
    planar.width = 3;
    Header nibbles;
    nibbles.bits = 4;
    nibbles.width = 3;
    Header pad_run;
    pad_run.width = 1;
    pad_run.height = 2;
    const std::vector<Decoded> cases = {
        // Width 3 is odd, so a pad follows each line; the run of 4 crosses the row end.
        {"index8 with pad", with_palette(pcx(h8, {1, 0xC4, 2, 3, 0, 0})), BMP_INDEX8, {{1, 2, 2}, {2, 3, 0}}},
        {"grey8", pcx(grey, {1, 2, 3, 0, 4, 5, 6, 0}), BMP_GREY8, {{1, 2, 3}, {4, 5, 6}}},
        // Planes red, green, blue become the bytes blue, green, red.
        {"rgb888", pcx(rgb, {1, 2, 3, 4, 5, 6}), BMP_RGB888, {{5, 3, 1, 6, 4, 2}}},
        {"rgba8888", pcx(rgba, {1, 2, 3, 4, 5, 6, 7, 8}), BMP_RGBA8888, {{5, 3, 1, 7, 6, 4, 2, 8}}},
        // 1 bit, 10 pixels 1000000011 in a 2-byte line (0xC0 coded as a run of one): the first
        // pixel ends in the low bit.
        {"index1", pcx(one, {0x80, 0xC1, 0xC0}), BMP_INDEX1, {{0x01, 0x03}}},
        // Four bit planes give the colour number plane by plane: pixels 1+8, 2, 4+2.
        {"index4 from four planes", pcx(planar, {0x80, 0, 0x40, 0, 0x20, 0, 0x80, 0}), BMP_INDEX4, {{0x29, 0x04}}},
        {"index4 from one plane", pcx(nibbles, {0x12, 0x30}), BMP_INDEX4, {{0x21, 0x03}}},
        // The pad of row 0 starts a run: it takes one count and row 1 gets the rest.
        {"pad that starts a run", with_palette(pcx(pad_run, {7, 0xC2, 9, 0})), BMP_INDEX8, {{7}, {9}}},
    };
    for (const auto& c : cases) {
        zoBITMAP b;
        decode_bytes(&b, c.file);
        ASSERT_EQ(b.type, c.type) << c.what;
        // Ends the test on a mismatch, since the loop below indexes c.rows by the bitmap's own
        // height.
        ASSERT_EQ(b.height, int(c.rows.size())) << c.what;
        for (int y = 0; y < b.height; ++y) EXPECT_EQ(row_of(b, y), c.rows[std::size_t(y)]) << c.what << " row " << y;
    }
}

TEST(PcxReader, Palettes) {
    Header h;
    zoBITMAP b;
    decode_bytes(&b, with_palette(pcx(h, {0, 0})));
    EXPECT_EQ(b.palette[3].r, 3);
    EXPECT_EQ(b.palette[3].g, 252);
    EXPECT_EQ(b.palette[3].b, 7);
    // With one bit the colours come from the header palette instead of a trailer, so entry 1 is
    // 10, 11, 12.
    h.bits = 1;
    decode_bytes(&b, pcx(h, {0, 0}));
    EXPECT_EQ(b.palette[1].r, 10);
    EXPECT_EQ(b.palette[1].g, 11);
    EXPECT_EQ(b.palette[1].b, 12);
}

TEST(PcxReader, BrokenFilesEndWithTheirMessage) {
    Header old;
    old.version = 3;
    Header two_bits;
    two_bits.bits = 2;
    // Four bits a pixel in total, as in the accepted four 1-bit planes or one 4-bit plane, but
    // this split is refused.
    Header two_planes;
    two_planes.bits = 2;
    two_planes.planes = 2;
    Header wide;
    wide.width = 20;
    Header short_lines;
    short_lines.bits = 1;
    short_lines.width = 20;
    // Two bytes hold 16 pixels of one bit, four fewer than the width.
    short_lines.line_bytes = 2;
    const Header plain;
    auto palette_cut = with_palette(pcx(plain, {0, 0}));
    palette_cut.resize(palette_cut.size() - 1);
    auto header_cut = pcx(plain, {0});
    // 65,273 x 65,281 pixels of one bit: half a gigabyte, but more pixels than an int32 counts.
    Header vast;
    // A line comes to 8160 bytes, just enough for the row and within the 16-bit field. The product
    // of the sides, 4,261,086,713, would wrap to a negative int32.
    vast.bits = 1;
    vast.width = 65273;
    vast.height = 65281;
    header_cut.resize(100);
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message;
    } cases[] = {
        {"version 3", pcx(old, {0}), "PCX v3.0\\+ required"},
        {"2 bits", pcx(two_bits, {0}), "Unknown PCX-image format!"},
        {"2 planes of 2 bits", pcx(two_planes, {0}), "Unknown PCX-image format!"},
        {"header cut", header_cut, "Corrupted PCX-imagedata!"},
        {"data runs out", pcx(wide, {1, 2, 3}), "Corrupted PCX-imagedata!"},
        {"run value missing", pcx(wide, {0xD5}), "Corrupted PCX-imagedata!"},
        {"no palette marker", pcx(plain, std::vector<std::uint8_t>(800, 1)), "Corrupted PCX-imagedata!"},
        {"palette cut", palette_cut, "Corrupted PCX-imagedata!"},
        {"line shorter than the row", pcx(short_lines, {0, 0, 0, 0}), "Corrupted PCX-imagedata!"},
        {"pixel count past int32", pcx(vast, {0}), "Corrupted PCX-imagedata!"},
    };
    for (const auto& c : cases) {
        // Bad input ends the process, so each case runs in a child, and the pattern is searched
        // for in its stderr.
        EXPECT_EXIT(
            {
                zoBITMAP b;
                decode_bytes(&b, c.file);
            },
            testing::ExitedWithCode(255), std::string("zoBITMAP: ") + c.message)
            << c.what;
    }
}

}  // namespace
