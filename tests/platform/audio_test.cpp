#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/audio.h"
#include "platform/timer.h"
#include "runtime/memory.h"
#include "tests/platform/music_fixtures.h"

namespace {

TEST(AudioKind, DecidedByTheEndOfTheName) {
    struct Row {
        const char* name;
        std::int32_t current, kind;
    } rows[] = {
        {"rapo.bin", 0, MUSIC_MODULE},
        {"tune.xm", 0, MUSIC_MODULE},
        {"song.mp3", 0, MUSIC_STREAM},
        {"SONG.MP3", 0, MUSIC_STREAM},
        {"track.Mp3", 4, MUSIC_STREAM},
        {"music.gm", 0, MUSIC_REFUSED_GM},
        {"music.cgm", 0, MUSIC_REFUSED_GM},  // ends in "gm" first
        {"music.GM", 0, MUSIC_REFUSED_GM},
        {"a.xm", 0, MUSIC_NONE},  // four characters keep the kind
        {"a.xm", MUSIC_STREAM, MUSIC_STREAM},
        {"x.mp3", 0, MUSIC_STREAM},
        {"", 4, 4},
    };
    for (const Row& r : rows) EXPECT_EQ(zoAUDIO::kind_for_name(r.name, r.current), r.kind) << r.name;
}

TEST(AudioKind, RefusedAndShortNamesLoadNothing) {
    zoAUDIO audio;
    EXPECT_FALSE(audio.audio_load(nullptr));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.audio_load("tune.gm"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "music tune.gm: a name ending in \"gm\" is a kind the player refuses; nothing plays\n");
    EXPECT_EQ(audio.music_kind, MUSIC_REFUSED_GM);
}

// Runs in the directory of the test's own files, so that a name can be four characters long.
struct InMusicDirectory : testing::Test {
    std::filesystem::path before = std::filesystem::current_path();
    void SetUp() override { std::filesystem::current_path(fixtures::temp_dir()); }
    void TearDown() override { std::filesystem::current_path(before); }
};

TEST_F(InMusicDirectory, ShortNamesAreDecidedByTheContent) {
    std::vector<unsigned char> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 'T', 'I', 'T', '2', 0, 0, 0, 0, 0, 0};
    const auto frames = fixtures::silent_mp3(40, false);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    struct Row {
        const char* name;
        std::vector<unsigned char> bytes;
        std::int32_t kind;
    } rows[] = {
        {"r.md", fixtures::tiny_mod(), MUSIC_MODULE},
        {"a.xm", fixtures::silent_mp3(40, false), MUSIC_STREAM},  // the content, not the ending
        {"t", tagged, MUSIC_STREAM},
    };
    platform::VirtualClock clock;
    for (const Row& r : rows) {
        fixtures::write_temp(r.name, r.bytes);
        zoAUDIO a;
        a.audio_set_clock(&clock);
        ASSERT_TRUE(a.audio_init(false));
        EXPECT_TRUE(a.audio_load(r.name)) << r.name;
        EXPECT_EQ(a.music_kind, r.kind) << r.name;
        EXPECT_TRUE(a.audio_play()) << r.name;
        a.audio_shutdown();
    }
}

TEST_F(InMusicDirectory, RefusedFilesNameTheFileAndTheReason) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    fixtures::write_temp("r.md", std::vector<unsigned char>(3000, 7));
    ::mkfifo("pipe.mp3", 0600);
    ::mkfifo("p", 0600);
    std::filesystem::create_directory("folder.xm");
    // A module larger than the player takes, without writing its bytes.
    std::FILE* big = std::fopen("big.mod", "wb");
    ASSERT_TRUE(big);
    ASSERT_EQ(::ftruncate(::fileno(big), 33 << 20), 0);
    std::fclose(big);
    struct Row {
        const char* name;
        const char* reason;
    } rows[] = {
        {"r.md", "neither a module nor an MP3 stream by its content, and the name does not say"},
        {"a.it", "No such file or directory"},
        // Neither may wait for a writer or read without end.
        {"pipe.mp3", "a named pipe, not a regular file"},
        {"p", "a named pipe, not a regular file"},
        {"/dev/zero", "a character device, not a regular file"},
        {"folder.xm", "a directory, not a regular file"},
        {"big.mod", "34603008 bytes, more than the 33554432 bytes \\(32 MiB\\) the player takes in one piece"},
    };
    for (const Row& r : rows) {
        EXPECT_EXIT(
            {
                platform::VirtualClock clock;
                zoAUDIO a;
                a.audio_set_clock(&clock);
                a.audio_init(false);
                a.audio_load(r.name);
            },
            testing::ExitedWithCode(255),
            "^ZO: Fatal Error in file  at line 0\nzoAUDIO:music loading failed!\nmusic " + std::string(r.name) +
                ": " + r.reason + "\n$")
            << r.name;
    }
}

