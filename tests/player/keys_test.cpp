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
#include <iterator>
#include <unistd.h>
#include <string>
#include <thread>

#include "platform/sdl_console.h"
#include "player/demo.h"
#include "raster/bitmap.h"
#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "tests/files.h"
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

// --watch on an unpacked folder: a saved edit is loaded at the place playing, and a broken
// edit is reported while the last good version plays on.
TEST(PlayKeys, WatchReloadsAnEditAndSurvivesABrokenOne) {
    const std::string dir = BIN + "/play_keys_watch";
    std::filesystem::remove_all(dir);
    ASSERT_EQ(sh(BIN + "/tulvaris-assets " + dir + "/data > /dev/null"), 0);
    const std::string script = std::string(TULVARIS_SOURCE_DIR) + "/demo/script";
    std::filesystem::copy_file(script, dir + "/data/script");
    std::filesystem::rename(dir + "/data/rapo.bin", dir + "/rapo.bin");

    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    static std::string data = dir + "/data", music = dir + "/rapo.bin", program = BIN + "/tulvaris";
    g_demo.data_file_name = data.c_str();
    g_demo.script_compressed = 0;
    g_demo.run = RunSettings{};
    g_demo.run.music = music.c_str();
    g_demo.run.program = program.c_str();
    g_demo.run.watch = true;
    g_demo.run.seed = 9;
    g_demo.run.seed_given = true;
    g_demo.run.start = "1:56";
    g_demo.replayed_frames = 0;
    demo_flags = std::uint16_t((DEMO_FLAGS_DEFAULT | DEMO_WINDOWED) & ~DEMO_SOUND);
    // What the player says goes to a file.
    const std::string log = dir + "/stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* to = std::fopen(log.c_str(), "w");
    ::dup2(::fileno(to), 2);

    std::atomic<bool> reloaded{false}, played_on{false};
    std::atomic<double> save_to_frame{0};
    std::thread edits([&] {
        wait_for([] { return g_demo.music_position[0] >= 2; }, 30);
        const std::int32_t before = g_demo.replayed_frames;
        // An edit: one more line in the logo's set-up.
        std::ofstream(dir + "/data/script", std::ios::app) << "\n[logo]\nset_alpha 200\n";
        const auto saved_at = std::chrono::steady_clock::now();
        reloaded = wait_for([&] { return g_demo.replayed_frames != before; }, 10);
        save_to_frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - saved_at).count();
        // A broken edit: the player says why and goes on with what it has.
        const std::int32_t good = g_demo.replayed_frames;
        std::ofstream(dir + "/data/script", std::ios::app) << "[logo]\nfade_alpa fadein 1 10 0\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const std::int32_t frames = frame_count;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        played_on = frame_count > frames && g_demo.replayed_frames == good;
        key('e');
    });
    demo_main("");
    edits.join();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(to);
    const std::string said = test_files::read_text(log);
    g_demo.run = RunSettings{};

    EXPECT_TRUE(reloaded) << said;
    EXPECT_NE(said.find("tulvaris: reloaded at 2:"), std::string::npos) << said;
    EXPECT_TRUE(played_on) << said;
    EXPECT_NE(said.find("the changed production was not loaded"), std::string::npos) << said;
    EXPECT_NE(said.find("illegal command"), std::string::npos) << said;
    std::printf("save to the new version's first frame: %.3f s\n", save_to_frame.load());
}

}  // namespace
