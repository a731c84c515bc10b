/*
 * Checks lighting in three stages: light_add sums what a chain of lights gives one point,
 * light_reaches decides whether a light matters to a mesh and brings it into mesh coordinates, and
 * shade_polygon turns the sums into flat or corner colours. The light_add and shading tests skip
 * light_reaches by filling in the object position and direction themselves. Lights are chained
 * through next, and a mesh finds its chain in active_lights. Shading rewrites the polygon's own
 * render and shading bits, so these are set afresh before each call.
 */
#include <algorithm>
#include <cmath>

#include "engine_fixture.h"

namespace {

// A light already placed in mesh coordinates, as light_reaches leaves it.
zoLIGHT* make_light(int type, zoVECTOR3 at, zoVECTOR3 dir) {
    auto* l = new zoLIGHT;
    l->type = type;
    l->object_position = at;
    l->object_direction = dir;
    // Full white on the 0..255 scale, so an unshaded hit adds 255 to each channel. The light comes
    // back switched on and without a range, and the caller deletes it.
    l->colour[0] = l->colour[1] = l->colour[2] = 255;
    l->light_flags = LIGHT_ON;
    return l;
}

double deg(double d) { return d * 3.14159265358979323846 / 180; }

struct LightCase {
    const char* what;
    int type;
    zoVECTOR3 light_at, light_dir;
    float cone, edge;          // spot only
    float inner, outer;        // ranged when outer > 0
    zoVECTOR3 point, normal;
    double expected;           // red channel
};

class LightAddTest : public EngineTest, public ::testing::WithParamInterface<LightCase> {};

TEST_P(LightAddTest, Contribution) {
    const LightCase& c = GetParam();
    zoLIGHT* l = make_light(c.type, c.light_at, c.light_dir);
    l->cone_angle = c.cone;
    l->edge_angle = c.edge;
    // Derives the cosines from the two angles, so it must follow both assignments.
    l->compute_cone();
    if (c.outer > 0) {
        l->light_flags |= LIGHT_RANGED;
        // The ranges are kept as squares because the falloff runs linearly in squared distance,
        // which the "half way in s" case relies on.
        l->inner_range2 = c.inner * c.inner;
        l->outer_range2 = c.outer * c.outer;
    }
    // light_add adds to what is already there, so the sum has to start at zero.
    float sum[3] = {0, 0, 0};
    light_add(l, c.point, c.normal, sum);
    // The table square root carries about twelve bits; in the soft edge of a spot its error is
    // magnified by the small difference a - cos cone.
    EXPECT_NEAR(sum[0], c.expected, std::max(255.0 / 2048, c.expected * 0.006)) << c.what;
    delete l;
}

// The surface faces -z, so lights at negative z stand in front of it and a distant light must
// shine along +z to hit it.
const zoVECTOR3 O{0, 0, 0}, FACING{0, 0, -1};
// A spot at (0, 0, -10) shining along +z; 30 degree cone with a 10 degree edge.
const double X25 = 10 * std::tan(deg(25)), X35 = 10 * std::tan(deg(35));
// Full red times the cosine at the surface, 10 over the distance 10 / cos 25, times the soft edge
// fraction. The edge runs from 20 to 30 degrees, where 25 gives about 0.547, so the result is
// about 126.4.
const double EDGE25 = 255 * 10 * ((std::cos(deg(25)) - std::cos(deg(30))) / (std::cos(deg(20)) - std::cos(deg(30)))) /
                      (10 / std::cos(deg(25)));

INSTANTIATE_TEST_SUITE_P(
    Cases, LightAddTest,
    ::testing::Values(
        LightCase{"point straight on", LIGHT_POINT, {0, 0, -10}, {}, 0, 0, 0, 0, O, FACING, 255},
        LightCase{"point at 60 degrees", LIGHT_POINT, {0, float(10 * std::sqrt(3.0)), -10}, {}, 0, 0, 0, 0, O, FACING,
                  127.5},
        LightCase{"point behind the surface", LIGHT_POINT, {0, 0, 10}, {}, 0, 0, 0, 0, O, FACING, 0},
        LightCase{"point ranged at inner range", LIGHT_POINT, {0, 0, -5}, {}, 0, 0, 5, 20, O, FACING, 255},
        LightCase{"point ranged at outer range", LIGHT_POINT, {0, 0, -20}, {}, 0, 0, 5, 20, O, FACING, 0},
        LightCase{"point ranged half way in s", LIGHT_POINT, {0, 0, -float(std::sqrt(212.5))}, {}, 0, 0, 5, 20, O,
                  FACING, 255 * 0.5},
        LightCase{"distant facing", LIGHT_DISTANT, {}, {0, 0, 1}, 0, 0, 0, 0, O, FACING, 255},
        LightCase{"distant from behind", LIGHT_DISTANT, {}, {0, 0, -1}, 0, 0, 0, 0, O, FACING, 0},
        LightCase{"distant ranged gives nothing", LIGHT_DISTANT, {}, {0, 0, 1}, 0, 0, 1, 2, O, FACING, 0},
        LightCase{"spot on axis", LIGHT_SPOT, {0, 0, -10}, {0, 0, 1}, 30, 10, 0, 0, O, FACING, 255},
        LightCase{"spot in the soft edge", LIGHT_SPOT, {0, 0, -10}, {0, 0, 1}, 30, 10, 0, 0, {float(X25), 0, 0},
                  FACING, EDGE25},
        LightCase{"spot outside the cone", LIGHT_SPOT, {0, 0, -10}, {0, 0, 1}, 30, 10, 0, 0, {float(X35), 0, 0},
                  FACING, 0},
        LightCase{"untyped light", LIGHT_NONE, {0, 0, -10}, {0, 0, 1}, 0, 0, 0, 0, O, FACING, 0}));

TEST_F(EngineTest, LightsSumInEitherOrder) {
    zoLIGHT* a = make_light(LIGHT_DISTANT, {}, {0, 0, 1});
    // The distance is 5 and the cosine 4/5, so this light adds 204 to red. The total of 459 shows
    // that light_add doesn't clamp at 255.
    zoLIGHT* b = make_light(LIGHT_POINT, {0, 3, -4}, {});
    b->colour[1] = 0;
    float ab[3] = {0, 0, 0}, ba[3] = {0, 0, 0};
    a->next = b;
    light_add(a, O, FACING, ab);
    // The first link is cut before the reverse one is made; otherwise the two lights would form a
    // ring and the walk along next would not end.
    a->next = nullptr;
    b->next = a;
    light_add(b, O, FACING, ba);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(ab[c], ba[c]);
    EXPECT_NEAR(ab[0], 255 + 255 * 0.8, 0.2);
    EXPECT_NEAR(ab[1], 255, 1e-4);
    delete a;
    delete b;
}

TEST_F(EngineTest, LightReachesByTypeAndRange) {
    zoMESH mesh;
    mesh.radius = 1;
    zoMATRIX inv;
    // With an identity inverse, mesh coordinates equal world coordinates, so object_direction can
    // be compared with the light's own forward axis.
    matrix_identity(inv);
    zoLIGHT spot;
    spot.type = LIGHT_SPOT;
    spot.light_flags = LIGHT_ON;
    spot.world_position = {0, 0, -10};
    matrix_identity(spot.matrix);  // forward +z: towards the mesh
    EXPECT_TRUE(light_reaches(&spot, &mesh, inv));
    EXPECT_EQ(spot.object_direction.z, 1);
    matrix_from_hpb(spot.matrix, ZO_PI, 0, 0);  // forward -z: away
    EXPECT_FALSE(light_reaches(&spot, &mesh, inv));
    // The squared distance is 1.44, below 2 * 1, so the direction test no longer counts even
    // though the spot still faces away.
    spot.world_position = {0, 0, -1.2f};  // inside twice the radius squared: always
    EXPECT_TRUE(light_reaches(&spot, &mesh, inv));

    zoLIGHT point;
    point.type = LIGHT_POINT;
    point.light_flags = LIGHT_ON | LIGHT_RANGED;
    point.outer_range = 5;
    point.outer_range2 = 25;
    // The nearest point of the sphere is 6 - 1 = 5 away, which is not less than the range. At 5.5
    // it is 4.5 and the light reaches.
    point.world_position = {0, 0, 6};
    EXPECT_FALSE(light_reaches(&point, &mesh, inv));
    point.world_position = {0, 0, 5.5f};  // |L| - r < outer
    EXPECT_TRUE(light_reaches(&point, &mesh, inv));
    point.light_flags = 0;
    EXPECT_FALSE(light_reaches(&point, &mesh, inv));
}

// One square with its material, lit by an optional light, in a scene.
class ShadeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        mesh_ = new zoMESH;
        mesh_->geometry = make_square(&mat_);
        mesh_->scene = &scene_;
        scene_add_top_level(&scene_, mesh_);
        mat_.colour = zoCOLOR::rgb(200, 100, 50);
        poly_ = &mesh_->geometry->polygons[0];
        // No transform runs in these tests, so the depth that fog reads is set by hand.
        for (zoVERTEX& v : mesh_->geometry->vertices) v.camera = {0, 0, 10};
    }
    // Both fields are written on each call because shade_polygon changes them in place and a
    // second call would otherwise start from the first one's result.
    void shade(std::uint8_t render, std::uint8_t shading) {
        poly_->render = render;
        poly_->shading = shading;
        shade_polygon(mesh_, poly_);
    }
    zoSCENE scene_;
    zoMATERIAL mat_;
    zoMESH* mesh_;
    zoPOLY* poly_;
};

