// LightWave files of the sample production: objects (IFF "LWOB") built from formulas and the
// scene ("LWSC", version 1 text) that places, lights and animates them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/assets/canvas.h"
#include "tools/assets/envelopes.h"
#include "tools/assets/image_files.h"
#include "tools/assets/module_file.h"
#include "tools/writers/lwob.h"

namespace assets {

// The effect whose texture output the torus wears in the player; elsewhere it shows its colour.
inline constexpr const char* TORUS_SCREEN_SURFACE = "fx_screen";
inline constexpr const char* TORUS_SCREEN_SOURCE = "tiles";

// A torus about the Y axis: an outer band that carries another effect's picture (wrapped twice
// around) and a lava-textured inner band, both smooth.
inline Model torus_model() {
    const double R = 40, r = 14;
    const int around = 24, across = 12;
    Model m;
    Surface screen{TORUS_SCREEN_SURFACE, 230, 120, 40, true, false, 0, 230, 80, {}};
    screen.maps.push_back({"Cylindrical Image Map", TORUS_SCREEN_SOURCE, 1, {2 * (R + r), 2 * r, 2 * (R + r)}, {}, 2, 1});
    Surface inner{"TorusInner", 255, 255, 255, true, false, 0, 256, 0, {}};
    inner.maps.push_back({"Cylindrical Image Map", "lava.jpg", 1, {2 * R, 2 * r, 2 * R}, {}, 4, 1});
    m.surfaces = {screen, inner};
    for (int i = 0; i < around; ++i) {
        const double a = 2 * PI * i / around;
        for (int j = 0; j < across; ++j) {
            const double b = 2 * PI * j / across;
            m.point({(R + r * std::cos(b)) * std::cos(a), r * std::sin(b), (R + r * std::cos(b)) * std::sin(a)});
        }
    }
    auto at = [&](int i, int j) { return std::uint16_t((i % around) * across + (j % across)); };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const double a = 2 * PI * (i + 0.5) / around, b = 2 * PI * (j + 0.5) / across;
            const Vec3 out{std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)};
            // the half of the tube that faces away from the hole is the screen
            m.face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, std::cos(b) > -0.2 ? 0 : 1, out);
        }
    return m;
}

// A cut gem: an octagonal table, crown facets down to the girdle and a pavilion to a point;
// flat facets with a spherical metal map.
inline Model gem_model() {
    const int n = 8;
    const double girdle = 16, table = 9, crown = 7, pavilion = 18;
    Model m;
    Surface s{"Gem", 120, 220, 255, false, false, 40, 256, 200, {}};
    s.maps.push_back({"Spherical Image Map", "metal.png", 1, {32, 32, 32}, {}, 1, 1});
    m.surfaces = {s};
    std::vector<std::uint16_t> top, ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * PI * (i + 0.5) / n, g = 2 * PI * i / n;
        top.push_back(m.point({table * std::cos(a), crown, table * std::sin(a)}));
        ring.push_back(m.point({girdle * std::cos(g), 0, girdle * std::sin(g)}));
    }
    const std::uint16_t tip = m.point({0, -pavilion, 0});
    const Vec3 centre{0, 0, 0};
    m.face(top, 0, {0, 1, 0});
    for (int i = 0; i < n; ++i) {
        const int k = (i + 1) % n;
        // crown: a triangle up from each girdle edge and one down from each table edge
        const Vec3 p = m.points[ring[std::size_t(i)]], q = m.points[top[std::size_t(i)]];
        m.face({ring[std::size_t(i)], ring[std::size_t(k)], top[std::size_t(i)]}, 0, p - centre);
        m.face({top[std::size_t(i)], top[std::size_t((i + n - 1) % n)], ring[std::size_t(i)]}, 0, q - centre);
        m.face({ring[std::size_t(i)], ring[std::size_t(k)], tip}, 0, Vec3{p.x, -8, p.z});
    }
    return m;
}

