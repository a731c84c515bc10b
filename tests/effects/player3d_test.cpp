// The 3D player: its commands and stages, a small LightWave scene loaded, drawn and checked pixel
// by pixel, materials redirected to other effects, its fatal errors and a packed production.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/player3d.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "effects/picture.h"
#include "lightwave/morpher.h"
#include "lightwave/particles.h"
#include "lightwave/scene_import.h"
#include "raster/png_writer.h"
#include "raster/texture_manager.h"
#include "tests/effects/effect_files.h"
#include "tests/effects/player_bench.h"
#include "tests/lightwave/lw_fixtures.h"

namespace {

using bench::EffectFiles;
using bench::f;
using bench::Production;
using bench::text;

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }

// A still motion block of the scene file: position (x, y, z), no rotation, unit scale.
std::string still(float x = 0, float y = 0, float z = 0) {
    return "(unnamed)\n  9\n  1\n  " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) +
           " 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\n";
}

// A square of side 2 in the z = 0 plane facing a camera on the -z axis, in one surface. Luminous
// surfaces draw their colour unlit.
Bytes square(const std::string& surface, std::uint32_t colour, float half = 1.0f, bool colour_map = false) {
    Lwob o;
    o.surfaces({surface});
    o.points({{-half, -half, 0}, {-half, half, 0}, {half, half, 0}, {half, -half, 0}});
    o.polygons({4, 0, 1, 2, 3, 1});
    std::vector<Bytes> subs = {sub("COLR", {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour), 0}),
                               sub("LUMI", u16(256)), sub("DIFF", u16(0))};
    if (colour_map) {
        subs.push_back(sub("CTEX", text0("Planar Image Map")));
        subs.push_back(sub("TIMG", text0("screen.bmp")));
        subs.push_back(sub("TSIZ", floats({2 * half, 2 * half, 2 * half})));
        subs.push_back(sub("TFLG", u16(4)));  // z axis
    }
    Bytes surf;
    put_name(surf, surface);
    for (const Bytes& x : subs) surf.insert(surf.end(), x.begin(), x.end());
    return o.chunk("SURF", surf).bytes();
}

const char* const CAMERA = "ShowCamera 1 0\nCameraMotion (unnamed)\n  6\n  1\n  0 0 -10 0 0 0\n  0 0 0 0 0\nEndBehavior 1\nFogType 1\nFogMaxDist 100\n";

// A large red square behind a small green one, both centred on the view.
std::string two_squares() {
    return "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\nFramesPerSecond 25\n\n"
           "LoadObject back.lwo\nShowObject 8 7\nObjectMotion " + still(0, 0, 5) + "\n"
           "LoadObject front.lwo\nShowObject 8 7\nObjectMotion " + still(0, 0, 0) + "\n" + CAMERA;
}

constexpr std::uint32_t RED = rgb(200, 30, 20), GREEN = rgb(20, 180, 40);

// An effect that supplies a texture of one colour, left half and right half given apart.
class Swatch : public zoEFFECT {
public:
    Swatch(const char* name, std::uint32_t left, std::uint32_t right) : zoEFFECT(name), left_(left), right_(right) {
        texture_capable = 1;
    }
    void draw() override {
        ++draws;
        if (!texture) return;
        std::uint8_t* base = texture->level_memory[0] + texture->level_offsets[0];
        for (int y = 0; y < texture_height; ++y)
            for (int x = 0; x < texture_width; ++x)
                reinterpret_cast<std::uint32_t*>(base + y * 256 * 4)[x] = x < texture_width / 2 ? left_ : right_;
    }
    int draws = 0;

private:
    std::uint32_t left_, right_;
};

// A colour-mapped square whose surface has no picture of its own: it shows what is assigned.
std::string screen_scene() {
    return "LWSC\n1\n\nFramesPerSecond 25\n\nLoadObject screen.lwo\nShowObject 8 7\nObjectMotion " + still() +
           "\nAddLight\nLightName Sun\nLightMotion " + still(0, 5, 0) + "LightType 2\n" + CAMERA;
}

class Player3D : public bench::PlayerBench {
protected:
    void SetUp() override {
        PlayerBench::SetUp();
        write("back.lwo", square("Back", RED, 3.0f));
        write("front.lwo", square("Front", GREEN, 1.0f));
        write_text("scene.lws", two_squares());
        write("screen.lwo", square("fxScreen", RED, 2.0f, true));
        write_text("screen.lws", screen_scene());
    }
};

