// The sample production's script, compiled by the real compiler against the generated assets:
// its timeline runs in music order, every activation is balanced, every layer type is used and
// it ends with "quit" in the module's last order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "effects/effect.h"
#include "effects/registry.h"
#include "engine3d/engine.h"
#include "engine3d/math.h"
#include "lightwave/scene_import.h"
#include "raster/blend.h"
#include "raster/noise.h"
#include "raster/tables.h"
#include "raster/texture_manager.h"
#include "raster/window_raster.h"
#include "runtime/demo.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"
#include "script/compiler.h"
#include "tests/golden/production_classes.h"
#include "tests/tools/tool_run.h"
#include "tools/assets/catalogue.h"

namespace {

using tool_test::read_text;

const std::string& demo_script() {
    static const std::string text = read_text(std::string(TULVARIS_TEST_DATA) + "/../../demo/script");
    return text;
}

// The effects' own commands (picture, text, filter, sprite and the bump family), for a
// compile before those classes have them.
bool own_command_line(const std::string& line) {
    static const std::set<std::string> own = {
        "set_font",       "set_text",        "set_mode",       "set_align",       "set_spacing",
        "set_position",   "set_scrollspeed", "set_fps",        "set_bilinear",    "set_distmap",
        "set_offset",     "set_xmotion",     "set_ymotion",    "set_particles",   "set_rnd_offset",
        "set_bumpamount", "add_epoint",      "set_light",      "set_scales",      "set_blendmap",
        "set_origo",      "set_lightspeeds", "set_lightranges", "set_rotatespeed", "set_angle",
        "set_scale",      "set_timeoffset",  "set_loc",        "set_range",       "set_speed",
        "set_power"};
    std::istringstream words(line);
    std::string first;
    words >> first;
    return first.rfind("image", 0) == 0 || first.rfind("type_", 0) == 0 || own.count(first);
}

struct Record {
    std::int32_t major, minor, effect, code;
    std::vector<Word> params;
};

class DemoScript : public testing::Test {
protected:
    void SetUp() override {
        reset();
        // One directory a process: the test runner may run these tests side by side.
        dir = std::string(TULVARIS_BINARY_DIR) + "/demo-script-test-" + std::to_string(getpid());
        std::filesystem::create_directories(dir);
        for (const assets::Asset& a : assets::production_assets()) {
            assets::Bytes b = a.make();
            std::ofstream(dir + "/" + a.name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                                         std::streamsize(b.size()));
        }
        fs_init(nullptr);
        fs_add_path(dir.c_str());
        // The 3D engine front: the script's lens flares go into it, the 3D player draws through it.
        fast_math_init();
        engine = std::make_unique<zoENGINE>(&raster);
        g_engine = engine.get();
        zoENGINE::reader = lws_load;
    }
    void TearDown() override {
        fs_shutdown();
        reset();
        g_engine = nullptr;
        engine.reset();
        zoENGINE::reader = nullptr;
        g_textures.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    static void reset() {
        g_registry.destroy_all(false);
        g_demo.clear_script();
        tick_count = 0;
    }

    // Whether the classes the script uses take their own commands yet.
    static bool classes_complete() { return production_classes_ready(); }

    // Compiles the script; without the classes' own commands, those lines are left out.
    void compile(bool full) {
        std::string text;
        std::istringstream lines(demo_script());
        for (std::string line; std::getline(lines, line);)
            if (full || !own_command_line(line)) text += line + "\n";
        compile_script_text(g_demo, text.data(), std::int32_t(text.size()));
        const Word* w = g_demo.script_start;
        ASSERT_NE(w, nullptr);
        for (;;) {
            Record r{std::int32_t(w[REC_MAJOR]), std::int32_t(w[REC_MINOR]), std::int32_t(w[REC_EFFECT]),
                     std::int32_t(w[REC_CODE]), {}};
            if (w[REC_LENGTH] == 0) {
                if (r.effect == 0 && r.major == 0 && r.minor == 0 && r.code == 0) break;  // end marker
                records.push_back(r);  // quit
                w += REC_PARAMS;
                continue;
            }
            r.params.assign(w + REC_PARAMS, w + w[REC_LENGTH]);
            records.push_back(r);
            w += w[REC_LENGTH];
        }
    }

    void check_timeline() {
        ASSERT_FALSE(records.empty());
        // Keys rise, and the last record is quit at the module's last row.
        for (std::size_t i = 1; i < records.size(); ++i) {
            long a = records[i - 1].major * 1000L + records[i - 1].minor, b = records[i].major * 1000L + records[i].minor;
            EXPECT_LE(a, b) << "record " << i << " lies before the one above it";
        }
        const Record& last = records.back();
        EXPECT_EQ(last.effect, 0) << "ends with quit";
        EXPECT_EQ(last.major, 12);
        EXPECT_EQ(last.minor, 63);
        for (const Record& r : records) {
            EXPECT_LE(r.major, 12) << "within the module's 13 orders";
            EXPECT_LT(r.minor, 64);
        }

        // Activation ledger: activate only what is off, deactivate or top only what is on;
        // next_to, prev_to and child_to put an effect in the list (the first frame marks it on).
        std::map<std::int32_t, bool> on;
        for (const Record& r : records) {
            if (r.effect == 0) continue;
            std::string where = std::to_string(r.major) + " " + std::to_string(r.minor) + " " +
                                g_registry.effect(r.effect)->name;
            switch (r.code) {
            case CMD_ACTIVATE:
                EXPECT_FALSE(on[r.effect]) << where << ": activated twice";
                on[r.effect] = true;
                break;
            case CMD_DEACTIVATE:
                EXPECT_TRUE(on[r.effect]) << where << ": deactivated while off";
                on[r.effect] = false;
                break;
            case CMD_TOP:
                EXPECT_TRUE(on[r.effect]) << where << ": top while off";
                break;
            case 26:  // next_to
            case 27:  // prev_to
            case 28:  // child_to
                EXPECT_FALSE(on[r.effect]) << where << ": moved while already on";
                on[r.effect] = true;
                break;
            default:
                break;
            }
        }

        // Every layer type, in the timeline or in a set-up section; masks where type 4 is used.
        std::set<int> types;
        for (const Record& r : records)
            if (r.code == CMD_SET_LAYERTYPE) {
                types.insert(int(r.params.at(0)));
                if (r.params.at(0) == 4) {
                    EXPECT_NE(g_registry.effect(r.effect)->mask_file, nullptr) << g_registry.effect(r.effect)->name;
                }
            }
        for (std::int32_t id = REGISTRY_FIRST_ID; id < g_registry.count; ++id) types.insert(g_registry.effect(id)->layer_type);
        for (int t = 1; t <= 16; ++t) EXPECT_TRUE(types.count(t)) << "layer type " << t << " unused";
    }

    std::string dir;
    std::vector<Record> records;
    HeadlessRaster raster;
    std::unique_ptr<zoENGINE> engine;
};

TEST_F(DemoScript, CompilesWithTheCommonCommandsIntoABalancedTimeline) {
    ASSERT_FALSE(demo_script().empty());
    compile(false);
    EXPECT_EQ(g_registry.count - REGISTRY_FIRST_ID, 36) << "effects declared";
    EXPECT_EQ(g_demo.envelope_count, int(assets::production_envelopes().size()));
    check_timeline();
}

TEST_F(DemoScript, CompilesWholeOnceItsEffectClassesAreThere) {
    if (!classes_complete()) FAIL() << "effect classes of the script lack their own commands";
    compile(true);
    check_timeline();
}

// The whole production on a headless raster, two frames a row of music, the timeline run as
// the position passes each record, up to "quit": every effect loads its files and draws
// without a fatal error, and the frames show something where the script says so.
TEST_F(DemoScript, PlaysHeadlessFromStartToQuit) {
    if (!classes_complete()) FAIL() << "effect classes of the script lack their own commands";
    compile(true);
    tables_init();
    temp_init(2048000);
    raster.open(1, 32, 1);
    g_raster = &raster;
    zoBLEND blend;
    g_blend = &blend;
    tick_rate = 59.5f;
    frame_count = 0;
    random_seed(1);
    g_noise.reset();

    auto lit_pixels = [] {
        const zoBITMAP* t = g_raster->current_target();
        int n = 0;
        for (int y = 0; y < t->height; ++y)
            for (int x = 0; x < t->width; ++x) n += (t->row32(y)[x] & 0xFFFFFF) != 0;
        return n;
    };
    std::map<long, int> lit;  // order * 1000 + row -> lit pixels of its first frame
    const Word* w = g_demo.script_start;
    bool quit = false;
    double ticks = 0;
    for (int order = 0; order < 13 && !quit; ++order)
        for (int row = 0; row < 64 && !quit; ++row)
            for (int half = 0; half < 2 && !quit; ++half) {
                const long now = order * 1000L + row;
                while (w[REC_MAJOR] * 1000L + w[REC_MINOR] <= now) {
                    if (w[REC_LENGTH] == 0) {
                        quit = w[REC_MAJOR] || w[REC_MINOR] || w[REC_EFFECT] || w[REC_CODE];
                        break;
                    }
                    g_registry.dispatch_command(std::int32_t(w[REC_EFFECT]), std::int32_t(w[REC_CODE]), w + REC_PARAMS);
                    w += w[REC_LENGTH];
                }
                if (quit) break;
                effect_reset_frame_counters();
                if (g_demo.active_list) g_demo.active_list->execute_command(CMD_FRAME, nullptr);
                if (half == 0) lit[now] = lit_pixels();
                raster.present();
                ++frame_count;
                ticks += 0.06 * 62.5;  // the 16 ms timer
                tick_count = std::uint32_t(ticks);
            }
    EXPECT_TRUE(quit) << "the production ends with quit";
    EXPECT_EQ(lit[0], 0) << "it starts from black";
    for (long at : {1000L, 2000L, 4008L, 7024L, 8032L, 10024L, 11040L, 12024L})
        EXPECT_GT(lit[at], 32000) << "most of the frame is drawn at " << at / 1000 << " " << at % 1000;

    // The effects go while the raster they drew on still exists.
    g_registry.destroy_all(false);
    g_demo.active_list = nullptr;
    g_raster = nullptr;
    g_blend = nullptr;
}

}  // namespace