TEST(AudioArithmetic, SampleShiftOfTheStreamFlags) {
    struct Row {
        std::int32_t flags, shift;
    } rows[] = {{0, 2}, {0x1, 1}, {0x2, 1}, {0x3, 0}, {-1, 2}};
    for (const Row& r : rows) EXPECT_EQ(zoAUDIO::sample_shift_for_flags(r.flags), r.shift) << r.flags;
}

TEST(AudioArithmetic, StreamBytesToMilliseconds) {
    struct Row {
        std::uint32_t bytes, frequency;
        std::int32_t shift;
        std::uint32_t ms;
    } rows[] = {
        // Bytes over the truncated frequency / 1000: 44.1 kHz runs 0.2 % fast.
        {176400, 44100, 2, 1002},  // one second of 16-bit stereo
        {88200, 44100, 1, 1002},   // 16-bit mono
        {44100, 44100, 0, 1002},   // 8-bit mono
        {176396, 44100, 2, 1002},
        {176351, 44100, 2, 1001},
        {13274100, 44100, 2, 75421},  // 75.25 s
        {192000, 48000, 2, 1000},     // exact where the frequency is whole thousands
        {64000, 32000, 1, 1000},
        {44100, 22050, 1, 1002},
        {1764, 44100, 2, 10},
        {0, 44100, 2, 0},
        {1000, 0, 2, 0},    // no frequency: no division by zero
        {1000, 999, 2, 0},  // nor one below 1 kHz
    };
    for (const Row& r : rows) EXPECT_EQ(zoAUDIO::stream_ms(r.bytes, r.frequency, r.shift), r.ms) << r.bytes;
}

TEST(AudioArithmetic, EmulatedPatternPosition) {
    zoAUDIO audio;
    audio.song_seconds = 59.5f;
    struct Row {
        double elapsed;
        std::int32_t major, minor;
    } rows[] = {
        {0, 0, 0},
        {59.5 * 180 / 64, 1, 0},            // one pattern
        {59.5 * 180 / 64 * 2.5, 2, 32},     // half way through the third
        {59.5 * 180 * 2, 63, 63},           // beyond the last pattern
    };
    for (const Row& r : rows) {
        std::int32_t major = -1, minor = -1;
        audio.emulated_position(r.elapsed, &major, &minor);
        EXPECT_EQ(major, r.major) << r.elapsed;
        EXPECT_EQ(minor, r.minor) << r.elapsed;
    }
}

TEST(AudioParams, IdentifiersSetTheirFields) {
    zoAUDIO a;
    EXPECT_EQ(a.use_patterns, 1);
    EXPECT_EQ(a.patterns, 64);
    EXPECT_FLOAT_EQ(a.length, 180.0f);
    EXPECT_EQ(a.sample_shift, 2);
    for (int id = 0; id <= 10; ++id) a.audio_set_param(id, 100 + id);
    a.audio_set_param(-1, 5);
    EXPECT_EQ(a.mixbuflen, 100);
    EXPECT_EQ(a.use_patterns, 101);
    EXPECT_EQ(a.patterns, 102);
    EXPECT_EQ(a.mixrate, 104);
    EXPECT_EQ(a.antialiase, 106);
    EXPECT_EQ(a.volume, 107);
    EXPECT_EQ(a.start_position, 108);
    EXPECT_EQ(a.audio_song_length(), 0);
}

TEST(StartPosition, Parsing) {
    struct Row {
        const char* text;
        bool ok, pattern;
        int order, row;
        std::int32_t ms;
    } rows[] = {
        // ORDER:ROW, and its minutes:seconds reading for music whose positions are times
        {"3:17", true, true, 3, 17, 197000},
        {"0:0", true, true, 0, 0, 0},
        // the script's own time form
        {"1:05.25", true, false, 0, 0, 65250},
        {"0:00.5", true, false, 0, 0, 500},
        {"2:03.125", true, false, 0, 0, 123125},
        {"1:05.2500", false, false, 0, 0, 0},
        {"1:05.", true, false, 0, 0, 65000},
        {"1:05.2x", false, false, 0, 0, 0},
        {"12", true, false, 0, 0, 12000},
        {"12.5", true, false, 0, 0, 12500},
        {".25", true, false, 0, 0, 250},
        {"0", true, false, 0, 0, 0},
        {"3:", false, false, 0, 0, 0},
        {":4", false, false, 0, 0, 0},
        {"3:4:5", false, false, 0, 0, 0},
        {"-1", false, false, 0, 0, 0},
        {"1:-2", false, false, 0, 0, 0},
        {"70000:0", false, false, 0, 0, 0},
        {"abc", false, false, 0, 0, 0},
        {"1.5s", false, false, 0, 0, 0},
        {"", false, false, 0, 0, 0},
    };
    for (const Row& r : rows) {
        StartPos p;
        ASSERT_EQ(parse_start_position(r.text, &p), r.ok) << r.text;
        if (!r.ok) continue;
        EXPECT_EQ(p.pattern, r.pattern) << r.text;
        EXPECT_EQ(p.order, r.order) << r.text;
        EXPECT_EQ(p.row, r.row) << r.text;
        EXPECT_EQ(p.ms, r.ms) << r.text;
    }
    EXPECT_FALSE(parse_start_position(nullptr, nullptr));
}

