// tulvaris-examine as a user runs it: the report on each kind of file, the pictures and pixels
// it writes, the compiled timeline of a data file, and the player's messages for what it
// cannot read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "raster/video_clip.h"
#include "tests/corpus.h"
#include "tests/tools/tool_run.h"
#include "tools/assets/catalogue.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Runs the examine tool through the shell on corpus files and on files the suite set-up makes, and
// checks exit codes, report text and written pictures. The set-up fills one directory that the
// tests share through static members, using the bvd and pack tools, so those must work before any
// test here can pass. For pixel checks the tests decode the same input in-process with the
// player's own readers and compare it with what the tool wrote. One test builds its clip byte by
// byte, to get far more frames than the shared clip has.
std::string tool(const char* name) { return std::string(TULVARIS_BINARY_DIR) + "/tulvaris-" + name; }

using tool_test::read_bytes;
using tool_test::read_text;
using test_files::write_bytes;
using ToolRun = ShellRun;

// The work directory: a clip and data files made by the project's own tools.
class Examine : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // One directory per process: the tests of this suite may run side by side.
        dir = std::string(TULVARIS_BINARY_DIR) + "/examine-test-" + std::to_string(getpid());
        fs::remove_all(dir);
        fs::create_directories(dir + "/good");
        fs::create_directories(dir + "/bad");
        // A failure here fails every test of the suite (gtest would report them as skipped).
        auto run = [](const std::string& command) {
            // Only the first failure is kept, and once one is recorded the remaining commands are
            // not started, so the message names the command that broke the chain. Standard output
            // is dropped; error text still reaches the test log.
            if (setup_error.empty() && std::system((command + " >/dev/null").c_str()) != 0)
                setup_error = "suite set-up failed: " + command;
        };
        const std::string frames = corpus("png/basn2c08.png") + " " + corpus("png/basn6a08.png") + " " +
                                   corpus("png/basn0g08.png");
        run(tool("bvd") + " --zlib " + dir + "/clip.bvd " + frames);
        // The envelope goes into good/ and so becomes a member of the data file, while the module
        // stays outside it and is examined only as a loose file.
        for (const assets::Asset& a : assets::production_assets())
            if (a.name == "fadein.env")
                write_bytes(dir + "/good/fadein.env", a.make());
            else if (a.name == "rapo.bin")
                write_bytes(dir + "/rapo.bin", a.make());
        std::error_code ec;
        // This has to follow the bvd run that makes the clip. The error_code form does not throw,
        // so a missing clip ends up in setup_error, unless an earlier message is already there.
        fs::copy_file(dir + "/clip.bvd", dir + "/good/clip.bvd", ec);
        if (ec && setup_error.empty()) setup_error = "suite set-up failed: no clip.bvd";
        fs::copy_file(corpus("misc/sample.png"), dir + "/good/sample.png", ec);
        // ScriptTimelineOrTheScriptError looks for these records in the tool's own notation, so an
        // edit here needs one there: "fade_alpha up 1 25.0 0.5" is expected back as "fade_alpha
        // envelope up 1 25 0.5".
        const std::string script =
            "[demo]\nback = picture\nglow = tilezoomer\n[envelopes]\nup = fadein.env\n[script]\n"
            "0 0 back activate\n0 16 back set_color 255 128 0\n1 0 glow next_to back\n"
            "1 8 back fade_alpha up 1 25.0 0.5\n1 8 back set_layermask sample.png\n2 0 quit\n";
        write_bytes(dir + "/good/script", Bytes(script.begin(), script.end()));
        const std::string broken = "[demo]\nback = picture\n[script]\n0 0 back activate\n0 4 back no_such_command\n";
        write_bytes(dir + "/bad/script", Bytes(broken.begin(), broken.end()));
        const std::string notes = "Plain text, no picture.\n";
        write_bytes(dir + "/notes.txt", Bytes(notes.begin(), notes.end()));
        // good/ now holds four files: the envelope, the clip, the picture and the script, hence
        // the "4 members" in the report cases. The broken script must still pack with exit code 0,
        // because its error is meant to appear only when examine compiles it.
        for (const char* d : {"good", "bad"}) run(tool("pack") + " -o " + dir + "/" + d + ".dat " + dir + "/" + d);
        run(tool("pack") + " -o " + dir + "/raw.dat --raw-script " + dir + "/good");
    }

    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-filled
    // directory.
    void SetUp() override { ASSERT_TRUE(setup_error.empty()) << setup_error; }

    static void TearDownTestSuite() { fs::remove_all(dir); }

    // The arguments become part of a shell command without quoting, so spaces separate them and an
    // empty string runs the tool with no file at all.
    static ToolRun examine(const std::string& args) {
        return sh_captured(tool("examine") + " " + args, dir);
    }

    // Static because gtest runs the suite set-up before any fixture object exists. An empty
    // setup_error means that the set-up succeeded.
    static std::string dir, setup_error;
};
std::string Examine::dir, Examine::setup_error;