TEST_F(Player3D, ImageNumberZeroNamesTheScene) {
    efu3DPLAYER* p = make();
    EXPECT_STREQ(p->scene_file, "scene.lws");
    EXPECT_FALSE(p->set_image(1, "other.lws"));
    EXPECT_STREQ(p->scene_file, "scene.lws");
}

TEST_F(Player3D, SetupCommandsStoreTheirValues) {
    efu3DPLAYER* p = make();
    new efu3DPLAYER("other");
    run(p, "use_zbuffer", {0});
    run(p, "set_zclear", {0});
    run(p, "set_lensflares", {1, 2, 3, 4, 5});
    run(p, "set_scale", {f(10)});
    run(p, "set_max_particles", {300});
    run(p, "set_gravity", {f(1), f(2), f(3), f(0.5f)});
    run(p, "set_pc_tolerance", {f(4), f(6)});
    run(p, "assign_material", {text("Front"), text("other")});
    run(p, "assign_texture", {text("Back"), text("other"), 1});
    run(p, "assign_stencil", {text("Front"), text("mask.bmp")});
    run(p, "add_mirror", {text("front.lwo")});
    run(p, "add_volumetric_light", {text("Sun")});
    run(p, "add_iso", {7, text("front.lwo"), text("Front"), 1, 2, 3, 4, 5, f(0.25f), f(0.75f)});
    run(p, "add_hair", {text("front.lwo"), text("hair.lwo"), text("Front"), f(1.5f), f(2), f(0.1f), 6});
    run(p, "add_collision_hair",
        {text("back.lwo"), text("hair.lwo"), text("Back"), f(1), f(1), f(0), 3, text("front.lwo"), f(2.5f)});
    run(p, "add_gmorpher", {text("morph.lst")});
    run(p, "add_rparticle", {text("parts.lst")});
    EXPECT_EQ(p->use_depth, 0);
    EXPECT_EQ(p->clear_depth, 0);
    EXPECT_EQ(p->glow_material, 1);
    EXPECT_EQ(p->ring_material, 2);
    EXPECT_EQ(p->flare_first, 3);
    EXPECT_EQ(p->flare_last, 4);
    EXPECT_EQ(p->coverage_radius, 5);
    EXPECT_FLOAT_EQ(p->scale, 10);
    EXPECT_EQ(p->particle_max, 300);
    EXPECT_FLOAT_EQ(p->gravity.y, 2);
    EXPECT_FLOAT_EQ(p->drag, 0.5f);
    EXPECT_FLOAT_EQ(p->tolerance_x, 4);
    EXPECT_FLOAT_EQ(p->tolerance_y, 6);
    ASSERT_EQ(p->material_count, 1);
    EXPECT_STREQ(p->material_names[0], "Front");
    EXPECT_EQ(p->material_sources[0], g_registry.find_effect("other"));
    ASSERT_EQ(p->texture_count, 1);
    EXPECT_EQ(p->textures[0].mode, 1);
    ASSERT_EQ(p->stencil_count, 1);
    EXPECT_STREQ(p->stencils[0].file, "mask.bmp");
    ASSERT_EQ(p->mirror_count, 1);
    ASSERT_EQ(p->volumetric_count, 1);
    EXPECT_STREQ(p->volumetric_names[0], "Sun");
    ASSERT_EQ(p->iso_count, 1);
    EXPECT_EQ(p->isos[0].mode, 7);
    EXPECT_EQ(p->isos[0].max_vertices, 1);
    EXPECT_EQ(p->isos[0].nz, 5);
    EXPECT_FLOAT_EQ(p->isos[0].decay, 0.25f);
    EXPECT_FLOAT_EQ(p->isos[0].threshold, 0.75f);
    ASSERT_EQ(p->hair_count, 2);
    EXPECT_EQ(p->hair[0].collision_node, nullptr);
    EXPECT_FLOAT_EQ(p->hair[0].collision_rate, 0);
    EXPECT_EQ(p->hair[0].segments, 6);
    EXPECT_STREQ(p->hair[1].collision_node, "front.lwo");
    EXPECT_FLOAT_EQ(p->hair[1].collision_rate, 2.5f);
    // The morpher and the particle group are made by their commands; the hair waits for the scene.
    ASSERT_EQ(p->plugin_count, 2);
    auto* morpher = dynamic_cast<zoMORPHER*>(p->plugins[0]);
    ASSERT_NE(morpher, nullptr);
    EXPECT_STREQ(morpher->listfile, "morph.lst");
    auto* group = dynamic_cast<zoPARTICLE_GROUP*>(p->plugins[1]);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->listfile, "parts.lst");
}

