// A bench for the 3D player: the effect bench with an engine front on its raster that reads
// LightWave scenes, and helpers to make a player and run its set-up commands.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "effects/player3d.h"
#include "engine3d/engine.h"
#include "lightwave/scene_import.h"
#include "raster/png_writer.h"
#include "raster/texture_manager.h"
#include "tests/effects/effect_files.h"

namespace bench {

class PlayerBench : public EffectFiles {
protected:
    void SetUp() override {
        EffectFiles::SetUp();
        fast_math_init();
        engine_ = new zoENGINE(&raster);
        g_engine = engine_;
        zoENGINE::reader = lws_load;
    }
    void TearDown() override {
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        // The engine front releases its lens materials' pictures: before the textures go.
        g_engine = nullptr;
        delete engine_;
        g_textures.reset();
        zoENGINE::reader = nullptr;
        EffectFiles::TearDown();
    }
    void write_text(const std::string& name, const std::string& s) const { write(name, Bytes(s.begin(), s.end())); }
    efu3DPLAYER* make(const char* scene = "scene.lws", const char* name = "p3d") {
        auto* p = new efu3DPLAYER(name);
        EXPECT_TRUE(p->set_image(0, scene));
        return p;
    }
    // Runs a player's own command by its script name, as a set-up line would.
    static void run(zoEFFECT* e, const char* name, std::initializer_list<Word> params = {}) {
        const Command* c = e->find_command(name);
        ASSERT_NE(c, nullptr) << name;
        ASSERT_EQ(c->count, std::int32_t(params.size())) << name;
        command(e, c->code, params);
    }
    void save(const std::string& file) { png_write(target(), (dir + "/" + file).c_str(), false); }
    zoENGINE* engine_ = nullptr;
};

}  // namespace bench
