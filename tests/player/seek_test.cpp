// Starting the sample production somewhere in the middle: a capture that starts at a place
// writes the very frames and sound a capture from the beginning writes there, and a place the
// music does not have is refused with the music's range.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/files.h"
#include "tests/shell.h"

namespace {

const std::string BIN = TULVARIS_BINARY_DIR;
constexpr int FPS = 10;

using test_files::read_text;

// size bytes from offset (the tests' memory is the program's small pool).
std::string read_part(const std::string& path, std::size_t offset, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string s(size, '\0');
    in.read(s.data(), std::streamsize(size));
    s.resize(std::size_t(in.gcount()));
    return s;
}

std::string frame_name(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05d.png", k);
    return name;
}

// The sample production packed, in a folder of each test's own (ctest runs them side by side).
class Seek : public testing::Test {
protected:
    const std::string DIR = BIN + "/seek_test_" + testing::UnitTest::GetInstance()->current_test_info()->name();

    void SetUp() override {
        std::filesystem::remove_all(DIR);
        ASSERT_EQ(sh(BIN + "/tulvaris-assets " + DIR + "/data > /dev/null"), 0);
        std::filesystem::copy_file(std::string(TULVARIS_SOURCE_DIR) + "/demo/script", DIR + "/data/script");
        std::filesystem::rename(DIR + "/data/rapo.bin", DIR + "/rapo.bin");
        ASSERT_EQ(sh(BIN + "/tulvaris-pack -o " + DIR + "/test.dat " + DIR + "/data > /dev/null"), 0);
    }
    int run(const std::string& arguments, const std::string& log) const {
        return sh(BIN + "/tulvaris --data " + DIR + "/test.dat --music " + DIR + "/rapo.bin --no-sound --seed 5 " +
                  arguments + " > " + DIR + "/" + log + ".out 2> " + DIR + "/" + log + ".log");
    }
};

TEST_F(Seek, CaptureFromAStartWritesTheFullCapturesFramesAndSound) {
    const struct {
        const char* start;
        const char* where;
    } rows[] = {
        {"0:16", "the sky fading in"},
        {"1:0", "the logo at the end of its fade, the title's fade starting"},
        {"20", "seconds: the plasma's clock running since 2:0"},
        {"3:50", "flash fades of clouds and glitch"},
        {"4:0", "the main part's first row"},
        {"5:0", "after the mosaic"},
        {"8:20", "trails: a feedback filter over its previous frames"},
        {"1:05.25", "the script's time form, inside the trails"},
        {"10:20", "the 3D stage: morph, particles, camera"},
        {"12:0", "the last order"},
    };
    const std::string capture = "--fps " + std::to_string(FPS) + " --capture ";
    // Order 12 starts at 92.16 s.
    ASSERT_EQ(run(capture + DIR + "/full 930", "full"), 0);
    const std::string full_wav = DIR + "/full/audio.wav";
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.start) + ": " + r.where);
        const std::string out = DIR + "/at_" + r.start;
        ASSERT_EQ(run("--start " + std::string(r.start) + " " + capture + out + " 4", std::string("at_") + r.start), 0);
        // The frames keep the numbers they have in the full capture.
        int first = -1;
        for (int k = 0; k < 1000 && first < 0; ++k)
            if (std::filesystem::exists(out + frame_name(k))) first = k;
        ASSERT_GT(first, 0);
        for (int k = first; k < first + 4; ++k) {
            const std::string a = read_text(out + frame_name(k));
            ASSERT_FALSE(a.empty()) << k;
            EXPECT_TRUE(a == read_text(DIR + "/full" + frame_name(k))) << "frame " << k << " differs";
        }
        EXPECT_FALSE(std::filesystem::exists(out + frame_name(first + 4)));
        // The sound from the first frame's time on, sample for sample.
        const std::string wav = read_text(out + "/audio.wav");
        ASSERT_GT(wav.size(), 44u);
        const std::size_t from = 44 + std::size_t(first) * (44100 / FPS) * 4;
        EXPECT_TRUE(read_part(full_wav, from, wav.size() - 44) == wav.substr(44)) << "the sound differs";
        EXPECT_NE(read_text(out + "/../at_" + std::string(r.start) + ".out").find("-start_number " + std::to_string(first)),
                  std::string::npos);
    }
}