// A zoAUDIO without sound on a virtual clock, playing a music file written by the test.
struct QuietAudio : testing::Test {
    platform::VirtualClock clock;
    zoAUDIO audio;
    std::int32_t pos[4] = {-7, -7, -7, -7};

    void start(const char* name, const std::vector<unsigned char>& data) {
        audio.audio_set_clock(&clock);
        ASSERT_TRUE(audio.audio_init(false));
        ASSERT_TRUE(audio.audio_load(fixtures::write_temp(name, data).c_str()));
        ASSERT_TRUE(audio.audio_play());
    }
    void TearDown() override { audio.audio_shutdown(); }
    void at(double seconds) {
        clock.set_seconds(seconds);
        audio.audio_position(pos);
    }
};

TEST_F(QuietAudio, ModuleWithoutSoundAdvancesOnTheClock) {
    start("rapo.bin", fixtures::tiny_mod(4));
    EXPECT_EQ(audio.music_kind, MUSIC_MODULE);
    at(0);
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[2], 0);
    const std::uint64_t frame = fixtures::tiny_mod_row_start(3, 17) + 1;
    at(double(frame) / 44100);
    EXPECT_EQ(pos[0], 3);
    EXPECT_EQ(pos[1], 3);
    EXPECT_EQ(pos[2], 17);
    EXPECT_EQ(pos[3], -7) << "the fourth value is not written";
    EXPECT_EQ(pos[0] * 1000 + pos[2], 3017);
}

TEST_F(QuietAudio, StartAtAPatternPosition) {
    StartPos s;
    ASSERT_TRUE(parse_start_position("3:17", &s));
    audio.audio_set_start(s);
    start("start.mod", fixtures::tiny_mod(4));
    at(0);
    EXPECT_EQ(pos[0], 3);
    EXPECT_EQ(pos[2], 17);
}

TEST_F(QuietAudio, ModuleTimeAddressingUsesTheModulesOwnTime) {
    audio.audio_set_param(AUDIO_USE_PATTERNS, 0);
    start("timed.mod", fixtures::tiny_mod());
    at(2.5);
    EXPECT_EQ(pos[0], 2);
    EXPECT_EQ(pos[2], 500);
}

TEST_F(QuietAudio, StreamTimeAddressingAndItsStart) {
    audio.audio_set_param(AUDIO_USE_PATTERNS, 0);
    audio.audio_set_param(AUDIO_START, 1000);
    start("song.mp3", fixtures::silent_mp3(200, false));
    EXPECT_EQ(audio.music_kind, MUSIC_STREAM);
    EXPECT_EQ(audio.stream_frequency, 44100);
    EXPECT_EQ(audio.sample_shift, 2);
    at(0);
    EXPECT_EQ(pos[0], 1) << "started where the stream's clock reads one second";
    EXPECT_EQ(pos[2], 0);
    at(1.25);
    EXPECT_EQ(pos[0], 2);
    EXPECT_EQ(pos[2], 252) << "the clock runs 0.2 % fast at 44.1 kHz";
}

TEST_F(QuietAudio, StreamWithPatternsAdvancesOnItsElapsedSeconds) {
    audio.audio_set_param(AUDIO_PATTERNS, 64);
    start("SONG.MP3", fixtures::silent_mp3(200, true, 2));
    EXPECT_EQ(audio.sample_shift, 1) << "mono";
    // 16 patterns would take 59.5 * 180 / 4 seconds: far beyond this stream, so look at rows.
    at(5.0);
    const double t = 5.0 / 59.5 * 64 / 180;
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[2], std::int32_t(t * 64));
    EXPECT_GT(pos[2], 0) << "advances instead of staying at 0";
}

