// Particle groups and emitters: emission and its carried fraction, the random ranges, the
// simulation step and the pool, each emitter kind, the list files and their fatal errors, the
// sprites as drawn (place, image, fog, fade), and emitters scripted through the 3D player.
#include "lightwave/particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/player3d.h"
#include "engine3d/render_queue.h"
#include "lightwave/scene_import.h"
#include "raster/texture_manager.h"
#include "tests/effects/effect_files.h"
#include "tests/engine3d/engine_fixture.h"

namespace {

using bench::Bytes;
using bench::f;
using bench::text;

constexpr std::uint32_t grey(std::uint32_t v) { return v * 0x010101u; }

zoPARTICLE_GROUP* group_from(zoSCENE* scene, const char* list) {
    auto* g = new zoPARTICLE_GROUP;
    g->set_listfile(list);
    g->setup(scene);
    return g;
}

class Particles : public bench::EffectFiles {
protected:
    void SetUp() override {
        EffectFiles::SetUp();
        g_fog = FogGlobals{};
        frame_time = 0.25f;
        fast_math_init();
        engine_ = new zoENGINE(&raster);
        g_engine = engine_;
        scene = new zoSCENE;
        camera = new zoCAMERA;
        camera->framer = new FixedFramer(camera, {0, 0, 0});
        scene->camera = camera;
        scene_add_top_level(scene, camera);
        lamp = new zoLIGHT;
        lamp->set_name("Lamp");
        lamp->intensity = 1.0f;
        lamp->framer = new FixedFramer(lamp, {0, 0, 0});
        scene_add_top_level(scene, lamp);
        // Uniform 8-bit pictures: image i is grey 40 (i + 1).
        std::string list;
        for (int i = 0; i < 4; ++i) {
            std::string name = "g0.bmp";
            name[1] = char('0' + i);
            write_bmp8(name, 4, 4, [i](int, int) { return 40 * (i + 1); });
            list += name + "\n";
        }
        write_text("four.lst", list);
        write_text("one.lst", "g0.bmp");
    }
    void TearDown() override {
        delete scene;
        g_textures.reset();
        g_engine = nullptr;
        delete engine_;
        EffectFiles::TearDown();
    }
    void write_text(const std::string& name, const std::string& s) const { write(name, Bytes(s.begin(), s.end())); }

    void prepare(std::int32_t pool) {
        scene_set_max_particles(scene, pool);
        scene_prepare(scene);
        camera_prepare(camera);
        camera->animate(0);
    }
    // A general emitter over the scene, speed 0 and no gravity unless a test says otherwise.
    std::unique_ptr<zoEMITTER> general(const char* list = "one.lst", float size_factor = 1, std::int32_t fade = 0) {
        auto e = std::make_unique<zoEMITTER>(EMITTER_GENERAL, nullptr, list, 0.0f, size_factor, fade);
        e->speed_min = e->speed_max = 0;
        e->setup(scene);
        return e;
    }
    std::unique_ptr<zoEMITTER> on_lamp(std::int32_t kind, float rate) {
        auto e = std::make_unique<zoEMITTER>(kind, "Lamp", "one.lst", rate, 1.0f, 0);
        e->setup(scene);
        return e;
    }
    std::vector<zoPARTICLE*> live(const zoEMITTER& e) const {
        std::vector<zoPARTICLE*> out;
        const zoPARTICLE* previous = nullptr;
        for (zoPARTICLE* p = e.first_particle; p; p = p->next) {
            EXPECT_EQ(p->previous, previous);
            out.push_back(p);
            previous = p;
        }
        EXPECT_EQ(std::int32_t(out.size()), e.live_count);
        return out;
    }
    int free_count() const {
        int n = 0;
        const zoPARTICLE* previous = nullptr;
        for (zoPARTICLE* p = scene->particle_free; p; p = p->next, ++n) {
            EXPECT_EQ(p->previous, previous);
            previous = p;
        }
        return n;
    }
    // One frame of an emitter: advance, then the flush that runs the post-draw list.
    void frame(zoEMITTER& e, float time, std::uint32_t background = 0) {
        fill(background);
        raster.clear_depth();
        e.advance(time);
        queue_flush();
    }