// The pairs of the current emitter; speed and size are lengths and take the scale.
TEST_F(Player3D, EmitterPairsGoToTheLatestEmitter) {
    efu3DPLAYER* p = make();
    run(p, "set_scale", {f(10)});
    run(p, "add_sphere_emitter", {text("front.lwo"), text("sparks.lst"), f(30), f(1.5f), 1});
    run(p, "add_general_emitter", {text("smoke.lst"), f(2), 0});
    ASSERT_EQ(p->plugin_count, 2);
    auto* sphere = static_cast<zoEMITTER*>(p->plugins[0]);
    auto* general = static_cast<zoEMITTER*>(p->plugins[1]);
    EXPECT_EQ(p->current_emitter, general);
    const struct {
        const char* command;
        float zoEMITTER::*lo_field;
        float zoEMITTER::*hi_field;
        float lo, hi;
    } rows[] = {
        {"set_emitter_speed", &zoEMITTER::speed_min, &zoEMITTER::speed_max, 10, 20},
        {"set_emitter_size", &zoEMITTER::size_min, &zoEMITTER::size_max, 10, 20},
        {"set_emitter_angle", &zoEMITTER::angle_min, &zoEMITTER::angle_max, 1, 2},
        {"set_emitter_age", &zoEMITTER::age_min, &zoEMITTER::age_max, 1, 2},
        {"set_emitter_mass", &zoEMITTER::mass_min, &zoEMITTER::mass_max, 1, 2},
        {"set_emitter_fps", &zoEMITTER::fps_min, &zoEMITTER::fps_max, 1, 2},
    };
    for (const auto& r : rows) {
        run(p, r.command, {f(1), f(2)});
        EXPECT_FLOAT_EQ(general->*r.lo_field, r.lo) << r.command;
        EXPECT_FLOAT_EQ(general->*r.hi_field, r.hi) << r.command;
        EXPECT_FLOAT_EQ(sphere->*r.hi_field, 1) << r.command << " reached an earlier emitter";
    }
    run(p, "set_emitter_animtype", {2});
    run(p, "set_emitter_sprtype", {3});
    EXPECT_EQ(general->animation_type, 2);
    EXPECT_EQ(general->sprite_type, 3);
    EXPECT_EQ(sphere->kind, EMITTER_SPHERE);
    EXPECT_STREQ(sphere->node_name, "front.lwo");
    EXPECT_FLOAT_EQ(sphere->emission_rate, 30);
    EXPECT_FLOAT_EQ(sphere->size_factor, 1.5f);
    EXPECT_EQ(sphere->fade, 1);
    EXPECT_EQ(general->kind, EMITTER_GENERAL);
    EXPECT_EQ(general->node_name, nullptr);
    EXPECT_STREQ(general->image_list, "smoke.lst");
    EXPECT_FLOAT_EQ(general->emission_rate, 0);
    EXPECT_FLOAT_EQ(general->size_factor, 2);
}

// The plug-ins join the list as their commands run and are set up in that order, so of two on
// one node the later one keeps it; an emitter command on the timeline reaches the running emitter.
TEST_F(Player3D, PluginsAreSetUpInScriptOrder) {
    write_text("morph.lst", "100 0 0 front.lwo back.lwo front.lwo back.lwo front.lwo\n");
    write_text("sparks.lst", "spark.bmp\n");
    write_bmp24("spark.bmp", 4, 4, [](int, int) { return 0xFFFFFFu; });
    efu3DPLAYER* p = make();
    run(p, "add_sphere_emitter", {text("front.lwo"), text("sparks.lst"), f(30), f(1), 0});
    run(p, "add_gmorpher", {text("morph.lst")});
    command(p, CMD_ACTIVATE);
    command(p, CMD_PRELOAD);
    ASSERT_EQ(p->plugin_count, 2);
    auto* sphere = dynamic_cast<zoEMITTER*>(p->plugins[0]);
    ASSERT_NE(sphere, nullptr);
    EXPECT_NE(dynamic_cast<zoMORPHER*>(p->plugins[1]), nullptr);
    EXPECT_EQ(p->scene->find("front.lwo")->geometry_plugin, p->plugins[1]);
    run(p, "set_emitter_speed", {f(3), f(4)});
    EXPECT_FLOAT_EQ(sphere->speed_min, 3);
    EXPECT_FLOAT_EQ(sphere->speed_max, 4);
}

