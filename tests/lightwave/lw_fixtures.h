// Builders for small object files and helpers shared by the LightWave reader tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine3d/engine.h"
#include "engine3d/scene.h"
#include "raster/texture_manager.h"
#include "runtime/filesystem.h"
#include "tests/files.h"

using Bytes = std::vector<std::uint8_t>;

// Keeps only the low 16 bits of v, high byte first, so 0x12345 is written as 23 45.
inline void put_u16be(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void put_u32be(Bytes& b, std::uint32_t v) {
    put_u16be(b, v >> 16);
    put_u16be(b, v & 0xFFFF);
}
inline void put_f32be(Bytes& b, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put_u32be(b, u);
}
// The shift runs from the low byte up, so 1.0f (0x3F800000) is written as 00 00 80 3F.
inline void put_f32le(Bytes& b, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(u >> (8 * i)));
}
inline void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// A name with its NUL, padded to even length.
inline void put_name(Bytes& b, const std::string& s) {
    put_text(b, s);
    b.push_back(0);
    // The NUL counts towards the length: "Big" takes 4 bytes and gets no pad, "target" takes 7 and
    // is padded to 8.
    if ((s.size() + 1) & 1) b.push_back(0);
}

// One SURF sub-chunk: 4-byte ID, 16-bit length, data.
inline Bytes sub(const char* id, const Bytes& data) {
    Bytes b;
    put_text(b, id);
    // The length covers the data alone, not the 6 header bytes, and has to fit in 16 bits. No pad
    // byte is added after odd-sized data.
    put_u16be(b, std::uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
inline Bytes u16(std::uint32_t v) {
    Bytes b;
    put_u16be(b, v);
    return b;
}
inline Bytes floats(std::initializer_list<float> v) {
    Bytes b;
    for (float f : v) put_f32be(b, f);
    return b;
}
// Unlike put_name, this adds no pad byte, so the result can have an odd length.
inline Bytes text0(const std::string& s) {
    Bytes b;
    put_text(b, s);
    b.push_back(0);
    return b;
}

// An LWOB file assembled chunk by chunk.
class Lwob {
public:
    // Chunks land in the file in call order, and returning the object lets calls be chained. The
    // size leaves out the 8 bytes of ID and length.
    Lwob& chunk(const char* id, const Bytes& data) {
        put_text(body_, id);
        put_u32be(body_, std::uint32_t(data.size()));
        body_.insert(body_.end(), data.begin(), data.end());
        return *this;
    }
    Lwob& points(std::initializer_list<zoVECTOR3> pts) {
        Bytes b;
        for (const zoVECTOR3& p : pts) put_f32be(b, p.x), put_f32be(b, p.y), put_f32be(b, p.z);
        return chunk("PNTS", b);
    }
    // The order of the names matters: polygon records refer to surfaces by position in this list,
    // counting from 1.
    Lwob& surfaces(std::initializer_list<std::string> names) {
        Bytes b;
        for (const std::string& n : names) put_name(b, n);
        return chunk("SRFS", b);
    }
    // Records of {corner count, indices..., surface}, given as the raw words.
    Lwob& polygons(std::initializer_list<std::uint16_t> words) {
        Bytes b;
        for (std::uint16_t w : words) put_u16be(b, w);
        return chunk("POLS", b);
    }
    Lwob& surface(const std::string& name, std::initializer_list<Bytes> subs) {
        return surface_list(name, std::vector<Bytes>(subs));
    }
    Lwob& surface_list(const std::string& name, const std::vector<Bytes>& subs) {
        Bytes b;
        put_name(b, name);
        for (const Bytes& s : subs) b.insert(b.end(), s.begin(), s.end());
        return chunk("SURF", b);
    }
    Bytes bytes() const {
        Bytes b;
        put_text(b, "FORM");
        // The FORM size counts the four bytes of "LWOB" plus all chunks, but not "FORM" or the
        // size itself: a 20-byte body gives 24 in a 32-byte file.
        put_u32be(b, std::uint32_t(body_.size() + 4));
        put_text(b, "LWOB");
        b.insert(b.end(), body_.begin(), body_.end());
        return b;
    }

private:
    Bytes body_;
};

using test_files::read_bytes;
using test_files::write_bytes;

// A fresh engine front, file system and texture manager per test, and a scratch directory
// that is searched for files.
class LightwaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        fast_math_init();
        engine_ = new zoENGINE(nullptr);
        g_engine = engine_;
        fs_init(nullptr);
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterized test names contain slashes, which would otherwise split the directory name
        // into nested paths.
        for (char& c : test)
            if (c == '/') c = '_';
        // The process ID keeps test processes running at the same time out of each other's files.
        dir_ = std::filesystem::temp_directory_path() / ("lw_test_" + std::to_string(::getpid()) + "_" + test);
        std::filesystem::create_directories(dir_);
        fs_add_path(dir_.c_str());
    }
    void TearDown() override {
        // Textures are released while the file system and the engine still exist.
        g_textures.reset();
        fs_shutdown();
        // With an error code, a failed removal doesn't throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        g_engine = nullptr;
        delete engine_;
    }
    void put(const std::string& name, const Bytes& data) { write_bytes(dir_ / name, data); }
    void put_text_file(const std::string& name, const std::string& text) {
        put(name, Bytes(text.begin(), text.end()));
    }

    // Owned by the fixture from SetUp to TearDown; g_engine points to the same object.
    zoENGINE* engine_ = nullptr;
    std::filesystem::path dir_;
};
