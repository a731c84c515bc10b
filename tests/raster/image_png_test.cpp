/*
 * Checks PNG decoding in two ways. Corpus files are compared with tables of reference hashes,
 * bitmap types and refusal messages; header, chunk and filter edge cases use files put together in
 * memory, where ihdr and deflate make chunk contents and png joins them behind the signature.
 * Refusals end the process, so those tests decode in a child process and match its stderr. The
 * tables are constant and each decode gets its own bitmap.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include "image_test_support.h"
#include "raster/image_png.h"

namespace {

// Reference hashes from libpng's decode of the same files (tests/data/images/png_reference.cpp).
struct PngCase {
    const char* file;
    int width, height;
    std::uint64_t hash;
};
// Files with the same pixels share a hash, as ftbbn2c16 and ftbgn2c16 do, and the three damaged
// files at the end.
const PngCase kDecoded[] = {
    {"basn0g01-30.png", 30, 30, 0xee1e6a6020c88769ull},
    {"basn0g01.png", 32, 32, 0x80804d092d77be28ull},
    {"basn0g02-29.png", 29, 29, 0x4b2a6ee9bf64fe9dull},
    {"basn0g02.png", 32, 32, 0x19c1cc5902943025ull},
    {"basn0g04-31.png", 31, 31, 0x5740edfa0444c4c5ull},
    {"basn0g04.png", 32, 32, 0x38255662302bbea5ull},
    {"basn0g08.png", 32, 32, 0x41d4d925c29e1249ull},
    {"basn0g16.png", 32, 32, 0x4f09e1627512967dull},
    {"basn2c08.png", 32, 32, 0xce7ec79480c2e125ull},
    {"basn2c16.png", 32, 32, 0xb4b94cef7cd384ddull},
    {"basn3p01.png", 32, 32, 0x5faed86e1a37d2cbull},
    {"basn3p02.png", 32, 32, 0x1fc85a2238243136ull},
    {"basn3p08-trns.png", 32, 32, 0x167a88f31e8458ebull},
    {"basn3p08.png", 32, 32, 0x0a69a9ab30ef95edull},
    {"basn4a08.png", 32, 32, 0xcec2261b629bf585ull},
    {"basn4a16.png", 32, 32, 0x1ed88b7ea5893585ull},
    {"basn6a08.png", 32, 32, 0x302ea0fe6b151e7dull},
    {"basn6a16.png", 32, 32, 0x972d324cb90b7f85ull},
    {"benchGray.png", 256, 256, 0x68af247b97ffa9a1ull},
    {"benchNRGBA-gradient.png", 256, 256, 0xcb5692b808596d80ull},
    {"benchNRGBA-opaque.png", 256, 256, 0xefcdf9ad3f6a1ce9ull},
    {"benchPaletted.png", 256, 256, 0x9cf5e0865254619dull},
    {"benchRGB.png", 256, 256, 0xe2d33850a22f50c1ull},
    {"ftbbn0g01.png", 32, 32, 0x80c23cdad36ada7cull},
    {"ftbbn0g02.png", 32, 32, 0x872705cf0e144f9dull},
    {"ftbbn0g04.png", 32, 32, 0xe298658b1b7565afull},
    {"ftbbn2c16.png", 32, 32, 0x2a782c79f14ea70dull},
    {"ftbgn2c16.png", 32, 32, 0x2a782c79f14ea70dull},
    {"ftbrn2c08.png", 32, 32, 0x823895674553874bull},
    {"ftbwn0g16.png", 32, 32, 0x980eb102ccd2310aull},
    {"ftp0n0g08.png", 32, 32, 0xb8415f3c474a13ecull},
    {"ftp0n2c08.png", 32, 32, 0x6f765e4eb5bc62cbull},
    {"gray-gradient.png", 1, 16, 0x52a39b8a741b3ef5ull},
    // No IEND, cut after the image data, or a bad CRC: the image data itself is whole, and CRCs
    // are not checked.
    {"invalid-noend.png", 232, 232, 0x3a2e7b8c35f6a1e5ull},
    {"invalid-trunc.png", 232, 232, 0x3a2e7b8c35f6a1e5ull},
    {"invalid-crc32.png", 232, 232, 0x3a2e7b8c35f6a1e5ull},
};

class PngDecoded : public testing::TestWithParam<PngCase> {};

TEST_P(PngDecoded, MatchesLibpng) {
    const PngCase& c = GetParam();
    zoBITMAP b;
    decode_bytes(&b, read_bytes(corpus(std::string("png/") + c.file)));
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    // The flag is true just for indexed bitmaps and has to agree with the way the reference hash
    // was made.
    EXPECT_EQ(bitmap_hash(b, b.klass == BMP_CLASS_INDEXED), c.hash) << bitmap_format(b.type).name;
}
INSTANTIATE_TEST_SUITE_P(Corpus, PngDecoded, testing::ValuesIn(kDecoded), file_case_name<PngCase>);

struct PngTypeCase {
    const char* file;
    int type;
};
// The file names carry the colour type and the depth: basn4a16 is colour type 4, grey with alpha,
// at 16 bits. Colour type 3 at depth 4 has no entry here because basn3p04 is among the refused
// files.
const PngTypeCase kTypes[] = {
    {"basn0g01.png", BMP_GREY1},       {"basn0g02.png", BMP_GREY2},     {"basn0g04.png", BMP_GREY4},
    {"basn0g08.png", BMP_GREY8},       {"basn0g16.png", BMP_GREY16},    {"basn2c08.png", BMP_RGB888},
    {"basn2c16.png", BMP_RGB48},       {"basn3p01.png", BMP_INDEX1},    {"basn3p02.png", BMP_INDEX2},
    {"basn3p08.png", BMP_INDEX8},    {"basn4a08.png", BMP_GREYALPHA8},
    {"basn4a16.png", BMP_GREYALPHA16}, {"basn6a08.png", BMP_RGBA8888}, {"basn6a16.png", BMP_RGBA64},
};
TEST(PngReader, BitmapTypeFollowsColourTypeAndDepth) {
    for (const auto& c : kTypes) {
        zoBITMAP b;
        decode_bytes(&b, read_bytes(corpus(std::string("png/") + c.file)));
        EXPECT_EQ(b.type, c.type) << c.file;
    }
}

// Refused corpus files and their messages.
struct PngFailure {
    const char* file;
    // A regular expression found anywhere in stderr, so brackets are escaped and the text may be
    // just a part of the message.
    const char* message;
};
const PngFailure kRefused[] = {
    {"basn3p04-31i.png", "Interlaced PNG images not supported \\(yet\\)!"},
    {"benchRGB-interlace.png", "Interlaced PNG images not supported \\(yet\\)!"},
    {"invalid-zlib.png", "zoBITMAP: PNG image data stream corrupted!"},
    // Palettes must have exactly the 2, 4, 16 or 256 entries of the bit depth.
    {"invalid-palette.png", "Missing or corrupted PNG PLTE-chunk!"},
    {"basn3p04.png", "Missing or corrupted PNG PLTE-chunk!"},
    {"ftbbn3p08.png", "Missing or corrupted PNG PLTE-chunk!"},
    {"ftp0n3p08.png", "Missing or corrupted PNG PLTE-chunk!"},
};
class PngRefused : public testing::TestWithParam<PngFailure> {};
TEST_P(PngRefused, EndsWithMessage) {
    const auto bytes = read_bytes(corpus(std::string("png/") + GetParam().file));
    // An empty vector would test the decoder on no data instead of on the named file.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EXIT(
        {
            zoBITMAP b;
            decode_bytes(&b, bytes);
        },
        testing::ExitedWithCode(255), GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(Corpus, PngRefused, testing::ValuesIn(kRefused), file_case_name<PngFailure>);

// Hand-made PNGs for the header checks.
void put_be32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    // Highest byte first, as PNG stores its integers: 13 becomes 0, 0, 0, 13.
    for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
}
// The length counts the data alone, so an empty chunk still takes 12 bytes. type has to point at
// four or more characters, of which four are copied.
void chunk(std::vector<std::uint8_t>& v, const char* type, const std::vector<std::uint8_t>& data) {
    put_be32(v, std::uint32_t(data.size()));
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), data.begin(), data.end());
    put_be32(v, 0);  // CRC, not checked
}
// Gives the 13 data bytes of an IHDR chunk: two sizes of 4 bytes and five single bytes. No
// argument is checked, so a case can ask for a width of 0 or a depth of 3.
std::vector<std::uint8_t> ihdr(std::uint32_t w, std::uint32_t h, int depth, int colour, int compression = 0,
                               int interlace = 0) {
    std::vector<std::uint8_t> d;
    put_be32(d, w);
    put_be32(d, h);
    d.push_back(std::uint8_t(depth));
    d.push_back(std::uint8_t(colour));
    d.push_back(std::uint8_t(compression));
    // The filter method, for which PNG defines just 0; the filter of a row is the first byte of
    // that row in the image data.
    d.push_back(0);
    d.push_back(std::uint8_t(interlace));
    return d;
}
std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& raw) {
    // compressBound gives the largest size the result can have. compress takes n as the room
    // available and sets it to the length written; without the resize, spare bytes would follow
    // the stream in its chunk.
    std::vector<std::uint8_t> out(compressBound(uLong(raw.size())));
    uLongf n = uLongf(out.size());
    compress(out.data(), &n, raw.data(), uLong(raw.size()));
    out.resize(n);
    return out;
}
// types[i] names chunks[i], so types must be at least as long as chunks. No IEND is added; the
// split-IDAT test shows that such a file still decodes.
std::vector<std::uint8_t> png(const std::vector<std::vector<std::uint8_t>>& chunks,
                              const std::vector<const char*>& types) {
    std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::size_t i = 0; i < chunks.size(); ++i) chunk(v, types[i], chunks[i]);
    return v;
}

// A 2 x 2 grey image, rows with the given filter bytes.
std::vector<std::uint8_t> grey_rows(int f0, int f1) { return {std::uint8_t(f0), 10, 20, std::uint8_t(f1), 5, 7}; }

struct MadeFailure {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* message;
};

TEST(PngReader, HeaderAndChunkFailures) {
    // The stream unpacks to 6 bytes, a filter byte and two pixels for each of two rows. Declaring
    // 2 x 3 pixels asks for 9 bytes, and 4096 x 4096 pixels of 4 bytes for 67,112,960.
    const auto idat = deflate(grey_rows(0, 0));
    // The palette of 15 entries has 45 bytes where a depth of 4 needs 16 entries, 48 bytes; the
    // IHDR of 12 bytes is one short.
    const std::vector<MadeFailure> cases = {
        {"first chunk not IHDR", png({ihdr(2, 2, 8, 0), idat}, {"IHDX", "IDAT"}), "Missing or corrupted PNG IHDR-chunk!"},
        {"IHDR of 12 bytes", png({std::vector<std::uint8_t>(12)}, {"IHDR"}), "Missing or corrupted PNG IHDR-chunk!"},
        {"signature only", {0x89, 'P', 'N', 'G'}, "Missing or corrupted PNG IHDR-chunk!"},
        {"IHDR cut off", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0},
         "Missing or corrupted PNG IHDR-chunk!"},
        {"zero width", png({ihdr(0, 2, 8, 0), idat}, {"IHDR", "IDAT"}), "Missing or corrupted PNG IHDR-chunk!"},
        {"compression 1", png({ihdr(2, 2, 8, 0, 1), idat}, {"IHDR", "IDAT"}), "Unknown PNG compression method!"},
        {"interlaced", png({ihdr(2, 2, 8, 0, 0, 1), idat}, {"IHDR", "IDAT"}), "Interlaced PNG images not supported"},
        {"grey depth 3", png({ihdr(2, 2, 3, 0), idat}, {"IHDR", "IDAT"}), "Unknown PNG-image format!"},
        {"RGB depth 4", png({ihdr(2, 2, 4, 2), idat}, {"IHDR", "IDAT"}), "Unknown PNG-image format!"},
        {"colour type 5", png({ihdr(2, 2, 8, 5), idat}, {"IHDR", "IDAT"}), "Unknown PNG-image format!"},
        {"4-bit palette of 15", png({ihdr(2, 2, 4, 3), std::vector<std::uint8_t>(45), idat}, {"IHDR", "PLTE", "IDAT"}),
         "Missing or corrupted PNG PLTE-chunk!"},
        {"palette missing", png({ihdr(2, 2, 8, 3), idat}, {"IHDR", "IDAT"}), "Missing or corrupted PNG PLTE-chunk!"},
        {"no IDAT", png({ihdr(2, 2, 8, 0)}, {"IHDR"}), "PNG image data stream corrupted!"},
        {"stream too short", png({ihdr(2, 3, 8, 0), idat}, {"IHDR", "IDAT"}), "PNG image data stream corrupted!"},
        {"larger than the output area", png({ihdr(4096, 4096, 8, 6), idat}, {"IHDR", "IDAT"}),
         "PNG image data stream corrupted!"},
        {"filter 5", png({ihdr(2, 2, 8, 0), deflate(grey_rows(0, 5))}, {"IHDR", "IDAT"}), "Unknown PNG filter type!"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                zoBITMAP b;
                decode_bytes(&b, c.file);
            },
            testing::ExitedWithCode(255), c.message)
            << c.what;
    }
}

TEST(PngReader, SplitIdatAndAncillaryChunks) {
    // A 3 x 2 RGB image whose stream is cut across two IDAT chunks, with text chunks before them.
    const std::vector<std::uint8_t> raw = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 10, 20, 30, 1, 1, 1, 2, 2, 2};
    auto z = deflate(raw);
    // The cut falls after the two-byte zlib header and three more bytes, so neither piece is a
    // whole stream and unpacking has to carry on from one chunk to the next.
    const std::vector<std::uint8_t> a(z.begin(), z.begin() + 5), b2(z.begin() + 5, z.end());
    const auto file = png({ihdr(3, 2, 8, 2), {'x'}, a, b2}, {"IHDR", "tEXt", "IDAT", "IDAT"});
    zoBITMAP b;
    decode_bytes(&b, file);
    ASSERT_EQ(b.type, BMP_RGB888);
    // Row 0 as stored, blue first; row 1 sub-filtered.
    const std::uint8_t row0[9] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    // Filter 1 adds the byte one pixel, here 3 bytes, to the left: red is 10, then 10 + 1 = 11,
    // then 11 + 2 = 13. Red ends each stored triple.
    const std::uint8_t row1[9] = {30, 20, 10, 31, 21, 11, 33, 23, 13};
    EXPECT_EQ(0, std::memcmp(b.row(0), row0, 9));
    EXPECT_EQ(0, std::memcmp(b.row(1), row1, 9));
}

TEST(PngReader, AlignedAllocationMode) {
    zoBITMAP b;
    decode_bytes(&b, read_bytes(corpus("png/basn2c08.png")), BMP_ALLOC_ALIGNED64K);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.pixels) & 0xFFFF, 0u);
    // The same hash as basn2c08.png has in kDecoded: the allocation mode changes where the pixels
    // lie, not what they are.
    EXPECT_EQ(bitmap_hash(b, false), 0xce7ec79480c2e125ull);
}

}  // namespace