// The two squares drawn: green in front, red around it, black elsewhere.
TEST_F(Player3D, SceneIsLoadedAndDrawnAtTheEffectsTime) {
    efu3DPLAYER* p = make();
    command(p, CMD_ACTIVATE);
    frame_at(0);
    save("two.png");
    ASSERT_NE(p->scene, nullptr);
    EXPECT_EQ(p->camera, p->scene->camera);
    EXPECT_EQ(pixel(160, 100), GREEN);
    EXPECT_EQ(pixel(2, 2), 0u);
}

// Depth buffer on: mode 7 and the depth of the front square left in the buffer; off: painter's
// order and the buffer untouched. Without the clear the previous frame's depths stay and hide
// the same polygons drawn again.
TEST_F(Player3D, DepthBufferUseAndClear) {
    const struct {
        int use, clear;
        std::int32_t mode;
        bool front_in_buffer;
        std::uint32_t second_frame;
    } rows[] = {
        {1, 1, 7, true, GREEN},
        {0, 1, 6, false, GREEN},
        {1, 0, 7, true, 0x111111},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "use " << r.use << " clear " << r.clear);
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        raster.clear_depth();
        efu3DPLAYER* p = make();
        run(p, "use_zbuffer", {r.use});
        run(p, "set_zclear", {r.clear});
        command(p, CMD_ACTIVATE);
        fill(0);
        frame_at(0);
        EXPECT_EQ(engine_->mode, r.mode);
        EXPECT_EQ(pixel(160, 100), GREEN);
        EXPECT_EQ(pixel(160, 82), RED);
        EXPECT_EQ(raster.depth_visible(160, 100, 12.0f), !r.front_in_buffer);
        EXPECT_TRUE(raster.depth_visible(160, 100, 8.0f));
        fill(0x111111);
        frame_at(1);
        EXPECT_EQ(pixel(160, 100), r.second_frame);
    }
}

// Triangles wider or higher than the tolerance are drawn perspective-correct; a square of 40
// pixels is affine under the default 16 only when the tolerance is raised above its size.
TEST_F(Player3D, ToleranceIsHandedToTheTriangleSetupEveryFrame) {
    efu3DPLAYER* p = make();
    command(p, CMD_ACTIVATE);
    frame_at(0);
    EXPECT_EQ(engine_->threshold_x, 16 << 16);
    EXPECT_EQ(engine_->threshold_y, 16 << 16);
    run(p, "set_pc_tolerance", {f(4), f(2.5f)});
    frame_at(1);
    EXPECT_EQ(engine_->threshold_x, 4 << 16);
    EXPECT_EQ(engine_->threshold_y, 5 << 15);
}

// A colour-mapped material shows another effect's texture output: the colour map in mode 0, the
// reflection map otherwise; the source draws once a frame.
TEST_F(Player3D, TextureAssignedFromAnotherEffect) {
    auto* swatch = new Swatch("swatch", rgb(0, 0, 250), rgb(250, 250, 0));
    command(swatch, CMD_SET_OUTPUTMODE, {OUTPUT_TEXTURE});
    efu3DPLAYER* p = make("screen.lws");
    run(p, "assign_texture", {text("fxScreen"), text("swatch"), 0});
    run(p, "assign_texture", {text("fxScreen"), text("swatch"), 1});
    command(p, CMD_ACTIVATE);
    frame_at(0);
    save("screen.png");
    zoMATERIAL* m = scene_find_material(p->scene, "fxScreen");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->colour_source, swatch);
    EXPECT_EQ(m->reflection_source, swatch);
    EXPECT_EQ(m->colour_texture, swatch->texture);
    EXPECT_EQ(swatch->draws, 1);
    EXPECT_EQ(pixel(150, 100), rgb(0, 0, 250));
    EXPECT_EQ(pixel(170, 100), rgb(250, 250, 0));
}

