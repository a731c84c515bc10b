// An effect test bench: a headless raster and blend engine, the lookup tables, a temporary
// area, and a directory of fixture files the data-file system finds; writers for the fixture
// images, clips and packed productions.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/registry.h"
#include "raster/bitmap.h"
#include "raster/blend.h"
#include "raster/image_bmp.h"
#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "raster/sprite_draw.h"
#include "raster/tables.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"
#include "runtime/timeline.h"
#include "tests/files.h"
#include "tests/platform/music_fixtures.h"
#include "tests/shell.h"

namespace bench {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& v, std::uint32_t x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
inline void put32(Bytes& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// The grey ramp: entry i is (i, i, i).
inline zoCOLOR grey_entry(int i) { return zoCOLOR{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0}; }

// An uncompressed 8-bit BMP; `index` gives the pixel value at (x, y), top row first.
inline Bytes bmp8(int w, int h, const std::function<int(int, int)>& index,
                  const std::function<zoCOLOR(int)>& palette = grey_entry) {
    const int stride = (w + 3) & ~3;
    Bytes v = {'B', 'M'};
    const std::uint32_t offset = 54 + 1024;
    put32(v, offset + std::uint32_t(stride * h));
    put32(v, 0);
    put32(v, offset);
    put32(v, 40);
    put32(v, std::uint32_t(w));
    put32(v, std::uint32_t(h));
    put16(v, 1);
    put16(v, 8);
    for (int i = 0; i < 6; ++i) put32(v, 0);
    for (int i = 0; i < 256; ++i) {
        const zoCOLOR c = palette(i);
        v.insert(v.end(), {c.b, c.g, c.r, 0});
    }
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < stride; ++x) v.push_back(x < w ? std::uint8_t(index(x, y)) : 0);
    return v;
}

// Vector-quantised clip of 2 x 2 blocks: frame f fills every block with codebook entry 0 of the
// 15-bit colour colour(f).
inline Bytes solid_clip(int w, int h, int frames, const std::function<std::uint16_t(int)>& colour) {
    Bytes v = {'B', 'V', 'I', 'D', 'E', 'O', 0, 0, 0, 0, 0, 0};
    put32(v, std::uint32_t(frames));
    put32(v, std::uint32_t(w));
    put32(v, std::uint32_t(h));
    put32(v, 0);
    v.resize(40, 0);
    const std::uint32_t blocks = std::uint32_t(w / 2 * (h / 2));
    for (int f = 0; f < frames; ++f) {
        Bytes payload;
        put32(payload, 3);  // codebook
        put32(payload, 12 + 8);
        put32(payload, 4);  // colours: one entry of a 2 x 2 block
        for (int k = 0; k < 4; ++k) put16(payload, colour(f));
        put32(payload, 4);  // indices
        put32(payload, 12 + blocks);
        put32(payload, blocks);
        payload.resize(payload.size() + blocks, 0);
        put32(v, 1);
        put32(v, std::uint32_t(12 + payload.size()));
        put32(v, std::uint32_t(payload.size()));
        v.insert(v.end(), payload.begin(), payload.end());
    }
    return v;
}
// The frame-format pixel of a 15-bit grey level g (0..31).
inline std::uint16_t grey15(int g) { return std::uint16_t(g | g << 5 | g << 10); }
inline std::uint32_t grey32(int g) { return std::uint32_t(g * 8) * 0x010101u; }

inline Word f(float v) { return word_from_float(v); }
inline Word text(const char* s) { return Word(reinterpret_cast<std::intptr_t>(s)); }

class EffectFiles : public testing::Test {
protected:
    HeadlessRaster raster;
    zoBLEND blend;
    // Suite and test name: suites in different binaries run in parallel and share test names.
    std::string dir = std::string(TULVARIS_BINARY_DIR) + "/effect_files_" +
                      testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                      testing::UnitTest::GetInstance()->current_test_info()->name();