// The arguments and expected texts are strings built at run time, since many contain the directory
// name, which is known only after the suite set-up.
struct ReportCase {
    const char* what;
    std::string args;
    int code;
    std::vector<std::string> out;  // each must appear on standard output
    std::vector<std::string> err;  // and on standard error
};

TEST_F(Examine, ReportsOnEachKindAndEndsWithTheReadersMessage) {
    // Two messages are expected for this file: a hint about the capitals and, after it in the
    // list, the reader's own "Unknown scene format".
    const std::string lower = "lwsc\n1\n\nFirstFrame 1\n";
    write_bytes(dir + "/lower.lws", Bytes(lower.begin(), lower.end()));
    // Code 255 goes with the messages of the player's readers, 1 with a file of no known kind, and
    // 2 with wrong usage. A trailing space or newline in an expected text closes the number before
    // it, so "frames: 3 " does not match 30 frames. The module's times follow from 0.12 seconds a
    // row: order 1 starts at 64 x 0.12 = 7.68, each further column is 16 rows or 1.92 seconds
    // later, and 13 orders of 64 rows last 99.84 seconds.
    const std::vector<ReportCase> cases = {
        {"palette PNG", corpus("png/basn3p08.png"), 0,
         {"format: PNG\n", "size: 32 x 32\n", "bitmap type: index8 ", "palette: 256 entries\n"}, {}},
        {"1-bit palette PNG", corpus("png/basn3p01.png"), 0, {"bitmap type: index1 ", "palette: 2 entries\n"}, {}},
        {"PNG with alpha", corpus("png/basn6a16.png"), 0, {"bitmap type: rgba64 ", "palette: none\n"}, {}},
        {"PCX", corpus("misc/sample.pcx"), 0, {"format: PCX\n", "size: 23 x 42\n", "bitmap type: rgb888 "}, {}},
        {"BMP", corpus("misc/palette.bmp"), 0, {"format: BMP\n", "bitmap type: index8 "}, {}},
        {"grey JPEG", corpus("jpeg/video-005.gray.jpeg"), 0, {"format: JPEG\n", "bitmap type: grey8 "}, {}},
        {"clip", dir + "/clip.bvd", 0,
         {"format: BVIDEO clip\n", "frames: 3 ", "size: 32 x 32\n", "blocks: 2 x 2\n", "zlib frames: 3\n"}, {}},
        {"data file", dir + "/good.dat", 0,
         {"format: data file, 4 members\n", "clip.bvd", "clip 32 x 32, 3 frames, 2 x 2 blocks\n", "image PNG\n",
          "script (zlib-compressed)\n", "envelope\n"},
         {}},
        {"data file packed with --raw-script", dir + "/raw.dat", 0, {"format: data file, 4 members\n", "script (not compressed)\n"}, {}},
        {"interlaced PNG", corpus("png/basn3p04-31i.png"), 255, {},
         {"zoBITMAP: Interlaced PNG images not supported (yet)!"}},
        {"corrupted PNG stream", corpus("png/invalid-zlib.png"), 255, {}, {"zoBITMAP: PNG image data stream corrupted!"}},
        {"not a file the player reads", dir + "/notes.txt", 1, {}, {"notes.txt: not a file the player reads"}},
        {"LightWave object", corpus("lwob/ConcavePolygon.lwo"), 0,
         {"64 points, 64 polygons (at most 3 corners), 1 surfaces\n", "\"test_Smoothing\" colour 36 47 105"}, {}},
        {"LightWave object picture", "--render " + corpus("lwob/sphere_with_mat_gloss_10pc.lwo") + " " + dir + "/views.png",
         0, {"four views written to " + dir + "/views.png"}, {}},
        {"LWO2 object", corpus("wrong/lwo2-transparency.lwo"), 255, {}, {"lwo2-transparency.lwo: Not an LWOB object file."}},
        {"newer scene", corpus("wrong/lws-v5-move_xz_bezier.lws"), 255, {}, {"lws-v5-move_xz_bezier.lws\nUnknown scene format"}},
        {"scene in lower case", dir + "/lower.lws", 255, {},
         {"lower.lws: a LightWave scene whose first word is not \"LWSC\" in capitals", "lower.lws\nUnknown scene format"}},
        {"missing file", dir + "/none.png", 255, {}, {"Error while accessing file: " + dir + "/none.png"}},
        {"no file", "", 2, {}, {"give the FILE to examine\nRun tulvaris-examine --help"}},
        {"unknown option", "--frames " + corpus("misc/sample.png"), 2, {}, {"unknown option --frames\n"}},
        {"envelope", dir + "/good/fadein.env", 0,
         {"format: envelope, 2 keys\n", "length: 100 frames", "     0            0 ", "   100          255 "}, {}},
        {"envelope plot", dir + "/good/fadein.env --png " + dir + "/plot.png", 0, {"format: envelope"}, {}},
        {"loose script", dir + "/good/script", 0,
         {"format: script (not compressed)\n", "    0   16  back                 set_color 255 128 0\n", "records: "}, {}},
        {"module", dir + "/rapo.bin", 0,
         {"format: ProTracker module (MOD)\n", "orders: 13\n", "length: 99.8", " order  rows      row 0",
          "     1    64       7.68       9.60      11.52      13.44\n"},
         {}},
        // Options that mean nothing for the kind are refused, not passed over.
        {"--png on a data file", dir + "/good.dat --png " + dir + "/x.png", 2, {},
         {"--png does not apply to " + dir + "/good.dat (kind: data file; it applies to clips, images, envelopes)"}},
        {"--render on a picture", "--render " + dir + "/good/sample.png " + dir + "/x.png", 2, {},
         {"--render does not apply to " + dir + "/good/sample.png (kind: image"}},
        {"--raw on an envelope", dir + "/good/fadein.env --raw", 2, {}, {"--raw does not apply"}},
        {"--frame on an object", "--render " + corpus("lwob/ConcavePolygon.lwo") + " " + dir + "/x.png --frame 2", 2, {},
         {"--frame does not apply"}},
        {"bad frame number", "--render " + corpus("lwob/ConcavePolygon.lwo") + " " + dir + "/x.png --frame soon", 2, {},
         {"bad --frame value soon (0 to 1000000)"}},
        {"help", "--help", 0, {"usage: tulvaris-examine FILE", "  --png OUT.png", "  music "}, {}},
    };
    // Expectations rather than assertions, so one wrong report does not hide the cases after it.
    // An empty list checks nothing about that stream; it does not demand silence.
    for (const ReportCase& c : cases) {
        const ToolRun r = examine(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        for (const std::string& s : c.out) EXPECT_NE(r.out.find(s), std::string::npos) << c.what << ": " << s << "\n" << r.out;
        for (const std::string& s : c.err) EXPECT_NE(r.err.find(s), std::string::npos) << c.what << ": " << s << "\n" << r.err;
    }
}

// The listing's plane normals are unit vectors, as the player's are once its tables are built.
TEST_F(Examine, ObjectNormalsAreUnitLength) {
    const ToolRun r = examine(corpus("lwob/sphere_with_mat_gloss_10pc.lwo"));
    ASSERT_EQ(r.code, 0) << r.err;
    int normals = 0;
    // Searching again from at + 1 steps past the match just read. Each "normal " in the report
    // must be followed by three numbers, or the scan count stops the test.
    for (std::size_t at = r.out.find("normal "); at != std::string::npos; at = r.out.find("normal ", at + 1)) {
        double x, y, z;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, "normal %lf %lf %lf", &x, &y, &z), 3);
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 0.002) << r.out.substr(at, 40);
        ++normals;
    }
    // Without this count a report that lists no normals would pass, because the loop would never
    // run.
    EXPECT_EQ(normals, 288);
}

