// The sample production's objects and scene, read back through the player's LightWave readers:
// closed solids face outwards, surfaces carry the maps they were given, and the scene's items,
// lights, camera and fog come out as written, with loops that close, and with the nodes the 3D
// player's plug-ins need.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine3d/engine.h"
#include "engine3d/framer.h"
#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "lightwave/object_import.h"
#include "lightwave/scene_import.h"
#include "raster/texture_manager.h"
#include "runtime/filesystem.h"
#include "tests/tools/geometry_checks.h"
#include "tools/assets/catalogue.h"

namespace {

// The generated files in a scratch directory that the file system searches, as the player finds
// them beside it; the music is left out.
class ProductionLightwave : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("lw_assets_" + std::to_string(::getpid())));
        std::filesystem::create_directories(*dir_);
        for (const assets::Asset& a : assets::production_assets()) {
            if (a.kind == assets::Kind::MODULE) continue;
            const assets::Bytes b = a.make();
            std::ofstream out(*dir_ / a.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(*dir_, ec);
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        fast_math_init();
        engine_ = new zoENGINE(nullptr);
        g_engine = engine_;
        fs_init(nullptr);
        fs_add_path(dir_->c_str());
    }
    void TearDown() override {
        g_textures.reset();
        fs_shutdown();
        g_engine = nullptr;
        delete engine_;
    }

    static std::filesystem::path* dir_;
    zoENGINE* engine_ = nullptr;
};
std::filesystem::path* ProductionLightwave::dir_ = nullptr;

const zoMATERIAL* material(const zoSCENE& s, const std::string& name) {
    for (int i = 0; i < s.material_count; ++i)
        if (name == s.materials[i]->name) return s.materials[i];
    return nullptr;
}

struct ObjectCase {
    const char* file;
    int points, polygons, max_corners;
    bool closed;       // a solid: its volume must come out positive
    double volume;     // expected enclosed volume, within 3 %
};
void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.file; }

class ProductionObjects : public ProductionLightwave, public testing::WithParamInterface<ObjectCase> {};

TEST_P(ProductionObjects, LoadAsSolidsThatFaceOutwards) {
    const ObjectCase& c = GetParam();
    zoSCENE scene;
    zoMESH* mesh = lwo_load(c.file, &scene, LWO_POLYGONS, 1.0f);
    ASSERT_NE(mesh, nullptr);
    const zoGEOMETRY& g = *mesh->geometry;
    EXPECT_EQ(g.vertex_count(), c.points);
    EXPECT_EQ(g.polygon_count(), c.polygons);
    EXPECT_EQ(g.max_corners, c.max_corners);
    for (const zoPOLY& p : g.polygons) ASSERT_NE(p.material, nullptr);
    if (c.closed) {
        EXPECT_NEAR(signed_volume(g), c.volume, c.volume * 0.03);
    } else {
        for (int k = 0; k < g.polygon_count(); ++k) EXPECT_GT(g.polygons[std::size_t(k)].plane[1], 0.99f) << "polygon " << k;
    }
    delete mesh;
}

// Volumes of the faceted shapes: the torus's 12-sided section swept round its centre line; the
// gem's crown (a prismatoid, h / 6 (A1 + 4 Am + A2)) on its pyramid pavilion; the ring's 20-sided
// annulus times its depth plus the box of the bar (each closed part counts on its own); the
// morphing ball, 10 frustums of 16-sided prisms between its latitudes; the metaball box, 68 on a
// side. The shapes the ball morphs into lend only their points.
INSTANTIATE_TEST_SUITE_P(
    Generated, ProductionObjects,
    testing::Values(ObjectCase{"torus.lwo", 288, 288, 4, true, 147780.0},
                    ObjectCase{"gem.lwo", 17, 25, 8, true, 7597.0},
                    ObjectCase{"floor.lwo", 121, 100, 4, false, 0},
                    ObjectCase{"logo.lwo", 88, 86, 4, true, 29007.0},
                    ObjectCase{"morph.lwo", 146, 160, 4, true, 55048.0},
                    ObjectCase{"metaballs.lwo", 8, 6, 4, true, 314432.0}));

struct SurfaceCase {
    const char* object;
    const char* surface;
    int mapping, axis;
    bool texture;           // an image is loaded for it
    std::uint8_t render;    // render flags the polygons copy
    std::uint8_t shading;
};
void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.surface; }

class ProductionSurfaces : public ProductionLightwave, public testing::WithParamInterface<SurfaceCase> {};

TEST_P(ProductionSurfaces, CarryTheirMapsAndShading) {
    const SurfaceCase& c = GetParam();
    zoSCENE scene;
    delete lwo_load(c.object, &scene, LWO_POLYGONS, 1.0f);
    const zoMATERIAL* m = material(scene, c.surface);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mapping, c.mapping);
    EXPECT_EQ(m->axis, c.axis);
    EXPECT_EQ(m->colour_texture != nullptr, c.texture);
    EXPECT_EQ(m->render_flags, c.render);
    EXPECT_EQ(m->shading_flags, c.shading);
}