    zoENGINE* engine_ = nullptr;
    zoSCENE* scene = nullptr;
    zoCAMERA* camera = nullptr;
    zoLIGHT* lamp = nullptr;
};

// Rate 30 at intensity 0.5 over 0.1 s: 1.5 emits 1 and carries 0.5, so the next step emits 2; a
// repeated time changes nothing; an intensity of 0 stops the emission and the particles live on.
TEST_F(Particles, EmissionCarriesTheFractionAndFollowsTheLightIntensity) {
    prepare(20);
    frame_time = 0.1f;
    auto e = on_lamp(EMITTER_SPHERE, 30);
    e->age_min = e->age_max = 10;
    lamp->intensity = 0.5f;
    const struct {
        float time, intensity;
        std::int32_t live;
        float remainder;
    } steps[] = {{1, 0.5f, 1, 0.5f}, {2, 0.5f, 3, 0}, {2, 0.5f, 3, 0}, {3, 0, 3, 0}, {4, 1, 6, 0}};
    for (const auto& s : steps) {
        lamp->intensity = s.intensity;
        e->advance(s.time);
        EXPECT_EQ(e->live_count, s.live) << "time " << s.time;
        EXPECT_NEAR(e->emission_remainder, s.remainder, 1e-5f) << "time " << s.time;
        EXPECT_EQ(free_count(), 20 - s.live);
    }
    EXPECT_EQ(live(*e).size(), 6u);
    queue_flush();
}

// Every value is drawn from its range, the speed along a unit direction; one seed gives one
// sequence, in the order direction, speed, mass, age, animation rate, size.
TEST_F(Particles, RandomValuesStayInTheirRangesAndRepeatWithTheSeed) {
    prepare(64);
    auto e = general();
    e->speed_min = 2, e->speed_max = 4;
    e->mass_min = 1, e->mass_max = 3;
    e->age_min = 1, e->age_max = 2;
    e->fps_min = 5, e->fps_max = 10;
    e->size_min = 0.5f, e->size_max = 1.5f;
    random_seed(5);
    e->emit_at(1, {1, 2, 3});
    random_seed(5);
    float u[8];
    for (float& x : u) x = float(random_next()) / 32768.0f;
    const zoPARTICLE& first = *e->first_particle;
    const zoVECTOR3 d{u[0] - 0.5f, u[1] - 0.5f, u[2] - 0.5f};
    const float speed = 2 + 2 * u[3];
    EXPECT_NEAR(first.velocity.x, d.x * speed / std::sqrt(dot(d, d)), 1e-5f);
    EXPECT_NEAR(first.velocity.z, d.z * speed / std::sqrt(dot(d, d)), 1e-5f);
    EXPECT_FLOAT_EQ(first.mass, 1 + 2 * u[4]);
    EXPECT_FLOAT_EQ(first.lifetime, 1 + u[5] + frame_time);
    EXPECT_FLOAT_EQ(first.rate, 5 + 5 * u[6]);
    EXPECT_FLOAT_EQ(first.size, 0.5f + u[7]);
    EXPECT_FLOAT_EQ(first.position.y, 2);

    e->emit_at(40, {0, 0, 0});
    std::vector<float> sizes;
    for (const zoPARTICLE* p : live(*e)) {
        const float s = std::sqrt(dot(p->velocity, p->velocity));
        EXPECT_GE(s, 2 - 1e-4f);
        EXPECT_LE(s, 4 + 1e-4f);
        EXPECT_GE(p->mass, 1);
        EXPECT_LE(p->mass, 3);
        EXPECT_FLOAT_EQ(p->inv_mass, 1 / p->mass);
        EXPECT_GE(p->lifetime - frame_time, 1 - 1e-6f);
        EXPECT_LE(p->lifetime - frame_time, 2);
        EXPECT_FLOAT_EQ(p->remaining, p->lifetime);
        EXPECT_FLOAT_EQ(p->inv_lifetime, 1 / p->lifetime);
        EXPECT_GE(p->rate, 5);
        EXPECT_LE(p->rate, 10);
        EXPECT_GE(p->size, 0.5f);
        EXPECT_LE(p->size, 1.5f);
        sizes.push_back(p->size);
    }
    EXPECT_NE(sizes.front(), sizes.back());
}

// One step of 0.5 s from rest under gravity (0, -10, 0) and a wind along x: the drag pulls the
// velocity towards the wind by drag / mass, and the position takes the new velocity.
TEST_F(Particles, SimulationStepAppliesGravityDragAndWind) {
    const struct {
        const char* what;
        float drag, mass;
        zoVECTOR3 velocity, position;
    } rows[] = {
        {"no drag: the wind has no effect", 0, 1, {0, -5, 0}, {0, -3.125f, 0}},
        {"drag 1, mass 1: the wind's velocity at once", 1, 1, {4, 0, 0}, {2, -0.625f, 0}},
        {"drag 0.5, mass 2: a quarter of the way", 0.5f, 2, {1, -3.75f, 0}, {0.5f, -2.5f, 0}},
        {"mass 0: not dragged at all", 0.5f, 0, {0, -5, 0}, {0, -3.125f, 0}},
    };
    prepare(4);
    frame_time = 0.5f;
    scene->gravity = {0, -10, 0};
    scene->wind = {4, 0, 0};
    float time = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        scene->drag = r.drag;
        auto e = general();
        e->mass_min = e->mass_max = r.mass;
        e->emit_at(1, {0, 0, 0});
        e->advance(++time);
        const zoPARTICLE& p = *e->first_particle;
        EXPECT_NEAR(p.velocity.x, r.velocity.x, 1e-5f);
        EXPECT_NEAR(p.velocity.y, r.velocity.y, 1e-5f);
        EXPECT_NEAR(p.position.x, r.position.x, 1e-5f);
        EXPECT_NEAR(p.position.y, r.position.y, 1e-5f);
        // Born with its age plus the step, it enters its first drawn frame with exactly its age.
        EXPECT_FLOAT_EQ(p.remaining, 1);
        queue_flush();
        scene->post_plugin = nullptr;
    }
}