// The player's decode, converted to the frame format.
void decode_frame_format(const std::string& path, zoBITMAP* b) {
    const Bytes file = read_bytes(path);
    // One 4 MiB work area serves every call, so calls must not overlap. Larger pictures need their
    // own, as in the long clip test.
    static Bytes work(1 << 22);
    image_decode(b, file.data(), file.size(), BMP_ALLOC_PLAIN, work.data(), work.size());
    // Zero for width and height keeps the picture's size; the tests rely on that when they compare
    // it with the sizes of written files. Afterwards each pixel takes four bytes, as row32 and the
    // 4 * x offsets assume.
    resample(b, 0, 0, BMP_RGBA8888);
}

struct PictureCase {
    const char* file;
    bool alpha;  // the written PNG keeps the alpha channel
};

TEST_F(Examine, PngAndRawCarryTheDecodedPixels) {
    const PictureCase cases[] = {
        {"png/basn3p08.png", false}, {"png/basn6a08.png", true}, {"png/basn4a16.png", true},
        {"misc/sample.pcx", false},  {"jpeg/video-001.jpeg", false},
    };
    for (const PictureCase& c : cases) {
        zoBITMAP expected;
        decode_frame_format(corpus(c.file), &expected);
        // Bytes per pixel in the written PNG, and also how many bytes are compared. The expected
        // picture always steps by four, so without alpha pixel 5 is at byte 15 in one row and byte
        // 20 in the other, and the fourth byte is left out.
        const std::size_t n = c.alpha ? 4 : 3;

        const std::string png = dir + "/out.png";
        ASSERT_EQ(examine(corpus(c.file) + " --png " + png).code, 0) << c.file;
        zoBITMAP written;
        // Decoded here without decode_frame_format, whose conversion to four-byte pixels would
        // hide the type the PNG was really written in, which is the next thing checked.
        const Bytes file = read_bytes(png);
        static Bytes work(1 << 22);
        image_decode(&written, file.data(), file.size(), BMP_ALLOC_PLAIN, work.data(), work.size());
        ASSERT_EQ(written.type, c.alpha ? BMP_RGBA8888 : BMP_RGB888) << c.file;
        ASSERT_EQ(written.width, expected.width);
        ASSERT_EQ(written.height, expected.height);
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x)
                ASSERT_EQ(0, std::memcmp(written.row(y) + std::size_t(x) * n, expected.row(y) + 4 * x, n))
                    << c.file << " at " << x << "," << y;

        // Raw pixels alone on standard output; the report moves to standard error.
        const ToolRun raw = examine(corpus(c.file) + " --raw");
        ASSERT_EQ(raw.code, 0) << c.file;
        EXPECT_NE(raw.err.find("size: "), std::string::npos) << c.file;
        // The exact size proves that no report text is mixed in and that rows have no padding: a
        // 32 x 32 picture gives 4096 bytes. The comparison below therefore finds row y at y *
        // width * 4, and it covers the fourth byte too.
        ASSERT_EQ(raw.out.size(), std::size_t(expected.width) * std::size_t(expected.height) * 4) << c.file;
        for (int y = 0; y < expected.height; ++y)
            ASSERT_EQ(0, std::memcmp(raw.out.data() + std::size_t(y) * std::size_t(expected.width) * 4, expected.row(y),
                                     std::size_t(expected.width) * 4))
                << c.file << " row " << y;
    }
}

