// tulvaris-check as an author runs it: the sample production passes, and each broken script of
// the table below gets its message at its line and column.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "tests/corpus.h"
#include "tests/tools/tool_run.h"
#include "tools/writers/bytes.h"
#include "tools/writers/image.h"
#include "tools/writers/pictures.h"

namespace {

namespace fs = std::filesystem;
using Result = tool_test::Run;
using tool_test::run_tool;
using tool_test::write_text;

// The macro names the test data folder; two levels up from it lies the tree that holds
// demo/script.
const std::string source_dir = std::string(TULVARIS_TEST_DATA) + "/../..";

// A palette PNG whose PLTE chunk holds 16 entries.
writers::Bytes short_palette_png() {
    // One byte a pixel, so the rows hold palette indices. The image's own palette has 768 bytes,
    // 256 entries of 3, but the PLTE chunk below is written by hand with a size of its own.
    writers::Image img(320, 200, 1);
    img.palette.assign(768, 0);
    // The PNG signature. After it the order of the chunks matters: IHDR first, PLTE before IDAT,
    // IEND last.
    writers::Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    writers::Bytes ihdr;
    writers::put_u32be(ihdr, 320);
    writers::put_u32be(ihdr, 200);
    // Bit depth 8, colour type 3 (palette), then deflate, the standard filters and no interlacing.
    // With width and height they make up the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    writers::png_chunk(out, "IHDR", ihdr);
    // 48 bytes are 16 entries of 3. PNG allows fewer than 256 entries at depth 8, so the refusal
    // expected in the table below is the reader's own rule, not the format's.
    writers::png_chunk(out, "PLTE", writers::Bytes(48, 0x40));
    writers::Bytes raw = writers::png_filtered_rows(img);
    // compressBound gives the worst-case size, so the buffer is large enough for any rows.
    // compress2 then replaces packed_size with the length it really wrote, and the resize drops
    // the unused tail, which would otherwise end up in the IDAT chunk.
    uLongf packed_size = compressBound(uLong(raw.size()));
    writers::Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9);
    packed.resize(packed_size);
    writers::png_chunk(out, "IDAT", packed);
    writers::png_chunk(out, "IEND", {});
    return out;
}

// A font picture with `glyphs` glyphs of 4 columns, each followed by a red marker.
writers::Bytes font_png(int glyphs) {
    // Five columns a glyph, 4 for the glyph and 1 for its marker: 37 glyphs make a picture 185
    // wide, with markers at x = 4, 9, ... 184.
    writers::Image img(glyphs * 5, 8, 3);
    for (int g = 0; g < glyphs; ++g) {
        // The stroke starts at row 1, which leaves row 0 to the markers alone.
        for (int y = 1; y < 8; ++y) img.at(g * 5 + 1, y)[1] = 255;
        img.at(g * 5 + 4, 0)[0] = 255;
    }
    return writers::encode_png(img);
}

// One production folder serves the whole suite, and its script file is rewritten for each check. A
// test therefore has to write its script before it runs the tool on data_, and must not count on
// what an earlier test left there.
class Check : public testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new tool_test::Scratch("check-test");
        data_ = scratch_->path + "/data";
        // This run has to come first, since it fills data_ with the pictures, texts and music that
        // the scripts name. If it fails, the assertion leaves the function before the extra files
        // are written.
        ASSERT_EQ(run_tool("assets", data_, scratch_->path).code, 0);
        // Three files made to be refused, each named by one case of the table. They also lie in
        // the folder when the sample production is checked, which must still report 0 errors
        // because its script does not use them.
        writers::write_file(data_ + "/pal16.png", short_palette_png());
        writers::write_file(data_ + "/bump24.bmp", writers::encode_bmp24(writers::Image(256, 256, 3)));
        writers::write_file(data_ + "/font37.png", font_png(37));
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    // Replaces the script in the shared folder and checks the folder against rapo.bin, the module
    // whose orders and rows the expected messages quote. For other music, or for a packed file, a
    // test calls run_tool itself.
    static Result check(const std::string& script) {
        write_text(data_ + "/script", script);
        return run_tool("check", data_ + " --music " + data_ + "/rapo.bin", scratch_->path);
    }

    // Static because SetUpTestSuite runs before any fixture object exists; a pointer so that the
    // folder is made at that moment and not while the program starts.
    static tool_test::Scratch* scratch_;
    static std::string data_;
};

tool_test::Scratch* Check::scratch_ = nullptr;
std::string Check::data_;