TEST_F(Particles, SizeFactorIsAppliedPerSecond) {
    const struct {
        float factor, step;
        int steps;
        float size;
    } rows[] = {{0.5f, 0.25f, 4, 0.5f}, {1, 0.25f, 4, 1}, {2, 0.5f, 3, 2.828427f}};
    prepare(1);
    for (const auto& r : rows) {
        frame_time = r.step;
        auto e = general("one.lst", r.factor);
        e->age_min = e->age_max = 100;
        e->emit_at(1, {0, 0, 0});
        for (int i = 1; i <= r.steps; ++i) e->advance(float(i));
        EXPECT_NEAR(e->first_particle->size, r.size, 1e-4f) << "factor " << r.factor;
        queue_flush();
        scene->post_plugin = nullptr;
        // Back to the pool by age.
        for (zoPARTICLE* p = e->first_particle; p; p = p->next) p->remaining = 0;
        e->advance(99);
        EXPECT_EQ(free_count(), 1);
        queue_flush();
    }
}

// A pool of three under an emitter that asks for ten a step: three live; none is born until they
// die together, all go back to the free list, and the next step takes three again.
TEST_F(Particles, DeadParticlesReturnToAnExhaustedPool) {
    prepare(3);
    frame_time = 0.25f;
    auto e = on_lamp(EMITTER_SPHERE, 40);
    e->age_min = e->age_max = 0.5f;  // drawn in two frames
    const struct {
        std::int32_t live, free;
    } after[] = {{3, 0}, {3, 0}, {0, 3}, {3, 0}};
    for (int i = 0; i < 4; ++i) {
        e->advance(float(i + 1));
        EXPECT_EQ(e->live_count, after[i].live) << "step " << i;
        EXPECT_EQ(free_count(), after[i].free) << "step " << i;
        live(*e);
    }
    e->emit_at(5, {0, 0, 0});  // nothing left: no error either
    EXPECT_EQ(e->live_count, 3);
    queue_flush();
}