TEST_F(Seek, APlaceOutsideTheMusicIsRefusedWithItsRange) {
    const struct {
        const char* start;
        const char* says;
    } rows[] = {
        {"99:0", "order 99"},
        {"4:64", "order 4 has rows 0 to 63"},
        {"500", "beyond the end"},
        {"2:00.5", "beyond the end"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.start);
        EXPECT_EQ(run("--headless --start " + std::string(r.start), "refused"), 2);
        const std::string log = read_text(DIR + "/refused.log");
        EXPECT_NE(log.find(r.says), std::string::npos) << log;
        EXPECT_NE(log.find("0:0 to 12:63"), std::string::npos) << log;
    }
}

TEST_F(Seek, HeadlessPlayStartsThereAtOnce) {
    ASSERT_EQ(run("--headless --start 12:60", "headless"), 0);
    EXPECT_NE(read_text(DIR + "/headless.log").find("at 12:60 (12:060) after "), std::string::npos);
}

// A scroller drawn into a layer never cleared: a seek near the start draws the frames since
// then (the second replay, ten seconds), one further in, whose first replay shows that history
// reaching back past those ten seconds, draws every frame on its second replay.
TEST_F(Seek, ALayerNeverClearedTakesTwoReplays) {
    const struct {
        const char* start;
        const char* quit;  // soon after: the play after the start is not what is looked at
    } rows[] = {{"0:40", "0 44"}, {"2:20", "2 24"}};
    for (const auto& [start, quit] : rows) {
        SCOPED_TRACE(start);
        std::ofstream(DIR + "/data/script") << "[demo]\nbase = picture\nscroller = text\n"
                                               "[system]\nset_scriptmode position\nsetmodule rapo.bin\n"
                                               "[audio]\nuse_patterns 1\npatterns 13\n"
                                               "[base]\nimage0 = sunset.bmp\n"
                                               "[scroller]\nset_font font.png\nset_text scroll.txt\nset_mode 1\n"
                                               "set_align 1\nset_position 160 0\nset_scrollspeed 0.4\nset_layertype 2\n"
                                               "[script]\n0 0 base activate\n0 0 scroller activate\n"
                                            << quit << " quit\n";
        ASSERT_EQ(sh(BIN + "/tulvaris --data " + DIR + "/data --music " + DIR + "/rapo.bin --no-sound --seed 5 --headless --start " +
                     start + " > /dev/null 2> " + DIR + "/uncleared.log"),
                  0);
        const std::string said = read_text(DIR + "/uncleared.log");
        EXPECT_NE(said.find(" (2 replays)\n"), std::string::npos) << said;
    }
}

}  // namespace

namespace {

// The production unpacked plays as its data file does.
TEST_F(Seek, AFolderPlaysAsItsDataFile) {
    const std::string tail = " --fps 10 --start 4:0 --capture ";
    ASSERT_EQ(sh(BIN + "/tulvaris --data " + DIR + "/data --music " + DIR + "/rapo.bin --seed 5" + tail + DIR +
                 "/folder 3 > /dev/null 2>&1"),
              0);
    ASSERT_EQ(run(tail.substr(1) + DIR + "/packed 3", "packed"), 0);
    int compared = 0;
    for (int k = 0; k < 1000; ++k) {
        const std::string a = read_text(DIR + "/packed" + frame_name(k));
        if (a.empty()) continue;
        EXPECT_TRUE(a == read_text(DIR + "/folder" + frame_name(k))) << "frame " << k;
        ++compared;
    }
    EXPECT_EQ(compared, 3);
}

}  // namespace
