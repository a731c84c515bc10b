/*
 * Tests the demo player from two sides. The in-process tests build a timeline of words, set the
 * music position and call the dispatcher, or call the preload and screenshot code directly; they
 * work on the globals g_demo, g_registry, g_raster and demo_flags, so state left there reaches
 * later tests in the same process. The Program tests pack a small data file, run the built
 * executable or the play script through a shell, and judge the run by its exit code, its messages
 * and the files it leaves. Each of them calls pack() first, because that empties the test's
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/registry.h"
#include "player/demo.h"
#include "raster/window_raster.h"
#include "runtime/memory.h"
#include "tests/files.h"
#include "tests/platform/music_fixtures.h"
#include "tests/shell.h"

namespace {

using test_files::read_text;

// Commands in the order they were dispatched, each as "name:code", such as "a:11". It is a global
// because the effects write it while the fixture reads and clears it.
std::vector<std::string> g_calls;

// Notes each command and then passes it on to the base class, so a test can check both the order
// of the calls and their effect on fields such as alpha or state.
struct Logger : zoEFFECT {
    explicit Logger(const char* n) : zoEFFECT(n) {}
    std::int32_t execute_command(std::int32_t code, const Word* p) override {
        g_calls.push_back(std::string(name) + ":" + std::to_string(code));
        return zoEFFECT::execute_command(code, p);
    }
    // Counters of how often the preload and load hooks ran; a hook the memory budget held back
    // leaves its counter at 0.
    int preloads = 0, loads = 0;
    int own_preload() override { return ++preloads; }
    int own_load() override { return ++loads; }
};

class Dispatch : public testing::Test {
protected:
    // The timeline under construction. script_cursor points into this buffer once start() has run,
    // so a record() after that could reallocate it and leave the cursor dangling.
    std::vector<Word> words;
    void SetUp() override {
        // The records address effects by number, so the registry has to be emptied before the two
        // loggers are made, or they would not get ids 2 and 3.
        g_registry.destroy_all(false);
        g_calls.clear();
        demo_flags = DEMO_FLAGS_DEFAULT;
        new Logger("a");  // id 2
        new Logger("b");  // id 3
    }
    void TearDown() override {
        g_registry.destroy_all(false);
        // The cursor points into this fixture's vector, which goes away with the test.
        g_demo.script_cursor = nullptr;
        demo_flags = DEMO_FLAGS_DEFAULT;
    }
    // Appends five header words and then the parameters. The first word is the length of the whole
    // record: record(1, 0, 2, CMD_SET_ALPHA, {7}) gives 6, 1, 0, 2, 11, 7.
    void record(int major, int minor, int id, int code, std::vector<Word> params = {}) {
        words.insert(words.end(), {Word(5 + params.size()), major, minor, id, code});
        words.insert(words.end(), params.begin(), params.end());
    }
    // A quit is a record of length 0 that still carries a time, so it takes effect only when that
    // time comes.
    void quit(int major, int minor) { words.insert(words.end(), {0, major, minor, 0, 0}); }
    void start() {
        // Closes the timeline with zeros. The first five read as a record of length 0 at time 0:0,
        // which is a quit already due at whatever position the dispatcher reaches it. Call this
        // after the last record.
        words.insert(words.end(), 5 + TIMELINE_SLACK, 0);
        g_demo.script_cursor = words.data();
    }
    // One frame's dispatch at a position; the calls it made.
    std::vector<std::string> at(int major, int minor, bool first_batch = false) {
        g_calls.clear();
        // The first two position slots get the same major number, so a test need not care which of
        // them the dispatcher compares with the script.
        g_demo.music_position[0] = g_demo.music_position[1] = major;
        g_demo.music_position[2] = minor;
        dispatch_due(first_batch);
        return g_calls;
    }
    using Calls = std::vector<std::string>;
};

TEST_F(Dispatch, FutureFirstRecordWaits) {
    record(1, 0, 2, CMD_SET_ALPHA, {7});
    start();
    // 0:999 is still before 1:0, and a record whose time equals the position is due.
    EXPECT_EQ(at(0, 999), Calls{});
    EXPECT_EQ(at(1, 0), Calls{"a:11"});
    EXPECT_EQ(at(1, 1), Calls{});
    EXPECT_TRUE(demo_flags & DEMO_QUIT);  // the end marker follows at once
}

TEST_F(Dispatch, AllDueRecordsRunInOrderInOneFrame) {
    record(0, 500, 3, CMD_SET_BETA, {1});
    record(1, 0, 2, CMD_SET_ALPHA, {2});
    record(1, 0, 3, CMD_SET_GAMMA, {3});
    record(1, 500, 2, CMD_SET_DELTA, {4});
    record(3, 0, 2, CMD_SET_ALPHA, {5});
    start();
    // Times compare by major number first: 0:500, 1:0 and 1:500 are all at or before 1:999. The
    // two records at 1:0 keep the order they were written in, although they go to different
    // effects.
    EXPECT_EQ(at(1, 999), (Calls{"b:12", "a:11", "b:13", "a:14"}));
    EXPECT_EQ(g_registry.find_effect("a")->delta, 4);
    // The cursor stops on the first record that is not yet due, here the one at 3:0, and the next
    // frame goes on from there.
    EXPECT_EQ(g_demo.script_cursor[REC_MAJOR], 3);
    EXPECT_FALSE(demo_flags & DEMO_QUIT);
    EXPECT_EQ(at(2, 999), Calls{});
    EXPECT_EQ(at(3, 0), Calls{"a:11"});
    EXPECT_TRUE(demo_flags & DEMO_QUIT);
}

// A linked effect is active from its first frame on; a start past both the link and the
// deactivation runs them in one batch without that frame.
TEST_F(Dispatch, SkippedFramesActivateLinkedEffects) {
    const int link_codes[] = {CMD_CHILD_TO, CMD_NEXT_TO, CMD_PREV_TO};
    for (int link : link_codes) {
        // The fixture has already made an "a" and a "b". Emptying the registry first lets the new
        // pair take ids 2 and 3 again, which the records below rely on.
        g_registry.destroy_all(false);
        words.clear();
        zoEFFECT* a = new Logger("a");
        zoEFFECT* b = new Logger("b");
        record(0, 0, 2, CMD_ACTIVATE);
        // A link names its target by pointer, so the parameter word carries an address. The string
        // literal lives as long as the program, so the address is still good when the record is
        // dispatched.
        record(1, 0, 3, link, {Word(reinterpret_cast<std::intptr_t>("a"))});
        record(2, 0, 3, CMD_DEACTIVATE);
        record(4, 0, 3, link, {Word(reinterpret_cast<std::intptr_t>("a"))});
        start();
        // The run starts late, at 3:0, so the activation, the link at 1:0 and the deactivation at
        // 2:0 fall into one batch. The link has to count as activating b before the deactivation
        // runs; if it were applied at the end of the batch, b would wrongly be left on.
        at(3, 0, true);
        EXPECT_TRUE(a->state & EFFECT_ACTIVATED) << link;
        EXPECT_FALSE(b->state & EFFECT_ACTIVATED) << link << ": deactivated after its skipped frame";
        at(4, 0);
        EXPECT_FALSE(b->state & EFFECT_ACTIVATED) << link << ": a link on time waits for its frame";
    }
}

// A link and an activation of one key run as written whichever row the frame that reaches them
// lands on, and whether the run starts before them or past them.
TEST_F(Dispatch, LinkAndActivateOfOneKeyAtEveryFramePhase) {
    // The same timeline runs for 3 links, 5 first rows and 4 step widths, 60 combinations. b is
    // linked and activated at row 3 and deactivated at row 10, so whichever rows are skipped it
    // has to end up off, while a stays on.
    const int link_codes[] = {CMD_CHILD_TO, CMD_NEXT_TO, CMD_PREV_TO};
    for (int link : link_codes)
        for (int first_row : {0, 3, 4, 6, 9}) {
            for (int step : {1, 2, 3, 5}) {
                SCOPED_TRACE(testing::Message() << "link " << link << ", first frame at row " << first_row
                                                << ", a frame every " << step << " rows");
                g_registry.destroy_all(false);
                words.clear();
                zoEFFECT* a = new Logger("a");
                zoEFFECT* b = new Logger("b");
                record(0, 0, 2, CMD_ACTIVATE);
                record(0, 3, 3, link, {Word(reinterpret_cast<std::intptr_t>("a"))});
                record(0, 3, 3, CMD_ACTIVATE);
                record(0, 10, 3, CMD_DEACTIVATE);
                record(0, 12, 2, CMD_SET_ALPHA, {1});
                start();
                // Only the first frame is flagged as the first batch. Starting at row 4 with a
                // step of 5, the frames are at 4 and 9, so the link and activation are already
                // past when the run begins.
                for (int row = first_row; row <= 12; row += step) at(0, row, row == first_row);
                // Not every step lands on row 12: from 4 by 5 the loop ends at 9. This last frame
                // brings the deactivation at row 10 and the alpha at row 12 due in those cases
                // too.
                at(0, 12);
                EXPECT_TRUE(a->state & EFFECT_ACTIVATED);
                EXPECT_FALSE(b->state & EFFECT_ACTIVATED);
                EXPECT_EQ(a->alpha, 1);
            }
        }
}

TEST_F(Dispatch, QuitRecordEndsTheRunAtItsTime) {
    record(0, 0, 2, CMD_SET_ALPHA, {1});
    quit(91, 0);
    record(92, 0, 2, CMD_SET_ALPHA, {2});  // compiled, never reached
    start();
    EXPECT_EQ(at(0, 0), Calls{"a:11"});
    EXPECT_FALSE(demo_flags & DEMO_QUIT);
    at(90, 999);
    EXPECT_FALSE(demo_flags & DEMO_QUIT);
    // This frame jumps past both the quit at 91:0 and the record at 92:0. The quit has to stop the
    // batch, so no call is logged and alpha keeps the 1 from the start.
    EXPECT_EQ(at(95, 0), Calls{});
    EXPECT_TRUE(demo_flags & DEMO_QUIT);
    EXPECT_EQ(g_registry.find_effect("a")->alpha, 1);
}

// Only ids 2 and 3 are registered. The dispatch ends the process, so it runs in a death test's
// child, and the pattern is matched against what the child wrote to stderr.
TEST_F(Dispatch, UnknownIdentifierIsFatal) {
    record(0, 0, 9, CMD_SET_ALPHA, {1});
    start();
    EXPECT_EXIT(at(0, 0), testing::ExitedWithCode(255), "zoDEMO : illegal id in script\\.");
}

// The need is in units of 1024 bytes, and what is left has to exceed the reserve. 7,265 KB is
// 7,439,360 bytes, which leaves 2,560,640 of 10,000,000 and fits; one KB more does not. In the row
// with 1,000 bytes free, 1,000 - 1,024 in unsigned arithmetic would wrap to 4,294,967,272 and pass
// for plenty, so the need has to be held against the free bytes as well. A negative need fits too.
TEST(Preload, BudgetDecisions) {
    const struct {
        std::uint32_t free_bytes;
        std::int32_t need_kb;
        std::uint32_t reserve;
        bool fits;
    } rows[] = {
        {10'000'000, 0, 2'560'000, true},
        {10'000'000, 7'265, 2'560'000, true},    // leaves 2,560,640
        {10'000'000, 7'266, 2'560'000, false},   // leaves 2,559,616
        {3'584'000 + 1024, 1, 3'584'000, false},  // exactly the reserve is not enough
        {3'584'000 + 1025, 1, 3'584'000, true},
        {1'000, 1, 0, false},                    // more than is free never qualifies
        {4'000'000, -1, 2'560'000, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(preload_fits(r.free_bytes, r.need_kb, r.reserve), r.fits) << r.free_bytes << " " << r.need_kb;
}

TEST(Preload, ReserveGrowsWhenMemoryIsShort) {
#ifdef TULVARIS_SYSTEM_HEAP
    GTEST_SKIP() << "the system allocator serves this build";
#endif
    g_registry.destroy_all(false);
    HeadlessRaster raster;
    raster.open(1, 32, 1);
    g_raster = &raster;
    // g_demo outlives this test, so the reserve that demo_preload() raises is kept here and put
    // back at the end.
    const std::uint32_t reserve = g_demo.preload_reserve;
    // Leave about 9 MB free: under the 10 MB line the reserve becomes 3,584,000 bytes.
    void* hog = mem_alloc(mem_free_bytes() - 9'000'000, MEM_ARRAY);
    // Read again after the big block is taken, so that the need worked out below rests on what is
    // really left.
    const std::uint32_t free_bytes = mem_free_bytes();
    auto* small = new Logger("small");
    auto* tight = new Logger("tight");  // would leave 3,000,000: enough for the old reserve, not the new
    auto* large = new Logger("large");
    Word need[1];
    need[0] = 1;
    small->execute_command(CMD_MEM_PRELOAD, need);
    small->execute_command(CMD_MEM_LOAD, need);
    // The division rounds down, so a preload of this size leaves 3,000,000 bytes or up to 1,023
    // more. With 9,000,000 free the need is 5,859 KB, or 5,999,616 bytes, which leaves 3,000,384
    // and stays below the raised reserve of 3,584,000.
    need[0] = Word((free_bytes - 3'000'000) / 1024);
    tight->execute_command(CMD_MEM_PRELOAD, need);
    // 1,000,000 KB is far more than is free, so the load is held back. No preload need was given
    // for this effect, and its preload still runs: the two needs are judged separately.
    need[0] = 1'000'000;
    large->execute_command(CMD_MEM_LOAD, need);
    demo_preload();
    EXPECT_EQ(g_demo.preload_reserve, 3'584'000u);
    EXPECT_EQ(small->preloads, 1);
    EXPECT_EQ(small->loads, 1);
    EXPECT_EQ(tight->preloads, 0);
    EXPECT_EQ(tight->loads, 1);  // its load needs nothing
    EXPECT_EQ(large->preloads, 1);
    EXPECT_EQ(large->loads, 0);
    mem_free(hog, MEM_ARRAY);
    g_demo.preload_reserve = reserve;
    // The effects go while g_raster still points at the raster. The pointer is cleared after that,
    // since the raster is local to this test.
    g_registry.destroy_all(false);
    g_raster = nullptr;
}

TEST(Screenshot, NumberedBitmapsOfTheShownFrame) {
    HeadlessRaster raster;
    raster.open(1, 32, 1);
    raster.current_target()->row32(0)[0] = 0x123456;
    raster.present();
    // Drawn after the present: not what the screen shows.
    raster.current_target()->row32(0)[0] = 0x654321;
    g_raster = &raster;
    g_demo.screenshot_number = 41;
    // A file left by an earlier run would make number 41 count as taken, so it is removed before
    // the shot as well as after.
    std::remove("tulv041.bmp");
    screenshot();
    g_raster = nullptr;
    EXPECT_EQ(g_demo.screenshot_number, 42);
    const std::string bmp = read_text("tulv041.bmp");
    // A 54-byte header and three bytes for each of 320 x 200 pixels, 192,054 bytes in all. A row
    // is 960 bytes, a multiple of four, so the format adds no padding.
    ASSERT_EQ(bmp.size(), 54u + 320u * 200u * 3u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(bmp[28], 24) << "bits per pixel";
    // Rows go bottom up: the top-left pixel starts the last row, blue first.
    EXPECT_EQ(bmp.substr(54 + 199 * 960, 3), std::string("\x56\x34\x12"));
    std::remove("tulv041.bmp");
}

TEST(Screenshot, ContinuesAfterTheHighestOneThereAndSaysWhichFileItWrote) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TULVARIS_BINARY_DIR) / ("screenshot_numbers_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The screenshots go to the working directory, which belongs to the whole process. It is kept
    // here and restored before the temporary directory is removed.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    std::ofstream("tulv006.bmp") << "an earlier run's";
    std::ofstream("TULV002.BMP") << "older still";
    HeadlessRaster raster;
    raster.open(1, 32, 1);
    raster.present();
    g_raster = &raster;
    // The counter starts at 0 although tulv006.bmp exists, so the number 7 can only come from
    // looking at the files in the directory.
    g_demo.screenshot_number = 0;
    testing::internal::CaptureStdout();
    screenshot();
    screenshot();
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("tulv007.bmp"), std::string::npos) << said;
    EXPECT_NE(said.find("tulv008.bmp"), std::string::npos) << said;
    EXPECT_EQ(fs::file_size("tulv006.bmp"), std::string("an earlier run's").size()) << "overwritten";
    EXPECT_EQ(fs::file_size("tulv007.bmp"), 54u + 320u * 200u * 3u);
    // With the last number taken nothing is overwritten, and the console says why.
    std::ofstream("tulv999.bmp") << "the last";
    testing::internal::CaptureStdout();
    screenshot();
    said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("tulv999.bmp is taken"), std::string::npos) << said;
    EXPECT_EQ(fs::file_size("tulv999.bmp"), std::string("the last").size());
    // After 999 the numbering does not start over at 0.
    EXPECT_FALSE(fs::exists("tulv000.bmp"));
    g_raster = nullptr;
    fs::current_path(before);
    fs::remove_all(dir);
}

// The program itself, on a packed data file.
class Program : public testing::Test {
protected:
    // One directory per test: ctest runs them side by side.
    std::string dir = std::string(TULVARIS_BINARY_DIR) + "/program_test_" +
                      testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                      testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string bin = std::string(TULVARIS_BINARY_DIR) + "/tulvaris";

    std::string song() const { return dir + "/song.mod"; }
    // A mid-grey 320 x 200 24-bit picture for the logo.
    static void write_grey_bmp(const std::string& path) {
        // 192,000 bytes of pixels and 54 of headers make 192,054.
        const std::uint32_t pixels = 320 * 200 * 3, size = 54 + pixels;
        unsigned char h[54] = {'B', 'M'};
        // BMP fields are little-endian, so the low byte goes first: 192,054 is 0x0002EE36 and is
        // stored as 36 EE 02 00.
        auto put32 = [&](int at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        put32(2, size);
        // The pixels start at byte 54, right after the file header of 14 bytes and the info header
        // of 40.
        put32(10, 54);
        put32(14, 40);
        put32(18, 320);
        put32(22, 200);
        // Planes and bits per pixel are 16-bit fields. Their high bytes are already zero, because
        // the array's initialiser clears what it does not name.
        h[26] = 1;
        h[28] = 24;
        put32(34, pixels);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(h), sizeof h);
        // Every byte is the same, so neither the order of the rows nor that of the colours
        // matters.
        out << std::string(pixels, '\x80');
    }
    // Builds the test's directory anew and packs its src folder into test.dat. Whatever was in the
    // directory is deleted, so a test adds its own files after this call. An ASSERT that fails in
    // here ends only this helper, not the test that called it.
    void pack(const std::string& script) {
        ASSERT_EQ(sh("rm -rf " + dir + " && mkdir -p " + dir + "/src " + dir + "/a " + dir + "/b"), 0);
        std::vector<unsigned char> mod = fixtures::tiny_mod();
        // The song lies beside src and not in it, so it stays out of the data file and has to be
        // given with --music.
        std::ofstream(song(), std::ios::binary).write(reinterpret_cast<const char*>(mod.data()), std::streamsize(mod.size()));
        // The temporary stream is closed at the end of the statement, so the script is on disk
        // before the packer starts.
        std::ofstream(dir + "/src/script") << script;
        write_grey_bmp(dir + "/src/logo.bmp");
        ASSERT_EQ(sh(std::string(TULVARIS_BINARY_DIR) + "/tulvaris-pack -o " + dir + "/test.dat " + dir +
                     "/src > /dev/null"),
                  0);
    }
};

// Half a second of production: the filter from the start, the logo switched on at 0.1 s with alpha
// 0 and made opaque at 0.2 s. The frame counts and sound lengths in the tests below follow from
// the quit at 0.5 s.
const char* const tiny =
    "[macros]\nend = 0:00.5\n"
    "[demo]\nlogo = picture\nback = filter\n"
    "[system]\nset_scriptmode time\n"
    "[audio]\nuse_patterns 0\n"
    "[logo]\nimage0 = logo.bmp\nset_alpha 0\nset_layertype 1\n"
    "[script]\n"
    "0:00 back activate\n"
    "0:00.1 logo activate\n"
    "0:00.2 logo set_alpha 255\n"
    "end quit\n";

TEST_F(Program, CapturesATinyScriptDeterministically) {
    pack(tiny);
    // Two runs with the same seed go into separate folders, to be compared byte by byte.
    for (const char* out : {"a", "b"})
        ASSERT_EQ(sh(bin + " --data " + dir + "/test.dat --music " + song() + " --seed 7 --capture " + dir + "/" + out + " --fps 20 2> " +
                     dir + "/" + out + ".log"),
                  0);
    // Ten frames before the quit at half a second; the frame that reaches it is not shown.
    for (int k = 0; k < 10; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", k);
        std::string a = read_text(dir + "/a" + name);
        ASSERT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, read_text(dir + "/b" + name)) << name;
        EXPECT_EQ(a.substr(1, 3), "PNG");
    }
    // At 20 frames a second, frame 9 is at 0.45 s and frame 10 would be at 0.5 s, exactly on the
    // quit.
    EXPECT_TRUE(read_text(dir + "/a/frame_00010.png").empty());
    std::string wav = read_text(dir + "/a/audio.wav");
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The music is rendered without dither noise, so the sound is as repeatable as the frames.
    // Half a second of 16-bit stereo after the header: as long as the frames.
    EXPECT_EQ(wav.size(), 44u + 44100u * 4u / 2u);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary files when they
    // differ.
    EXPECT_TRUE(wav == read_text(dir + "/b/audio.wav")) << "the two captures' audio differs";
    EXPECT_NE(read_text(dir + "/a.log").find("frame 10/10, 100%"), std::string::npos);
    EXPECT_NE(read_text(dir + "/a.log").find("position 0:500"), std::string::npos);
}

TEST_F(Program, CapturePrintsTheVideoCommand) {
    pack(tiny);
    ASSERT_EQ(sh(bin + " --data " + dir + "/test.dat --music " + song() + " --capture " + dir + "/a --fps 25 > " + dir +
                 "/out.log 2> /dev/null"),
              0);
    const std::string out = read_text(dir + "/out.log");
    // Frames at 0, 0.04, ..., 0.48 s: the one at 0.52 s reaches the quit and is not written.
    EXPECT_NE(out.find("13 frames in " + dir + "/a/"), std::string::npos) << out;
    EXPECT_NE(out.find("ffmpeg -framerate 25 -i " + dir + "/a/frame_%05d.png -i " + dir + "/a/audio.wav"),
              std::string::npos)
        << out;
}

TEST_F(Program, StartsAtAGivenTime) {
    pack(tiny);
    ASSERT_EQ(sh(bin + " " + dir + "/test.dat --music " + song() + " --start 0.3 --capture " + dir + "/a 1 2> " + dir +
                 "/a.log"),
              0);
    // The frames before it are drawn, not written: the first one written is the 18th at 60 a second.
    EXPECT_NE(read_text(dir + "/a.log").find("at 0.3 (0:300) after 18 frames"), std::string::npos) << read_text(dir + "/a.log");
    // A written frame keeps its number in the whole run: 18 frames at 60 a second make 0.3 s, so
    // the first file is number 18, not 0.
    EXPECT_FALSE(read_text(dir + "/a/frame_00018.png").empty());
    EXPECT_TRUE(read_text(dir + "/a/frame_00017.png").empty());
}

// A plain number counts frames, and one with an s is a time: 0.2 s at 10 frames a second is two
// frames, numbered 0 and 1. The first run also shows that missing parent folders are created.
TEST_F(Program, CaptureLengthInFramesOrSeconds) {
    pack(tiny);
    ASSERT_EQ(sh(bin + " " + dir + "/test.dat --music " + song() + " --capture " + dir + "/new/dir 3 2> /dev/null"), 0);
    EXPECT_FALSE(read_text(dir + "/new/dir/frame_00002.png").empty());
    EXPECT_TRUE(read_text(dir + "/new/dir/frame_00003.png").empty());
    ASSERT_EQ(sh(bin + " " + dir + "/test.dat --music " + song() + " --fps 10 --capture " + dir + "/b 0.2s 2> /dev/null"), 0);
    EXPECT_FALSE(read_text(dir + "/b/frame_00001.png").empty());
    EXPECT_TRUE(read_text(dir + "/b/frame_00002.png").empty());
}

// --headless may go with --capture, whereas --window with --capture is expected to be refused in
// CommandLineAndStartFailures.
TEST_F(Program, HeadlessCaptureWritesItsFrames) {
    pack(tiny);
    ASSERT_EQ(sh(bin + " " + dir + "/test.dat --music " + song() + " --headless --capture " + dir + "/a 3 > " + dir +
                 "/out.log 2> /dev/null"),
              0);
    EXPECT_FALSE(read_text(dir + "/a/frame_00002.png").empty());
    EXPECT_NE(read_text(dir + "/out.log").find("3 frames in"), std::string::npos) << read_text(dir + "/out.log");
}

TEST_F(Program, SoundCoversExactlyTheCapturedFrames) {
    pack(tiny);
    // Frames 0, 0.05 and 0.1 s: the sound runs to the end of the third, 0.15 s.
    ASSERT_EQ(sh(bin + " " + dir + "/test.dat --music " + song() + " --fps 20 --capture " + dir + "/a 3 2> /dev/null"), 0);
    // 0.15 s at 44,100 samples a second is 6,615, each of 4 bytes for 16-bit stereo, after a
    // header of 44 bytes.
    EXPECT_EQ(read_text(dir + "/a/audio.wav").size(), 44u + 6615u * 4u);
}

TEST_F(Program, CaptureSizeAndQuality) {
    pack(tiny);
    const std::string run = bin + " " + dir + "/test.dat --music " + song();
    // PNG frames at a size: the frame scaled up, and the ffmpeg command no longer doubles them.
    ASSERT_EQ(sh(run + " --size 800x480 --capture " + dir + "/a 1 > " + dir + "/out.log 2> /dev/null"), 0);
    const std::string png = read_text(dir + "/a/frame_00000.png");
    // The height ends at byte 23, so a shorter or missing file has to stop the test before be32
    // reads past its end.
    ASSERT_GT(png.size(), 24u);
    // PNG numbers are big-endian. Each char goes through an unsigned byte first, because a signed
    // char of 0x80 or more would spread its sign over the higher bits. The bytes 00 00 03 20 give
    // 800.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    // The width and height follow the 8-byte signature and the length and type of the first chunk,
    // 4 bytes each, so they stand at 16 and 20.
    EXPECT_EQ(be32(16), 800u);
    EXPECT_EQ(be32(20), 480u);
    EXPECT_EQ(read_text(dir + "/out.log").find("scale="), std::string::npos) << read_text(dir + "/out.log");
    // One row for each kind of refusal: an odd width for a video, a size smaller than the 320 x
    // 200 frame, a size without a capture, and a quality beyond the range of each container. All
    // of them have to exit with 2.
    const struct {
        std::string arguments;
        const char* said;
    } refused[] = {
        {" --size 801x480 --capture " + dir + "/b.mp4 1", "even"},
        {" --size 200x100 --capture " + dir + "/b 1", "bad size 200x100"},
        {" --size 640x400", "need --capture"},
        {" --quality 52 --capture " + dir + "/b.mp4 1", "0 to 51"},
        {" --quality 64 --capture " + dir + "/b.webm 1", "bad quality 64"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(sh(run + r.arguments + " > /dev/null 2> " + dir + "/err.log"), 2) << r.arguments;
        EXPECT_NE(read_text(dir + "/err.log").find(r.said), std::string::npos) << r.arguments << ": " << read_text(dir + "/err.log");
    }
    // Two of the refused runs named this file, so a refusal has to come before the output is
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.mp4"));
    // A video file's folders are made on the way.
    ASSERT_EQ(sh(run + " --size 640x400 --capture " + dir + "/new/dir/c.mp4 2 > " + dir + "/out.log 2> /dev/null"), 0);
    EXPECT_GT(std::filesystem::file_size(dir + "/new/dir/c.mp4"), 0u);
    EXPECT_NE(read_text(dir + "/out.log").find("c.mp4: "), std::string::npos) << read_text(dir + "/out.log");
    EXPECT_NE(read_text(dir + "/out.log").find("(2 frames at 60 fps)"), std::string::npos) << read_text(dir + "/out.log");
}

TEST_F(Program, EarlierCaptureIsKeptUnlessForced) {
    pack(tiny);
    const std::string run = bin + " " + dir + "/test.dat --music " + song() + " --capture " + dir + "/a ";
    ASSERT_EQ(sh(run + "5 > /dev/null 2>&1"), 0);
    std::ofstream(dir + "/a/notes.txt") << "mine";
    // The second run asks for two frames where five lie already. Had it gone ahead, the folder
    // would mix frames of both runs.
    EXPECT_EQ(sh(run + "2 > /dev/null 2> " + dir + "/err.log"), 2);
    EXPECT_NE(read_text(dir + "/err.log").find("holds an earlier capture"), std::string::npos) << read_text(dir + "/err.log");
    EXPECT_FALSE(read_text(dir + "/a/frame_00004.png").empty()) << "the refused run touched the old capture";
    // Forced: the old frames and sound go, nothing else does.
    ASSERT_EQ(sh(run + "2 --force > /dev/null 2>&1"), 0);
    EXPECT_FALSE(read_text(dir + "/a/frame_00001.png").empty());
    // Frames 2 to 4 of the first run have to be deleted and not just left unwritten, or they would
    // look like part of the new capture.
    EXPECT_TRUE(read_text(dir + "/a/frame_00002.png").empty());
    EXPECT_EQ(read_text(dir + "/a/notes.txt"), "mine");
    // Two frames at 60 a second last 1/30 s, which is 1,470 samples of 4 bytes; the longer sound
    // of the first run is gone.
    EXPECT_EQ(read_text(dir + "/a/audio.wav").size(), 44u + 1470u * 4u);
    // A user's other files alone do not make a folder an earlier capture.
    ASSERT_EQ(sh("mkdir -p " + dir + "/c && touch " + dir + "/c/readme"), 0);
    EXPECT_EQ(sh(bin + " " + dir + "/test.dat --music " + song() + " --capture " + dir + "/c 1 > /dev/null 2>&1"), 0);
}

TEST_F(Program, CaptureStopsWhenTheMusicEnds) {
    // The quit lies long after the music (one order, 7.68 s) has ended.
    pack("[system]\nset_scriptmode time\n[audio]\nuse_patterns 0\n[demo]\nback = filter\n[script]\n"
         "0:00 back activate\n0:02 back deactivate\n0:30 quit\n");
    // pack() has just written the default song, so the one-order song replaces it only now.
    std::vector<unsigned char> mod = fixtures::tiny_mod(1);
    std::ofstream(song(), std::ios::binary).write(reinterpret_cast<const char*>(mod.data()), std::streamsize(mod.size()));
    ASSERT_EQ(sh(bin + " " + dir + "/test.dat --music " + song() + " --fps 5 --capture " + dir + "/a > " + dir +
                 "/out.log 2> " + dir + "/err.log"),
              0);
    const std::string err = read_text(dir + "/err.log");
    EXPECT_NE(err.find("warning: script line 10 at 0:30.000 lies beyond the end of the music (at 0:07.680)"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("script line 9 "), std::string::npos) << err;
    EXPECT_NE(err.find("the music has ended"), std::string::npos) << err;
    // Frames at 0, 0.2, ..., 7.6 s lie within the music; the sound covers all 39 and no more.
    EXPECT_NE(read_text(dir + "/out.log").find("39 frames in"), std::string::npos) << read_text(dir + "/out.log");
    EXPECT_FALSE(read_text(dir + "/a/frame_00038.png").empty());
    EXPECT_TRUE(read_text(dir + "/a/frame_00039.png").empty());
    // At 5 frames a second each frame has 44,100 / 5 = 8,820 samples. The last frame, at 7.6 s, is
    // covered to its end, so the sound is 7.8 s long, a little longer than the music's 7.68 s.
    EXPECT_EQ(read_text(dir + "/a/audio.wav").size(), 44u + 39u * 8820u * 4u);
}

TEST_F(Program, HeadlessPlayShowsProgress) {
    pack(tiny);
    ASSERT_EQ(sh(bin + " " + dir + "/test.dat --music " + song() + " --no-sound --headless > /dev/null 2> " + dir +
                 "/err.log"),
              0);
    const std::string err = read_text(dir + "/err.log");
    EXPECT_NE(err.find("100%"), std::string::npos) << err;
    EXPECT_NE(err.find("0:00 left"), std::string::npos) << err;
}

TEST_F(Program, WithoutAScreenPlaysInAWindowOfTheDriverThereIs) {
    // No dialog waits for an answer nobody can give; the run goes through the window output.
    pack(tiny);
    EXPECT_EQ(sh("SDL_VIDEODRIVER=dummy " + bin + " --data " + dir + "/test.dat --music " + song() +
                 " --no-sound > /dev/null 2> " + dir + "/err.log"),
              0);
    EXPECT_NE(read_text(dir + "/err.log").find("no screen; playing in a window of the dummy video driver"),
              std::string::npos);
}

TEST_F(Program, MusicOnTheCommandLineWinsOverTheScripts) {
    pack(std::string("[system]\nsetmodule no-such-song.mod\n") + tiny);
    // Without --music the missing song named by the script is fatal. This shows that the name is
    // really used, so the success of the next run is due to the command line.
    EXPECT_EQ(sh(bin + " --data " + dir + "/test.dat --capture " + dir + "/a 1 > /dev/null 2>&1"), 255);
    EXPECT_EQ(sh(bin + " --data " + dir + "/test.dat --music " + song() + " --capture " + dir + "/b 1 > /dev/null 2>&1"), 0);
}

TEST_F(Program, PlayScriptKeepsWhatTheUserMadeAndWritesWhereTheUserAsked) {
    namespace fs = std::filesystem;
    pack(tiny);
    // A build of its own for the script: the real programs, the tiny production as the demo.
    const std::string build = dir + "/build", user = dir + "/user";
    fs::create_directories(build + "/demo");
    fs::create_directories(build + "/capture/older");
    fs::create_directories(user);
    for (const char* tool : {"tulvaris", "tulvaris-display_probe"})
        fs::create_symlink(std::string(TULVARIS_BINARY_DIR) + "/" + tool, build + "/" + tool);
    fs::copy_file(dir + "/test.dat", build + "/demo/tulvaris.dat");
    fs::copy_file(song(), build + "/demo/rapo.bin");
    std::ofstream(user + "/mine.txt") << "mine";
    std::ofstream(build + "/capture/older/video.mp4") << "an earlier video";
    // Both display variables are removed, so the script finds no screen even when the tests run on
    // a desktop. The command starts in the user's folder, which is what a relative capture path is
    // resolved against.
    const std::string play = "cd " + user + " && env -u DISPLAY -u WAYLAND_DISPLAY TULVARIS_BUILD_DIR=" + build + " " +
                             TULVARIS_TEST_DATA + "/../../scripts/play";
    // A relative capture lands where the command was typed.
    ASSERT_EQ(sh(play + " --capture shots 2 > " + dir + "/play.log 2>&1"), 0) << read_text(dir + "/play.log");
    EXPECT_TRUE(fs::exists(user + "/shots/frame_00001.png")) << read_text(dir + "/play.log");
    // Without a screen every play captures into a video file of its own and says where; nothing
    // earlier goes.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(sh(play + " --frames 1 > " + dir + "/play.log 2>&1"), 0) << read_text(dir + "/play.log");
        EXPECT_NE(read_text(dir + "/play.log").find("capturing the whole production into " + build + "/capture/"),
                  std::string::npos)
            << read_text(dir + "/play.log");
    }
    int captures = 0;
    // The iterator does not go into subfolders, so the video in older is not counted. Two runs
    // have to leave two files; a fixed name would leave one.
    for (const auto& e : fs::directory_iterator(build + "/capture"))
        captures += e.is_regular_file() && e.path().extension() == ".mp4" && fs::file_size(e.path()) > 0;
    EXPECT_EQ(captures, 2);
    EXPECT_EQ(read_text(build + "/capture/older/video.mp4"), "an earlier video");
    EXPECT_EQ(read_text(user + "/mine.txt"), "mine");
    EXPECT_TRUE(fs::exists(user + "/shots/frame_00001.png"));
}

// Music and data files that are no regular files end the run at once, with the file named; a
// stuck run is cut short by timeout (exit 124).
TEST_F(Program, InputsThatAreNoFilesAreRefusedAtOnce) {
    pack(tiny);
    // The folder carries a music file's extension, so it has to be refused for what it is and not
    // for its name. Both paths are made after pack(), which would have deleted them.
    const std::string pipe = dir + "/pipe", folder = dir + "/folder.xm";
    ::mkfifo(pipe.c_str(), 0600);
    std::filesystem::create_directories(folder);
    const std::string data = " --data " + dir + "/test.dat";
    // Reading /dev/zero would never end, and opening a pipe that nobody writes to blocks, so the
    // kind of file has to be checked before it is read. The last row gives a good song, which
    // leaves the data file as the only cause.
    const struct {
        std::string arguments, said;
    } rows[] = {
        {data + " --music /dev/zero", "music /dev/zero: a character device, not a regular file"},
        {data + " --music " + pipe, "music " + pipe + ": a named pipe, not a regular file"},
        {data + " --music " + folder, "music " + folder + ": a directory, not a regular file"},
        {" --data " + pipe + " --music " + song(), "data file " + pipe + ": a named pipe, not a regular file"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(sh("timeout 60 " + bin + r.arguments + " --no-sound --headless > /dev/null 2> " + dir + "/err.log"), 255)
            << r.arguments;
        EXPECT_NE(read_text(dir + "/err.log").find(r.said), std::string::npos) << read_text(dir + "/err.log");
    }
}

TEST_F(Program, CommandLineAndStartFailures) {
    // The data file holds no script, so a run that gets past the arguments, the data file and the
    // music still ends with the failure checked last.
    pack("[demo]\nlogo = picture\n[logo]\nimage0 = logo.bmp\n");
    // Exit code 2 means the arguments were refused. A data file that cannot be opened gives 255,
    // as a case below shows, so the two are told apart. The seed 5000000000 is more than 32 bits
    // hold, whose largest value is 4,294,967,295.
    const struct {
        const char* arguments;
        int exit_code;
    } rows[] = {
        {"--help", 0},           {"--version", 0},       {"--bogus", 2},       {"--fps", 2},
        {"--fps 0", 2},          {"--frames -3", 2},     {"--seed x", 2},      {"--start 1:2:3", 2},
        {"--start soon", 2},     {"--data", 2},          {"a.dat b.dat", 2},   {"--capture", 2},
        // Options that contradict each other or mean nothing together.
        {"--frames 10", 2},      {"--fps 30", 2},        {"--window --headless", 2},
        {"--fullscreen --window", 2},                    {"--capture x --window", 2},
        {"--capture x 5 --frames 3", 2},                 {"--no-vsync --headless", 2},
        {"--max-fps 30 --capture x", 2},                 {"--max-fps 2000", 2},
        {"--data a.dat --data b.dat", 2},                {"--music a.mod --music b.mod", 2},
        {"--seed 5000000000", 2},
    };
    // No video driver at all: a window cannot open, and the program says what to use instead.
    EXPECT_EQ(sh("SDL_VIDEODRIVER=no-such-driver " + bin + " --data " + dir + "/test.dat 2> " + dir + "/err.log"), 1);
    EXPECT_NE(read_text(dir + "/err.log").find("--headless"), std::string::npos);
    for (const auto& r : rows)
        EXPECT_EQ(sh(bin + " " + r.arguments + " > /dev/null 2>&1"), r.exit_code) << r.arguments;
    // A wrong value is named, with what would be right, instead of the whole usage.
    EXPECT_EQ(sh(bin + " --fps 0 2> " + dir + "/err.log"), 2);
    EXPECT_NE(read_text(dir + "/err.log").find("bad frame rate 0 (1 to 1000 frames a second)"), std::string::npos)
        << read_text(dir + "/err.log");
    EXPECT_EQ(read_text(dir + "/err.log").find("usage:"), std::string::npos);
    // A capture folder that cannot be written says so, not that the sound failed.
    std::ofstream(dir + "/plain-file") << "x";
    // A folder cannot be made below a plain file, whatever rights the user has, so this fails for
    // root too, where a write-protected folder would not.
    EXPECT_EQ(sh(bin + " --data " + dir + "/test.dat --music " + song() + " --capture " + dir + "/plain-file/shots 1 2> " +
                 dir + "/err.log"),
              255);
    EXPECT_NE(read_text(dir + "/err.log").find("zoDEMO : cannot write the capture folder\n" + dir +
                                         "/plain-file/shots: Not a directory; give --capture a folder you can write.\n"),
              std::string::npos)
        << read_text(dir + "/err.log");
    EXPECT_EQ(read_text(dir + "/err.log").find("BASS_Init"), std::string::npos);
    // The data file the message means, why it failed, and what to do.
    EXPECT_EQ(sh(bin + " --data " + dir + "/none.dat --music " + song() + " --headless 2> " + dir + "/err.log"), 255);
    EXPECT_NE(read_text(dir + "/err.log").find("Filesystem Error: Cannot open datafile.\ndata file " + dir +
                                         "/none.dat: No such file or directory; give the production's data file with --data FILE.\n"),
              std::string::npos)
        << read_text(dir + "/err.log");
    EXPECT_EQ(sh(bin + " --frames 10 2> " + dir + "/err.log"), 2);
    EXPECT_NE(read_text(dir + "/err.log").find("--frames is the length of a capture"), std::string::npos);
    // No music is given here, on the command line or in the script, so the run ends at the music
    // and does not get as far as the missing script.
    EXPECT_EQ(sh(bin + " --data " + dir + "/test.dat --no-sound --headless 2> " + dir + "/err.log"), 255);
    EXPECT_NE(read_text(dir + "/err.log").find("music loading failed!"), std::string::npos);
    EXPECT_EQ(sh(bin + " --data " + dir + "/test.dat --music " + song() + " --no-sound --headless 2> " + dir +
                 "/err.log"),
              255);
    EXPECT_NE(read_text(dir + "/err.log").find("zoDEMO : no script."), std::string::npos);
}

}  // namespace