TEST_F(ShadeTest, LuminousWithoutDiffuseIsTheMaterialColour) {
    zoLIGHT* l = make_light(LIGHT_DISTANT, {}, {0, 0, 1});
    mesh_->active_lights = l;
    // Luminosity 255 stands for full light, so the material colour passes through unchanged.
    mat_.luminosity = 255;
    mat_.diffuse = 1;
    mat_.diffuse_byte = 0;  // no light evaluated
    shade(0, SHADE_LIT);
    EXPECT_EQ(poly_->flat.r, 200);
    EXPECT_EQ(poly_->flat.g, 100);
    EXPECT_EQ(poly_->flat.b, 50);
    EXPECT_EQ(poly_->shading, SHADE_LIT);
    // A non-zero byte lets the lights count again. Half of the facing light is 127.5 of 255, which
    // halves each material channel: 200 becomes 100.
    mat_.diffuse_byte = 255;
    mat_.luminosity = 0;
    mat_.diffuse = 0.5f;  // half of the facing light
    shade(0, SHADE_LIT);
    EXPECT_EQ(poly_->flat.r, 100);
    EXPECT_EQ(poly_->flat.g, 50);
    EXPECT_EQ(poly_->flat.b, 25);
    // The light is detached before it is deleted, so the mesh isn't left with a dangling pointer.
    mesh_->active_lights = nullptr;
    delete l;
}

