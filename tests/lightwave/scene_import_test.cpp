#include <gtest/gtest.h>

#include <string>

#include "engine3d/framer.h"
#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "lightwave/scene_import.h"
#include "lw_fixtures.h"
#include "tests/corpus.h"

namespace {

// Motion blocks in the scene's own notation.
std::string still(int channels = 9) {
    // The numbers after the name are the channel count and the key count, here one key. Channels 6
    // to 8 are the scale and get 1, the rest get 0, so still() leaves a node at the origin at its
    // natural size. With 6 channels, as for a camera, no scale is written. The five closing zeros
    // are the key's own line, which begins with its frame and its linear flag.
    std::string s = "(unnamed)\n  " + std::to_string(channels) + "\n  1\n ";
    for (int c = 0; c < channels; ++c) s += c >= 6 ? " 1" : " 0";
    return s + "\n  0 0 0 0 0\nEndBehavior 1\n";
}

// Two polygons of surface "Skin" over four points (a fifth with extra_point).
Bytes object_file(bool triangles_only, float size = 1.0f, bool extra_point = false) {
    // Each polygon is written as a corner count, the point indices and a surface number counted
    // from 1, so 3, 0, 1, 2, 1 is a triangle over points 0, 1 and 2 with "Skin". Both shapes cover
    // the same square: as two triangles, which a metamorph accepts, or as a triangle and a quad,
    // which it refuses. No polygon uses the fifth point; it serves only to make the vertex count
    // differ.
    Lwob o;
    o.surfaces({"Skin"});
    if (extra_point)
        o.points({{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {size, size, 0}, {2, 2, 2}});
    else
        o.points({{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {size, size, 0}});
    if (triangles_only)
        o.polygons({3, 0, 1, 2, 1, 3, 1, 3, 2, 1});
    else
        o.polygons({3, 0, 1, 2, 1, 4, 0, 1, 3, 2, 1});
    o.surface("Skin", {sub("COLR", {200, 100, 50, 0}), sub("DIFF", u16(256))});
    return o.bytes();
}

// The least a scene needs beside its items: a camera with a one-key motion of six channels, and a
// fog distance for the clipping range. The camera takes an item number like any other node, so a
// text with one null followed by this block has two items.
const char* const CAMERA_AND_FOG =
    "ShowCamera 1 0\nCameraMotion (unnamed) 6 1 0 0 -10 0 0 0 0 0 0 0 0 EndBehavior 1\nFogType 1\nFogMaxDist 100\n";

class SceneImport : public LightwaveTest {
protected:
    // The base fixture is set up before the files are put. ball.lwo holds the quad, tri.lwo and
    // bigtri.lwo differ only in size, and five.lwo has one vertex more than tri.lwo.
    void SetUp() override {
        LightwaveTest::SetUp();
        put("ball.lwo", object_file(false));
        put("tri.lwo", object_file(true));
        put("bigtri.lwo", object_file(true, 3.0f));
        put("five.lwo", object_file(true, 1.0f, true));
    }
    // The last decoded scene is released before the base fixture takes down its own set-up.
    // Deleting a null scene_ is harmless, which covers tests whose decoding took place only in a
    // child process.
    void TearDown() override {
        delete scene_;
        LightwaveTest::TearDown();
    }
    // The fixture owns the result, so a test must not delete it. A second call frees the first
    // scene, and every pointer taken from that one is dead from then on.
    zoSCENE* decode(const std::string& text, float scale = 1.0f) {
        delete scene_;
        scene_ = lws_decode("test.lws", text.data(), text.size(), scale);
        return scene_;
    }
    zoSCENE* scene_ = nullptr;
};

// The cast is unchecked: pass only nodes whose framer was made by this importer.
zoLWFRAMER* framer(zoOBJECT* node) { return static_cast<zoLWFRAMER*>(node->framer); }

// The top-level nodes in order.
std::vector<zoOBJECT*> top_level(zoSCENE* s) {
    // Follows the sibling links alone, so children hang below the returned nodes and are not in
    // the list.
    std::vector<zoOBJECT*> out;
    for (zoOBJECT* n = s->first_item; n; n = n->next_sibling) out.push_back(n);
    return out;
}

// Items are numbered from 1 in the order of the text, with meshes, nulls, lights and the camera in
// one sequence; that is why ParentObject 3 and TargetObject 3 both mean the null "Aim". Inserting
// an item shifts the numbers after it. The fog lines must stay at the end, since the cut scenes
// further down count on losing them.
const std::string FULL_SCENE = std::string("LWSC\n1\n\nFirstFrame 1\nLastFrame 60\nFramesPerSecond 25\n\n") +
    // 1: a mesh with two motion keys, pivot, edge colour and hidden.
    "LoadObject Objects/ball.lwo\nShowObject 8 7\n"
    "ObjectMotion (unnamed)\n  9\n  2\n  2 4 6 90 0 0 1 1 1\n  0 0 0.5 -0.5 0.25\n"
    "  4 5 6 0 45 0 2 2 2\n  30 1 0 0 0\nEndBehavior 2\n"
    "PivotPoint 0.5 0 0\nObjEdgeColor 10 20 300\nUnseenByCamera\n\n"
    // 2: the same file again, in edge mode, parented to item 1.
    "LoadObject C:\\lw\\objects\\ball.lwo\nShowObject 6 7\nObjectMotion " + still() +
    "ParentObject 1\nPathAlignment 1 5\n\n"
    // 3: a null, the camera's target.
    "AddNullObject Aim\nObjectMotion " + still() + "\n"
    "AmbientColor 255 255 255\nAmbIntensity 0.5\n\n"
    // 4: a spot light with envelopes and lens flares.
    "AddLight\nLightName Sun\nLightMotion " + still() +
    "LightColor 255 200 100\n"
    "LgtIntensity (envelope)\n  1\n  2\n  0.5\n  0 0 0 0 0\n  1.0\n  50 1 0 0 0\nEndBehavior 1\n"
    "LightType 2\nLightRange 10\nConeAngle 30\n"
    "EdgeAngle (envelope)\n  1\n  1\n  5\n  0 0 0 0 0\nEndBehavior 1\n"
    "ShadowType 1\nLensFlare 1\nLensFlareFade 30\nLensFlareOptions 531\n"
    "FlareIntensity 0.8\nFlareDissolve 0.25\nFlareNominalDistance 4\nFlareRingColor 10 20 30\n"
    "FlareRingSize (envelope)\n  1\n  1\n  0.75\n  0 0 0 0 0\nEndBehavior 1\n\n"
    // 5 and 6: lights that do not shine.
    "AddLight\nLightName wind\nLightMotion " + still() + "LightType 0\n"
    "AddLight\nLightName _helper\nLightMotion " + still() + "LightType 1\nParentObject 3\n\n"
    // 7: the camera, aimed at the null.
    "ShowCamera 1 0\nCameraMotion (unnamed)\n  6\n  1\n  0 0 -10 0 0 0\n  0 0 0 0 0\nEndBehavior 1\n"
    "ZoomFactor 3.2\nTargetObject 3\n\n"
    "FogType 1\nFogMinDist 1\nFogMaxDist 200\nFogMinAmount 0\nFogMaxAmount 0.8\nFogColor 0 0 0\n";

// The import factor 0.5 applies to lengths only: positions, pivot, light range, flare distance and
// fog distance are halved. Scale channels, the cone angle, the zoom and the fog amounts come
// through unchanged, while motion angles turn from degrees into radians.
TEST_F(SceneImport, FullSceneFieldByField) {
    zoSCENE* s = decode(FULL_SCENE, 0.5f);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->fps, 25.0f);
    EXPECT_FLOAT_EQ(s->import_scale, 0.5f);
    for (float a : s->ambient) EXPECT_FLOAT_EQ(a, 128.0f);  // 255 x 0.5 + 0.5

    // Hierarchy: ball, Aim, Sun, wind and camera at the top; ball(2) under ball, _helper under Aim.
    const std::vector<zoOBJECT*> top = top_level(s);
    // Fatal on failure, because the lines below index top[0] to top[4].
    ASSERT_EQ(top.size(), 5u);
    const char* names[5] = {"ball.lwo", "Aim", "Sun", "wind", "camera"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(top[i]->name, names[i]);
    ASSERT_NE(top[0]->first_child, nullptr);
    EXPECT_STREQ(top[0]->first_child->name, "ball.lwo(2)");
    EXPECT_EQ(top[0]->first_child->parent, top[0]);
    ASSERT_NE(top[1]->first_child, nullptr);
    EXPECT_STREQ(top[1]->first_child->name, "_helper");

    // The first mesh: polygons, flags, edge colour, pivot, motion.
    auto* ball = static_cast<zoMESH*>(top[0]);
    // Equality rather than a bit test: UnseenByCamera sets the hidden flag and nothing else in the
    // item may set another.
    EXPECT_EQ(ball->flags, MESH_HIDDEN);
    EXPECT_EQ(ball->edge_colour[0], 10);
    EXPECT_EQ(ball->edge_colour[1], 20);
    // Colour parts keep their low byte only, so the 300 in the text becomes 44 instead of being
    // limited to 255.
    EXPECT_EQ(ball->edge_colour[2], 300 & 0xFF);
    EXPECT_FLOAT_EQ(ball->pivot.x, 0.25f);
    EXPECT_EQ(ball->geometry->polygon_count(), 2);
    // Prepared: scaled points less the pivot, (1, 0, 0) x 0.5 - 0.25.
    EXPECT_FLOAT_EQ(ball->geometry->vertices[1].position.x, 0.25f);
    const motion& m = framer(ball)->channels;
    ASSERT_EQ(m.key_count, 2);
    // The first key reads 2 4 6 90 0 0 1 1 1. Its position is halved, giving 1 and 3 for the first
    // and third channels, and the 90 degrees in channel 3 become pi / 2.
    EXPECT_FLOAT_EQ(m.keys[0].values[0], 1.0f);
    EXPECT_FLOAT_EQ(m.keys[0].values[2], 3.0f);
    EXPECT_FLOAT_EQ(m.keys[0].values[3], 1.5707964f);
    EXPECT_FLOAT_EQ(m.keys[1].values[4], 0.78539819f);
    // A scale of 2 stays 2; multiplying it by the import factor would shrink the mesh a second
    // time.
    EXPECT_FLOAT_EQ(m.keys[1].values[8], 2.0f);
    // Key times stay in frames and are not converted to seconds here. The key line "30 1 0 0 0"
    // gives frame 30 and the linear flag.
    EXPECT_EQ(m.keys[1].frame, 30);
    EXPECT_EQ(m.keys[1].linear, 1);
    EXPECT_FLOAT_EQ(m.keys[0].tension, 0.5f);
    EXPECT_EQ(m.end_behaviour, MOTION_REPEAT);
    // Animated to time 0: at the first key's position.
    EXPECT_FLOAT_EQ(ball->matrix.translation().x, 1.0f);
    EXPECT_FLOAT_EQ(ball->matrix.translation().y, 2.0f);

    // ShowObject 6 turns the polygons into lines. The triangle 0-1-2 has three edges and the quad
    // 0-1-3-2 has four, but 0-1 and 2-0 belong to both, so 3 + 4 - 2 = 5 lines remain.
    auto* edges = static_cast<zoMESH*>(top[0]->first_child);
    EXPECT_EQ(edges->geometry->polygon_count(), 0);
    EXPECT_EQ(edges->geometry->line_count(), 5);
    // The second number of PathAlignment is the look-ahead; the first is the 1 before it.
    EXPECT_EQ(framer(edges)->look_ahead, 5);
    // Both loads share the scene's material.
    ASSERT_EQ(s->material_count, 1);
    EXPECT_EQ(edges->geometry->lines[0].material, s->materials[0]);
    EXPECT_EQ(s->materials[0]->colour.r, 200);

    // The spot light.
    auto* sun = static_cast<zoLIGHT*>(top[2]);
    EXPECT_EQ(sun->type, LIGHT_SPOT);
    EXPECT_FLOAT_EQ(sun->colour[0], 255);
    EXPECT_FLOAT_EQ(sun->colour[1], 200);
    EXPECT_FLOAT_EQ(sun->colour[2], 100);
    EXPECT_FLOAT_EQ(sun->outer_range, 5.0f);
    // The square of the scaled range: 10 x 0.5 = 5, and 5 x 5 = 25. The two fields must change
    // together.
    EXPECT_FLOAT_EQ(sun->outer_range2, 25.0f);
    EXPECT_FLOAT_EQ(sun->cone_angle, 30.0f);
    EXPECT_FLOAT_EQ(sun->flare_intensity, 0.8f);
    EXPECT_FLOAT_EQ(sun->flare_dissolve, 0.25f);
    EXPECT_FLOAT_EQ(sun->flare_nominal_distance, 2.0f);
    EXPECT_FLOAT_EQ(sun->flare_ring_colour[2], 30.0f);
    const std::int32_t flags = std::int32_t(LIGHT_RANGED) | LIGHT_FLARE | LIGHT_FLARE_FADE_DISTANCE | LIGHT_FLARE_FADE_OFF_SCREEN |
                               LIGHT_FLARE_FADE_BEHIND | LIGHT_FLARE_FADE_IN_FOG | LIGHT_FLARE_GLOW | LIGHT_FLARE_RING |
                               LIGHT_FLARE_SECONDARY | LIGHT_FLARE_THROUGH;
    // LIGHT_ON is masked out so that its state does not matter. All other bits must match exactly,
    // so a flag too many fails as well as one missing.
    EXPECT_EQ(sun->light_flags & ~LIGHT_ON, flags);
    zoLWFRAMER* f = framer(sun);
    ASSERT_NE(f->envelopes[ENV_INTENSITY], nullptr);
    // An envelope is written like a motion with one channel: the channel count, the key count,
    // then a value and a key line for each key. Here the values are 0.5 at frame 0 and 1.0 at
    // frame 50.
    EXPECT_EQ(f->envelopes[ENV_INTENSITY]->key_count, 2);
    EXPECT_FLOAT_EQ(f->envelopes[ENV_INTENSITY]->keys[1].values[0], 1.0f);
    EXPECT_EQ(f->envelopes[ENV_INTENSITY]->keys[1].frame, 50);
    EXPECT_FLOAT_EQ(sun->intensity, 0.5f);  // the envelope at time 0
    ASSERT_NE(f->envelopes[ENV_EDGE], nullptr);
    EXPECT_FLOAT_EQ(f->envelopes[ENV_EDGE]->keys[0].values[0], 5.0f);
    ASSERT_NE(f->envelopes[ENV_FLARE_RING_SIZE], nullptr);
    EXPECT_FLOAT_EQ(f->envelopes[ENV_FLARE_RING_SIZE]->keys[0].values[0], 0.75f);
    // LightRange was given as a plain number, and only the "(envelope)" form creates a track. The
    // slot stays null, so code that reads envelopes has to test for it.
    EXPECT_EQ(f->envelopes[ENV_OUTER_RANGE], nullptr);

    // Only the Sun shines; wind is the scene's wind light.
    EXPECT_EQ(s->first_light, sun);
    EXPECT_EQ(sun->next_in_scene, nullptr);
    EXPECT_EQ(s->wind_light, top[3]);
    // Together with the Sun this covers the three light types used in the text: 0 is distant, 1 is
    // point and 2 is spot.
    EXPECT_EQ(static_cast<zoLIGHT*>(top[3])->type, LIGHT_DISTANT);
    EXPECT_EQ(static_cast<zoLIGHT*>(top[1]->first_child)->type, LIGHT_POINT);

    // The camera and the fog.
    ASSERT_EQ(s->camera, top[4]);
    EXPECT_FLOAT_EQ(s->camera->zoom, 3.2f);
    // The far clipping distance comes from the fog: FogMaxDist 200 x 0.5 = 100.
    EXPECT_FLOAT_EQ(s->camera->far_z, 100.0f);
    EXPECT_EQ(framer(s->camera)->target, top[1]);
    // FogColor 0 0 0 selects the black mode; a colour with non-zero parts selects the coloured
    // mode, as the next test shows.
    EXPECT_EQ(s->fog.mode, FOG_BLACK);
    EXPECT_FLOAT_EQ(s->fog.minimum, 0.0f);
    EXPECT_FLOAT_EQ(s->fog.maximum, 0.8f);
}

// Decodes two scenes in one process. The second gives no fog amounts and no colour, so values left
// behind by the first would show up as a coloured fog.
TEST_F(SceneImport, FogIsNotInheritedFromTheSceneBefore) {
    // Spaces instead of line breaks separate the header and these keywords, so the reader has to
    // work by words and not by lines.
    const std::string fogged = std::string("LWSC 1 ") + CAMERA_AND_FOG + "FogMinAmount 0.2 FogMaxAmount 1 FogColor 1 2 3";
    zoSCENE* s = decode(fogged);
    EXPECT_EQ(s->fog.mode, FOG_COLOURED);
    EXPECT_EQ(s->fog.colour.r, 1);
    EXPECT_EQ(s->fog.colour.b, 3);
    EXPECT_FLOAT_EQ(s->fog.minimum, 0.2f);
    // The first scene is freed by this call; s must be assigned anew before it is used again.
    s = decode(std::string("LWSC 1 ") + CAMERA_AND_FOG);
    EXPECT_EQ(s->fog.mode, FOG_NONE);
    EXPECT_FLOAT_EQ(s->camera->far_z, 100.0f);  // fog distances still decide the clipping range
}

// The first bearer keeps the bare name and the numbering starts at (2). A null object joins the
// same numbering as the meshes, so uniqueness holds across node types.
TEST_F(SceneImport, NamesAreMadeUnique) {
    std::string text = "LWSC 1\n";
    for (int i = 0; i < 3; ++i) text += "LoadObject ball.lwo ShowObject 8 7 ObjectMotion " + still();
    text += "AddNullObject ball.lwo ObjectMotion " + still() + CAMERA_AND_FOG;
    const std::vector<zoOBJECT*> top = top_level(decode(text));
    const char* names[4] = {"ball.lwo", "ball.lwo(2)", "ball.lwo(3)", "ball.lwo(4)"};
    // Four named items and the camera, which is left out of the comparison below.
    ASSERT_EQ(top.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(top[i]->name, names[i]);
}

// The flags are the full value expected for the node, not a subset of it.
struct PrefixCase {
    const char* file;
    std::int32_t flags;
};

class ObjectPrefixes : public SceneImport, public testing::WithParamInterface<PrefixCase> {};

// The object file is put under its bare name while the scene text names it with a directory, so
// the name's prefix has to be judged without the path.
TEST_P(ObjectPrefixes, SetDisplayFlags) {
    put(GetParam().file, object_file(false));
    zoSCENE* s = decode(std::string("LWSC 1 LoadObject objects/") + GetParam().file + " ShowObject 8 7 ObjectMotion " +
                        still() + CAMERA_AND_FOG);
    EXPECT_EQ(s->first_item->flags, GetParam().flags) << GetParam().file;
}

// "SkyDome" shows that letter case is ignored, "tree" that other names set no flag, and
// "skysprite" that only the beginning counts: it gets the sky flag and no billboard flag.
INSTANTIATE_TEST_SUITE_P(Cases, ObjectPrefixes,
                         testing::Values(PrefixCase{"SkyDome.lwo", MESH_SKY}, PrefixCase{"sprite1.lwo", MESH_BILLBOARD_CYL},
                                         PrefixCase{"look_ring.lwo", MESH_BILLBOARD_SPH}, PrefixCase{"tree.lwo", 0},
                                         PrefixCase{"skysprite.lwo", MESH_SKY}));

// MorphTarget 2 points at a mesh that is loaded later in the text, so the number can be resolved
// only after the items have been read. The envelope has one channel and one key with the value
// 0.5.
TEST_F(SceneImport, MetamorphCopiesTheGeometryAndWidensTheBounds) {
    const std::string text = "LWSC 1 LoadObject tri.lwo ShowObject 8 7 ObjectMotion " + still() +
                             "MetaMorph (envelope) 1 1 0.5 0 0 0 0 0 EndBehavior 1 MorphTarget 2\n"
                             "LoadObject bigtri.lwo ShowObject 8 7 ObjectMotion " + still() + CAMERA_AND_FOG;
    zoSCENE* s = decode(text);
    auto* a = static_cast<zoMESH*>(s->first_item);
    auto* b = static_cast<zoMESH*>(a->next_sibling);
    ASSERT_NE(a->morph_base, nullptr);
    EXPECT_EQ(a->morph_base->vertex_count(), a->geometry->vertex_count());
    // The copy's corners are its own vertices.
    EXPECT_EQ(a->morph_base->polygons[0].corners[0] - a->morph_base->vertices.data(),
              a->geometry->polygons[0].corners[0] - a->geometry->vertices.data());
    EXPECT_NE(a->morph_base->polygons[0].corners[0], a->geometry->polygons[0].corners[0]);
    EXPECT_EQ(framer(a)->morph_target, b);
    EXPECT_FLOAT_EQ(framer(a)->envelopes[ENV_MORPH]->keys[0].values[0], 0.5f);
    // The target is three times as large. A radius taken from the small mesh alone would be too
    // small once the shape moves towards the target.
    EXPECT_GE(a->radius, b->radius);
}

// ---- refusals

struct BrokenScene {
    // The message is used as a regular expression searched for in the child's error output, so
    // special characters in it have their pattern meaning.
    const char* what;
    std::string text;
    const char* message;
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the same namespace
// as BrokenScene. It makes a failing case print its description instead of raw bytes.
void PrintTo(const BrokenScene& c, std::ostream* out) { *out << c.what; }

class SceneRefusals : public SceneImport, public testing::WithParamInterface<BrokenScene> {};

TEST_P(SceneRefusals, EndWithAClearFatalError) {
    const BrokenScene& c = GetParam();
    // The decoding runs in a child process, so scene_ in the parent stays null. A text that
    // decodes without an exit fails the test as well.
    EXPECT_EXIT(decode(c.text), testing::ExitedWithCode(255), c.message) << c.what;
}

std::string scene(const std::string& body) { return "LWSC\n1\n" + body; }
// The extra text follows the motion block, so keywords such as ParentObject apply to this null and
// not to the item after it.
std::string null_item(const char* name, const std::string& more = "") {
    return std::string("AddNullObject ") + name + " ObjectMotion " + still() + more;
}
// Nulls are enough to exhaust the names, so no object file is read: 99 of one name are allowed and
// the hundredth ends the import.
std::string many_balls(int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "AddNullObject ball.lwo ObjectMotion " + still();
    return t;
}

// Item number 0 is none: an item of its own at the top, aimed at nothing, morphing into nothing,
// also where it takes back a number given before.
TEST_F(SceneImport, ItemNumberZeroIsNone) {
    const std::string text = "LWSC 1 LoadObject tri.lwo ShowObject 8 7 ObjectMotion " + still() +
                             "ParentObject 0\nTargetObject 0\nMorphTarget 0\n" + null_item("B", "ParentObject 1\nParentObject 0\n") +
                             CAMERA_AND_FOG + "TargetObject 0\n";
    zoSCENE* s = decode(text);
    const std::vector<zoOBJECT*> top = top_level(s);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_STREQ(top[0]->name, "tri.lwo");
    EXPECT_STREQ(top[1]->name, "B");
    EXPECT_EQ(top[0]->first_child, nullptr);
    EXPECT_EQ(framer(top[0])->target, nullptr);
    EXPECT_EQ(framer(top[0])->morph_target, nullptr);
    EXPECT_EQ(framer(s->camera)->target, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneRefusals,
    testing::Values(
        BrokenScene{"no camera", scene(null_item("A") + "FogMaxDist 10"), "LWS IMPORTED : test.lws\nScene without camera"},
        BrokenScene{"item without motion", scene("AddNullObject A\n" + std::string(CAMERA_AND_FOG)),
                    "Item without motion block: A"},
        BrokenScene{"node keyword before any item", scene("ObjEdgeColor 1 2 3\n" + std::string(CAMERA_AND_FOG)),
                    "ObjEdgeColor before any item"},
        BrokenScene{"light keyword before any light", scene(null_item("A") + "LightColor 1 2 3"),
                    "LightColor before any light"},
        BrokenScene{"motion before any item", scene("ObjectMotion " + still()), "ObjectMotion before any item"},
        BrokenScene{"zoom before the camera", scene(null_item("A") + "ZoomFactor 2"), "ZoomFactor before the camera"},
        BrokenScene{"parent past the items", scene(null_item("A", "ParentObject 3\n") + CAMERA_AND_FOG),
                    "Parent number outside the items"},
        BrokenScene{"own parent", scene(null_item("A", "ParentObject 1\n") + CAMERA_AND_FOG), "Parent chain with a loop"},
        BrokenScene{"parent loop", scene(null_item("A", "ParentObject 3\n") + null_item("B", "ParentObject 1\n") +
                                         null_item("C", "ParentObject 2\n") + CAMERA_AND_FOG),
                    "Parent chain with a loop"},
        BrokenScene{"target past the items", scene(null_item("A", "TargetObject 9\n") + CAMERA_AND_FOG),
                    "Target number outside the items"},
        BrokenScene{"camera aimed at itself", scene(std::string(CAMERA_AND_FOG) + "TargetObject 1"),
                    "Item targets itself"},
        BrokenScene{"morph target past the items", scene(null_item("A", "MorphTarget -4\n") + CAMERA_AND_FOG),
                    "Morph target number outside the items"},
        BrokenScene{"morph target not a mesh",
                    scene("LoadObject tri.lwo ShowObject 8 7 ObjectMotion " + still() + "MorphTarget 2\n" +
                          null_item("A") + CAMERA_AND_FOG),
                    "Morph target is not a mesh"},
        BrokenScene{"morph target of another size",
                    scene("LoadObject tri.lwo ShowObject 8 7 ObjectMotion " + still() + "MorphTarget 2\n" +
                          "LoadObject five.lwo ShowObject 8 7 ObjectMotion " + still() + CAMERA_AND_FOG),
                    "Metamorphed meshes must have equal amount of vertices"},
        BrokenScene{"metamorph without envelope",
                    scene("LoadObject tri.lwo ShowObject 8 7 ObjectMotion " + still() + "MetaMorph 0.5\n"),
                    "LWS IMPORTED : test.lws\nMetamorphing needs envelope track"},
        BrokenScene{"metamorph of quads",
                    scene("LoadObject ball.lwo ShowObject 8 7 ObjectMotion " + still() +
                          "MetaMorph (envelope) 1 1 0.5 0 0 0 0 0 EndBehavior 1\n"),
                    "Cannot metamorph meshes with non-triangles"},
        BrokenScene{"fog type 0", scene(std::string(CAMERA_AND_FOG) + "FogType 0"),
                    "lw-scenes need to have fog to determine clipping ranges"},
        BrokenScene{"no fog distance", scene("ShowCamera CameraMotion " + still(6)),
                    "lw-scenes need to have fog to determine clipping ranges"},
        BrokenScene{"a hundred of one name", scene(many_balls(100)),
                    "LWS IMPORTED : \nOnly 99 objects with same name allowed"},
        BrokenScene{"motion with ten channels", scene("AddNullObject A ObjectMotion x 10 1"), "Illegal channel count"},
        BrokenScene{"number beyond float", scene(null_item("A") + "PivotPoint 1 1e40 2"), "Number out of range"},
        BrokenScene{"envelope keyword with nan", scene(null_item("A") + "AddLight x L LgtIntensity nan"),
                    "Number out of range"},
        BrokenScene{"text ends in a keyword", scene(null_item("A") + "PivotPoint 1 2"), "Unexpected end of scene text"},
        BrokenScene{"text ends in an envelope", scene(null_item("A") + "AddLight LightName L LgtIntensity (envelope) 1 3 1"),
                    "Illegal key count|Unexpected end of scene text"},
        BrokenScene{"object file missing", scene("LoadObject nothere.lwo ShowObject 8 7"), "nothere.lwo"}),
    [](const testing::TestParamInfo<BrokenScene>& i) { return "case" + std::to_string(i.index); });

// Through the engine front, as the 3D player loads scenes.
TEST_F(SceneImport, EngineFrontRefusesWhatIsNoSceneOfThisKind) {
    zoENGINE::reader = lws_load;
    put_text_file("lower.lws", "lwsc\n1\n" + std::string(CAMERA_AND_FOG));
    EXPECT_EXIT(engine_->load_scene("lower.lws", 1.0f), testing::ExitedWithCode(255),
                "zoENGINE : lower.lws\nUnknown scene format");
    fs_add_path(corpus("wrong").c_str());
    EXPECT_EXIT(engine_->load_scene("lws-v5-move_xz_bezier.lws", 1.0f), testing::ExitedWithCode(255),
                "zoENGINE : lws-v5-move_xz_bezier.lws\nUnknown scene format");
    put_text_file("good.lws", "LWSC\n1\n" + std::string(CAMERA_AND_FOG));
    zoSCENE* s = engine_->load_scene("good.lws", 2.0f);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->camera->far_z, 200.0f);
    delete s;
    zoENGINE::reader = nullptr;
}

}  // namespace

namespace {

// The hand-written scene cut short: the last lines carry the fog that every scene needs, so
// every cut ends in one of the importer's messages.
class CutScene : public SceneImport, public testing::WithParamInterface<double> {};

TEST_P(CutScene, EndsWithAClearFatalError) {
    // The length is rounded down to a whole character, so a cut may fall inside a word or a
    // number.
    const std::string part = FULL_SCENE.substr(0, std::size_t(double(FULL_SCENE.size()) * GetParam()));
    // Only the heading is compared, because the message after it depends on where the cut falls.
    EXPECT_EXIT(decode(part), testing::ExitedWithCode(255), "LWS IMPORTED : test.lws\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CutScene, testing::Values(0.1, 0.33, 0.5, 0.66, 0.9));

}  // namespace