// The torus's outer band loads no image: its colour map comes from an effect at run time.
INSTANTIATE_TEST_SUITE_P(
    Generated, ProductionSurfaces,
    testing::Values(SurfaceCase{"torus.lwo", assets::TORUS_SCREEN_SURFACE, MAPPING_CYLINDRICAL, 1, false, RF_COLOUR_MAP,
                                SHADE_LIT | SHADE_SMOOTH},
                    SurfaceCase{"torus.lwo", "TorusInner", MAPPING_CYLINDRICAL, 1, true, RF_COLOUR_MAP, SHADE_LIT | SHADE_SMOOTH},
                    SurfaceCase{"gem.lwo", "Gem", MAPPING_SPHERICAL, 1, true, RF_COLOUR_MAP, SHADE_LIT},
                    SurfaceCase{"floor.lwo", "FloorLava", MAPPING_PLANAR, 1, true, RF_COLOUR_MAP, SHADE_LIT},
                    SurfaceCase{"floor.lwo", "FloorGlass", MAPPING_PLANAR, 0, false, 0, SHADE_LIT},
                    SurfaceCase{"logo.lwo", "LogoFace", MAPPING_PLANAR, 0, false, 0, SHADE_LIT},
                    SurfaceCase{"logo.lwo", "LogoSide", MAPPING_PLANAR, 0, false, 0, SHADE_LIT | SHADE_SMOOTH},
                    SurfaceCase{"morph.lwo", assets::MORPH_SURFACE, MAPPING_PLANAR, 0, false, 0, SHADE_LIT | SHADE_SMOOTH},
                    SurfaceCase{"metaballs.lwo", assets::METABALL_SURFACE, MAPPING_PLANAR, 0, false, 0,
                                SHADE_LIT | SHADE_SMOOTH}));

// Wrapped twice round, the effect's picture spans u 0..2 on the outer band, and each polygon
// across the seam is mended rather than smeared back over the whole picture.
TEST_F(ProductionLightwave, TorusScreenWrapsTwiceWithoutASmearedSeam) {
    zoSCENE scene;
    zoMESH* mesh = lwo_load("torus.lwo", &scene, LWO_POLYGONS, 1.0f);
    float lo = 10, hi = -10;
    for (const zoPOLY& p : mesh->geometry->polygons) {
        if (std::string(p.material->name) != assets::TORUS_SCREEN_SURFACE) continue;
        float plo = 10, phi = -10;
        for (int j = 0; j < p.corner_count; ++j) {
            plo = std::fmin(plo, p.uvs[2 * j]), phi = std::fmax(phi, p.uvs[2 * j]);
            EXPECT_GE(p.uvs[2 * j + 1], -0.01f);
            EXPECT_LE(p.uvs[2 * j + 1], 1.01f);
        }
        EXPECT_LT(phi - plo, 0.2f);  // one of 24 steps round is 2/24
        lo = std::fmin(lo, plo), hi = std::fmax(hi, phi);
    }
    EXPECT_NEAR(lo, 0.0f, 0.01f);
    EXPECT_NEAR(hi, 2.0f, 0.01f);
    delete mesh;
}

zoOBJECT* child_named(zoOBJECT* first, const char* name) {
    for (zoOBJECT* n = first; n; n = n->next_sibling)
        if (std::string(n->name) == name) return n;
    return nullptr;
}