TEST_F(ShadeTest, FullWhiteTexturedIsUnshadedAndBlackLosesItsMaps) {
    mat_.luminosity = 255;
    // Full white would leave a texture as it is, so the lit bit is dropped and the map kept. With
    // no light at all the texture can't show, so the colour map bit goes while transparency stays.
    shade(RF_COLOUR_MAP | RF_TRANSPARENT, SHADE_LIT);
    EXPECT_EQ(poly_->shading, 0);
    EXPECT_EQ(poly_->render, RF_COLOUR_MAP | RF_TRANSPARENT);
    mat_.luminosity = 0;
    shade(RF_COLOUR_MAP | RF_TRANSPARENT, SHADE_LIT);
    EXPECT_EQ(poly_->shading, 0);
    EXPECT_EQ(poly_->render, RF_TRANSPARENT);
    EXPECT_EQ(poly_->flat.pixel(), 0u);
    // Unshaded polygons keep the material colour.
    shade(RF_COLOUR_MAP, 0);
    EXPECT_EQ(poly_->flat.pixel(), mat_.colour.pixel());
}

TEST_F(ShadeTest, BlackFogDarkensByDepth) {
    mat_.luminosity = 255;
    g_fog.darkening = 1;
    g_fog.start = 1.0f;
    // The factor is 1 - 0.05 * 10 = 0.5. A textured polygon is shaded from white and not from the
    // material's 200, so red is 127.5, cut to 127.
    g_fog.slope = 0.05f;  // f = 0.5 at depth 10
    shade(RF_COLOUR_MAP, SHADE_LIT);
    EXPECT_EQ(poly_->flat.r, 127);
    g_fog.slope = 0.2f;  // f < 0: black
    shade(RF_COLOUR_MAP, SHADE_LIT);
    EXPECT_EQ(poly_->flat.pixel(), 0u);
    EXPECT_EQ(poly_->render, 0);
}

TEST_F(ShadeTest, SmoothCornersInFixedPointAndSaturation) {
    zoLIGHT* l = make_light(LIGHT_DISTANT, {}, {0, 0, 1});
    l->colour[0] = 100, l->colour[1] = 0, l->colour[2] = 0;
    mesh_->active_lights = l;
    scene_.ambient[1] = 10;
    mat_.diffuse = 1;
    shade(0, SHADE_LIT | SHADE_SMOOTH);
    const zoVERTEX& v = mesh_->geometry->vertices[0];
    // Corner colours are 16.16 fixed point and hold light only: the material's red of 200 isn't
    // multiplied in, or this would be about 78. Green comes from the ambient 10 alone.
    EXPECT_NEAR(v.colour[0], 100 * 65536.0, 1);
    EXPECT_NEAR(v.colour[1], 10 * 65536.0, 1);
    EXPECT_EQ(v.colour[2], 0);
    EXPECT_TRUE(v.marks & VTX_LIT);
    EXPECT_EQ(poly_->shading, SHADE_LIT | SHADE_SMOOTH);
    // Clears VTX_LIT, so the corners are lit again and don't keep the colours of the first pass.
    for (zoVERTEX& c : mesh_->geometry->vertices) c.marks = 0;
    // Luminosity 300 overflows each channel, which is held at 255 and marked saturated. With all
    // corners at full white, shading changes nothing and the polygon drops its shading bits.
    mat_.luminosity = 300;
    shade(0, SHADE_LIT | SHADE_SMOOTH);
    EXPECT_EQ(v.colour[0], 255 * 65536.0f);
    EXPECT_TRUE(v.marks & VTX_SATURATED);
    EXPECT_EQ(poly_->shading, 0);
    mesh_->active_lights = nullptr;
    delete l;
}

}  // namespace