TEST_F(Examine, ClipContactSheetShowsEveryFrame) {
    const std::string sheet_path = dir + "/sheet.png";
    ASSERT_EQ(examine(dir + "/clip.bvd --png " + sheet_path).code, 0);
    zoBITMAP sheet;
    decode_frame_format(sheet_path, &sheet);
    // Three 32 x 32 frames in one row, two pixels apart and from the border.
    ASSERT_EQ(sheet.width, 2 + 3 * 34);
    ASSERT_EQ(sheet.height, 2 + 34);
    const Bytes file = read_bytes(dir + "/clip.bvd");
    zoVIDEO clip("clip.bvd", file.data(), file.size());
    // clip_frame takes a time, so the frame number is divided by the frame rate. In the sheet the
    // frames start at columns 2, 36 and 70. Only the clip's pixel is masked, so the sheet's top
    // byte must be zero after conversion.
    for (int f = 0; f < 3; ++f) {
        const zoBITMAP* frame = clip.clip_frame(float(f) / clip.frame_rate, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(sheet.row32(2 + y)[2 + f * 34 + x], frame->row32(y)[x] & 0xFFFFFF) << f << " " << x << "," << y;
    }
    EXPECT_EQ(sheet.row32(0)[0], 0x202020u) << "the gap between frames";

    const ToolRun raw = examine(dir + "/clip.bvd --raw");
    ASSERT_EQ(raw.code, 0);
    EXPECT_EQ(raw.out.size(), std::size_t(3 * 32 * 32 * 4)) << "every frame";
}

// A clip of 120 full-size frames, each one colour of its own, written as the clip format has it.
Bytes long_clip(std::uint32_t frames) {
    // A 40-byte header, zero except for the signature and the three fields set below: frame count,
    // width and height. Both helpers write 32-bit values low byte first, so 320 becomes 40 01 00
    // 00 in hexadecimal; put appends, set overwrites in place.
    Bytes b(40, 0);
    std::memcpy(b.data(), "BVIDEO", 6);
    auto put = [](Bytes& v, std::uint32_t x) {
        for (int s = 0; s < 32; s += 8) v.push_back(std::uint8_t(x >> s));
    };
    auto set = [](Bytes& v, std::size_t at, std::uint32_t x) {
        for (int s = 0; s < 4; ++s) v[at + std::size_t(s)] = std::uint8_t(x >> (8 * s));
    };
    set(b, 12, frames);
    set(b, 16, 320);
    set(b, 20, 200);
    // Each frame is a 12-byte header and two chunks, and every stored length counts its own 12
    // header bytes. The codebook chunk takes 12 + 8 bytes; the block chunk takes 12 + 16000, one
    // index byte for each of the 160 x 100 blocks of 2 x 2 pixels. The payload is thus 16032 bytes
    // and the frame's length field 16044.
    for (std::uint32_t f = 0; f < frames; ++f) {
        Bytes payload;
        put(payload, 3);  // a codebook of one entry: four pixels of one 15-bit colour
        put(payload, 12 + 8);
        put(payload, 4);
        // The low byte is f + 1, which differs for every frame as long as there are at most 255,
        // and the mask keeps the top bit of the 15-bit colour clear. Frame 0 gives the bytes 01 00
        // and frame 119 gives 78 0C.
        for (int p = 0; p < 4; ++p) payload.insert(payload.end(), {std::uint8_t(f + 1), std::uint8_t((f + 1) >> 3 & 0x7C)});
        put(payload, 4);  // every block uses it
        put(payload, 12 + 16000);
        put(payload, 16000);
        payload.insert(payload.end(), 16000, 0);
        put(b, 1);
        put(b, std::uint32_t(12 + payload.size()));
        put(b, 0);
        b.insert(b.end(), payload.begin(), payload.end());
    }
    return b;
}

TEST_F(Examine, LongClipContactSheetFitsWithSmallerPictures) {
    write_bytes(dir + "/long.bvd", long_clip(120));
    const ToolRun r = examine(dir + "/long.bvd --png " + dir + "/long.png");
    ASSERT_EQ(r.code, 0) << r.err;
    zoBITMAP sheet;
    {
        const Bytes png = read_bytes(dir + "/long.png");
        // The sheet is larger than the other tests' pictures: a work area beside the test's small pool.
        const std::size_t work_size = std::size_t(1) << 25;
        // The area is freed before the sheet is converted and read, so the decoded bitmap must not
        // keep its pixels in it. That holds for BMP_ALLOC_PLAIN as used here.
        auto* work = static_cast<std::uint8_t*>(std::malloc(work_size));
        image_decode(&sheet, png.data(), png.size(), BMP_ALLOC_PLAIN, work, work_size);
        std::free(work);
        resample(&sheet, 0, 0, BMP_RGBA8888);
    }
    // Eight a row, fifteen rows; every picture shows its frame's colour.
    const int tw = (sheet.width - 2) / 8 - 2;
    // The picture width is taken from the sheet itself, so the test does not fix how far the tool
    // shrinks. The height is 200 divided by the same whole factor, rounded up: a width of 80 would
    // mean factor 4 and a height of 50. The two assertions after it then confirm the whole layout.
    const int th = (200 + (320 / tw) - 1) / (320 / tw);
    ASSERT_EQ(sheet.width, 2 + 8 * (tw + 2));
    ASSERT_EQ(sheet.height, 2 + 15 * (th + 2));
    const Bytes file = read_bytes(dir + "/long.bvd");
    zoVIDEO clip("long.bvd", file.data(), file.size());
    // These are the corners of the layout: the first picture, the end of the first row, the start
    // of the second, and the last one, at row 14 and column 7.
    for (int f : {0, 7, 8, 119}) {
        // One pixel stands for the whole frame, because long_clip paints each frame in a single
        // colour.
        const std::uint32_t colour = clip.clip_frame(float(f) / clip.frame_rate, 0)->row32(0)[0] & 0xFFFFFF;
        EXPECT_EQ(sheet.row32(2 + (f / 8) * (th + 2))[2 + (f % 8) * (tw + 2)], colour) << f;
        EXPECT_EQ(sheet.row32(1 + (f / 8) * (th + 2) + th)[1 + (f % 8) * (tw + 2) + tw], colour) << f << " its last pixel";
        // If a frame had the colour of the gap, the two checks above would also pass on bare
        // background.
        EXPECT_NE(colour, 0x202020u) << f;
    }
}

TEST_F(Examine, ScriptTimelineOrTheScriptError) {
    const ToolRun good = examine("--script " + dir + "/good.dat");
    ASSERT_EQ(good.code, 0) << good.err;
    // Each line is searched for on its own, so this proves that the records are present and how
    // they are laid out, not their order.
    for (const char* line : {"    0    0  back                 activate\n",
                             "    0   16  back                 set_color 255 128 0\n",
                             "    1    0  glow                 next_to \"back\"\n",
                             "    1    8  back                 fade_alpha envelope up 1 25 0.5\n",
                             "    1    8  back                 set_layermask \"sample.png\"\n",
                             "    2    0  -                    quit\n", "effects: 2\n", "envelopes: 1\n"})
        EXPECT_NE(good.out.find(line), std::string::npos) << line << "\n" << good.out;

    const ToolRun bad = examine("--script " + dir + "/bad.dat");
    EXPECT_EQ(bad.code, 255);
    EXPECT_NE(bad.err.find("Error in Script at line 5"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("illegal command"), std::string::npos) << bad.err;
    // The timeline heading belongs on standard output, so a script that fails halfway must not
    // leave a partial listing that looks complete.
    EXPECT_EQ(bad.out.find("timeline"), std::string::npos) << "nothing is printed before the script compiles";
}

}  // namespace