TEST_F(ProductionLightwave, SceneBuildsItsHierarchyLightsCameraAndFog) {
    zoSCENE* s = lws_load("stage.lws", 1.0f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fps, float(assets::SCENE_FPS));
    ASSERT_NE(s->camera, nullptr);
    EXPECT_FLOAT_EQ(s->camera->zoom, 2.4f);
    EXPECT_FLOAT_EQ(s->camera->far_z, 700.0f);
    EXPECT_EQ(s->fog.mode, FOG_COLOURED);
    EXPECT_FLOAT_EQ(s->fog.maximum, 0.85f);
    for (float a : s->ambient) EXPECT_NEAR(a, 255 * 0.12 + 0.5, 1e-3);

    // objects named with a directory are registered under their file names
    zoOBJECT* hub = child_named(s->first_item, "Hub");
    ASSERT_NE(hub, nullptr);
    ASSERT_NE(child_named(s->first_item, "floor.lwo"), nullptr);
    ASSERT_NE(child_named(s->first_item, "logo.lwo"), nullptr);
    ASSERT_NE(child_named(hub->first_child, "torus.lwo"), nullptr);
    zoOBJECT* gem = child_named(hub->first_child, "gem.lwo");
    ASSERT_NE(gem, nullptr);
    auto* lamp = dynamic_cast<zoLIGHT*>(child_named(gem->first_child, "Lamp"));
    ASSERT_NE(lamp, nullptr);
    auto* aim = dynamic_cast<zoLWFRAMER*>(s->camera->framer);
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->target, hub);

    int shining = 0;
    const zoLIGHT* sun = nullptr;
    for (const zoLIGHT* l = s->first_light; l; l = l->next_in_scene, ++shining)
        if (std::string(l->name) == "Sun") sun = l;
    EXPECT_EQ(shining, 2);
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->type, LIGHT_DISTANT);
    EXPECT_EQ(lamp->type, LIGHT_POINT);
    EXPECT_FLOAT_EQ(lamp->outer_range, 260.0f);
    const std::int32_t ranged_flare = std::int32_t(LIGHT_RANGED) | LIGHT_FLARE | LIGHT_FLARE_GLOW | LIGHT_FLARE_RING;
    EXPECT_EQ(lamp->light_flags & ranged_flare, ranged_flare);
    auto* flicker = dynamic_cast<zoLWFRAMER*>(lamp->framer);
    ASSERT_NE(flicker, nullptr);
    ASSERT_NE(flicker->envelopes[0], nullptr);
    EXPECT_EQ(flicker->envelopes[0]->key_count, 4);
    delete s;
}

// The nodes the 3D player's plug-ins use: the morphing ball and the iso box ride on the hub, the
// shapes the ball morphs into are hidden and share its points, the balls are ranged lights inside
// the box and the fountain a light in the torus; none of those lights shines on the scene.
TEST_F(ProductionLightwave, SceneHoldsTheNodesOfThePlugins) {
    zoSCENE* s = lws_load("stage.lws", 1.0f);
    ASSERT_NE(s, nullptr);
    zoOBJECT* hub = child_named(s->first_item, "Hub");
    ASSERT_NE(hub, nullptr);
    auto* target = dynamic_cast<zoMESH*>(child_named(hub->first_child, assets::MORPH_OBJECTS[0]));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->flags & MESH_HIDDEN, 0);
    for (int k = 1; k < assets::MORPH_SHAPES; ++k) {
        auto* shape = dynamic_cast<zoMESH*>(child_named(s->first_item, assets::MORPH_OBJECTS[k]));
        ASSERT_NE(shape, nullptr) << assets::MORPH_OBJECTS[k];
        EXPECT_NE(shape->flags & MESH_HIDDEN, 0) << assets::MORPH_OBJECTS[k];
        EXPECT_EQ(shape->geometry->vertex_count(), target->geometry->vertex_count()) << assets::MORPH_OBJECTS[k];
    }
    zoOBJECT* box = child_named(hub->first_child, "metaballs.lwo");
    ASSERT_NE(box, nullptr);
    int balls = 0;
    for (zoOBJECT* n = box->first_child; n; n = n->next_sibling, ++balls) {
        auto* ball = dynamic_cast<zoLIGHT*>(n);
        ASSERT_NE(ball, nullptr) << n->name;
        EXPECT_FLOAT_EQ(ball->outer_range, 26.0f);
        EXPECT_FLOAT_EQ(ball->intensity, 1.0f);
    }
    EXPECT_EQ(balls, 4);
    ASSERT_NE(dynamic_cast<zoLIGHT*>(child_named(hub->first_child, "_Sparks")), nullptr);
    for (const zoLIGHT* l = s->first_light; l; l = l->next_in_scene) EXPECT_NE(l->name[0], '_') << l->name;
    delete s;
}

void expect_loops_close(zoOBJECT* first) {
    for (zoOBJECT* n = first; n; n = n->next_sibling) {
        auto* f = dynamic_cast<zoLWFRAMER*>(n->framer);
        if (f && f->channels.end_behaviour == MOTION_REPEAT) {
            const motion& m = f->channels;
            ASSERT_GT(m.key_count, 1) << n->name;
            const motion_key &a = m.keys[0], &b = m.keys[m.key_count - 1];
            EXPECT_EQ(b.frame - a.frame, assets::SCENE_LOOP) << n->name;
            for (int c = 0; c < 9; ++c) {
                double d = double(b.values[c]) - double(a.values[c]);
                if (c >= 3 && c <= 5) d = std::remainder(d, 2 * M_PI);  // whole turns are seamless
                EXPECT_NEAR(d, 0.0, 1e-3) << n->name << " channel " << c;
            }
        }
        expect_loops_close(n->first_child);
    }
}

// Repeating motions end where they start, so the scene loops without a jump.
TEST_F(ProductionLightwave, RepeatingMotionsCloseTheirLoop) {
    zoSCENE* s = lws_load("stage.lws", 1.0f);
    ASSERT_NE(s, nullptr);
    expect_loops_close(s->first_item);
    delete s;
}

}  // namespace
