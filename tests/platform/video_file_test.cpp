#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/video_file.h"

namespace {

using platform::FrameLayout;

TEST(FrameLayout, LargestWholeScalingAtTheWindowsPixelAspect) {
    // The window shows 320 x 200 at 4:3, so a pixel is 1.2 times as tall as wide.
    const struct {
        int width, height;
        bool fits;
        int scale_x, scale_y, x, y;
    } rows[] = {
        {320, 200, true, 1, 1, 0, 0},    {1280, 800, true, 3, 4, 160, 0},  {1920, 1080, true, 4, 5, 320, 40},
        {800, 480, true, 2, 2, 80, 40},  {3840, 2160, true, 8, 10, 640, 80}, {640, 300, true, 1, 1, 160, 50},
        {330, 201, true, 1, 1, 4, 0},    {319, 200, false, 0, 0, 0, 0},    {320, 199, false, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        FrameLayout l;
        ASSERT_EQ(platform::frame_layout(320, 200, r.width, r.height, &l), r.fits) << r.width << "x" << r.height;
        if (!r.fits) continue;
        EXPECT_EQ(l.scale_x, r.scale_x) << r.width << "x" << r.height;
        EXPECT_EQ(l.scale_y, r.scale_y) << r.width << "x" << r.height;
        EXPECT_EQ(l.x, r.x) << r.width << "x" << r.height;
        EXPECT_EQ(l.y, r.y) << r.width << "x" << r.height;
        EXPECT_EQ(l.width, r.width);
        EXPECT_EQ(l.height, r.height);
    }
}

TEST(FrameLayout, PlacesBlocksOnBlack) {
    FrameLayout l;
    l.width = 8;
    l.height = 5;
    l.frame_width = 2;
    l.frame_height = 1;
    l.scale_x = 3;
    l.scale_y = 2;
    l.x = 1;
    l.y = 2;
    // The fourth byte of a frame pixel is not colour.
    const std::uint32_t frame[2] = {0xFF112233u, 0x00445566u};
    std::vector<std::uint32_t> picture(40, 0xDEADBEEFu);
    platform::place_frame(frame, 2, l, picture.data());
    const char* expected[5] = {"........", "........", ".aaabbb.", ".aaabbb.", "........"};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            const char c = expected[y][x];
            const std::uint32_t want = c == 'a' ? 0x112233u : c == 'b' ? 0x445566u : 0u;
            EXPECT_EQ(picture[std::size_t(y * 8 + x)], want) << x << "," << y;
        }
}

// A short file of moving bars and a tone, written and decoded again.
TEST(VideoFile, EveryContainerHoldsAllFramesAndTheSound) {
    const std::string dir = std::string(TULVARIS_BINARY_DIR) + "/video_file_test-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        const char* video_codec;
        const char* audio_codec;
        double sound_slack;  // seconds the decoded sound may exceed the pictures by
    } rows[] = {
        // The encoders pad the last sound frame (AAC: 23 ms, Opus: 20 ms); MP4's edit list and
        // WebM's codec delay hide the encoder's start-up delay, Matroska keeps AAC's 23 ms of it.
        {"a.mp4", "h264", "aac", 0.024},
        {"a.mkv", "h264", "aac", 0.047},
        {"a.webm", "vp9", "opus", 0.021},
    };
    constexpr int FRAMES = 25, FPS = 25;
    // 40 ms of sound per frame: the file is one second long.
    constexpr unsigned SOUND = 1764;
    for (const auto& r : rows) {
        platform::VideoFile::Settings s;
        const std::string path = dir + "/" + r.name;
        s.path = path.c_str();
        ASSERT_TRUE(platform::frame_layout(32, 20, 80, 50, &s.layout));
        s.fps = FPS;
        char error[256] = "";
        std::unique_ptr<platform::VideoFile> file = platform::VideoFile::open(s, error, sizeof error);
        ASSERT_TRUE(file) << r.name << ": " << error;
        std::vector<std::uint32_t> frame(32 * 20);
        std::vector<std::int16_t> tone(SOUND * 2);
        for (int f = 0; f < FRAMES; ++f) {
            for (int i = 0; i < 32 * 20; ++i) frame[std::size_t(i)] = (i % 32 + f) % 8 < 4 ? 0xFFFFFFu : 0x2040C0u;
            ASSERT_TRUE(file->add_frame(frame.data(), 32)) << r.name << ": " << file->error();
            for (unsigned i = 0; i < SOUND; ++i)
                tone[2 * i] = tone[2 * i + 1] = std::int16_t(8000 * std::sin((f * SOUND + i) * 0.0627));
            file->append(tone.data(), SOUND);
        }
        ASSERT_TRUE(file->close(error, sizeof error)) << r.name << ": " << error;
        EXPECT_EQ(file->frames_written(), std::uint64_t(FRAMES)) << r.name;

        platform::VideoContents v;
        ASSERT_TRUE(platform::read_video_file(path.c_str(), {0, FRAMES - 1}, &v, error, sizeof error)) << r.name << ": " << error;
        EXPECT_STREQ(v.video_codec, r.video_codec);
        EXPECT_STREQ(v.audio_codec, r.audio_codec);
        EXPECT_EQ(v.width, 80);
        EXPECT_EQ(v.height, 50);
        EXPECT_EQ(v.frames, FRAMES) << r.name;
        EXPECT_NEAR(v.fps, FPS, 1e-6) << r.name;
        EXPECT_NEAR(v.video_seconds, 1.0, 1e-6) << r.name;
        EXPECT_GE(v.audio_seconds, 1.0 - 1e-6) << r.name;
        EXPECT_LE(v.audio_seconds, 1.0 + r.sound_slack) << r.name;
        EXPECT_GT(v.audio_rms, 0.1) << r.name;
        ASSERT_EQ(v.pictures.size(), 2u);
        // Black borders, the frame's white in the middle.
        EXPECT_LT(v.pictures[0][0] & 0xFF, 0x10u) << r.name;
        EXPECT_GT(v.pictures[0][std::size_t(15 * 80 + 8)] & 0xFF, 0xE0u) << r.name;
    }
    std::filesystem::remove_all(dir);
}