// A material given an image generator takes flags 0x100 exactly and samples the generator.
TEST_F(Player3D, MaterialAssignedToAnImageGenerator) {
    write_bmp24("still.bmp", 320, 200, [](int, int) { return rgb(9, 99, 199); });
    auto* pic = new efuPICTURE("still");
    pic->set_image(0, "still.bmp");
    command(pic, CMD_SET_OUTPUTMODE, {OUTPUT_IMAGE});
    command(pic, CMD_SET_TEXTURE_SIZE, {320, 200});
    efu3DPLAYER* p = make();
    run(p, "assign_material", {text("Front"), text("still")});
    command(p, CMD_ACTIVATE);
    frame_at(0);
    save("generator.png");
    zoMATERIAL* m = scene_find_material(p->scene, "Front");
    EXPECT_EQ(m->flags, MAT_IMAGE_GENERATOR);
    EXPECT_EQ(m->image_generator, pic);
    EXPECT_EQ(pixel(160, 100), rgb(9, 99, 199));
    EXPECT_EQ(pixel(160, 82), RED);
}

// A lens material names its picture: the first flare loads it, and the glow shows it in the
// light's colour, 32 pixels wide (intensity 0.1 of the view's width) round the light.
TEST_F(Player3D, LensFlareGlowLoadsItsMaterialsPicture) {
    write_text("flare.lws", "LWSC\n1\n\nFramesPerSecond 25\n\nAddLight\nLightName Lamp\nLightMotion " + still() +
                                "LightColor 200 100 50\nLightType 1\nLensFlare 1\nFlareIntensity 0.1\nLensFlareOptions 1\n" +
                                CAMERA);
    write_bmp8("glow.bmp", 16, 16, [](int, int) { return 255; });
    zoMATERIAL* glow = new zoMATERIAL;
    glow->name = new char[9];
    std::strcpy(glow->name, "glow.bmp");
    engine_->lens_materials[engine_->lens_material_count++] = glow;
    engine_->flares[engine_->flare_count++] = {255, 255, 255, 4, 0.5f, 0};
    efu3DPLAYER* p = make("flare.lws");
    run(p, "set_lensflares", {0, -1, 0, 0, 0});
    command(p, CMD_ACTIVATE);
    frame_at(0);
    save("flare.png");
    ASSERT_NE(glow->colour_texture, nullptr);
    const std::uint32_t centre = pixel(160, 100);
    EXPECT_GT(centre >> 16, 150u) << std::hex << centre;
    EXPECT_GT((centre >> 8) & 255, 60u) << std::hex << centre;
    EXPECT_EQ(pixel(160 + 20, 100), 0u) << "outside the glow";
}

// "deinit" drops the scene and the plug-in set-ups; the next frame loads the scene again and the
// assignments, kept, apply to its new materials.
TEST_F(Player3D, ReleasedPlayerLoadsItsSceneAgain) {
    auto* swatch = new Swatch("swatch", rgb(1, 2, 3), rgb(1, 2, 3));
    command(swatch, CMD_SET_OUTPUTMODE, {OUTPUT_TEXTURE});
    efu3DPLAYER* p = make("screen.lws");
    run(p, "assign_texture", {text("fxScreen"), text("swatch"), 0});
    run(p, "add_general_emitter", {text("smoke.lst"), f(2), 0});
    write_text("smoke.lst", "smoke.bmp\n");
    write_bmp24("smoke.bmp", 4, 4, [](int, int) { return 0u; });
    command(p, CMD_ACTIVATE);
    frame_at(0);
    command(p, CMD_DEINIT);
    EXPECT_EQ(p->scene, nullptr);
    EXPECT_EQ(p->state, 0);
    EXPECT_EQ(p->plugin_count, 0);
    EXPECT_EQ(p->current_emitter, nullptr);
    EXPECT_EQ(p->texture_count, 1);
    command(p, CMD_ACTIVATE);
    fill(0);
    frame_at(1);
    ASSERT_NE(p->scene, nullptr);
    EXPECT_EQ(scene_find_material(p->scene, "fxScreen")->colour_source, swatch);
    EXPECT_EQ(pixel(160, 100), rgb(1, 2, 3));
}