// A square floor of 10 x 10 tiles in two surfaces: lava tiles and dark glass.
inline Model floor_model() {
    const int tiles = 10;
    const double size = 60, half = tiles * size / 2;
    Model m;
    Surface lava{"FloorLava", 255, 255, 255, false, false, 0, 256, 0, {}};
    lava.maps.push_back({"Planar Image Map", "lava.jpg", 1, {2 * size, 1, 2 * size}, {}, 1, 1});
    Surface glass{"FloorGlass", 40, 50, 90, false, false, 0, 200, 0, {}};
    m.surfaces = {lava, glass};
    for (int z = 0; z <= tiles; ++z)
        for (int x = 0; x <= tiles; ++x) m.point({x * size - half, 0, z * size - half});
    auto at = [&](int x, int z) { return std::uint16_t(z * (tiles + 1) + x); };
    for (int z = 0; z < tiles; ++z)
        for (int x = 0; x < tiles; ++x)
            m.face({at(x, z), at(x + 1, z), at(x + 1, z + 1), at(x, z + 1)}, (x + z) & 1, {0, 1, 0});
    return m;
}

// A box of half-sizes w, h, d about the origin: its two faces across Z in surface `ends`, the
// other four in `sides`.
inline void add_box(Model& m, double w, double h, double d, int ends, int sides) {
    std::uint16_t c[8];
    for (int i = 0; i < 8; ++i) c[i] = m.point({i & 1 ? w : -w, i & 2 ? h : -h, i & 4 ? d : -d});
    m.face({c[0], c[1], c[3], c[2]}, ends, {0, 0, -1});
    m.face({c[4], c[5], c[7], c[6]}, ends, {0, 0, 1});
    m.face({c[0], c[1], c[5], c[4]}, sides, {0, -1, 0});
    m.face({c[2], c[3], c[7], c[6]}, sides, {0, 1, 0});
    m.face({c[0], c[2], c[6], c[4]}, sides, {-1, 0, 0});
    m.face({c[1], c[3], c[7], c[5]}, sides, {1, 0, 0});
}

// The logo as a solid: a ring with a bar through it, extruded 10 units along Z; gold faces
// that glow a little, darker sides.
inline Model logo_model() {
    const int n = 20;
    const double inner = 22, outer = 32, depth = 5;
    Model m;
    m.surfaces = {{"LogoFace", 255, 200, 60, false, false, 60, 230, 120, {}},
                  {"LogoSide", 150, 90, 30, true, false, 0, 256, 0, {}}};
    // ring: front (z = -depth) and back (z = +depth) annuli, outer and inner walls
    std::vector<std::uint16_t> fi, fo, bi, bo;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * PI * i / n, c = std::cos(a), s = std::sin(a);
        fi.push_back(m.point({inner * c, inner * s, -depth}));
        fo.push_back(m.point({outer * c, outer * s, -depth}));
        bi.push_back(m.point({inner * c, inner * s, depth}));
        bo.push_back(m.point({outer * c, outer * s, depth}));
    }
    for (int i = 0; i < n; ++i) {
        const std::size_t a = std::size_t(i), b = std::size_t((i + 1) % n);
        const double mid = 2 * PI * (i + 0.5) / n;
        const Vec3 radial{std::cos(mid), std::sin(mid), 0};
        m.face({fi[a], fo[a], fo[b], fi[b]}, 0, {0, 0, -1});
        m.face({bi[a], bo[a], bo[b], bi[b]}, 0, {0, 0, 1});
        m.face({fo[a], bo[a], bo[b], fo[b]}, 1, radial);
        m.face({fi[a], bi[a], bi[b], fi[b]}, 1, Vec3{-radial.x, -radial.y, 0});
    }
    // the bar: a box across the ring, a little proud of it
    add_box(m, 44, 5, depth + 2, 0, 1);
    return m;
}

// The morphing shapes: one net of 10 latitude bands by 16 meridians (a point at each pole), bent
// into a ball, a box, a six-pointed star and a fluted spire. The morpher blends the shapes vertex
// by vertex, so they share the net point for point; the faces are set by the ball's, only the
// ball's are drawn.
inline constexpr int MORPH_BANDS = 10;
inline constexpr int MORPH_MERIDIANS = 16;
inline constexpr int MORPH_SHAPES = 4;
inline constexpr const char* MORPH_SURFACE = "Morph";
inline const char* const MORPH_OBJECTS[MORPH_SHAPES] = {"morph.lwo", "morph_box.lwo", "morph_star.lwo", "morph_spire.lwo"};

