// Music files made by the tests themselves: a tiny ProTracker module and silent MPEG audio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fixtures {

// Four channels, two patterns played in the order 0, 1, 0, 1, ... (orders entries). Pattern 1 sets
// speed 3 on its first row, so rows last 6 ticks (5292 frames at 44.1 kHz) in order 0 and 3 ticks
// (2646) afterwards.
inline std::vector<unsigned char> tiny_mod(int orders = 3) {
    std::vector<unsigned char> m(1084 + 2 * 1024 + 64, 0);
    const char title[] = "tiny";
    for (unsigned i = 0; title[i]; ++i) m[i] = (unsigned char)title[i];
    unsigned char* s = &m[20];  // sample 1
    s[22] = 0, s[23] = 32;      // 32 words
    s[25] = 64;                 // volume
    s[28] = 0, s[29] = 32;      // loop the whole sample
    m[950] = (unsigned char)orders;  // song length
    m[951] = 0x7F;
    for (int i = 0; i < orders; ++i) m[952 + i] = (unsigned char)(i & 1);
    m[1080] = 'M', m[1081] = '.', m[1082] = 'K', m[1083] = '.';
    auto cell = [&](int pattern, int row, int channel, int period, int effect, int param) {
        unsigned char* c = &m[1084 + pattern * 1024 + row * 16 + channel * 4];
        c[0] = (unsigned char)(period >> 8);
        c[1] = (unsigned char)period;
        c[2] = (unsigned char)(0x10 | effect);
        c[3] = (unsigned char)param;
    };
    cell(0, 0, 0, 428, 0, 0);
    cell(1, 0, 1, 428, 0xF, 3);
    for (int i = 0; i < 64; ++i) m[1084 + 2048 + i] = (unsigned char)(i < 32 ? 0x40 : 0xC0);
    return m;
}

constexpr std::uint64_t ROW_FRAMES_SPEED6 = 5292, ROW_FRAMES_SPEED3 = 2646;

// First frame of a row of the tiny module.
inline std::uint64_t tiny_mod_row_start(int order, int row) {
    if (order == 0) return std::uint64_t(row) * ROW_FRAMES_SPEED6;
    return 64 * ROW_FRAMES_SPEED6 + std::uint64_t(order - 1) * 64 * ROW_FRAMES_SPEED3 +
           std::uint64_t(row) * ROW_FRAMES_SPEED3;
}

// One silent MPEG-1 Layer III frame (no main data) of 1152 samples. rate_index 0 = 44100,
// 1 = 48000, 2 = 32000; bitrate_index 9 = 128 kbit/s, 11 = 192 kbit/s.
inline std::vector<unsigned char> silent_mp3_frame(bool mono, int rate_index = 0, int bitrate_index = 9) {
    static const int rates[] = {44100, 48000, 32000};
    static const int kbits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    std::vector<unsigned char> frame(std::size_t(144 * 1000 * kbits[bitrate_index] / rates[rate_index]), 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;  // MPEG-1, Layer III, no CRC
    frame[2] = (unsigned char)(bitrate_index << 4 | rate_index << 2);  // no padding
    frame[3] = mono ? 0xC0 : 0x00;
    return frame;
}

inline std::vector<unsigned char> silent_mp3(int frames, bool mono, int rate_index = 0) {
    const std::vector<unsigned char> frame = silent_mp3_frame(mono, rate_index);
    std::vector<unsigned char> out;
    for (int f = 0; f < frames; ++f) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// The silent streams the tests play, with what the library must report about them.
struct Mp3Case {
    const char* name;
    bool mono;
    int rate_index;
    unsigned frequency;
    std::int32_t flags;  // 0x2 single channel
    unsigned bytes_per_frame;
};
inline const Mp3Case MP3_CASES[] = {{"44.1 kHz stereo", false, 0, 44100, 0, 4}, {"32 kHz mono", true, 2, 32000, 0x2, 2}};

// A directory of the running test's own: ctest runs tests side by side.
inline std::string temp_dir() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = std::string(TULVARIS_BINARY_DIR) + "/test-music";
    if (t) dir += std::string("/") + t->test_suite_name() + "." + t->name();
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string write_temp(const std::string& name, const std::vector<unsigned char>& data) {
    const std::string path = temp_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    return path;
}

// Silent 44.1 kHz stereo frames written straight to a file: a long stream does not fit in memory.
inline std::string write_silent_mp3(const std::string& name, std::uint64_t frames, int bitrate_index) {
    const std::string path = temp_dir() + "/" + name;
    const std::vector<unsigned char> frame = silent_mp3_frame(false, 0, bitrate_index);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        for (std::uint64_t i = 0; i < frames; ++i) std::fwrite(frame.data(), 1, frame.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace fixtures