// A transparent floor in the plane y = 0 from z0 to z1, seen from above.
Bytes floor_object(float z0, float z1) {
    Lwob o;
    o.surfaces({"Glass"});
    o.points({{-6, 0, z0}, {-6, 0, z1}, {6, 0, z1}, {6, 0, z0}});
    o.polygons({4, 0, 1, 2, 3, 1});
    Bytes surf;
    put_name(surf, "Glass");
    for (const Bytes& x : {sub("COLR", {0, 0, 200, 0}), sub("LUMI", u16(256)), sub("DIFF", u16(0)), sub("TRAN", u16(128))})
        surf.insert(surf.end(), x.begin(), x.end());
    return o.chunk("SURF", surf).bytes();
}

// The green square standing 1 to 3 units above the floor, the camera 1 unit above it.
std::string mirror_scene() {
    return "LWSC\n1\n\nFramesPerSecond 25\n\n"
           "LoadObject floor.lwo\nShowObject 8 7\nObjectMotion " + still() + "\n"
           "LoadObject front.lwo\nShowObject 8 7\nObjectMotion " + still(0, 2, 3) + "\n"
           "ShowCamera 1 0\nCameraMotion (unnamed)\n  6\n  1\n  0 1 -10 0 0 0\n  0 0 0 0 0\nEndBehavior 1\n"
           "FogType 1\nFogMaxDist 100\n";
}

// Half of each channel of both, as the transparent filler mixes.
std::uint32_t mix(std::uint32_t a, std::uint32_t b) { return ((a & 0xFEFEFE) >> 1) + ((b & 0xFEFEFE) >> 1); }

// With the floor in view the square shows mirrored below it, through the glass; with the floor
// behind the camera one pass draws the square alone.
TEST_F(Player3D, MirrorShowsTheSceneReflectedInTheFloor) {
    const struct {
        const char* what;
        float z0, z1;
        bool in_view;
    } rows[] = {
        {"floor in view", -9, 9, true},
        {"floor behind the camera", -30, -20, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        write("floor.lwo", floor_object(r.z0, r.z1));
        write_text("mirror.lws", mirror_scene());
        efu3DPLAYER* p = make("mirror.lws");
        run(p, "add_mirror", {text("floor.lwo")});
        command(p, CMD_ACTIVATE);
        fill(0);
        frame_at(0);
        save(r.in_view ? "mirror.png" : "no_mirror.png");
        ASSERT_NE(p->mirrors[0], nullptr);
        EXPECT_EQ(p->mirrors[0]->flags & (MESH_HIDDEN | MESH_NO_DRAW), r.in_view ? 0 : MESH_HIDDEN);
        // Square at y 1 .. 3, z 3: rows above the centre; its reflection at y -1 .. -3 below.
        const int above = 92, below = 122;
        EXPECT_EQ(pixel(160, above), GREEN);
        if (r.in_view) {
            EXPECT_EQ(pixel(160, below), mix(rgb(0, 0, 200), GREEN));
            EXPECT_EQ(pixel(60, below), mix(rgb(0, 0, 200), 0));
        } else {
            EXPECT_EQ(pixel(160, below), 0u);
        }
    }
}

// A spot light at the camera marked with "add_volumetric_light" gets its depth map in the frame:
// the front square at 10 in the middle of the 16 x 16 map, the back one at 15 around it. The
// frame is the same as without the volume.
TEST_F(Player3D, VolumetricLightGetsItsDepthMap) {
    write_text("volume.lws", two_squares() + "AddLight\nLightName Spot\nLightMotion " + still(0, 0, -10) +
                                 "LightType 2\nConeAngle 30\nLightRange 20\n");
    std::vector<std::uint32_t> frames[2];
    for (int marked = 0; marked < 2; ++marked) {
        SCOPED_TRACE(marked ? "marked" : "not marked");
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        efu3DPLAYER* p = make("volume.lws");
        if (marked) run(p, "add_volumetric_light", {text("Spot")});
        command(p, CMD_ACTIVATE);
        fill(0);
        frame_at(0);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) frames[marked].push_back(pixel(x, y));
        auto* light = dynamic_cast<zoLIGHT*>(p->scene->find("Spot"));
        ASSERT_NE(light, nullptr);
        if (!marked) {
            EXPECT_EQ(light->volume_map, nullptr);
            continue;
        }
        ASSERT_NE(light->volume_map, nullptr);
        const std::uint32_t* row = light->volume_map->row32(8);
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t expected = x >= 7 && x <= 9 ? 2064384u : x >= 5 && x <= 11 ? 3096576u : 0xFFFFFFFFu;
            EXPECT_EQ(row[x], expected) << x;
        }
        EXPECT_EQ(engine_->clipper.near_z, p->camera->near_z);
    }
    EXPECT_EQ(frames[1][100 * 320 + 160], GREEN);
    EXPECT_TRUE(frames[0] == frames[1]);
}

