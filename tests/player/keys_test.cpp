// The playing keys in a window (SDL's dummy video driver, keys pushed as SDL events from a
// second thread): a seek starts the production over in the same window and lands in the state
// a start there has, Space stops and resumes picture and music, Home goes back to the beginning.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/sdl_console.h"
#include "player/demo.h"
#include "raster/bitmap.h"
#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "tests/shell.h"

namespace {

const std::string BIN = TULVARIS_BINARY_DIR;

void key(char name) { platform::sdl_inject_key(platform::sdl_keysym(name)); }

// Waits until ready() holds, at most seconds long.
template <class F>
bool wait_for(F ready, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

zoBITMAP* load(const std::string& path) {
    auto* b = new zoBITMAP(BMP_RGBA8888);
    bitmap_load(b, path.c_str(), BMP_ALLOC_PLAIN);
    resample(b, 0, 0, BMP_RGBA8888);
    return b;
}

TEST(PlayKeys, SeekPauseAndHomeInAWindow) {
    const std::string dir = BIN + "/play_keys_test";
    std::filesystem::remove_all(dir);
    ASSERT_EQ(sh(BIN + "/tulvaris-assets " + dir + " > /dev/null"), 0);
    std::filesystem::copy_file(std::string(TULVARIS_SOURCE_DIR) + "/demo/script", dir + "/script");
    // What a capture that starts at 10:0 (the 3D stage) shows first, at the window's 60 frames a second.
    ASSERT_EQ(sh(BIN + "/tulvaris-pack -o " + dir + "/test.dat " + dir + " > /dev/null"), 0);
    ASSERT_EQ(sh("cd " + dir + " && " + BIN + "/tulvaris --data test.dat --seed 9 --start 10:0 --capture at10 1 > /dev/null 2>&1"), 0);

    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    static std::string data = dir + "/test.dat";
    g_demo.data_file_name = data.c_str();
    g_demo.run.seed = 9;
    g_demo.run.seed_given = true;
    g_demo.run.start = "6:0";
    demo_flags = std::uint16_t((DEMO_FLAGS_DEFAULT | DEMO_WINDOWED) & ~DEMO_SOUND);

    std::atomic<bool> at_six{false}, at_ten{false}, stood_still{false}, went_on{false}, at_start{false};
    std::thread keys([&] {
        at_six = wait_for([] { return g_demo.music_position[0] == 6; }, 30);
        // Four orders on, then at once a pause and a screenshot of the frame the seek showed.
        key('d');
        key(' ');
        key('x');
        at_ten = wait_for([] { return g_demo.music_position[0] == 10 && g_demo.music_position[2] == 0; }, 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::int32_t frames = frame_count, row = g_demo.music_position[2];
        key('t');
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stood_still = frame_count == frames && g_demo.music_position[2] == row;
        key(' ');
        went_on = wait_for([&] { return frame_count > frames + 5; }, 10);
        key('h');
        at_start = wait_for([] { return g_demo.music_position[0] == 0; }, 30);
        key('e');
    });
    demo_main("");
    keys.join();
    std::filesystem::current_path(back);

    EXPECT_TRUE(at_six);
    EXPECT_TRUE(at_ten);
    EXPECT_TRUE(stood_still) << "Space stops the frames and the music";
    EXPECT_TRUE(went_on) << "Space again goes on";
    EXPECT_TRUE(at_start) << "Home starts over";
    // The frame the seek showed is the one a start at 10:0 shows.
    std::string capture;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/at10")) {
        if (e.path().extension() == ".png") capture = e.path().string();
    }
    ASSERT_FALSE(capture.empty());
    std::string shot;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".bmp" && e.path().filename().string().rfind("tulv", 0) == 0) shot = e.path().string();
    }
    ASSERT_FALSE(shot.empty()) << "F12 wrote no screenshot";
    fs_init(nullptr);  // loose files
    zoBITMAP* a = load(capture);
    zoBITMAP* b = load(shot);
    fs_shutdown();
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    int differ = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x)
            if ((a->row32(y)[x] & 0xFFFFFF) != (b->row32(y)[x] & 0xFFFFFF)) ++differ;
    EXPECT_EQ(differ, 0) << "pixels differ between the seek's frame and a start at 10:0";
    delete a;
    delete b;
}

}  // namespace