TEST_F(Check, SampleProductionPassesAsFolderAndAsDataFile) {
    const Result folder = check(tool_test::read_text(source_dir + "/demo/script"));
    EXPECT_EQ(folder.code, 0) << folder.err;
    EXPECT_NE(folder.out.find("0 errors"), std::string::npos) << folder.out;
    // Packs the folder with the script that check() has just written into it, so this step cannot
    // move above that call. The music is still read from the folder, not from the packed file.
    ASSERT_EQ(run_tool("pack", "-o " + scratch_->path + "/demo.dat " + data_, scratch_->path).code, 0);
    const Result packed = run_tool("check", scratch_->path + "/demo.dat --music " + data_ + "/rapo.bin", scratch_->path);
    EXPECT_EQ(packed.code, 0) << packed.err;
    // For a data file the place starts with the archive's name, then the script's name inside it.
    EXPECT_NE(packed.out.find("demo.dat:script: 0 errors"), std::string::npos) << packed.out;
}

// One row of the table. The exit code is 0 for a script that is clean or has only warnings, and 1
// as soon as there is an error; message only has to occur somewhere in the output.
struct Broken {
    const char* what;
    std::string script;
    int code;
    const char* message;  // in the report, with its place
};

const std::string head = "[demo]\nsky = picture\ntitle = text\n[sky]\nimage0 = black.png\n[title]\nset_font font.png\n"
                         "set_text title.txt\n[script]\n0 0 sky activate\n0 0 title activate\n";  // 11 lines
std::string with(const std::string& lines) { return head + lines + "12 0 quit\n"; }

TEST_F(Check, EachBrokenScriptGetsItsMessage) {
    const Broken cases[] = {
        {"a clean script", with(""), 0, "0 errors, 0 warnings"},
        {"misspelt command", with("1 0 sky fade_alpa x 1 1 0\n"), 1,
         "script:12:9: error: illegal command: unknown command 'fade_alpa' for 'sky' (picture) (did you mean 'fade_alpha'?)"},
        {"misspelt effect", with("1 0 skyy activate\n"), 1, "script:12:5: error: undefined effect 'skyy' (did you mean 'sky'?)"},
        {"image line without =", "[demo]\nsky = picture\n[sky]\nimage0 sky.png\n[script]\n0 0 sky activate\n1 0 quit\n", 1,
         "script:4:8: error: expected '=' after 'image0'"},
        {"time mode on the module's clock", "[demo]\nsky = picture\n[sky]\nimage0 = black.png\n[system]\nset_scriptmode time\n"
         "[script]\n0:00 sky activate\n0:05 quit\n", 1, "script:9:1: error: time mode, but the clock counts order and row"},
        {"position mode on a seconds clock", "[audio]\nuse_patterns 0\n" + with(""), 1,
         "script:14:1: error: position mode, but 'use_patterns 0' makes the clock count seconds"},
        {"a line out of time order", with("9 0 sky set_alpha 10\n2 0 sky set_alpha 20\n3 0 sky set_alpha 30\n"), 1,
         "script:12:1: error: line out of time order: sky set_alpha at 9 0 comes before 2 later line(s) with earlier "
         "times, and holds them back until 9 0 (line(s) 13, 14)"},
        {"a row past the pattern", with("4 70 sky set_alpha 3\n"), 1,
         "script:12:1: error: row 70 is past the end of order 4 (64 rows)"},
        {"an order past the song", head + "20 0 quit\n", 1,
         "script:12:1: error: order 20 is past the song's end (rapo.bin plays orders 0 to 12): the show never quits"},
        {"a quit after the music", "[demo]\nsky = picture\n[sky]\nimage0 = black.png\n[system]\nset_scriptmode time\n"
         "[audio]\nuse_patterns 0\n[script]\n0:00 sky activate\n9:00 quit\n", 1,
         "script:11:1: error: 'quit' at 9:00.000 lies after the end of the music"},
        {"no quit", head, 1, "error: no 'quit' line"},
        {"extra parameter", with("1 0 sky set_alpha 10 20\n"), 1,
         "script:12:22: error: extra parameter '20': 'set_alpha' takes 1"},
        {"missing parameter", with("1 0 sky set_color 1 2\n"), 1,
         "script:12:23: error: 'set_color' of 'sky' is missing parameter 3 (blue; 3 expected)"},
        {"value out of range", "[demo]\nsky = picture\n[sky]\nimage0 = black.png\nset_layertype 17\n[script]\n0 0 sky activate\n1 0 quit\n",
         1, "script:5:15: error: type 17 of 'set_layertype' is out of range (0 to 16)"},
        {"a file that is not there", "[demo]\nsky = picture\n[sky]\nimage0 = nosuch.png\n[script]\n0 0 sky activate\n1 0 quit\n",
         1, "script:4:10: error: file 'nosuch.png' (image0 of 'sky') is not in the production's folder"},
        {"a palette PNG of 16 colours", "[demo]\nsky = picture\n[sky]\nimage0 = pal16.png\n[script]\n0 0 sky activate\n1 0 quit\n",
         1, "script:4:10: error: picture 'pal16.png' is refused by the reader: zoBITMAP: Missing or corrupted PNG PLTE-chunk!"},
        {"a 24-bit bump map", "[demo]\ntw = twist\n[tw]\nimage0 = bump24.bmp\nimage1 = metal.png\nimage2 = light_blue.jpg\n"
         "[script]\n0 0 tw activate\n1 0 quit\n", 1, "script:4:10: error: height map 'bump24.bmp' of 'tw' is refused: BITMAP "
         "plugins : bumpmap must be 8 bit"},
        {"a font of 37 glyphs", "[demo]\ntitle = text\n[title]\nset_font font37.png\nset_text title.txt\n[script]\n"
         "0 0 title activate\n1 0 quit\n", 1, "script:2:1: error: the font of 'title' has 37 glyphs (37 red markers); the layout needs 39"},
        {"an effect never activated", "[demo]\nsky = picture\nspare = picture\n[sky]\nimage0 = black.png\n[spare]\n"
         "image0 = black.png\n[script]\n0 0 sky activate\n1 0 quit\n", 0,
         "script:3:1: warning: effect 'spare' is declared but never activated or used by another effect"},
        {"an envelope file that is missing", "[envelopes]\nfade = nosuch.env\n" + with(""), 1,
         "script:2:8: error: cannot find envelope: file 'nosuch.env' of envelope 'fade' is not in the production's folder"},
        {"a fade of an unknown envelope", "[envelopes]\nfade = fadein.env\n" + with("1 0 sky fade_alpha fdae 1 1 0\n"), 1,
         "script:14:20: error: unknown envelope 'fdae' (did you mean 'fade'?)"},
        {"a last line without its line end", with("").substr(0, with("").size() - 1), 1,
         "script:12:1: error: the last line has no line end"},
        {"an image number the class refuses", "[demo]\nsky = picture\n[sky]\nimage0 = black.png\nimage2 = black.png\n[script]\n"
         "0 0 sky activate\n1 0 quit\n", 1, "script:5:1: error: undefined imagenumber: picture takes image0, image1"},
        {"any image number of a tile zoomer", "[demo]\ntz = tilezoomer\n[tz]\nimage7 = tiles.png\n[script]\n0 0 tz activate\n"
         "1 0 quit\n", 0, "0 errors"},
        {"a misspelt section", "[sytem]\n" + with(""), 1, "script:1:1: error: undefined header: unknown section 'sytem' (did you mean 'system'?)"},
        {"a filter command the filter lacks", "[demo]\nf = filter\nsky = picture\n[sky]\nimage0 = black.png\n[f]\n"
         "set_layertype 2\n[script]\n0 0 sky activate\n0 0 f activate\n1 0 quit\n", 1,
         "script:7:1: error: illegal command: unknown command 'set_layertype' for 'f' (filter)"},
    };
    for (const Broken& c : cases) {
        const Result r = check(c.script);
        // Expectations that do not stop the loop, so one run reports every case that differs, each
        // by its name.
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        // Both streams are searched together, because errors and the closing summary need not come
        // out on the same one.
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << c.what << ": expected\n  " << c.message << "\ngot\n" << r.err << r.out;
    }
}