// Sphere: any direction at the speed. Fountain: the node's local y axis turned into the world,
// spread by the angle range. General: nothing by itself, sphere directions where told.
TEST_F(Particles, EachEmitterKindShootsItsWay) {
    prepare(64);
    frame_time = 0.5f;
    // Local y goes to world +x; the lamp stands at (5, 6, 7).
    const float turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};
    std::copy(turned, turned + 12, lamp->matrix.m);

    auto sphere = on_lamp(EMITTER_SPHERE, 20);
    sphere->speed_min = sphere->speed_max = 3;
    sphere->advance(1);
    ASSERT_EQ(sphere->live_count, 10);
    zoVECTOR3 sum{0, 0, 0};
    for (const zoPARTICLE* p : live(*sphere)) {
        EXPECT_NEAR(std::sqrt(dot(p->velocity, p->velocity)), 3, 1e-4f);
        sum += p->velocity;
    }
    EXPECT_LT(std::sqrt(dot(sum, sum)), 30.0f) << "all along one direction";
    queue_flush();
    lamp->geometry_plugin = nullptr;

    const struct {
        float angle;
        float along;  // velocity component on the axis, of speed 2
    } fountains[] = {{0, 2}, {90, 0}, {60, 1}};
    for (const auto& r : fountains) {
        auto fountain = on_lamp(EMITTER_FOUNTAIN, 10);
        fountain->speed_min = fountain->speed_max = 2;
        fountain->angle_min = fountain->angle_max = r.angle;
        fountain->age_min = fountain->age_max = 0.5f;
        fountain->advance(1);
        ASSERT_EQ(fountain->live_count, 5);
        for (const zoPARTICLE* p : live(*fountain)) {
            EXPECT_NEAR(p->velocity.x, r.along, 1e-4f) << "angle " << r.angle;
            EXPECT_NEAR(std::sqrt(dot(p->velocity, p->velocity)), 2, 1e-4f);
            EXPECT_NEAR(p->position.x, 5 + p->velocity.x * 0.5f, 1e-4f);
            EXPECT_NEAR(p->position.y, 6 + p->velocity.y * 0.5f, 1e-4f);
        }
        queue_flush();
        for (zoPARTICLE* p = fountain->first_particle; p; p = p->next) p->remaining = 0;
        fountain->advance(2);
        queue_flush();
        lamp->geometry_plugin = nullptr;
    }

    auto g = general();
    EXPECT_EQ(scene->post_plugin, g.get());
    g->advance(1);
    EXPECT_EQ(g->live_count, 0);
    g->emit_at(4, {-1, -2, -3});
    ASSERT_EQ(g->live_count, 4);
    for (const zoPARTICLE* p : live(*g)) EXPECT_FLOAT_EQ(p->position.z, -3);
    queue_flush();
}