// An hour at 192 kbit/s is more than the pool holds: the stream is read as it plays.
TEST_F(QuietAudio, AnHourLongStreamPlaysToItsEnd) {
    const std::uint64_t frames = 3600ull * 44100 / 1152 + 1;
    const std::string path = fixtures::write_silent_mp3("hour.mp3", frames, 11);
    ASSERT_GT(std::filesystem::file_size(path), std::uint64_t(MEM_DEMO_KB) * 1024);
    audio.audio_set_param(AUDIO_USE_PATTERNS, 0);
    audio.audio_set_param(AUDIO_START, 3599000);
    audio.audio_set_clock(&clock);
    ASSERT_TRUE(audio.audio_init(false));
    ASSERT_TRUE(audio.audio_load(path.c_str()));
    ASSERT_TRUE(audio.audio_play());
    at(0.5);
    EXPECT_EQ(pos[0], 3599);
    EXPECT_EQ(pos[2], 501);
    // The stream's clock runs 0.2 % fast: the hour ends at 3608 s on it.
    at(20.0);
    EXPECT_EQ(pos[0], 3608) << "stays at the end";
    at(30.0);
    EXPECT_EQ(pos[0], 3608) << "stays at the end";
    std::filesystem::remove(path);
}

TEST(AudioCapture, WritesTheWavAndNamesTheCommand) {
    platform::VirtualClock clock;
    zoAUDIO audio;
    const std::string dir = fixtures::temp_dir();
    audio.audio_set_capture(dir.c_str(), &clock);
    ASSERT_TRUE(audio.audio_init(true)) << "a capture needs no sound device";
    ASSERT_TRUE(audio.audio_load(fixtures::write_temp("capture.mod", fixtures::tiny_mod()).c_str()));
    ASSERT_TRUE(audio.audio_play());
    std::int32_t pos[4];
    for (int k = 1; k <= 50; ++k) {
        clock.set_seconds(k / 50.0);
        audio.audio_position(pos);
    }
    audio.audio_shutdown();
    std::FILE* f = std::fopen((dir + "/audio.wav").c_str(), "rb");
    ASSERT_TRUE(f);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 44 + 44100 * 4);
    std::fclose(f);

    char command[512];
    audio_capture_command(command, sizeof command, "out", 30, true);
    EXPECT_STREQ(command,
                 "ffmpeg -framerate 30 -i out/frame_%05d.png -i out/audio.wav -vf scale=iw*2:ih*2:flags=neighbor "
                 "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest out/video.mp4");
    // Directories the shell would split or expand are quoted.
    audio_capture_command(command, sizeof command, "my film's", 25, false);
    EXPECT_STREQ(command,
                 "ffmpeg -framerate 25 -i 'my film'\\''s/frame_%05d.png' -vf scale=iw*2:ih*2:flags=neighbor "
                 "-c:v libx264 -pix_fmt yuv420p 'my film'\\''s/video.mp4'");
    // Frames a capture scaled up already (--size) are joined as they are.
    audio_capture_command(command, sizeof command, "out", 30, true, 0, true);
    EXPECT_STREQ(command,
                 "ffmpeg -framerate 30 -i out/frame_%05d.png -i out/audio.wav "
                 "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest out/video.mp4");
}

TEST(AudioDeathTest, FatalErrors) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            zoAUDIO a;
            a.audio_init(true);
        },
        testing::ExitedWithCode(255),
        "^ZO: Fatal Error in file  at line 0\nzoAUDIO:BASS_Init failed!\n"
        "No sound device could be opened \\(.*\\); run with --no-sound to play without sound\\.\n$");
    EXPECT_EXIT(
        {
            platform::VirtualClock clock;
            zoAUDIO a;
            a.audio_set_capture("/nonexistent/capture", &clock);
            a.audio_init(true);
        },
        testing::ExitedWithCode(255),
        "^ZO: Fatal Error in file  at line 0\nzoAUDIO:BASS_Init failed!\n"
        "The capture's sound: cannot write /nonexistent/capture/audio\\.wav: No such file or directory; "
        "give --capture a folder you can write\\.\n$");
    const std::string refused = fixtures::write_temp("refused.mod", std::vector<unsigned char>(5000, 3));
    EXPECT_EXIT(
        {
            platform::VirtualClock clock;
            zoAUDIO a;
            a.audio_set_clock(&clock);
            a.audio_init(false);
            a.audio_load(refused.c_str());
        },
        testing::ExitedWithCode(255),
        "ZO: Fatal Error in file  at line 0\nzoAUDIO:music loading failed!\n"
        "music [^\n]*refused\\.mod: not a module the decoder knows\n$");
    EXPECT_EXIT(
        {
            zoAUDIO a;
            a.audio_init(false);
            a.audio_load("/nonexistent/song.mp3");
        },
        testing::ExitedWithCode(255),
        "ZO: Fatal Error in file  at line 0\nzoAUDIO:music loading failed!\n"
        "music /nonexistent/song\\.mp3: No such file or directory\n$");
}

}  // namespace
