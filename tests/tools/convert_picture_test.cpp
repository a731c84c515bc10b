// tulvaris-convert on pictures from Debian's SDL2_image tests, one picture in many formats:
// every conversion reads back through the player's readers as the bitmap type asked for, with
// the pixels of the same picture that the player reads from its PNG (or, for the palette
// picture, its BMP); grey is the player's own luminance and JPEG stays close.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "raster/bitmap.h"
#include "tests/corpus.h"
#include "tests/tools/tool_run.h"

namespace {

using tool_test::run_tool;
using tool_test::Scratch;

struct PictureCase {
    const char* source;     // in the corpus
    const char* reference;  // the same picture in a format the player reads
    const char* output;     // file name: its extension picks the format
    const char* option;
    const char* type;       // bitmap type of the read-back
    int tolerance;          // largest difference of a channel
};

// Channel differences of two rgba8888 bitmaps of one size; grey compares the reference's luminance.
int largest_difference(const zoBITMAP& got, const zoBITMAP& want, bool grey) {
    int worst = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const std::uint8_t* g = got.row(y) + x * 4;
            const std::uint8_t* w = want.row(y) + x * 4;
            for (int c = 0; c < 3; ++c) {
                const int expect = grey ? int(std::floor(0.212671 * w[2] + 0.715160 * w[1] + 0.072169 * w[0] + 0.5)) : w[c];
                worst = std::max(worst, std::abs(int(g[c]) - expect));
            }
        }
    return worst;
}

TEST(ConvertPicture, EveryFormatReadsBackAsThePlayersOwnPicture) {
    Scratch dir("convert-picture");
    const PictureCase cases[] = {
        {"pictures/sample.tga", "misc/sample.png", "tga.png", "", "rgb888", 0},
        {"pictures/sample.tif", "misc/sample.png", "tif.png", "", "rgb888", 0},
        {"pictures/sample.webp", "misc/sample.png", "webp.png", "", "rgb888", 0},
        {"pictures/sample.qoi", "misc/sample.png", "qoi.png", "", "rgb888", 0},
        {"pictures/sample.pnm", "misc/sample.png", "pnm.png", "", "rgb888", 0},
        {"pictures/sample.xcf", "misc/sample.png", "xcf.png", "", "rgb888", 0},
        {"pictures/sample.tga", "misc/sample.png", "tga.bmp", "", "rgb888", 0},
        {"pictures/sample.tif", "misc/sample.png", "tif.pcx", "", "rgb888", 0},
        {"pictures/sample.webp", "misc/sample.png", "webp.jpg", "--quality 95", "rgb888", 48},
        {"pictures/sample.tga", "misc/sample.png", "grey.png", "--grey", "grey8", 1},
        {"pictures/sample.tif", "misc/sample.png", "grey.pcx", "--grey", "grey8", 1},
        {"pictures/sample.webp", "misc/sample.png", "grey.bmp", "--grey", "index8", 1},
        // A true-colour picture reduced to 256 colours keeps close to its own.
        {"pictures/sample.qoi", "misc/sample.png", "palette.png", "--palette", "index8", 8},
        {"pictures/sample.tga", "misc/sample.png", "palette.bmp", "--palette", "index8", 8},
        {"pictures/palette.gif", "misc/palette.bmp", "gif.png", "", "index8", 0},
        {"pictures/palette.gif", "misc/palette.bmp", "gif.pcx", "", "index8", 0},
        {"pictures/palette.gif", "misc/palette.bmp", "gif.bmp", "", "index8", 0},
        {"pictures/palette.gif", "misc/palette.bmp", "gif.tga.png", "--rgb", "rgb888", 0},
    };
    for (const PictureCase& c : cases) {
        const std::string what = std::string(c.source) + " to " + c.output + " " + c.option;
        const tool_test::Run r = run_tool("convert", corpus(c.source) + " " + dir / c.output + " " + c.option, dir.path);
        ASSERT_EQ(r.code, 0) << what << "\n" << r.err;
        EXPECT_NE(r.out.find(std::string("read by the player as ") + c.type), std::string::npos) << what << "\n" << r.out;
        const auto raw = tool_test::decode_picture(dir / c.output, false);
        EXPECT_STREQ(bitmap_format(raw->type).name, c.type) << what;
        if (raw->palette && std::string(c.type) == "index8") {
            EXPECT_EQ(bitmap_format(raw->type).klass, BMP_CLASS_INDEXED);
        }
        const auto got = tool_test::decode_picture(dir / c.output);
        const auto want = tool_test::decode_picture(corpus(c.reference));
        ASSERT_EQ(got->width, want->width) << what;
        ASSERT_EQ(got->height, want->height) << what;
        EXPECT_LE(largest_difference(*got, *want, std::string(c.option) == "--grey"), c.tolerance) << what;
    }
}

TEST(ConvertPicture, RefusesWhatItCannotReadOrWrite) {
    Scratch dir("convert-picture-bad");
    tool_test::write_text(dir / "notes.txt", "not a picture\n");
    struct Case {
        std::string args;
        int code;
        const char* says;
    } cases[] = {
        {dir / "notes.txt " + dir / "out.png", 1, "notes.txt: "},
        {corpus("pictures/sample.tga") + " " + dir / "out.gif", 1, "the output is named .png, .bmp, .pcx, .jpg or .lwo"},
        {corpus("pictures/sample.tga") + " " + dir / "out.png --grey --rgb", 2, "one of --palette, --grey and --rgb only"},
        {corpus("pictures/sample.tga") + " " + dir / "out.png --scale 2", 2, "--scale and --texture-dir are for models"},
    };
    for (const Case& c : cases) {
        const tool_test::Run r = run_tool("convert", c.args, dir.path);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << c.args;
    }
}

}  // namespace