// An MP3 has no orders and rows, and its real length is the one that counts.
TEST_F(Check, TimesAgainstAnMp3) {
    const std::string mp3 = corpus("music/house_lo.mp3");  // 7.26 s
    const std::string base = "[demo]\nsky = picture\n[sky]\nimage0 = black.png\n";
    const struct {
        const char* what;
        std::string script;
        int code;
        const char* message;
    } cases[] = {
        {"time mode within the music", base + "[system]\nset_scriptmode time\n[audio]\nuse_patterns 0\n[script]\n"
         "0:00 sky activate\n0:07 quit\n", 0, "0 errors"},
        {"position mode", base + "[script]\n0 0 sky activate\n1 0 quit\n", 1,
         "script:7:1: error: position mode on an MP3 (house_lo.mp3)"},
        {"a line after the end", base + "[system]\nset_scriptmode time\n[audio]\nuse_patterns 0\n[script]\n"
         "0:00 sky activate\n0:08 sky deactivate\n0:09 quit\n", 1,
         "script:11:1: error: the line at 0:08.000 lies after the end of the music (house_lo.mp3 lasts 0:07.261): it never runs"},
    };
    for (const auto& c : cases) {
        // Written by hand because check() always passes rapo.bin as the music.
        write_text(data_ + "/script", c.script);
        const Result r = run_tool("check", data_ + " --music " + mp3, scratch_->path);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << c.what << ": expected\n  " << c.message << "\ngot\n" << r.err << r.out;
    }
}

TEST_F(Check, CommandLine) {
    // Exit code 2 is kept for a call that cannot be carried out: no arguments, an unknown option
    // or a production that does not exist. It stays apart from 1, which means that the script was
    // read and has errors.
    EXPECT_EQ(run_tool("check", "--help", scratch_->path).code, 0);
    EXPECT_EQ(run_tool("check", "", scratch_->path).code, 2);
    EXPECT_EQ(run_tool("check", "--bogus x", scratch_->path).code, 2);
    EXPECT_EQ(run_tool("check", scratch_->path + "/no-such-production", scratch_->path).code, 2);
}

}  // namespace
