/*
 * Drives the sound library from load to free and checks handles, positions, times, error texts and
 * the captured WAV file. On the device without output a VirtualClock sets how much has been heard,
 * so the expected position can be worked out to the frame. Clock and capture path are set before
 * bass_init, and bass_free comes before the clock is taken away. The SdlSound tests go through
 * SDL's own audio drivers instead and wait in real time. The last tests check how seconds turn
 * into ticks and into frames.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/bass.h"
#include "platform/sound_output.h"
#include "platform/timer.h"
#include "tests/platform/headless_env.h"
#include "tests/platform/music_fixtures.h"

namespace {

using namespace platform;

// The order fills the low 16 bits and the row the high 16, so pack(1, 20) is 0x00140001. Within
// one order a larger value is a later row; across orders the values do not sort by time.
std::uint32_t pack(int order, int row) { return std::uint32_t(order) | std::uint32_t(row) << 16; }

// The library on the "none" device, timed by a virtual clock.
struct ClockedLibrary : testing::Test {
    VirtualClock clock;
    void SetUp() override {
        bass_set_clock(&clock);
        bass_set_capture(nullptr);
        ASSERT_TRUE(bass_init(BASS_DEVICE_NONE, 44100, 0, nullptr));
    }
    // The library was given a pointer to this fixture's clock, so it is freed first and the
    // pointer cleared before the clock goes away with the fixture.
    void TearDown() override {
        bass_free();
        bass_set_clock(nullptr);
    }
    void at_frame(std::uint64_t frame) { clock.set_seconds(double(frame) / 44100.0); }
};

TEST_F(ClockedLibrary, ModulePositionFollowsTheClock) {
    const auto mod = fixtures::tiny_mod();
    const BASS_HANDLE music = bass_music_load(true, mod.data(), 0, std::uint32_t(mod.size()), 0);
    ASSERT_NE(music, 0u);
    EXPECT_EQ(bass_channel_get_position(music), 0u) << "not playing yet";
    ASSERT_TRUE(bass_music_play_ex(music, 0, -1, true));
    // The rows stand in playing order, because one music plays through the whole table while the
    // clock moves forward. {1, 17} starts at 64 * 5292 + 17 * 2646 = 383670.
    struct Row {
        int order, row;
    } rows[] = {{0, 1}, {0, 40}, {1, 0}, {1, 17}, {2, 3}};
    for (const Row& r : rows) {
        const std::uint64_t start = fixtures::tiny_mod_row_start(r.order, r.row);
        // With start frames heard, the last of them still belongs to the row before; it takes one
        // more to reach r.row.
        at_frame(start);
        EXPECT_NE(bass_channel_get_position(music), pack(r.order, r.row)) << "one frame early";
        at_frame(start + 1);
        EXPECT_EQ(bass_channel_get_position(music), pack(r.order, r.row));
        EXPECT_EQ(bass_channel_get_time_ms(music), std::uint32_t((start + 1) * 1000 / 44100));
    }
    // After the end the last position stays.
    at_frame(fixtures::tiny_mod_row_start(3, 0) + 44100);
    EXPECT_EQ(bass_channel_get_position(music), pack(2, 63));
}

TEST_F(ClockedLibrary, StartsAtAGivenOrderAndRow) {
    const auto mod = fixtures::tiny_mod();
    const BASS_HANDLE music = bass_music_load(true, mod.data(), 0, std::uint32_t(mod.size()), 0);
    ASSERT_TRUE(bass_music_play_ex(music, pack(1, 20), -1, true));
    at_frame(1);
    EXPECT_EQ(bass_channel_get_position(music), pack(1, 20));
    // Row 20 lasts 2646 frames although playing began after the speed command in the first row of
    // pattern 1. At speed 6 it would still be row 20 here.
    at_frame(fixtures::ROW_FRAMES_SPEED3 + 1);
    EXPECT_EQ(bass_channel_get_position(music), pack(1, 21));
}

TEST_F(ClockedLibrary, ModuleLoadsFromDiskWhateverItsName) {
    const std::string path = fixtures::write_temp("rapo.bin", fixtures::tiny_mod());
    EXPECT_NE(bass_music_load(false, path.c_str(), 0, 0, 0), 0u);
    const std::string junk = fixtures::write_temp("junk.mod", std::vector<unsigned char>(3000, 7));
    EXPECT_EQ(bass_music_load(false, junk.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(bass_music_load(false, "/nonexistent/rapo.bin", 0, 0, 0), 0u);
}

// A file opened ahead is what the load of that file then gets, failures and their reasons
// included; a load of another file, or of the file in another form, opens it anew.
TEST_F(ClockedLibrary, LoadTakesUpTheFileOpenedAhead) {
    const std::string mod = fixtures::write_temp("ahead.bin", fixtures::tiny_mod());
    const std::string junk = fixtures::write_temp("ahead.mod", std::vector<unsigned char>(3000, 7));
    // ahead and module go to bass_open_ahead, loaded to the load that follows. reason is a piece
    // of the text in bass_error() and is looked at only where loads is false.
    const struct {
        const char* what;
        std::string ahead;
        bool module;
        std::string loaded;
        bool loads;
        const char* reason;
    } rows[] = {
        {"the same module", mod, true, mod, true, ""},
        {"another file", junk, true, mod, true, ""},
        {"the module opened ahead as a stream", mod, false, mod, true, ""},
        {"a file that is no module", junk, true, junk, false, "not a module the decoder knows"},
        {"a missing file", "/nonexistent/rapo.bin", true, "/nonexistent/rapo.bin", false, "No such file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        bass_open_ahead(r.ahead.c_str(), r.module);
        const BASS_HANDLE music = bass_music_load(false, r.loaded.c_str(), 0, 0, 0);
        EXPECT_EQ(music != 0, r.loads);
        if (!r.loads) {
            EXPECT_NE(std::string(bass_error()).find(r.reason), std::string::npos) << bass_error();
        }
        if (!music) continue;
        ASSERT_TRUE(bass_music_play_ex(music, pack(1, 20), -1, true));
        at_frame(1);
        EXPECT_EQ(bass_channel_get_position(music), pack(1, 20));
        bass_channel_stop(music);
        // The clock goes back once the music is stopped, so that the next row's at_frame(1) is
        // again one frame after its start.
        at_frame(0);
    }
    // One never taken up ends with the library.
    bass_open_ahead(mod.c_str(), true);
}

TEST_F(ClockedLibrary, StreamReportsBytesInItsOwnFormat) {
    for (const fixtures::Mp3Case& r : fixtures::MP3_CASES) {
        // 100 frames of 1152 samples last 2.6 s at 44.1 kHz and 3.6 s at 32 kHz, so neither stream
        // ends within the second measured below.
        const auto mp3 = fixtures::silent_mp3(100, r.mono, r.rate_index);
        const BASS_HANDLE s = bass_stream_create_file(true, mp3.data(), 0, std::uint32_t(mp3.size()), 0);
        ASSERT_NE(s, 0u) << r.name;
        unsigned frequency = 0;
        ASSERT_TRUE(bass_channel_get_attributes(s, &frequency, nullptr, nullptr));
        EXPECT_EQ(frequency, r.frequency) << r.name;
        EXPECT_EQ(bass_channel_get_flags(s), r.flags) << r.name;
        clock.set_seconds(0);
        ASSERT_TRUE(bass_stream_play(s, false, 0));
        // The positions expected here are 44100 * 4 = 176400 bytes for the stereo case and 32000 *
        // 2 = 64000 for the mono one.
        clock.set_seconds(1.0);
        // One second heard: one second of the stream's own bytes (within a frame of resampling).
        EXPECT_NEAR(double(bass_channel_get_position(s)), double(r.frequency * r.bytes_per_frame),
                    double(r.bytes_per_frame)) << r.name;
        EXPECT_EQ(bass_channel_get_time_ms(s), 1000u) << r.name;
        bass_channel_stop(s);
    }
}

TEST(Bass, UnknownHandlesAndCallsBeforeInit) {
    EXPECT_EQ(bass_music_load(true, "x", 0, 1, 0), 0u);
    EXPECT_EQ(bass_channel_get_flags(12345), -1);
    EXPECT_EQ(bass_channel_get_position(0), 0xFFFFFFFFu);
    EXPECT_FALSE(bass_music_play_ex(0, 0, -1, true));
    EXPECT_FALSE(bass_free());
}

TEST(Bass, CaptureWritesWhatWasRenderedAsWav) {
    VirtualClock clock;
    const std::string path = fixtures::temp_dir() + "/capture_test.wav";
    bass_set_clock(&clock);
    bass_set_capture(path.c_str());
    ASSERT_TRUE(bass_init(BASS_DEVICE_NONE, 44100, 0, nullptr));
    const auto mod = fixtures::tiny_mod();
    const BASS_HANDLE music = bass_music_load(true, mod.data(), 0, std::uint32_t(mod.size()), 0);
    ASSERT_TRUE(bass_music_play_ex(music, 0, -1, true));
    // One second passes in 25 steps of 1764 frames, with the position query as the one library
    // call at each step.
    for (int frame = 1; frame <= 25; ++frame) {
        clock.set_seconds(frame / 25.0);
        bass_channel_get_position(music);
    }
    ASSERT_TRUE(bass_free());
    bass_set_capture(nullptr);
    bass_set_clock(nullptr);

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    // Larger than the expected file, so that surplus data shows as a wrong size instead of being
    // cut off unnoticed.
    std::vector<unsigned char> bytes(200000);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ASSERT_EQ(bytes.size(), WavWriter::HEADER_BYTES + 44100u * 4);
    unsigned char expected[WavWriter::HEADER_BYTES];
    WavWriter::header(expected, 44100);
    EXPECT_TRUE(std::equal(expected, expected + sizeof expected, bytes.begin()));
    // The square wave is in there.
    bool loud = false;
    // Samples are 16-bit little-endian, so bytes[i + 1] is the high byte. It is nonzero for
    // samples from 256 up and for negative ones.
    for (std::size_t i = WavWriter::HEADER_BYTES; i < bytes.size(); i += 2) loud |= bytes[i + 1] != 0;
    EXPECT_TRUE(loud);
}

TEST(WavWriter, HeaderFields) {
    unsigned char h[WavWriter::HEADER_BYTES];
    WavWriter::header(h, 1000);
    auto u32 = [&](int at) { return unsigned(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | unsigned(h[at + 3]) << 24); };
    auto u16 = [&](int at) { return unsigned(h[at] | h[at + 1] << 8); };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 4000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 8, 8), "WAVEfmt ");
    struct Row {
        const char* field;
        unsigned at, size, value;
    } rows[] = {{"fmt size", 16, 4, 16},     {"PCM", 20, 2, 1},       {"channels", 22, 2, 2},
                {"rate", 24, 4, 44100},      {"byte rate", 28, 4, 176400}, {"block align", 32, 2, 4},
                {"bits", 34, 2, 16},         {"data size", 40, 4, 4000}};
    for (const Row& r : rows) EXPECT_EQ(r.size == 4 ? u32(r.at) : u16(r.at), r.value) << r.field;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 36, 4), "data");
}

TEST(SdlSound, DummyDevicePlaysAndThePositionLagsTheRendering) {
    ASSERT_TRUE(bass_init(BASS_DEVICE_DEFAULT, 44100, 0, nullptr)) << bass_error();
    EXPECT_FALSE(bass_init(BASS_DEVICE_DEFAULT, 44100, 0, nullptr)) << "twice";
    bass_start();
    bass_set_volume(100);
    const auto mod = fixtures::tiny_mod();
    const BASS_HANDLE music = bass_music_load(true, mod.data(), 0, std::uint32_t(mod.size()), 0);
    ASSERT_TRUE(bass_music_play_ex(music, 0, -1, true));
    // Right after the start the queue is full but nothing has been heard: still row 0.
    EXPECT_EQ(bass_channel_get_position(music), pack(0, 0));
    std::uint32_t last = 0;
    // Row 2 starts after 2 * 5292 frames, or 240 ms, and the loop allows about 1.2 s. Order 0
    // lasts 7.68 s, so comparing with pack(0, 2) compares rows alone.
    for (int i = 0; i < 60 && last < pack(0, 2); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        last = bass_channel_get_position(music);
    }
    EXPECT_GE(last >> 16, 2u) << "the dummy device consumes sound in real time";
    EXPECT_TRUE(bass_channel_stop(music));
    EXPECT_TRUE(bass_free());
}

TEST(SdlSound, NoDeviceFailsWithTheReason) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The changed environment stays in the child process, where it replaces the dummy driver set
    // by headless_env.h. The child prints the result as 0 or 1 and then the error, so the pattern
    // asks for false followed by some text.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            const bool ok = bass_init(BASS_DEVICE_DEFAULT, 44100, 0, nullptr);
            std::fprintf(stderr, "%d %s", int(ok), bass_error());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^0 .+");
}

TEST(TickTimer, VirtualTicksFollowTheClock) {
    // A tick is 16 ms and fractions are dropped: 0.0159 s gives 0, and 1.0 s gives 62 out of 62.5.
    // Times before zero count as zero.
    struct Row {
        double seconds;
        std::uint32_t ticks;
    } rows[] = {{0, 0}, {0.0159, 0}, {0.016, 1}, {1.0 / 60, 1}, {0.1, 6}, {1.0, 62}, {-1, 0}, {100.0, 6250}};
    for (const Row& r : rows) EXPECT_EQ(ticks_at(r.seconds), r.ticks) << r.seconds;
    // Frame k of a 30 fps capture lands on whole ticks exactly.
    for (int k = 0; k < 300; ++k) EXPECT_EQ(ticks_at(k / 30.0), std::uint32_t(k * 125 / 60)) << k;

    VirtualClock clock;
    VirtualTickTimer timer(clock);
    // Starts at 99 to show that start() itself writes the zero.
    std::atomic<std::uint32_t> ticks{99};
    timer.start(ticks);
    EXPECT_EQ(ticks.load(), 0u);
    clock.set_seconds(2.0);
    timer.update();
    EXPECT_EQ(ticks.load(), 125u);
    timer.stop();
    clock.set_seconds(3.0);
    timer.update();
    EXPECT_EQ(ticks.load(), 125u) << "stopped";
}

TEST(TickTimer, SdlTimerCounts) {
    auto timer = make_sdl_tick_timer();
    std::atomic<std::uint32_t> ticks{0};
    timer->start(ticks);
    // Gives up after about a second, so that a timer which never ticks fails the check below
    // instead of hanging the test.
    for (int i = 0; i < 100 && ticks.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    timer->stop();
    const std::uint32_t stopped = ticks.load();
    EXPECT_GE(stopped, 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), stopped);
}

TEST(SoundOutput, FramesAtTheClock) {
    // The result must be exact where the product is a whole number, as in 1.0 / 25 * 44100 = 1764,
    // and zero for a time before the start.
    struct Row {
        double seconds;
        std::uint64_t frames;
    } rows[] = {{0, 0}, {-2, 0}, {1, 44100}, {0.5, 22050}, {1.0 / 25, 1764}, {59.5, 2623950}};
    for (const Row& r : rows) EXPECT_EQ(frames_at(r.seconds), r.frames) << r.seconds;
}

}  // namespace