// Listfile: parent, control mode, render mode, vertex step, three numbers, then the images (at
// most 64; eight-bit pictures kept, others made frame pixels). Image lists hold at most 128.
TEST_F(Particles, ListFilesAreReadWordByWord) {
    auto* dots = new zoMESH;
    dots->set_name("Dots");
    dots->geometry = new zoGEOMETRY;
    scene_add_top_level(scene, dots);
    write_bmp24("colour.bmp", 2, 2, [](int, int) { return 0x102030u; });
    std::string many;
    for (int i = 0; i < 70; ++i) many += "g1.bmp\t";
    write_text("group.lst", "Dots\r\n1 2\n3  0.5 1.5 -2\ncolour.bmp g0.bmp " + many);
    zoPARTICLE_GROUP group;
    group.set_listfile("group.lst");
    group.setup(scene);
    EXPECT_EQ(dots->render_plugin, &group);
    EXPECT_EQ(group.parent, dots);
    EXPECT_EQ(group.control_mode, 1);
    EXPECT_EQ(group.render_mode, 2);
    EXPECT_EQ(group.vertex_step, 3);
    EXPECT_FLOAT_EQ(group.parameters[2], -2);
    EXPECT_EQ(group.image_count, PARTICLE_GROUP_MAX_IMAGES);
    EXPECT_EQ(group.images[0]->type, BMP_RGBA8888);
    EXPECT_EQ(group.images[0]->width, 2);
    EXPECT_EQ(group.images[1]->type, BMP_INDEX8);
    EXPECT_EQ(group.images[2], group.images[63]);

    std::string names;
    for (int i = 0; i < 130; ++i) names += "g2.bmp\n";
    write_text("many.lst", names);
    zoEMITTER e(EMITTER_GENERAL, nullptr, "many.lst", 0, 1, 0);
    e.setup(scene);
    EXPECT_EQ(e.image_count, EMITTER_MAX_IMAGES);
}

// The fatal errors of the list files and the set-up, each in a fresh process.
TEST_F(Particles, BadListFilesAndSetupsAreFatal) {
    auto* dots = new zoMESH;
    dots->set_name("Dots");
    dots->geometry = new zoGEOMETRY;
    scene_add_top_level(scene, dots);
    write_text("empty.lst", " \n");
    write_text("nobody.lst", "Nobody 1 0 1 0 0 0 g0.bmp");
    write_text("lamp.lst", "Lamp 1 0 1 0 0 0 g0.bmp");
    write_text("mode2.lst", "Dots 2 0 1 0 0 0 g0.bmp");
    write_text("step0.lst", "Dots 1 0 0 0 0 0 g0.bmp");
    write_text("short.lst", "Dots 1 0 1 0 0");
    write_text("bare.lst", "Dots 1 0 1 0 0 0");
    using Action = void (*)(zoSCENE*);
    const struct {
        const char* what;
        Action action;
        const char* message;
    } rows[] = {
        {"parent not found", [](zoSCENE* sc) { group_from(sc, "nobody.lst"); }, "zoPARTICLE_GROUP : Nobody\nNo Parent."},
        {"listfile twice", [](zoSCENE*) {
             zoPARTICLE_GROUP g;
             g.set_listfile("a");
             g.set_listfile("b");
         }, "zoPARTICLE_GROUP : \nListfile already defined."},
        {"no listfile", [](zoSCENE* sc) { zoPARTICLE_GROUP().setup(sc); }, "zoPARTICLE_GROUP : \nNo listfile."},
        {"empty listfile", [](zoSCENE* sc) { group_from(sc, "empty.lst"); }, "zoPARTICLE_GROUP : empty.lst\nInvalid particleinfo."},
        {"a light is no parent", [](zoSCENE* sc) { group_from(sc, "lamp.lst"); }, "zoPARTICLE_GROUP : Lamp\nNo Parent."},
        {"control mode 2", [](zoSCENE* sc) { group_from(sc, "mode2.lst"); }, "zoPARTICLE_GROUP : \nIllecal controlmode.mode2.lst"},
        {"vertex step 0", [](zoSCENE* sc) { group_from(sc, "step0.lst"); }, "zoPARTICLE_GROUP : step0.lst\nInvalid particleinfo."},
        {"numbers cut short", [](zoSCENE* sc) { group_from(sc, "short.lst"); }, "zoPARTICLE_GROUP : short.lst\nInvalid particleinfo."},
        {"no images when drawing", [](zoSCENE* sc) { group_from(sc, "bare.lst")->advance(0); }, "zoPARTICLE_GROUP : \nNo images."},
        {"second general emitter", [](zoSCENE* sc) {
             (new zoEMITTER(EMITTER_GENERAL, nullptr, "one.lst", 0, 1, 0))->setup(sc);
             (new zoEMITTER(EMITTER_GENERAL, nullptr, "one.lst", 0, 1, 0))->setup(sc);
         }, "zoEMITTER : General emitter already exists."},
        {"node not found", [](zoSCENE* sc) { (new zoEMITTER(EMITTER_FOUNTAIN, "Nowhere", "one.lst", 1, 1, 0))->setup(sc); },
         "zoEMITTER : Missing object. Nowhere"},
        {"image list without images", [](zoSCENE* sc) { (new zoEMITTER(EMITTER_SPHERE, "Lamp", "empty.lst", 1, 1, 0))->setup(sc); },
         "zoEMITTER : No images found from empty.lst"},
    };
    for (const auto& r : rows) EXPECT_EXIT(r.action(scene), testing::ExitedWithCode(255), r.message) << r.what;
}