// Coloured fog mixes the frame once, between the opaque and the blended surfaces: the green
// square at 10 of the far distance 100 is at level 6 of 63.
TEST_F(Player3D, ColouredFogRunsOnceAFrame) {
    write_text("fog.lws", two_squares() + "FogMinAmount 0\nFogMaxAmount 1\nFogColor 0 0 255\n");
    efu3DPLAYER* p = make("fog.lws");
    command(p, CMD_ACTIVATE);
    fill(0);
    frame_at(0);
    ASSERT_EQ(p->scene->fog.mode, FOG_COLOURED);
    const float a = 6.0f / 63.0f;
    auto fogged = [a](int c, int fog) { return std::uint32_t(int(float(fog) * a + float(c) * (1.0f - a))); };
    EXPECT_EQ(pixel(160, 100), rgb(fogged(20, 0), fogged(180, 0), fogged(40, 255)));
    EXPECT_EQ(pixel(2, 2), rgb(0, 0, 255));
}

using Player3DDeath = Player3D;

TEST_F(Player3DDeath, EveryFailureIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_text("notascene.lws", "hello");
    const struct {
        const char* what;
        const char* scene;
        std::function<void(efu3DPLAYER*)> setup;
        const char* message;
    } rows[] = {
        {"no scene file", nullptr, [](efu3DPLAYER*) {}, "efu3DPLAYER : p3d\nMissing scenefile"},
        {"not a scene", "notascene.lws", [](efu3DPLAYER*) {}, "notascene.lws\nUnknown scene format"},
        {"material source not registered", "scene.lws",
         [](efu3DPLAYER* p) { run(p, "assign_material", {text("Front"), text("nobody")}); },
         "p3dCannot find material source.nobody"},
        {"texture source not registered", "scene.lws",
         [](efu3DPLAYER* p) { run(p, "assign_texture", {text("Front"), text("nobody"), 0}); },
         "p3dCannot find texture source.nobody"},
        {"emitter setting before an emitter", "scene.lws",
         [](efu3DPLAYER* p) { run(p, "set_emitter_size", {f(1), f(2)}); }, "efu3DPLAYER : p3d\nNo emitters found."},
        {"assigned material not in the scene", "scene.lws",
         [](efu3DPLAYER* p) {
             new efu3DPLAYER("other");
             run(p, "assign_material", {text("Nope"), text("other")});
         },
         "p3dCannot find material.Nope"},
        {"textured material not in the scene", "scene.lws",
         [](efu3DPLAYER* p) {
             new efu3DPLAYER("other");
             run(p, "assign_texture", {text("Nope"), text("other"), 0});
         },
         "p3dCannot find material.Nope"},
        {"stencilled material not in the scene", "scene.lws",
         [](efu3DPLAYER* p) { run(p, "assign_stencil", {text("Nope"), text("mask.bmp")}); },
         "p3dCannot find material.Nope"},
        {"stencil without an image generator", "scene.lws",
         [](efu3DPLAYER* p) { run(p, "assign_stencil", {text("Front"), text("mask.bmp")}); },
         "zoVESAFILLERS : missing an image generator."},
        {"mirror not in the scene", "scene.lws", [](efu3DPLAYER* p) { run(p, "add_mirror", {text("glass")}); },
         "p3d: missing object. glass"},
        {"mirror that is no mesh", "scene.lws", [](efu3DPLAYER* p) { run(p, "add_mirror", {text("camera")}); },
         "p3d: missing object. camera"},
        {"iso material not in the scene", "scene.lws",
         [](efu3DPLAYER* p) {
             run(p, "add_iso", {0, text("front.lwo"), text("Nope"), 0, 0, 0, 0, 0, f(0), f(0)});
         },
         "p3d: Cannot find material. Nope"},
        {"iso node not in the scene", "scene.lws",
         [](efu3DPLAYER* p) {
             run(p, "add_iso", {0, text("blob"), text("Front"), 0, 0, 0, 0, 0, f(0), f(0)});
         },
         "p3d: missing object. blob"},
        {"volumetric light not in the scene", "scene.lws",
         [](efu3DPLAYER* p) { run(p, "add_volumetric_light", {text("Sun")}); }, "p3d: Missing light. Sun"},
        {"volumetric light that is a mesh", "scene.lws",
         [](efu3DPLAYER* p) { run(p, "add_volumetric_light", {text("front.lwo")}); },
         "p3d: Missing light. front.lwo"},
        {"more mirrors than the table holds", "scene.lws",
         [](efu3DPLAYER* p) {
             for (int i = 0; i <= P3D_MAX_TABLE; ++i) run(p, "add_mirror", {text("front.lwo")});
         },
         "efu3DPLAYER : p3d\nToo many mirrors."},
        {"more plug-ins than the table holds", "scene.lws",
         [](efu3DPLAYER* p) {
             for (int i = 0; i <= P3D_MAX_TABLE; ++i) run(p, "add_general_emitter", {text("smoke.lst"), f(1), 0});
         },
         "efu3DPLAYER : p3d\nToo many plug-ins."},
    };
    write_bmp24("mask.bmp", 8, 8, [](int, int) { return 0xFFFFFFu; });
    for (const auto& r : rows) {
        EXPECT_EXIT(
            {
                auto* p = new efu3DPLAYER("p3d");
                if (r.scene) p->set_image(0, r.scene);
                r.setup(p);
                command(p, CMD_ACTIVATE);
                frame_at(0);
            },
            testing::ExitedWithCode(255), r.message)
            << r.what;
    }
}

}  // namespace