    void SetUp() override {
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        fs_init(nullptr);
        fs_add_path(dir.c_str());
        temp_init(2048000);
        tables_init();
        raster.open(1, 32, 1);
        g_raster = &raster;
        g_blend = &blend;
        frame_count = 0;
        tick_count = 0;
        tick_rate = 100.0f;
        random_seed(11);
    }
    void TearDown() override {
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        g_raster = nullptr;
        g_blend = nullptr;
        fs_shutdown();
    }

    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A 24-bit BMP; colour gives the frame-format pixel at (x, y).
    void write_bmp24(const std::string& name, int w, int h, const std::function<std::uint32_t(int, int)>& colour) const {
        zoBITMAP b(w, h, BMP_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = colour(x, y);
                std::uint8_t* p = b.row(y) + 3 * x;
                p[0] = std::uint8_t(c);
                p[1] = std::uint8_t(c >> 8);
                p[2] = std::uint8_t(c >> 16);
            }
        save_bmp(&b, (dir + "/" + name).c_str());
    }
    void write_bmp8(const std::string& name, int w, int h, const std::function<int(int, int)>& index,
                    const std::function<zoCOLOR(int)>& palette = grey_entry) const {
        write(name, bmp8(w, h, index, palette));
    }

    static void command(zoEFFECT* e, std::int32_t code, std::initializer_list<Word> params = {}) {
        Word words[16] = {};
        int i = 0;
        for (Word w : params) words[i++] = w;
        e->execute_command(code, words);
    }
    // One frame of the active list at the given tick, as the frame loop runs it.
    void frame_at(std::uint32_t ticks) {
        tick_count = ticks;
        effect_reset_frame_counters();
        if (g_demo.active_list) g_demo.active_list->execute_command(CMD_FRAME, nullptr);
        ++frame_count;
    }
    zoBITMAP& target() { return *raster.current_target(); }
    std::uint32_t pixel(int x, int y) { return target().row32(y)[x] & 0xFFFFFF; }
    void fill(std::uint32_t value) {
        for (int y = 0; y < target().height; ++y)
            for (int x = 0; x < target().width; ++x) target().row32(y)[x] = value;
    }
};

// A whole production: a script and its files packed into a data file and played by the program
// on the virtual clock of a capture; the frames are read back as bitmaps.
class Production {
public:
    explicit Production(const std::string& name) : dir_(std::string(TULVARIS_BINARY_DIR) + "/production_" + name) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "/src");
    }
    std::string src() const { return dir_ + "/src"; }
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(src() + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Packs src/ with the script and plays `frames` frames at `fps`; returns the exit code.
    int play(const std::string& script, int frames, int fps, std::string* log = nullptr) const {
        std::ofstream(src() + "/script") << script;
        std::vector<unsigned char> mod = fixtures::tiny_mod(8);
        std::ofstream(dir_ + "/song.mod", std::ios::binary)
            .write(reinterpret_cast<const char*>(mod.data()), std::streamsize(mod.size()));
        const std::string bin = TULVARIS_BINARY_DIR;
        if (sh(bin + "/tulvaris-pack -o " + dir_ + "/test.dat " + src() + " > /dev/null") != 0) return -1;
        const int rc = sh(bin + "/tulvaris --data " + dir_ + "/test.dat --music " + dir_ + "/song.mod --seed 3 --fps " +
                          std::to_string(fps) + " --capture " + dir_ + "/out " + std::to_string(frames) + " 2> " + dir_ +
                          "/log.txt");
        if (log) *log = test_files::read_text(dir_ + "/log.txt");
        return rc;
    }
    // Captured frame k as a frame-format bitmap, read through the image loader.
    zoBITMAP* frame(int k) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", k);
        const std::string path = dir_ + "/out/" + name;
        if (!std::filesystem::exists(path)) return nullptr;
        auto* b = new zoBITMAP(BMP_RGBA8888);
        bitmap_load(b, path.c_str(), BMP_ALLOC_PLAIN);
        resample(b, 0, 0, BMP_RGBA8888);
        return b;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

}  // namespace bench