// A group with step 3 over ten vertices draws at vertices 0, 3, 6 and 9, 64 units wide, the two
// images taken in turn by half an image a sprite.
TEST_F(Particles, GroupDrawsEveryStepthVertex) {
    auto* dots = new zoMESH;
    dots->set_name("Dots");
    dots->geometry = new zoGEOMETRY;
    dots->geometry->vertices.resize(10);
    for (int i = 0; i < 10; ++i) {
        dots->geometry->vertices[std::size_t(i)] = zoVERTEX{};
        dots->geometry->vertices[std::size_t(i)].position = {(float(i) - 4.5f) * 200, 0, 0};
    }
    dots->framer = new FixedFramer(dots, {0, 0, 1000});
    dots->compute_bounds();
    scene_add_top_level(scene, dots);
    write_text("dots.lst", "Dots 1 0 3 0 0 0 g0.bmp g1.bmp");
    zoPARTICLE_GROUP group;
    group.set_listfile("dots.lst");
    group.setup(scene);
    prepare(0);
    // The phase starts at frac(time / 10) of the images.
    const struct {
        float time;
        int images[4];
    } rows[] = {{0, {0, 1, 1, 0}}, {15, {1, 0, 0, 1}}};
    for (const auto& r : rows) {
        fill(0);
        scene_update(scene, camera, r.time);
        // 20 pixels a vertex from 69.5; sprites 10.24 pixels wide.
        for (int i = 0; i < 10; ++i) {
            const std::uint32_t expected = i % 3 ? 0 : grey(40 * std::uint32_t(r.images[i / 3] + 1));
            EXPECT_EQ(pixel(70 + 20 * i, 100), expected) << "time " << r.time << " vertex " << i;
            EXPECT_EQ(pixel(70 + 20 * i, 107), 0u) << "vertex " << i;
            EXPECT_EQ(pixel(76 + 20 * i, 100), 0u) << "vertex " << i;
        }
    }
    EXPECT_EQ(pixel(70, 96), grey(80));
}