namespace {

// A production of one player: the two squares, the front one moving towards the camera, played
// headless by the program.
using Player3DProduction = EffectFiles;

TEST_F(Player3DProduction, PlaysHeadlessAndDrawsTheScene) {
    Production prod("player3d");
    prod.write("back.lwo", square("Back", RED, 3.0f));
    prod.write("front.lwo", square("Front", GREEN, 1.0f));
    // The front square comes from z = 0 at frame 0 to z = -5 at frame 25 (one second).
    const std::string scene = "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\nFramesPerSecond 25\n\n"
                              "LoadObject back.lwo\nShowObject 8 7\nObjectMotion " + still(0, 0, 5) + "\n"
                              "LoadObject front.lwo\nShowObject 8 7\nObjectMotion (unnamed)\n  9\n  2\n"
                              "  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\n  0 0 -5 0 0 0 1 1 1\n  25 0 0 0 0\nEndBehavior 1\n\n" +
                              std::string(CAMERA);
    prod.write("scene.lws", Bytes(scene.begin(), scene.end()));
    const char* script =
        "[demo]\nworld = 3dplayer\n"
        "[system]\nset_scriptmode time\n"
        "[audio]\nuse_patterns 0\n"
        "[world]\nimage0 = scene.lws\nuse_zbuffer 1\nset_zclear 1\nset_pc_tolerance 8 8\nset_clear 1\n"
        "[script]\n"
        "0:00 world activate\n"
        "0:02 quit\n";
    std::string log;
    ASSERT_EQ(prod.play(script, 12, 10, &log), 0) << log;
    std::unique_ptr<zoBITMAP> first(prod.frame(0)), last(prod.frame(10));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    png_write(*first, (prod.dir() + "/first.png").c_str(), false);
    png_write(*last, (prod.dir() + "/last.png").c_str(), false);
    auto at = [](const zoBITMAP* b, int x, int y) { return b->row32(y)[x] & 0xFFFFFF; };
    // Frame 0: the front square 20 pixels wide inside the red one; at one second it is twice as
    // near and twice as wide, covering the red square's face.
    EXPECT_EQ(at(first.get(), 160, 100), GREEN);
    EXPECT_EQ(at(first.get(), 160, 83), RED);
    EXPECT_EQ(at(first.get(), 5, 5), 0u);
    EXPECT_EQ(at(last.get(), 160, 100), GREEN);
    EXPECT_EQ(at(last.get(), 160, 83), GREEN);
    EXPECT_EQ(at(last.get(), 5, 5), 0u);
}

}  // namespace