// The point of shape k at latitude v (0 at the top pole, pi at the bottom) and longitude u.
inline Vec3 morph_point(int k, double v, double u) {
    const Vec3 d{std::sin(v) * std::cos(u), std::cos(v), std::sin(v) * std::sin(u)};
    switch (k) {
    case 1: {  // a box: the ball's directions pushed out to the faces of a cube
        const double m = std::fmax(std::fabs(d.x), std::fmax(std::fabs(d.y), std::fabs(d.z)));
        return {19 * d.x / m, 19 * d.y / m, 19 * d.z / m};
    }
    case 2: {  // a star of six points along the axes, a star from every side
        const double r = 13 + 23 * (std::pow(d.x, 6) + std::pow(d.y, 6) + std::pow(d.z, 6));
        return {r * d.x, r * d.y, r * d.z};
    }
    case 3: {  // a tall spire, fluted and twisted
        const double r = 12 * std::sin(v) * (1 + 0.3 * std::cos(4 * u + 3 * std::cos(v)));
        return {r * std::cos(u), 34 * d.y, r * std::sin(u)};
    }
    default: return {24 * d.x, 24 * d.y, 24 * d.z};
    }
}

inline Model morph_model(int k) {
    const int bands = MORPH_BANDS, around = MORPH_MERIDIANS;
    Model m;
    m.surfaces = {{MORPH_SURFACE, 70, 210, 190, true, false, 48, 256, 160, {}}};
    m.point(morph_point(k, 0, 0));
    for (int b = 1; b < bands; ++b)
        for (int i = 0; i < around; ++i) m.point(morph_point(k, PI * b / bands, 2 * PI * i / around));
    m.point(morph_point(k, PI, 0));
    const std::uint16_t top = 0, bottom = std::uint16_t(m.points.size() - 1);
    auto at = [&](int b, int i) { return std::uint16_t(1 + (b - 1) * around + i % around); };
    // faces turned by the ball's points: the shapes differ, the corner order must not
    std::vector<Vec3> ball;
    ball.push_back(morph_point(0, 0, 0));
    for (int b = 1; b < bands; ++b)
        for (int i = 0; i < around; ++i) ball.push_back(morph_point(0, PI * b / bands, 2 * PI * i / around));
    ball.push_back(morph_point(0, PI, 0));
    const std::vector<Vec3> own = m.points;
    m.points = ball;
    for (int i = 0; i < around; ++i) {
        m.face({top, at(1, i), at(1, i + 1)}, 0, ball[at(1, i)]);
        m.face({bottom, at(bands - 1, i), at(bands - 1, i + 1)}, 0, ball[at(bands - 1, i)]);
        for (int b = 1; b + 1 < bands; ++b)
            m.face({at(b, i), at(b, i + 1), at(b + 1, i + 1), at(b + 1, i)}, 0, ball[at(b, i)]);
    }
    m.points = own;
    return m;
}

// The box an iso surface fills: only its bounds count, the player drops its faces.
inline constexpr const char* METABALL_SURFACE = "Metaball";
inline constexpr double METABALL_HALF = 34;

inline Model metaball_box() {
    const double h = METABALL_HALF;
    Model m;
    m.surfaces = {{METABALL_SURFACE, 255, 110, 190, true, false, 64, 256, 200, {}}};
    add_box(m, h, h, h, 0, 0);
    return m;
}

// The morpher's listfile ("morphinfo"): loop length in scene frames, blended normals, hidden
// sources stripped; the target; the sources in loop order, the target's own shape first.
inline constexpr int MORPH_LOOP = 240;

inline std::string morph_info() {
    std::string s = std::to_string(MORPH_LOOP) + " 1 1\n" + MORPH_OBJECTS[0] + "\n";
    for (const char* o : MORPH_OBJECTS) s += std::string(o) + "\n";
    return s;
}

// Sparks of the fountain: white-hot to a dull red ember, in the order they are shown over a
// spark's life.
inline constexpr int SPARK_IMAGES = 4;

inline std::string spark_image_name(int i) { return "spark" + std::to_string(i) + ".png"; }

inline std::string spark_list() {
    std::string s;
    for (int i = 0; i < SPARK_IMAGES; ++i) s += spark_image_name(i) + "\n";
    return s;
}

// ---- the scene ----

// One key of a motion block: position, heading, pitch, bank (degrees), size; frame; linear.
struct MotionKey {
    double x, y, z, h, p, b;
    int frame;
    int linear = 0;
    double sx = 1, sy = 1, sz = 1;
};