// One particle of size 1 at depth 10 is a sprite of 32 pixels on the view's centre, added (or
// subtracted with sprite type 0), faded by the fog and by age, hidden behind the depth buffer
// and outside the near and far distances.
TEST_F(Particles, ParticleIsDrawnAsAFadedSprite) {
    const struct {
        const char* what;
        float z;
        std::int32_t fog_mode;
        float fog_slope;
        std::int32_t fade, sprite_type;
        bool hidden;
        std::uint32_t background;
        int level;  // 0: not drawn
    } rows[] = {
        {"plain", 10, FOG_NONE, 0.05f, 0, 1, false, 0, 255},
        {"fog a quarter of the way", 10, FOG_BLACK, 0.025f, 0, 1, false, 0, 191},
        {"beyond the fog", 10, FOG_COLOURED, 0.2f, 0, 1, false, 0, 0},
        {"faded by age", 10, FOG_NONE, 0, 1, 1, false, 0, 204},
        {"subtracted", 10, FOG_NONE, 0, 0, 0, false, grey(250), 255},
        {"behind the depth buffer", 10, FOG_NONE, 0, 0, 1, true, 0, 0},
        {"nearer than near", 1, FOG_NONE, 0, 0, 1, false, 0, 0},
        {"beyond far", 6000, FOG_NONE, 0, 0, 1, false, 0, 0},
    };
    prepare(2);
    frame_time = 0.1f;
    float time = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        g_fog.mode = r.fog_mode;
        g_fog.start = 1;
        g_fog.slope = r.fog_slope;
        auto e = general("one.lst", 1, r.fade);
        e->sprite_type = r.sprite_type;
        e->age_min = e->age_max = 0.4f;  // at the first frame 0.4 of 0.5 remain
        e->emit_at(1, {0, 0, r.z});
        fill(r.background);
        raster.clear_depth();
        if (r.hidden)
            for (int i = 0; i < FRAME_WIDTH * FRAME_HEIGHT; ++i) g_depth_buffer[i] = 0;
        e->advance(++time);
        queue_flush();
        const int m = r.level == 255 ? 40 : g_tables.mul[r.level][40];
        const int bg = int(r.background & 0xFF);
        const std::uint32_t drawn = r.level == 0 ? r.background : grey(std::uint32_t(r.sprite_type ? bg + m : bg - m));
        EXPECT_EQ(pixel(160, 100), drawn);
        EXPECT_EQ(pixel(145, 85), drawn);
        EXPECT_EQ(pixel(176, 100), r.background);
        EXPECT_EQ(pixel(160, 116), r.background);
        for (zoPARTICLE* p = e->first_particle; p; p = p->next) p->remaining = 0;
        e->advance(++time);
        queue_flush();
        scene->post_plugin = nullptr;
    }
}

// Which of four images a particle shows over its life, frame by frame, by animation type.
TEST_F(Particles, AnimationTypeChoosesTheImage) {
    const struct {
        std::int32_t type;
        float step, fps;
        std::vector<int> images;
    } rows[] = {
        {0, 0.25f, 4, {0, 0, 0, 0, 0}},
        {1, 0.25f, 4, {1, 2, 3, 0, 1}},            // 4 images a second
        {1, 0.25f, -4, {3, 2, 1, 0, 3}},           // backwards, still among the images
        {3, 0.125f, 4, {0, 0, 1, 1, 1, 2, 2, 3}},  // trunc((1 - remaining / lifetime) x 3.5)
        {7, 0.25f, 4, {0, 0, 0}},                  // no such type: the first image
    };
    prepare(1);
    float time = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        frame_time = r.step;
        auto e = general("four.lst");
        e->animation_type = r.type;
        e->fps_min = e->fps_max = r.fps;
        e->age_min = e->age_max = r.step * float(r.images.size());
        e->emit_at(1, {0, 0, 10});
        for (std::size_t k = 0; k < r.images.size(); ++k) {
            frame(*e, ++time);
            EXPECT_EQ(pixel(160, 100), grey(40 * std::uint32_t(r.images[k] + 1))) << "frame " << k;
        }
        frame(*e, ++time);
        EXPECT_EQ(e->live_count, 0);
        scene->post_plugin = nullptr;
    }
    // Type 2: a new random image every frame, the same sequence from the same seed.
    auto e = general("four.lst");
    e->animation_type = 2;
    e->age_min = e->age_max = 100;
    e->emit_at(1, {0, 0, 10});
    std::vector<std::uint32_t> seen[2];
    for (auto& s : seen) {
        random_seed(3);
        for (int k = 0; k < 12; ++k) {
            frame(*e, ++time);
            s.push_back(pixel(160, 100));
            EXPECT_EQ(s.back() % grey(40), 0u);
        }
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(std::count(seen[0].begin(), seen[0].end(), seen[0][0]), 12);
}