// The codec libraries come with the first video opened, not with the program: a run that
// writes none never pays for loading them. In a process of its own, as a run starts.
TEST(VideoFile, CodecsLoadWithTheFirstVideoOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto codecs_mapped = [] {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find("libavcodec") != std::string::npos) return true;
        return false;
    };
    EXPECT_EXIT(
        {
            if (codecs_mapped()) std::_Exit(1);
            platform::VideoContents v;
            char error[256] = "";
            if (platform::read_video_file("/no/such/file.mp4", {}, &v, error, sizeof error)) std::_Exit(2);
            if (std::string(error).find("cannot open") == std::string::npos) std::_Exit(3);
            std::_Exit(codecs_mapped() ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST(VideoFile, RefusesWhatItCannotWrite) {
    platform::VideoFile::Settings s;
    ASSERT_TRUE(platform::frame_layout(32, 20, 64, 40, &s.layout));
    char error[256] = "";
    s.path = "/no/such/folder/a.mp4";
    EXPECT_FALSE(platform::VideoFile::open(s, error, sizeof error));
    EXPECT_NE(std::string(error).find("cannot write"), std::string::npos) << error;
    ASSERT_TRUE(platform::frame_layout(32, 20, 65, 40, &s.layout));
    s.path = "odd.mp4";
    EXPECT_FALSE(platform::VideoFile::open(s, error, sizeof error));
    EXPECT_NE(std::string(error).find("even"), std::string::npos) << error;
    platform::VideoContents v;
    EXPECT_FALSE(platform::read_video_file("/no/such/file.mp4", {}, &v, error, sizeof error));
}

}  // namespace
