/*
 * Pictures from the corpus are decoded and measured against a reference decode of the same
 * picture. Both bitmaps are first brought to one pixel type, then compared byte by byte, and the
 * mean and largest difference must stay within the limits of the table entry. The parameterized
 * tests run once per entry. The remaining tests cover unusual JPEGs that still decode and files
 * that must end the process with a message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "image_test_support.h"
#include "raster/image_resample.h"

namespace {

// Mean and largest absolute difference per byte of two bitmaps after both are made `type`.
struct Diff {
    double mean;
    int max;
};
// Converts both bitmaps in place, so a caller that cares about the decoded type has to check it
// first.
Diff compare_as(zoBITMAP& a, zoBITMAP& b, int type) {
    resample(&a, 0, 0, type);
    resample(&b, 0, 0, type);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // The checks above do not stop the function, and the loop would read outside the smaller
    // bitmap. The values returned here exceed every limit in the tables, so the caller's checks
    // fail as well.
    if (a.width != b.width || a.height != b.height) return Diff{1e9, 255};
    long sum = 0;
    int max = 0;
    for (int y = 0; y < a.height; ++y)
        for (int i = 0; i < a.row_bytes; ++i) {
            const int d = std::abs(int(a.row(y)[i]) - int(b.row(y)[i]));
            sum += d;
            max = d > max ? d : max;
        }
    // The mean is taken over bytes, not pixels: a 23 x 42 picture with 3 bytes per pixel has 2898
    // of them, so a mean of 2 allows a sum of 5796.
    return Diff{double(sum) / (double(a.height) * a.row_bytes), max};
}

// The same 23 x 42 picture in every format: the lossless ones decode to identical pixels.
struct SameCase {
    // `type` is what the decoder itself must produce, before any conversion. `mean` and `max` are
    // inclusive, so 0 and 0 demand identical bytes.
    const char* file;
    int type;
    double mean;  // allowed mean difference from the PNG
    int max;
};
// The two limits work together: the mean catches a slight shift over the whole picture, the
// maximum a few badly wrong bytes.
const SameCase kSamePicture[] = {
    {"misc/sample.bmp", BMP_RGB888, 0, 0},
    {"misc/sample.pcx", BMP_RGB888, 0, 0},
    {"misc/sample.jpg", BMP_RGB888, 2, 12},
    // 24 colours: the palette version stays close to the picture.
    {"misc/palette.bmp", BMP_INDEX8, 25, 80},
};
class SamePicture : public testing::TestWithParam<SameCase> {};
TEST_P(SamePicture, MatchesThePng) {
    zoBITMAP ref, b;
    decode_bytes(&ref, read_bytes(corpus("misc/sample.png")));
    decode_bytes(&b, read_bytes(corpus(GetParam().file)));
    // This must come before compare_as, which turns the indexed bitmap into BMP_RGB888.
    EXPECT_EQ(b.type, GetParam().type);
    const Diff d = compare_as(ref, b, BMP_RGB888);
    EXPECT_LE(d.mean, GetParam().mean);
    EXPECT_LE(d.max, GetParam().max);
}
INSTANTIATE_TEST_SUITE_P(Corpus, SamePicture, testing::ValuesIn(kSamePicture), file_case_name<SameCase>);

// JPEGs against the reference decodes in the corpus (made by another decoder, hence a tolerance).
struct JpegCase {
    const char* file;
    const char* reference;
    // Serves both as the expected decoded type and as the type in which the two pictures are
    // compared.
    int type;
    double mean;
    int max;
};
// A progressive file and its baseline twin hold the same coefficients in a different scan order,
// so those pairs get a tolerance of 0.
const JpegCase kJpegs[] = {
    {"video-001.jpeg", "video-001.png", BMP_RGB888, 1, 8},
    {"video-001.progressive.jpeg", "video-001.png", BMP_RGB888, 1, 8},
    {"video-005.gray.jpeg", "video-005.gray.png", BMP_GREY8, 1, 8},
    // Lower quality files are checked against their own baseline/progressive twin.
    {"video-001.q50.420.progressive.jpeg", "video-001.q50.420.jpeg", BMP_RGB888, 0, 0},
    {"video-001.q50.422.progressive.jpeg", "video-001.q50.422.jpeg", BMP_RGB888, 0, 0},
    {"video-001.q50.444.progressive.jpeg", "video-001.q50.444.jpeg", BMP_RGB888, 0, 0},
    {"video-001.q50.440.progressive.jpeg", "video-001.q50.440.jpeg", BMP_RGB888, 0, 0},
    {"video-001.q50.411.progressive.jpeg", "video-001.q50.411.jpeg", BMP_RGB888, 0, 0},
    {"video-001.q50.410.progressive.jpeg", "video-001.q50.410.jpeg", BMP_RGB888, 0, 0},
    {"video-005.gray.q50.progressive.jpeg", "video-005.gray.q50.jpeg", BMP_GREY8, 0, 0},
    {"video-001.separate.dc.progression.progressive.jpeg", "video-001.separate.dc.progression.jpeg", BMP_RGB888, 0,
     0},
    {"video-005.gray.q50.2x2.progressive.jpeg", "video-005.gray.q50.2x2.jpeg", BMP_GREY8, 0, 0},
    {"video-001.221212.jpeg", "video-001.png", BMP_RGB888, 3, 80},
};
class JpegDecoded : public testing::TestWithParam<JpegCase> {};
TEST_P(JpegDecoded, MatchesReference) {
    const JpegCase& c = GetParam();
    zoBITMAP ref, b;
    decode_bytes(&ref, read_bytes(corpus(std::string("jpeg/") + c.reference)));
    decode_bytes(&b, read_bytes(corpus(std::string("jpeg/") + c.file)));
    EXPECT_EQ(b.type, c.type);
    // For grey files the reference is made grey too, and one byte per pixel is compared.
    const Diff d = compare_as(ref, b, c.type);
    EXPECT_LE(d.mean, c.mean);
    EXPECT_LE(d.max, c.max);
}
INSTANTIATE_TEST_SUITE_P(Corpus, JpegDecoded, testing::ValuesIn(kJpegs), file_case_name<JpegCase>);

TEST(JpegReader, UnusualCorpusFiles) {
    // Four components decode to four bytes per pixel; a cut progressive file decodes what it has.
    zoBITMAP b;
    decode_bytes(&b, read_bytes(corpus("jpeg/video-001.cmyk.jpeg")));
    EXPECT_EQ(b.type, BMP_RGBA8888);
    // The bitmap still holds the four-byte picture from above, so this also checks that a second
    // decode replaces the type. The size is the full one although the data stops early.
    decode_bytes(&b, read_bytes(corpus("jpeg/video-001.progressive.truncated.jpeg")));
    EXPECT_EQ(b.type, BMP_RGB888);
    EXPECT_EQ(b.width, 150);
    EXPECT_EQ(b.height, 103);
}

// Here `message` includes the "zoBITMAP: " prefix and is matched as it stands.
struct Failure {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* message;
};

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
}

TEST(ImageDecode, UnreadableFilesEndWithTheirMessage) {
    const auto jpeg = read_bytes(corpus("jpeg/video-001.jpeg"));
    auto garbage = jpeg;
    // The first 20 bytes are kept so that the file is still recognised as JFIF; otherwise it would
    // end with the unknown format message instead.
    for (std::size_t i = 20; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 37);
    // The first four entries are turned down when the format is recognised, the last two only once
    // JPEG decoding has begun.
    const std::vector<Failure> cases = {
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "zoBITMAP: Unknown image format!"},
        {"empty", {}, "zoBITMAP: Unknown image format!"},
        {"Adobe JPEG without JFIF", read_bytes(corpus("jpeg/video-001.rgb.jpeg")), "zoBITMAP: Unknown image format!"},
        {"LWOB", read_bytes(corpus("lwob/ConcavePolygon.lwo")), "zoBITMAP: Unknown image format!"},
        {"JPEG headers cut", cut(jpeg, 300), "zoBITMAP: Corrupted JFIF-image data!"},
        {"JPEG markers destroyed", garbage, "zoBITMAP: Corrupted JFIF-image data!"},
    };
    for (const auto& c : cases) {
        // Each decode ends its process with code 255, so it runs in a child and the loop can go on
        // to the next file.
        EXPECT_EXIT(
            {
                zoBITMAP b;
                decode_bytes(&b, c.file);
            },
            testing::ExitedWithCode(255), c.message)
            << c.what;
    }
}

}  // namespace
