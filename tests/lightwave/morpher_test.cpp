// The morpher: its listfile and every refusal, the closed Catmull-Rom loop through the sources
// (positions, normals on request), the target among its own sources, hidden sources stripped,
// and a scripted "add_gmorpher" changing what the 3D player draws.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/engine.h"
#include "engine3d/scene.h"
#include "lightwave/morpher.h"
#include "tests/effects/effect_files.h"
#include "tests/lightwave/lw_fixtures.h"

namespace {

constexpr int CORNERS = 3;

// Vertex j of shape k: every shape and every corner apart from the others.
zoVECTOR3 corner(int k, int j) { return {float(3 * k + j), 0.5f * float(k - j), float(k * k) - float(j)}; }
zoVECTOR3 normal_of(int k, int j) { return {0.1f * float(k), float(j), 1.0f}; }

// The textbook form of the Catmull-Rom segment from p1 (u = 0) to p2 (u = 1).
zoVECTOR3 catmull_rom(const zoVECTOR3 (&p)[4], float u) {
    const zoVECTOR3 a = p[1] * 2.0f;
    const zoVECTOR3 b = p[2] + p[0] * -1.0f;
    const zoVECTOR3 c = p[0] * 2.0f + p[1] * -5.0f + p[2] * 4.0f + p[3] * -1.0f;
    const zoVECTOR3 d = p[0] * -1.0f + p[1] * 3.0f + p[2] * -3.0f + p[3];
    return (a + b * u + c * (u * u) + d * (u * u * u)) * 0.5f;
}

void expect_near(const zoVECTOR3& got, const zoVECTOR3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

class Morpher : public LightwaveTest {
protected:
    void SetUp() override {
        LightwaveTest::SetUp();
        scene_ = new zoSCENE;
    }
    void TearDown() override {
        delete scene_;
        LightwaveTest::TearDown();
    }
    // A mesh of one triangle and one edge in shape k's corners, named for the listfile.
    zoMESH* mesh(const char* name, int k, int corners = CORNERS) {
        auto* m = new zoMESH;
        m->set_name(name);
        m->geometry = new zoGEOMETRY;
        m->geometry->vertices.resize(std::size_t(corners));
        for (int j = 0; j < corners; ++j) m->geometry->vertices[std::size_t(j)].position = corner(k, j);
        m->geometry->set_polygons({{0, 1, 2}});
        m->geometry->lines.resize(1);
        m->geometry->lines[0].ends[0] = &m->geometry->vertices[0];
        m->geometry->lines[0].ends[1] = &m->geometry->vertices[1];
        for (int j = 0; j < corners; ++j) m->geometry->vertices[std::size_t(j)].normal = normal_of(k, j);
        m->compute_bounds();
        scene_add_top_level(scene_, m);
        return m;
    }
    // The target (shape 9) and the sources a, b, c, d (shapes 0 to 3).
    void five_meshes() {
        target_ = mesh("target", 9);
        for (int k = 0; k < 4; ++k) source_[k] = mesh(std::string(1, char('a' + k)).c_str(), k);
    }
    void set_up(zoMORPHER& m, const std::string& list) {
        put_text_file("m.lst", list);
        m.set_listfile("m.lst");
        m.setup(scene_);
    }
    const zoVERTEX& drawn(int j) const { return target_->geometry->vertices[std::size_t(j)]; }

    zoSCENE* scene_ = nullptr;
    zoMESH* target_ = nullptr;
    zoMESH* source_[4] = {};
};

TEST_F(Morpher, ListfileSetsFramesFlagsTargetAndSources) {
    five_meshes();
    zoMORPHER m;
    set_up(m, "100\t1\r\n0\n  target a b\n c d\n");
    EXPECT_STREQ(m.listfile, "m.lst");
    EXPECT_EQ(m.frames, 100);
    EXPECT_EQ(m.flags, MORPH_NORMALS | MORPH_SET_UP);
    EXPECT_EQ(m.target, target_);
    ASSERT_EQ(m.source_count, 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.sources[k], source_[k]);
    EXPECT_EQ(target_->geometry_plugin, &m);
    // The target's own shape is kept apart from the drawn one.
    ASSERT_NE(target_->morph_base, nullptr);
    EXPECT_NE(target_->morph_base, target_->geometry);
    expect_near(target_->morph_base->vertices[2].position, corner(9, 2), "morph copy");
    EXPECT_EQ(target_->morph_base->polygons[0].corners[0], &target_->morph_base->vertices[0]);
}

// The bounds become a cube about the largest radius of all shapes, with room to spare.
TEST_F(Morpher, BoundsHoldEveryShapeOfTheLoop) {
    target_ = mesh("target", 0);
    mesh("a", 1);
    zoMESH* far = mesh("b", 5);
    mesh("c", 2);
    mesh("d", 3);
    const float largest = far->radius;
    ASSERT_GT(largest, target_->radius);
    zoMORPHER m;
    set_up(m, "100 0 0 target a b c d");
    EXPECT_FLOAT_EQ(target_->radius, 1.42f * largest);
    for (int i = 0; i < 8; ++i) {
        const float h = 1.42f * largest;
        expect_near(target_->box[i], {(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h}, "box corner");
    }
}

// Four sources A to D in a loop of 100 frames: the segment from source i to i + 1 with the
// neighbours on either side as outer controls, wrapping at both ends.
TEST_F(Morpher, LoopBlendsPositionsAndOnRequestNormals) {
    const int A = 0, B = 1, C = 2, D = 3;
    const struct {
        const char* what;
        float t;
        int keys[4];
        float u;
    } rows[] = {
        {"start is A", 0, {D, A, B, C}, 0},
        {"a quarter is B", 25, {A, B, C, D}, 0},
        {"halfway from A to B", 12.5f, {D, A, B, C}, 0.5f},
        {"halfway from D back to A", 87.5f, {C, D, A, B}, 0.5f},
        {"the loop's end is A again", 100, {D, A, B, C}, 0},
        {"150 is taken as 49", 150, {A, B, C, D}, 0.96f},
        {"before the start stays on the first segment", -30, {D, A, B, C}, -0.2f},
    };
    for (const bool normals : {false, true}) {
        SCOPED_TRACE(normals ? "normals blended" : "normals kept");
        delete scene_;
        scene_ = new zoSCENE;
        five_meshes();
        zoMORPHER m;
        set_up(m, normals ? "100 1 0 target a b c d" : "100 0 0 target a b c d");
        for (const auto& r : rows) {
            target_->flags = 0;
            EXPECT_TRUE(m.advance(r.t));
            EXPECT_EQ(target_->flags, MESH_MORPHED) << r.what;
            for (int j = 0; j < CORNERS; ++j) {
                zoVECTOR3 p[4], n[4];
                for (int k = 0; k < 4; ++k) p[k] = corner(r.keys[k], j), n[k] = normal_of(r.keys[k], j);
                expect_near(drawn(j).position, catmull_rom(p, r.u), r.what);
                expect_near(drawn(j).normal, normals ? catmull_rom(n, r.u) : normal_of(9, j), r.what);
            }
        }
    }
}

// Listed among its sources the target lends its own shape from the morph copy, whatever was
// drawn last.
TEST_F(Morpher, TargetAmongItsSourcesLendsItsOwnShape) {
    five_meshes();
    zoMORPHER m;
    set_up(m, "100 0 0 target a target c d");
    ASSERT_EQ(m.source_count, 4);
    m.advance(25);
    expect_near(drawn(1).position, corner(9, 1), "the target's key");
    m.advance(50);
    expect_near(drawn(1).position, corner(2, 1), "next key");
    m.advance(25);
    expect_near(drawn(1).position, corner(9, 1), "the target's key again");
    expect_near(target_->morph_base->vertices[1].position, corner(9, 1), "morph copy untouched");
}

// Only with the switch, and only the hidden sources, keep nothing but their vertices; they still
// lend their shape.
TEST_F(Morpher, HiddenSourcesAreStrippedOnRequest) {
    const struct {
        const char* list;
        bool hidden_stripped;
    } rows[] = {
        {"100 0 1 target a b c d", true},
        {"100 0 0 target a b c d", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.list);
        delete scene_;
        scene_ = new zoSCENE;
        five_meshes();
        source_[0]->flags |= MESH_HIDDEN;
        zoMORPHER m;
        set_up(m, r.list);
        const zoGEOMETRY& hidden = *source_[0]->geometry;
        EXPECT_EQ(hidden.polygons.empty(), r.hidden_stripped);
        EXPECT_EQ(hidden.planes.empty(), r.hidden_stripped);
        EXPECT_EQ(hidden.lines.empty(), r.hidden_stripped);
        EXPECT_EQ(hidden.corner_store.empty(), r.hidden_stripped);
        EXPECT_EQ(hidden.vertex_count(), CORNERS);
        EXPECT_EQ(source_[1]->geometry->polygon_count(), 1);
        EXPECT_EQ(source_[1]->geometry->line_count(), 1);
        m.advance(0);
        expect_near(drawn(2).position, corner(0, 2), "hidden source's shape");
    }
}

using MorpherDeath = Morpher;

TEST_F(MorpherDeath, EveryRefusalIsFatal) {
    const struct {
        const char* what;
        const char* list;  // null: no listfile named
        bool advance;
        const char* message;
    } rows[] = {
        {"no listfile", nullptr, false, "zoMORPHER : \nNo listfile."},
        {"empty listfile", "", false, "zoMORPHER : m.lst\nInvalid morphinfo."},
        {"two numbers", "100 0", false, "zoMORPHER : m.lst\nInvalid morphinfo."},
        {"frames 0", "0 0 0 target a b c d", false, "zoMORPHER : m.lst\nInvalid amount of frames."},
        {"negative frames", "-1 0 0 target a b c d", false, "zoMORPHER : m.lst\nInvalid amount of frames."},
        {"no target", "100 0 0\n", false, "zoMORPHER : m.lst\nHas no target."},
        {"target not in the scene", "100 0 0 nobody a b c d", false, "zoMORPHER : \nNo such object.nobody"},
        {"source not in the scene", "100 0 0 target a nobody", false, "zoMORPHER : \nNo such object.nobody"},
        {"target not a mesh", "100 0 0 empty a b c d", false, "zoMORPHER : \nNo such object.empty"},
        {"source with more vertices", "100 0 0 target a big", false,
         "zoMORPHER : \nMorphing objects must have equal amount of vertices.big"},
        {"three sources", "100 0 0 target a b c", true, "zoMORPHER : This plugin needs atleast 4 source objects."},
    };
    five_meshes();
    mesh("big", 4, 4);
    auto* empty = new zoOBJECT;
    empty->set_name("empty");
    scene_add_top_level(scene_, empty);
    for (const auto& r : rows) {
        EXPECT_EXIT(
            {
                zoMORPHER m;
                if (r.list) {
                    put_text_file("m.lst", r.list);
                    m.set_listfile("m.lst");
                }
                m.setup(scene_);
                if (r.advance) m.advance(0);
                std::exit(0);
            },
            testing::ExitedWithCode(255), r.message)
            << r.what;
    }
    EXPECT_EXIT(
        {
            zoMORPHER m;
            m.set_listfile("m.lst");
            m.set_listfile("n.lst");
        },
        testing::ExitedWithCode(255), "zoMORPHER : \nListfile already defined.");
}

// ---- through the 3D player

// A luminous square of the given half side in the z = 0 plane, facing the camera.
Bytes plate(const std::string& surface, std::uint8_t red, std::uint8_t green, float half) {
    Lwob o;
    o.surfaces({surface});
    o.points({{-half, -half, 0}, {-half, half, 0}, {half, half, 0}, {half, -half, 0}});
    o.polygons({4, 0, 1, 2, 3, 1});
    return o.surface(surface, {sub("COLR", {red, green, 0, 0}), sub("LUMI", u16(256)), sub("DIFF", u16(0))}).bytes();
}

std::string placed(const char* file, bool hidden) {
    return std::string("LoadObject ") + file + "\nShowObject 8 7\nObjectMotion (unnamed)\n  9\n  1\n  0 0 0 0 0 0 1 1 1\n" +
           "  0 0 0 0 0\nEndBehavior 1\n" + (hidden ? "UnseenByCamera\n" : "");
}

using MorpherProduction = bench::EffectFiles;

// A packed production whose script gives the player an "add_gmorpher": at 0 s the green square
// (its own shape 20 pixels wide) takes the big source's shape, at 1 s (25 scene frames) the small
// one's. The red sources are hidden and never drawn.
TEST_F(MorpherProduction, ScriptedMorpherChangesTheDrawnShape) {
    bench::Production prod("morpher");
    prod.write("shape.lwo", plate("Shape", 0, 250, 1.0f));
    prod.write("big.lwo", plate("Big", 250, 0, 3.0f));
    prod.write("small.lwo", plate("Small", 250, 0, 0.3f));
    prod.write("mid.lwo", plate("Mid", 250, 0, 2.0f));
    const std::string scene = "LWSC\n1\n\nFramesPerSecond 25\n\n" + placed("shape.lwo", false) + placed("big.lwo", true) +
                              placed("small.lwo", true) + placed("mid.lwo", true) +
                              "ShowCamera 1 0\nCameraMotion (unnamed)\n  6\n  1\n  0 0 -10 0 0 0\n  0 0 0 0 0\n"
                              "EndBehavior 1\nFogType 1\nFogMaxDist 100\n";
    prod.write("morph.lws", Bytes(scene.begin(), scene.end()));
    const std::string list = "100 0 1\nshape.lwo\nbig.lwo small.lwo mid.lwo shape.lwo\n";
    prod.write("morph.lst", Bytes(list.begin(), list.end()));
    const char* script =
        "[demo]\nworld = 3dplayer\n"
        "[system]\nset_scriptmode time\n"
        "[audio]\nuse_patterns 0\n"
        "[world]\nimage0 = morph.lws\nadd_gmorpher morph.lst\nset_clear 1\n"
        "[script]\n"
        "0:00 world activate\n"
        "0:02 quit\n";
    std::string log;
    ASSERT_EQ(prod.play(script, 12, 10, &log), 0) << log;
    // Pixels of a frame in the target's green and in the sources' red.
    auto count = [](const zoBITMAP& b, std::uint32_t colour) {
        int n = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) n += (b.row32(y)[x] & 0xFFFFFF) == colour;
        return n;
    };
    const int own = 20 * 20;
    for (const int k : {0, 10}) {
        std::unique_ptr<zoBITMAP> frame(prod.frame(k));
        ASSERT_NE(frame, nullptr) << k;
        EXPECT_EQ(count(*frame, 0xFA0000), 0) << k;
        const int green = count(*frame, 0x00FA00);
        if (k == 0)
            EXPECT_GT(green, 4 * own);
        else
            EXPECT_LT(green, own / 4);
        EXPECT_GT(green, 0) << k;
    }
}

}  // namespace