// The 3D player makes the emitters its script asks for when the scene is loaded: the sphere
// emitter sits on its light and draws its particles there; the general one is the scene's post
// plug-in; a second general emitter is fatal.
class ParticlePlayer : public Particles {
protected:
    void SetUp() override {
        Particles::SetUp();
        zoENGINE::reader = lws_load;
        const std::string still = "(unnamed)\n  9\n  1\n  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\n";
        write_text("sparks.lws", "LWSC\n1\n\nFramesPerSecond 25\n\nAddLight\nLightName Spark\nLightMotion " + still +
                                     "LightType 1\nShowCamera 1 0\nCameraMotion (unnamed)\n  6\n  1\n  0 0 -10 0 0 0\n"
                                     "  0 0 0 0 0\nEndBehavior 1\nFogType 1\nFogMaxDist 100\nFogMaxAmount 0\n");
    }
    void TearDown() override {
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        zoENGINE::reader = nullptr;
        Particles::TearDown();
    }
    static void run(zoEFFECT* e, const char* name, std::initializer_list<Word> params) {
        const Command* c = e->find_command(name);
        ASSERT_NE(c, nullptr) << name;
        command(e, c->code, params);
    }
    efu3DPLAYER* scripted() {
        auto* p = new efu3DPLAYER("p3d");
        p->set_image(0, "sparks.lws");
        run(p, "set_scale", {f(2)});
        run(p, "set_max_particles", {8});
        run(p, "set_gravity", {f(0), f(0), f(0), f(0)});
        run(p, "add_sphere_emitter", {text("Spark"), text("one.lst"), f(24), f(1), 0});
        run(p, "set_emitter_speed", {f(0), f(0)});
        run(p, "set_emitter_size", {f(0.5f), f(0.5f)});  // 1 after the scale
        run(p, "set_emitter_age", {f(5), f(5)});
        run(p, "add_general_emitter", {text("four.lst"), f(1), 0});
        return p;
    }
};

TEST_F(ParticlePlayer, ScriptedEmittersAreMadeAttachedAndDrawn) {
    frame_time = 0.125f;
    efu3DPLAYER* p = scripted();
    command(p, CMD_ACTIVATE);
    fill(0);
    frame_at(0);
    ASSERT_NE(p->scene, nullptr);
    ASSERT_EQ(p->plugin_count, 2);
    auto* sphere = static_cast<zoEMITTER*>(p->plugins[0]);
    EXPECT_EQ(sphere->kind, EMITTER_SPHERE);
    EXPECT_FLOAT_EQ(sphere->size_max, 1);
    EXPECT_EQ(p->scene->find("Spark")->geometry_plugin, sphere);
    EXPECT_EQ(p->scene->post_plugin, p->plugins[1]);
    // Rate 24 over 0.125 s: three particles on the light 20 units ahead, 16 pixels wide, added up.
    EXPECT_EQ(sphere->live_count, 3);
    EXPECT_EQ(pixel(160, 100), grey(120));
    EXPECT_EQ(pixel(153, 93), grey(120));
    EXPECT_EQ(pixel(170, 100), 0u);
    fill(0);
    frame_at(10);
    EXPECT_EQ(sphere->live_count, 6);
    EXPECT_EQ(pixel(160, 100), grey(240));
    command(p, CMD_DEINIT);
    EXPECT_EQ(p->plugin_count, 0);
    EXPECT_EQ(p->plugins[0], nullptr);
}

TEST_F(ParticlePlayer, SecondGeneralEmitterIsFatal) {
    EXPECT_EXIT(
        {
            efu3DPLAYER* p = scripted();
            run(p, "add_general_emitter", {text("one.lst"), f(1), 0});
            command(p, CMD_ACTIVATE);
            frame_at(0);
        },
        testing::ExitedWithCode(255), "zoEMITTER : General emitter already exists.");
}

}  // namespace