inline std::string motion_text(const char* keyword, const std::vector<MotionKey>& keys, int end) {
    std::string s = std::string(keyword) + " (unnamed)\n9\n" + std::to_string(keys.size()) + "\n";
    for (const MotionKey& k : keys) {
        for (double v : {k.x, k.y, k.z, k.h, k.p, k.b, k.sx, k.sy, k.sz}) s += format_number(v) + " ";
        s.back() = '\n';
        s += std::to_string(k.frame) + " " + std::to_string(k.linear) + " 0 0 0\n";
    }
    return s + "EndBehavior " + std::to_string(end) + "\n";
}

inline std::string envelope_block(const std::vector<EnvelopeKey>& keys, int end) {
    return "(envelope)\n1\n" + std::to_string(keys.size()) + "\n" + envelope_key_lines(keys) + "EndBehavior " +
           std::to_string(end) + "\n";
}

// Frames of the scene's loop at its own rate: 16 seconds.
inline constexpr int SCENE_FPS = 30;
inline constexpr int SCENE_LOOP = 480;

// Items in file order (their numbers in ParentObject and TargetObject): 1 floor, 2 the hub,
// 3 the torus on the hub, 4 the gem circling on the hub, 5 the logo, 6 the sun, 7 the lamp
// riding on the gem, 8 the morphing shape, 9 to 11 its hidden sources, 12 the metaball box,
// 13 to 16 its balls, 17 the spark fountain in the torus, 18 the camera. Objects are named with a
// directory, which the player drops. Lights named with "_" light nothing: the balls and the
// fountain are lights only to carry their range, strength and place.
inline std::string stage_scene() {
    const int L = SCENE_LOOP;
    std::string s = "LWSC\n1\n\nFirstFrame 0\nLastFrame " + std::to_string(L) + "\nFrameStep 1\nFramesPerSecond " +
                    std::to_string(SCENE_FPS) + "\n\n";
    // 1: the floor, still
    s += "LoadObject Objects/stage/floor.lwo\nShowObject 8 7\n";
    s += motion_text("ObjectMotion", {{0, -48, 0, 0, 0, 0, 0}}, 1);
    s += "ShadowOptions 7\n\n";
    // 2: the hub turns once a loop, bobbing twice
    s += "AddNullObject Hub\n";
    s += motion_text("ObjectMotion",
                     {{0, 10, 0, 0, 0, 0, 0, 1},
                      {0, 22, 0, 90, 0, 0, L / 4, 1},
                      {0, 10, 0, 180, 0, 0, L / 2, 1},
                      {0, 22, 0, 270, 0, 0, 3 * L / 4, 1},
                      {0, 10, 0, 360, 0, 0, L, 1}},
                     2);
    s += "\n";
    // 3: the torus on the hub, tumbling
    s += "LoadObject Objects/stage/torus.lwo\nShowObject 8 7\n";
    s += motion_text("ObjectMotion",
                     {{0, 0, 0, 0, 70, 0, 0}, {0, 0, 0, 0, 110, 40, L / 2}, {0, 0, 0, 0, 70, 0, L}}, 2);
    s += "ParentObject 2\n\n";
    // 4: the gem circling the torus on the hub, spinning and pulsing in size
    s += "LoadObject Objects/stage/gem.lwo\nShowObject 8 7\n";
    s += motion_text("ObjectMotion",
                     {{85, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
                      {85, 8, 0, 360, 0, 20, L / 2, 0, 1.3, 1.3, 1.3},
                      {85, 0, 0, 720, 0, 0, L, 0, 1, 1, 1}},
                     2);
    s += "ParentObject 2\nPivotPoint 0 0 0\n\n";
    // 5: the logo behind the stage, swinging
    s += "LoadObject Objects/stage/logo.lwo\nShowObject 8 7\n";
    s += motion_text("ObjectMotion",
                     {{0, 60, 150, -25, 0, 0, 0}, {0, 66, 150, 25, 0, 0, L / 2}, {0, 60, 150, -25, 0, 0, L}}, 2);
    s += "\nAmbientColor 255 255 255\nAmbIntensity 0.12\n\n";
    // 6: a warm distant sun from the upper left
    s += "AddLight\nLightName Sun\n";
    s += motion_text("LightMotion", {{0, 200, -200, 30, 40, 0, 0}}, 1);
    s += "LightColor 255 236 210\nLgtIntensity 0.9\nLightType 0\n\n";
    // 7: a blue lamp riding on the gem, flickering, with a lens flare
    s += "AddLight\nLightName Lamp\n";
    s += motion_text("LightMotion", {{0, 24, 0, 0, 0, 0, 0}}, 1);
    s += "ParentObject 4\nLightColor 120 180 255\nLgtIntensity " +
         envelope_block({{1.2, 0, 0, 0, 0, 0}, {0.6, 60, 0, 0, 0, 0}, {1.4, 120, 0, 0, 0, 0}, {1.2, 160, 0, 0, 0, 0}}, 2);
    s += "LightRange 260\nLightType 1\n";
    s += "LensFlare 1\nFlareIntensity 0.3\nFlareDissolve 0\nLensFlareFade 12\nLensFlareOptions 19\n";
    s += "FlareNominalDistance 200\nFlareRingColor 100 160 255\nFlareRingSize 0.25\n\n";
    // 8: the morphing shape rides on the hub a quarter turn behind the gem, spinning; 9 to 11:
    // its other shapes, never drawn
    s += std::string("LoadObject Objects/stage/") + MORPH_OBJECTS[0] + "\nShowObject 8 7\n";
    s += motion_text("ObjectMotion", {{0, 0, -95, 0, 0, 0, 0, 1}, {0, 0, -95, -720, 0, 0, L, 1}}, 2);
    s += "ParentObject 2\n\n";
    for (int k = 1; k < MORPH_SHAPES; ++k) {
        s += std::string("LoadObject Objects/stage/") + MORPH_OBJECTS[k] + "\nShowObject 8 7\n";
        s += motion_text("ObjectMotion", {{0, -200, 0, 0, 0, 0, 0}}, 1);
        s += "UnseenByCamera\n\n";
    }
    // 12: the box of the metaballs on the hub opposite the morphing shape; 13 to 16: the balls
    // wander inside it on figures of their own, apart and merging
    s += "LoadObject Objects/stage/metaballs.lwo\nShowObject 8 7\n";
    s += motion_text("ObjectMotion", {{0, 0, 95, 0, 0, 0, 0}}, 1);
    s += "ParentObject 2\n\n";
    const int ball_turns[4][3] = {{2, 3, 1}, {3, 2, 2}, {1, 4, 3}, {4, 1, 2}};
    for (int b = 0; b < 4; ++b) {
        s += "AddLight\nLightName _Ball" + std::to_string(b + 1) + "\n";
        std::vector<MotionKey> path;
        for (int i = 0; i <= 32; ++i) {
            const double t = 2 * PI * i / 32, phase = PI * b / 2;
            path.push_back({19 * std::sin(ball_turns[b][0] * t + phase), 19 * std::sin(ball_turns[b][1] * t + 2 * phase),
                            19 * std::cos(ball_turns[b][2] * t + phase), 0, 0, 0, i * L / 32});
        }
        s += motion_text("LightMotion", path, 2);
        s += "ParentObject 12\nLightColor 255 255 255\nLgtIntensity 1\nLightRange 26\nLightType 1\n\n";
    }
    // 17: the spark fountain in the torus's hole, turning with the hub
    s += "AddLight\nLightName _Sparks\n";
    s += motion_text("LightMotion", {{0, 0, 0, 0, 0, 0, 0}}, 1);
    s += "ParentObject 2\nLightColor 255 160 60\nLgtIntensity 1\nLightType 1\n\n";
    // 18: the camera swings round the front of the stage and back, aimed at the hub; it stays
    // in front of the logo
    s += "ShowCamera\n";
    std::vector<MotionKey> orbit;
    for (int i = 0; i <= 8; ++i) {
        const double a = 0.5 * PI * std::sin(2 * PI * i / 8);
        orbit.push_back({-230 * std::sin(a), 70 + 30 * std::cos(2 * a), -230 * std::cos(a), 0, 0, 0, i * L / 8});
    }
    s += motion_text("CameraMotion", orbit, 2);
    s += "TargetObject 2\nZoomFactor 2.4\n\n";
    s += "FogType 1\nFogMinDist 150\nFogMaxDist 700\nFogMinAmount 0\nFogMaxAmount 0.85\nFogColor 24 12 48\n";
    return s;
}

}  // namespace assets
