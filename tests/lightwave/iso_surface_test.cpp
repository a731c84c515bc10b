// Iso surfaces: the marching-cubes tables, the balls' field, the polygoniser on single cubes and
// on a sphere, its budget, the set-up's fatal errors, and surfaces drawn by the 3D player.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effects/player3d.h"
#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "lightwave/iso_surface.h"
#include "lightwave/marching_cubes.h"
#include "platform/workers.h"
#include "engine3d/render_queue.h"
#include "tests/effects/player_bench.h"
#include "tests/lightwave/lw_fixtures.h"

namespace {

TEST(MarchingCubesTables, EdgeMaskMarksTheEdgesBetweenUnlikeCorners) {
    EXPECT_EQ(mc_edge_table[0], 0x000);
    EXPECT_EQ(mc_edge_table[1], 0x109);
    EXPECT_EQ(mc_edge_table[2], 0x203);
    EXPECT_EQ(mc_edge_table[3], 0x30A);
    for (int cas = 0; cas < 256; ++cas)
        for (int e = 0; e < 12; ++e) {
            const bool cut = (cas >> MC_EDGES[e].a & 1) != (cas >> MC_EDGES[e].b & 1);
            EXPECT_EQ((mc_edge_table[cas] >> e & 1) != 0, cut) << "case " << cas << " edge " << e;
        }
}

// Rows of the published table, entry for entry: the order of the triangles and of their edges
// included, and the whole table by a checksum of its 256 rows of 16 entries.
TEST(MarchingCubesTables, PublishedRows) {
    const struct {
        int cas;
        std::vector<int> entries;
    } rows[] = {
        {0, {}},
        {1, {0, 8, 3}},
        {3, {1, 8, 3, 9, 8, 1}},
        {6, {9, 2, 10, 0, 2, 9}},
        {7, {2, 8, 3, 2, 10, 8, 10, 9, 8}},
        {23, {2, 10, 9, 2, 9, 7, 2, 7, 3, 7, 9, 4}},
        {61, {5, 7, 0, 5, 0, 9, 7, 11, 0, 1, 0, 10, 11, 10, 0}},
        {90, {0, 1, 9, 4, 7, 8, 2, 3, 11, 5, 10, 6}},
        {105, {0, 8, 2, 2, 8, 11, 4, 9, 10, 4, 10, 6}},
        {128, {7, 6, 11}},
        {150, {4, 11, 8, 4, 6, 11, 0, 2, 9, 2, 10, 9}},
        {219, {5, 10, 2, 5, 2, 4, 1, 9, 2, 9, 4, 2}},
        {254, {0, 3, 8}},
        {255, {}},
    };
    for (const auto& r : rows) {
        std::vector<int> got;
        for (const std::int8_t* e = mc_triangle_table[r.cas]; *e >= 0; ++e) got.push_back(*e);
        EXPECT_EQ(got, r.entries) << "case " << r.cas;
        for (std::size_t k = got.size(); k < 16; ++k) EXPECT_EQ(mc_triangle_table[r.cas][k], -1) << "case " << r.cas;
    }
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (const auto& row : mc_triangle_table)
        for (std::int8_t e : row) hash = (hash ^ std::uint8_t(e)) * 0x100000001b3u;
    EXPECT_EQ(hash, 0x80f8d9fe0cb58c05u);
}

// Each row uses exactly its cut edges, at most five triangles, and its triangles' outline is
// the outline of the complementary case run the other way.
TEST(MarchingCubesTables, RowsCoverTheirCutEdgesAndMirrorTheirComplements) {
    auto outline = [](int cas) {
        std::multiset<std::pair<int, int>> edges;
        for (const std::int8_t* r = mc_triangle_table[cas]; *r >= 0; r += 3)
            for (int k = 0; k < 3; ++k) edges.insert({r[k], r[(k + 1) % 3]});
        std::set<std::pair<int, int>> out;
        for (const auto& e : edges)
            if (!edges.count({e.second, e.first})) out.insert(e);
        return out;
    };
    for (int cas = 0; cas < 256; ++cas) {
        unsigned used = 0;
        int count = 0;
        for (const std::int8_t* r = mc_triangle_table[cas]; *r >= 0; ++r, ++count) used |= 1u << *r;
        EXPECT_EQ(used, mc_edge_table[cas]) << "case " << cas;
        EXPECT_LE(count, 3 * MC_MAX_TRIANGLES) << "case " << cas;
        std::set<std::pair<int, int>> flipped;
        for (const auto& e : outline(255 - cas)) flipped.insert({e.second, e.first});
        // Diagonal faces keep the set corners apart, so only cases without them mirror exactly.
        bool diagonal = false;
        const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
        for (const auto& f : faces) {
            const int a = cas >> f[0] & 1, b = cas >> f[1] & 1, c = cas >> f[2] & 1, d = cas >> f[3] & 1;
            if (a == c && b == d && a != b) diagonal = true;
        }
        if (!diagonal) {
            EXPECT_EQ(outline(cas), flipped) << "case " << cas;
        }
    }
}

// A mesh node whose box runs from -h to h on every axis, with light children as balls.
class IsoSurface : public testing::Test {
protected:
    void SetUp() override {
        fast_math_init();
        engine_ = new zoENGINE(nullptr);
        g_engine = engine_;
        material_.shading_flags = 0;
    }
    void TearDown() override {
        delete iso_;
        delete node_;
        g_engine = nullptr;
        delete engine_;
    }
    zoMESH* make_node(float h = 2.0f) {
        node_ = new zoMESH;
        node_->set_name("blob");
        node_->geometry = new zoGEOMETRY;
        node_->geometry->vertices.resize(2);
        node_->geometry->vertices[0].position = {-h, -h, -h};
        node_->geometry->vertices[1].position = {h, h, h};
        node_->compute_bounds();
        return node_;
    }
    zoLIGHT* add_ball(zoVECTOR3 at, float range, float strength) {
        auto* l = new zoLIGHT;
        l->outer_range = range;
        l->outer_range2 = range * range;
        l->intensity = strength;
        l->matrix.set_translation(at);
        add_child(node_, l);
        return l;
    }
    zoISO* make_iso(std::int32_t n, float threshold = 0.5f, float decay = 0.0f, std::int32_t mode = ISO_NODE_GEOMETRY,
                    std::int32_t max_vertices = 20000, std::int32_t max_triangles = 20000) {
        iso_ = new zoISO;
        iso_->iso_init(node_, &material_, mode, max_vertices, max_triangles, n, n, n, decay, threshold);
        return iso_;
    }
    float at(std::int32_t i, std::int32_t j, std::int32_t k) const { return iso_->field[iso_->index(i, j, k)]; }
    std::int32_t triangles() const { return iso_->geometry->polygon_count(); }

    zoENGINE* engine_ = nullptr;
    zoMESH* node_ = nullptr;
    zoISO* iso_ = nullptr;
    zoMATERIAL material_;
};

// The kernel s (1 - 4/9 q^3 + 17/9 q^2 - 22/9 q) with q = d^2 / R^2, cut off where d^2 reaches 0.999 R^2.
float kernel(float d2, float R, float s) {
    const float q = d2 / (R * R);
    return q < 0.999f ? s * (1 - 4.0f / 9 * q * q * q + 17.0f / 9 * q * q - 22.0f / 9 * q) : 0.0f;
}

// Grid of 8 cells over [-2, 2]: grid point (i, j, k) lies at (i, j, k) / 2 - 2.
TEST_F(IsoSurface, BallsAddTheirKernelToTheGridPointsTheyReach) {
    const struct {
        const char* what;
        zoVECTOR3 ball;
        float range, strength;
        std::int32_t i, j, k;
        float expected;
    } rows[] = {
        {"centre", {0, 0, 0}, 2, 1, 4, 4, 4, 1.0f},
        {"half the range: half the strength", {0, 0, 0}, 2, 1, 6, 4, 4, 0.5f},
        {"off the axes", {0, 0, 0}, 2, 1, 5, 5, 4, kernel(0.5f, 2, 1)},
        {"strength scales", {0, 0, 0}, 2, 3, 5, 5, 4, kernel(0.5f, 2, 3)},
        {"at the range", {0, 0, 0}, 2, 1, 8, 4, 4, 0.0f},
        {"just inside the range but past 0.999 of it", {0.001f, 0, 0}, 2, 1, 8, 4, 4, 0.0f},
        {"ball at a grid corner", {-2, -2, -2}, 1, 1, 1, 0, 0, 0.5f},
        {"negative strength", {0, 0, 0}, 2, -1, 6, 4, 4, -0.5f},
        {"box of the range wholly beside the grid", {4.5f, 0, 0}, 2, 1, 8, 4, 4, 0.0f},
        {"range 0", {0, 0, 0}, 0, 1, 4, 4, 4, 0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        delete iso_;
        delete node_;
        make_node();
        add_ball(r.ball, r.range, r.strength);
        make_iso(8);
        iso_->advance(1.0f);
        EXPECT_NEAR(at(r.i, r.j, r.k), r.expected, 1e-5f);
    }
}

// The node's world placement moves the balls into node coordinates; the balls' fields add up.
TEST_F(IsoSurface, FieldIsInNodeCoordinatesAndSumsTheBalls) {
    make_node();
    add_ball({11, 0, 0}, 2, 1);
    add_ball({10, 0, 1}, 2, 1);
    node_->matrix.set_translation({10, 0, 0});
    make_iso(8);
    iso_->advance(1.0f);
    EXPECT_NEAR(at(6, 4, 4), 1.0f + kernel(2.0f, 2, 1), 1e-5f);  // (1, 0, 0) in the node
    EXPECT_NEAR(at(4, 4, 6), 1.0f + kernel(2.0f, 2, 1), 1e-5f);
}

// Every grid point of a 20-cell grid, bit for bit: each ball within reach adds
// s - c3 d^6 + c2 d^4 - c1 d^2 (c1 = 22/9 s / R^2, c2 = 17/9 s / R^4, c3 = 4/9 s / R^6) in that
// order, balls in child order; points out of reach keep exactly what they had, -0 included.
TEST_F(IsoSurface, FieldOfEveryPointIsTheSumOfItsBallsTerms) {
    make_node();
    const struct {
        zoVECTOR3 at;
        float range, strength;
    } balls[] = {{{0.3f, -0.2f, 0.1f}, 1.3f, 1}, {{-1.9f, 1.7f, 0.4f}, 0.9f, 0.7f}, {{2.4f, 0, -1}, 1.1f, -0.4f}};
    for (const auto& b : balls) add_ball(b.at, b.range, b.strength);
    make_iso(20, 0.5f, 0.25f);
    for (std::int32_t n = 0; n < iso_->point_count; ++n) iso_->field[n] = n % 3 ? 0.5f : -0.0f;
    iso_->advance(1.0f);
    const float cell = 4.0f / 20;
    for (std::int32_t k = 0; k <= 20; ++k)
        for (std::int32_t j = 0; j <= 20; ++j)
            for (std::int32_t i = 0; i <= 20; ++i) {
                const std::int32_t n = iso_->index(i, j, k);
                float want = (n % 3 ? 0.5f : -0.0f) * 0.25f;
                for (const auto& b : balls) {
                    const float R2 = b.range * b.range, s = b.strength;
                    const float c1 = s * (22.0f / 9.0f) / R2, c2 = s * (17.0f / 9.0f) / (R2 * R2),
                                c3 = s * (4.0f / 9.0f) / (R2 * R2 * R2);
                    const zoVECTOR3 p = b.at - zoVECTOR3{-2, -2, -2};
                    const float dx = float(i) * cell - p.x, dy = float(j) * cell - p.y, dz = float(k) * cell - p.z;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    if (!(d2 < 0.999f * R2)) continue;
                    const float d4 = d2 * d2;
                    want += s - c3 * d4 * d2 + c2 * d4 - c1 * d2;
                }
                ASSERT_EQ(std::bit_cast<std::uint32_t>(at(i, j, k)), std::bit_cast<std::uint32_t>(want)) << i << "," << j << "," << k;
            }
}

// Decay 0.5: a ball that leaves the grid leaves a field that halves at each new time, and its
// surface shrinks away; a second advance at the same time changes nothing.
TEST_F(IsoSurface, DecayFadesTheFieldAtEachNewTime) {
    make_node();
    zoLIGHT* ball = add_ball({0, 0, 0}, 2, 1);
    make_iso(8, 0.45f, 0.5f);
    iso_->advance(1.0f);
    const std::int32_t first = triangles();
    EXPECT_GT(first, 0);
    ball->matrix.set_translation({50, 0, 0});
    iso_->advance(1.0f);
    EXPECT_FLOAT_EQ(at(4, 4, 4), 1.0f);
    EXPECT_EQ(triangles(), first);
    iso_->advance(2.0f);
    EXPECT_FLOAT_EQ(at(4, 4, 4), 0.5f);
    const std::int32_t second = triangles();
    EXPECT_GT(second, 0);
    EXPECT_LT(second, first);
    iso_->advance(3.0f);
    EXPECT_FLOAT_EQ(at(4, 4, 4), 0.25f);
    EXPECT_EQ(triangles(), 0);
    EXPECT_EQ(iso_->geometry->vertex_count(), 0);
}

// One cube whose set corners (field 0, threshold 0.5) are given; every vertex lies at its edge's
// middle, and the polygons are the table's triangles with their corners reversed.
TEST_F(IsoSurface, SingleCubeGivesTheTablesTriangles) {
    for (int cas : {1, 3, 5, 128, 254, 0, 255}) {
        SCOPED_TRACE(testing::Message() << "case " << cas);
        delete iso_;
        delete node_;
        make_node(1.0f);  // the cube [-1, 1]^3, one cell
        make_iso(1, 0.5f, 1.0f);
        for (int c = 0; c < 8; ++c)
            iso_->field[iso_->index(MC_CORNERS[c].x, MC_CORNERS[c].y, MC_CORNERS[c].z)] = (cas >> c & 1) ? 0.0f : 1.0f;
        iso_->advance(1.0f);
        auto middle = [](int e) {
            const McCorner a = MC_CORNERS[MC_EDGES[e].a], b = MC_CORNERS[MC_EDGES[e].b];
            return zoVECTOR3{float(a.x + b.x) - 1.0f, float(a.y + b.y) - 1.0f, float(a.z + b.z) - 1.0f};
        };
        std::vector<std::vector<float>> want, got;
        for (const std::int8_t* r = mc_triangle_table[cas]; *r >= 0; r += 3) {
            std::vector<float> t;
            for (int k : {2, 1, 0}) t.insert(t.end(), {middle(r[k]).x, middle(r[k]).y, middle(r[k]).z});
            want.push_back(t);
        }
        for (const zoPOLY& p : iso_->geometry->polygons) {
            ASSERT_EQ(p.corner_count, 3);
            EXPECT_EQ(p.material, &material_);
            std::vector<float> t;
            for (int k = 0; k < 3; ++k) t.insert(t.end(), {p.corners[k]->position.x, p.corners[k]->position.y, p.corners[k]->position.z});
            got.push_back(t);
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(iso_->geometry->vertex_count(), std::popcount(unsigned(mc_edge_table[cas])));
    }
}

// Vertices are placed where the field, linear along the edge, crosses the threshold.
TEST_F(IsoSurface, VertexIsInterpolatedFromTheEdgesLowerEnd) {
    make_node(1.0f);
    make_iso(1, 0.5f, 1.0f);
    // Corner 0 alone below: its three edges cut at 3/8 of the way from it.
    for (int c = 0; c < 8; ++c) iso_->field[iso_->index(MC_CORNERS[c].x, MC_CORNERS[c].y, MC_CORNERS[c].z)] = c == 0 ? 0.2f : 1.0f;
    iso_->advance(1.0f);
    ASSERT_EQ(triangles(), 1);
    const zoPOLY& p = iso_->geometry->polygons[0];
    const float near = -1.0f + 0.75f, far = 1.0f - 0.75f;  // corner 0 is (-1, -1, 1)
    const zoVECTOR3 want[3] = {{-1, -1, far}, {-1, near, 1}, {near, -1, 1}};  // edges 3, 8, 0
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(p.corners[k]->position.x, want[k].x, 1e-6f) << k;
        EXPECT_NEAR(p.corners[k]->position.y, want[k].y, 1e-6f) << k;
        EXPECT_NEAR(p.corners[k]->position.z, want[k].z, 1e-6f) << k;
    }
}

struct Sphere {
    std::vector<zoVECTOR3> positions, normals;
    std::vector<std::vector<int>> triangles;  // vertex indices
};

Sphere read_sphere(const zoGEOMETRY& g) {
    Sphere s;
    for (const zoVERTEX& v : g.vertices) s.positions.push_back(v.position), s.normals.push_back(v.normal);
    for (const zoPOLY& p : g.polygons) {
        std::vector<int> t;
        for (int k = 0; k < 3; ++k) t.push_back(int(p.corners[k] - g.vertices.data()));
        s.triangles.push_back(t);
    }
    return s;
}

// One ball of strength 1 and range 2 at threshold 0.5: a closed sphere of radius 1, every edge
// shared by two triangles running it in opposite ways, every triangle facing out, every vertex
// made once, the normals pointing in, toward the growing field.
TEST_F(IsoSurface, SingleBallGivesAClosedSphere) {
    make_node();
    add_ball({0, 0, 0}, 2, 1);
    material_.shading_flags = SHADE_SMOOTH;
    make_iso(16);
    iso_->advance(1.0f);
    const Sphere s = read_sphere(*iso_->geometry);
    ASSERT_GT(s.triangles.size(), 100u);
    std::map<std::pair<int, int>, int> edges;
    for (const auto& t : s.triangles)
        for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
    for (const auto& [e, n] : edges) {
        EXPECT_EQ(n, 1) << e.first << "-" << e.second;
        EXPECT_EQ(edges.count({e.second, e.first}), 1u) << e.first << "-" << e.second << " is open";
    }
    std::set<std::vector<float>> distinct;
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
        const zoVECTOR3 p = s.positions[i], n = s.normals[i];
        EXPECT_NEAR(std::sqrt(dot(p, p)), 1.0f, 0.02f);
        EXPECT_NEAR(dot(n, n), 1.0f, 0.01f);
        EXPECT_LT(dot(n, p), -0.9f * std::sqrt(dot(p, p)));
        distinct.insert({p.x, p.y, p.z});
    }
    EXPECT_EQ(distinct.size(), s.positions.size());
    for (const zoPOLY& p : iso_->geometry->polygons) {
        const zoVECTOR3 p0 = p.corners[0]->position, p1 = p.corners[1]->position, p2 = p.corners[2]->position;
        EXPECT_GT(dot(cross(p0 - p1, p2 - p1), p0 + p1 + p2), 0.0f);
    }
    EXPECT_TRUE(node_->flags & MESH_MORPHED);
    EXPECT_EQ(node_->geometry, iso_->geometry);
}

// A grid 140 cells long (half-unit cells over x from -35 to 35): balls on cells 30, 63 and 126,
// the last two where the polygoniser takes up a new run of cells, each make a closed sphere of
// the same triangles as the first.
TEST_F(IsoSurface, LongGridsMakeTheSameSphereOnEveryCell) {
    auto surface = [&](std::initializer_list<float> centres) {
        delete iso_;
        delete node_;
        make_node();
        node_->geometry->vertices[0].position = {-35, -2, -2};
        node_->geometry->vertices[1].position = {35, 2, 2};
        node_->compute_bounds();
        for (float x : centres) add_ball({x, 0.3f, -0.2f}, 2, 1);
        iso_ = new zoISO;
        iso_->iso_init(node_, &material_, ISO_NODE_GEOMETRY, 20000, 20000, 140, 8, 8, 0.0f, 0.5f);
        iso_->advance(1.0f);
        return read_sphere(*iso_->geometry);
    };
    const Sphere one = surface({-20.0f});
    ASSERT_GT(one.triangles.size(), 50u);
    const Sphere three = surface({-20.0f, -3.5f, 28.0f});
    EXPECT_EQ(three.triangles.size(), 3 * one.triangles.size());
    std::map<std::pair<int, int>, int> edges;
    for (const auto& t : three.triangles)
        for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
    for (const auto& [e, n] : edges) EXPECT_EQ(edges.count({e.second, e.first}), 1u) << e.first << "-" << e.second << " is open";
    // The sphere on cell 63 is the first one moved by 16.5 along x.
    std::multiset<std::vector<float>> moved, middle;
    for (const zoVECTOR3& p : one.positions) moved.insert({p.x + 16.5f, p.y, p.z});
    for (const zoVECTOR3& p : three.positions)
        if (p.x > -10 && p.x < 10) middle.insert({p.x, p.y, p.z});
    ASSERT_EQ(middle.size(), moved.size());
    auto m = middle.begin();
    for (const auto& want : moved) {
        for (int a = 0; a < 3; ++a) EXPECT_NEAR((*m)[a], want[a], 1e-4f);
        ++m;
    }
}

// Strength -1 at threshold -0.5 makes the same triangles with every normal reversed.
TEST_F(IsoSurface, NegativeBallUnderNegativeThresholdMirrorsThePositiveOne) {
    material_.shading_flags = SHADE_SMOOTH;
    Sphere sphere[2];
    for (int sign : {0, 1}) {
        delete iso_;
        delete node_;
        make_node();
        add_ball({0.3f, -0.2f, 0.1f}, 2, sign ? -1.0f : 1.0f);
        make_iso(10, sign ? -0.5f : 0.5f);
        iso_->advance(1.0f);
        sphere[sign] = read_sphere(*iso_->geometry);
    }
    ASSERT_GT(sphere[0].triangles.size(), 0u);
    EXPECT_EQ(sphere[1].triangles, sphere[0].triangles);
    ASSERT_EQ(sphere[1].positions.size(), sphere[0].positions.size());
    for (std::size_t i = 0; i < sphere[0].positions.size(); ++i) {
        EXPECT_FLOAT_EQ(sphere[1].positions[i].x, sphere[0].positions[i].x);
        EXPECT_NEAR(sphere[1].normals[i].x, -sphere[0].normals[i].x, 1e-6f);
        EXPECT_NEAR(sphere[1].normals[i].y, -sphere[0].normals[i].y, 1e-6f);
    }
}

// The budget ends the surface at the cube that would pass it: below 5 triangles or 12 vertices
// nothing is made, and a small budget cuts the surface short.
TEST_F(IsoSurface, BudgetCutsTheSurfaceOff) {
    make_node();
    add_ball({0, 0, 0}, 2, 1);
    make_iso(8);
    iso_->advance(1.0f);
    const std::int32_t full = triangles();
    const struct {
        std::int32_t vertices, triangles;
        bool empty;
    } rows[] = {
        {20000, 4, true}, {11, 20000, true}, {0, 0, true}, {20000, 30, false}, {30, 20000, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.vertices << " vertices, " << r.triangles << " triangles");
        delete iso_;
        make_iso(8, 0.5f, 0.0f, ISO_NODE_GEOMETRY, r.vertices, r.triangles);
        iso_->advance(1.0f);
        if (r.empty) {
            EXPECT_EQ(triangles(), 0);
        } else {
            EXPECT_GT(triangles(), 0);
            EXPECT_LT(triangles(), full);
            EXPECT_LE(triangles(), r.triangles);
            EXPECT_LE(iso_->geometry->vertex_count(), r.vertices);
        }
    }
}

// The field and a mode 1 surface made in parts on 1 to 7 threads are the ones made without:
// every vertex and record bit for bit and in the same order, on grids of fewer layers than parts,
// with normals and texture coordinates, a decaying field over two times, and budgets that stop
// the surface or are only just enough.
TEST_F(IsoSurface, PartsMakeTheSameSurfaceAsOneRun) {
    const struct {
        const char* what;
        std::int32_t nx, ny, nz;
        std::uint8_t shading, render;
        std::int32_t mapping;
        float decay;
        std::int32_t max_vertices, max_triangles;
    } rows[] = {
        {"flat", 16, 16, 16, 0, 0, MAPPING_PLANAR, 0.0f, 20000, 20000},
        {"smooth, layers not a multiple of the parts", 12, 9, 13, SHADE_SMOOTH, 0, MAPPING_PLANAR, 0.0f, 20000, 20000},
        {"cylindrical texture", 10, 14, 11, SHADE_SMOOTH, RF_COLOUR_MAP, MAPPING_CYLINDRICAL, 0.0f, 20000, 20000},
        {"spherical texture", 9, 9, 9, 0, RF_COLOUR_MAP, MAPPING_SPHERICAL, 0.0f, 20000, 20000},
        {"fewer layers than parts", 20, 20, 5, SHADE_SMOOTH, 0, MAPPING_PLANAR, 0.0f, 20000, 20000},
        {"two layers", 20, 20, 2, 0, 0, MAPPING_PLANAR, 0.0f, 20000, 20000},
        {"decaying field", 12, 12, 12, SHADE_SMOOTH, 0, MAPPING_PLANAR, 0.6f, 20000, 20000},
        {"budget stops the surface", 16, 16, 16, 0, 0, MAPPING_PLANAR, 0.0f, 20000, 200},
        {"budget of vertices stops it", 16, 16, 16, 0, 0, MAPPING_PLANAR, 0.0f, 150, 20000},
        {"slabs run out of room under the budget", 24, 24, 24, SHADE_SMOOTH, 0, MAPPING_PLANAR, 0.0f, 1000, 2000},
    };
    struct Made {
        std::vector<float> field;
        std::vector<std::vector<float>> vertices;
        std::vector<std::vector<float>> polygons;
    };
    auto make = [&](const auto& row, int threads) {
        delete iso_;
        delete node_;
        make_node();
        add_ball({0.3f, -0.4f, 0.2f}, 1.6f, 1);
        add_ball({-0.9f, 0.8f, -1.1f}, 1.2f, 0.8f);
        add_ball({1.2f, 0.5f, 1.0f}, 1.0f, 1.3f);
        material_.shading_flags = row.shading;
        material_.render_flags = row.render;
        material_.mapping = row.mapping;
        iso_ = new zoISO;
        iso_->iso_init(node_, &material_, ISO_NODE_GEOMETRY, row.max_vertices, row.max_triangles, row.nx, row.ny, row.nz,
                       row.decay, 0.5f);
        platform::Workers workers = platform::Workers::exactly(threads);
        iso_->workers = &workers;
        Made m;
        for (float t : {1.0f, 2.0f}) {
            // The balls wander between the two times.
            for (zoOBJECT* c = node_->first_child; c; c = c->next_sibling)
                c->matrix.set_translation(c->matrix.translation() + zoVECTOR3{0.15f * t, -0.1f, 0.05f * t});
            iso_->advance(t);
            const zoGEOMETRY& g = *iso_->geometry;
            m.field.assign(iso_->field, iso_->field + iso_->point_count);
            m.vertices.clear();
            m.polygons.clear();
            for (const zoVERTEX& v : g.vertices)
                m.vertices.push_back({float(v.marks), v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                                      v.normal.z, v.u, v.v});
            for (const zoPOLY& p : g.polygons) {
                std::vector<float> r = {float(p.corner_count), float(p.render), float(p.shading), float(p.cull),
                                        float(p.plane == g.planes.data()), float(p.material == &material_)};
                for (int k = 0; k < 3; ++k) r.push_back(float(p.corners[k] - g.vertices.data()));
                for (int k = 0; k < 6; ++k) r.push_back(p.uvs[k]);
                m.polygons.push_back(r);
            }
        }
        iso_->workers = nullptr;
        return m;
    };
    auto same_bits = [](const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(float)) != 0)
                return false;
        return true;
    };
    for (const auto& row : rows) {
        const Made one = make(row, 0);
        ASSERT_FALSE(one.polygons.empty()) << row.what;
        for (int threads : {1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << row.what << ", " << threads << " threads");
            const Made parts = make(row, threads);
            EXPECT_EQ(std::memcmp(parts.field.data(), one.field.data(), one.field.size() * sizeof(float)), 0);
            EXPECT_EQ(parts.vertices.size(), one.vertices.size());
            EXPECT_EQ(parts.polygons.size(), one.polygons.size());
            EXPECT_TRUE(same_bits(parts.vertices, one.vertices));
            EXPECT_TRUE(same_bits(parts.polygons, one.polygons));
        }
    }
}

using Setup = std::function<void(zoMESH*, zoMATERIAL*)>;
struct Refusal {
    const char* what;
    Setup run;
    const char* message;
};

class IsoRefusals : public IsoSurface, public testing::WithParamInterface<Refusal> {};

TEST_P(IsoRefusals, EndWithAFatalError) {
    const Refusal& r = GetParam();
    make_node();
    EXPECT_EXIT(r.run(node_, &material_), testing::ExitedWithCode(255), r.message) << r.what;
}

void init(zoMESH* node, zoMATERIAL* m, std::int32_t vertices, std::int32_t triangles, std::int32_t nx, std::int32_t ny,
          std::int32_t nz) {
    auto* iso = new zoISO;
    iso->iso_init(node, m, ISO_NODE_GEOMETRY, vertices, triangles, nx, ny, nz, 0.0f, 0.5f);
    iso->advance(1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsoRefusals,
    testing::Values(
        Refusal{"no cells along x", [](zoMESH* n, zoMATERIAL* m) { init(n, m, 100, 100, 0, 4, 4); },
                "zoISO : blob\nIso grid needs at least one cell along each axis."},
        Refusal{"negative cells along z", [](zoMESH* n, zoMATERIAL* m) { init(n, m, 100, 100, 4, 4, -2); },
                "zoISO : blob\nIso grid needs at least one cell along each axis."},
        Refusal{"negative vertex maximum", [](zoMESH* n, zoMATERIAL* m) { init(n, m, -1, 100, 4, 4, 4); },
                "zoISO : blob\nIso vertex or triangle maximum out of range."},
        Refusal{"negative triangle maximum", [](zoMESH* n, zoMATERIAL* m) { init(n, m, 100, -5, 4, 4, 4); },
                "zoISO : blob\nIso vertex or triangle maximum out of range."},
        Refusal{"flat node",
                [](zoMESH* n, zoMATERIAL* m) {
                    n->geometry->vertices[1].position.z = -2;
                    n->compute_bounds();
                    init(n, m, 100, 100, 4, 4, 4);
                },
                "zoISO : blob\nIso object has no extent along an axis."},
        Refusal{"node without vertices",
                [](zoMESH* n, zoMATERIAL* m) {
                    n->geometry->vertices.clear();
                    n->compute_bounds();
                    init(n, m, 100, 100, 4, 4, 4);
                },
                "zoISO : blob\nIso object has no extent along an axis."},
        Refusal{"grid beyond any index", [](zoMESH* n, zoMATERIAL* m) { init(n, m, 100, 100, 2000, 2000, 2000); },
                "zoISO : blob\nIso grid too large."},
        Refusal{"grid beyond the scratch area", [](zoMESH* n, zoMATERIAL* m) { init(n, m, 100, 100, 400, 400, 20); },
                "zoTEMP : not enough temporarily memory."}),
    [](const testing::TestParamInfo<Refusal>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace

namespace {

using bench::f;
using bench::text;

constexpr std::uint32_t BLOB = 0x30C060;

// A luminous cube of side 4 around the origin in the surface "Blob".
Bytes blob_object() {
    Lwob o;
    o.surfaces({"Blob"});
    o.points({{-2, -2, -2}, {2, -2, -2}, {2, 2, -2}, {-2, 2, -2}, {-2, -2, 2}, {2, -2, 2}, {2, 2, 2}, {-2, 2, 2}});
    o.polygons({4, 0, 1, 2, 3, 1, 4, 4, 7, 6, 5, 1, 4, 0, 4, 5, 1, 1, 4, 3, 2, 6, 7, 1, 4, 0, 3, 7, 4, 1, 4, 1, 5, 6, 2, 1});
    o.surface("Blob", {sub("COLR", {0x30, 0xC0, 0x60, 0}), sub("LUMI", u16(256)), sub("DIFF", u16(0))});
    return o.bytes();
}

// The cube at x = object_x with one ball of range 2 and strength 1, its child, at ball_x from
// it; the camera 10 units in front of the origin.
std::string blob_scene(float object_x, float ball_x) {
    auto still = [](float x) {
        return "(unnamed)\n  9\n  1\n  " + std::to_string(x) + " 0 0 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\n";
    };
    return "LWSC\n1\n\nFramesPerSecond 25\n\nLoadObject blob.lwo\nShowObject 8 7\nObjectMotion " + still(object_x) +
           "\nAddLight\nLightName Ball\nLightMotion " + still(ball_x) +
           "ParentObject 1\nLightType 1\nLightRange 2\nLgtIntensity 1\n"
           "ShowCamera 1 0\nCameraMotion (unnamed)\n  6\n  1\n  0 0 -10 0 0 0\n  0 0 0 0 0\nEndBehavior 1\n"
           "FogType 1\nFogMaxDist 100\n";
}

class IsoPlayer : public bench::PlayerBench {
protected:
    void SetUp() override {
        PlayerBench::SetUp();
        write("blob.lwo", blob_object());
    }
    // A player of the scene with one iso surface of 16 cells over the cube, drawn once.
    efu3DPLAYER* play(std::int32_t mode, float object_x, float ball_x) {
        write_text("blob.lws", blob_scene(object_x, ball_x));
        efu3DPLAYER* p = make("blob.lws");
        run(p, "add_iso", {Word(mode), text("blob.lwo"), text("Blob"), 4000, 4000, 16, 16, 16, f(0), f(0.5f)});
        command(p, CMD_ACTIVATE);
        fill(0);
        frame_at(0);
        return p;
    }
    std::int32_t queued() const {
        std::int32_t n = 0;
        for (zoITEM* bucket : engine_->opaque)
            for (zoITEM* i = bucket; i; i = i->next) ++n;
        return n;
    }
};

// The ball's sphere (radius 1, about 9 pixels) shows where the ball is, in the surface's colour;
// the rest of the cube is not drawn. Mode 0 (and 2) draws the triangles itself, clipped when the
// node is partly out of view; mode 1 hands them to the node.
TEST_F(IsoPlayer, SurfaceIsDrawnWhereTheBallIs) {
    const struct {
        const char* what;
        std::int32_t mode;
        float object_x, ball_x;
        int lit_x, dark_x;
        std::int32_t clip_class;
    } rows[] = {
        {"drawn by the plug-in", 0, 0, 0, 160, 176, CLASS_INSIDE},
        {"drawn by the node", 1, 0, 0, 160, 176, CLASS_INSIDE},
        {"mode 2: drawn by the plug-in after the node's empty pass", 2, 0, 0, 160, 176, CLASS_INSIDE},
        {"ball off the centre", 0, 0, 1.5f, 174, 160, CLASS_INSIDE},
        {"node partly in view", 0, 16.5f, 0.5f, 315, 290, CLASS_PARTLY},
        {"node partly in view, drawn by the node", 1, 16.5f, 0.5f, 315, 290, CLASS_PARTLY},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        efu3DPLAYER* p = play(r.mode, r.object_x, r.ball_x);
        save(std::to_string(&r - rows) + ".png");
        ASSERT_NE(p->isos[0].plugin, nullptr);
        EXPECT_EQ(static_cast<zoMESH*>(p->scene->find("blob.lwo"))->clip_class, r.clip_class);
        EXPECT_EQ(pixel(r.lit_x, 100), BLOB);
        EXPECT_EQ(pixel(r.dark_x, 100), 0u);
        EXPECT_EQ(pixel(r.lit_x, 120), 0u);
    }
}

// The mirror pass updates the scene twice with one time: a surface drawn by the plug-in is
// queued in the first update only, one drawn by the node in both.
TEST_F(IsoPlayer, SecondUpdateAtTheSameTimeDrawsOnlyTheNodesGeometry) {
    for (std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        efu3DPLAYER* p = play(mode, 0, 0);
        auto* iso = static_cast<zoISO*>(p->isos[0].plugin);
        const std::int32_t triangles = iso->geometry->polygon_count();
        EXPECT_GT(triangles, 0);
        scene_update(p->scene, p->camera, p->time);
        if (mode == 0)
            EXPECT_EQ(queued(), 0);
        else
            EXPECT_GT(queued(), 0);
        EXPECT_EQ(iso->geometry->polygon_count(), triangles);
        queue_flush();
    }
}

// Drawn by the plug-in, a back face of a single-sided material takes no polygon record; made
// double-sided it takes one, turned round. Handed to the node, every triangle takes one.
TEST_F(IsoPlayer, PluginSpendsRecordsOnlyOnTrianglesItDraws) {
    auto fresh = [this](std::int32_t mode) {
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        efu3DPLAYER* p = play(mode, 0, 0);
        queue_flush();
        return p;
    };
    auto surface = [](efu3DPLAYER* p) { return static_cast<zoISO*>(p->isos[0].plugin); };
    const std::int32_t by_node = surface(fresh(1))->geometry->polygon_count();
    efu3DPLAYER* p = fresh(0);
    zoISO* iso = surface(p);
    const std::int32_t by_plugin = iso->geometry->polygon_count();
    EXPECT_GT(by_plugin, by_node / 4);
    EXPECT_LT(by_plugin, by_node);
    iso->material->flags |= MAT_DOUBLE_SIDED;
    scene_update(p->scene, p->camera, p->time + 1);
    EXPECT_EQ(iso->geometry->polygon_count(), by_node);
    std::int32_t reversed = 0;
    for (const zoPOLY& poly : iso->geometry->polygons) reversed += poly.cull == CULL_REVERSE;
    EXPECT_EQ(reversed, by_node - by_plugin);
    queue_flush();
}

// The surface and its buffers are made in the load stage, before the show, so that the frame
// that starts the player only starts it.
TEST_F(IsoPlayer, SurfaceIsMadeWhenThePlayerLoads) {
    write_text("blob.lws", blob_scene(0, 0));
    efu3DPLAYER* p = make("blob.lws");
    run(p, "add_iso", {1, text("blob.lwo"), text("Blob"), 4000, 3000, 16, 16, 16, f(0), f(0.5f)});
    command(p, CMD_PRELOAD);
    EXPECT_EQ(p->isos[0].plugin, nullptr);
    command(p, CMD_LOAD);
    auto* iso = static_cast<zoISO*>(p->isos[0].plugin);
    ASSERT_NE(iso, nullptr);
    EXPECT_FALSE(p->has_state(EFFECT_INITIALISED));
    EXPECT_EQ(static_cast<zoMESH*>(p->scene->find("blob.lwo"))->render_plugin, iso);
    EXPECT_GE(iso->geometry->polygons.capacity(), 3000u);
    EXPECT_EQ(iso->geometry->polygon_count(), 0);
}

// The particle pool and the fog's tables are made at the load stage too; a pool size asked for
// after the load and before the first frame is the one the first frame finds.
TEST_F(IsoPlayer, ParticlePoolAndFogAreMadeWhenThePlayerLoads) {
    auto pool_size = [](const zoSCENE* scene) {
        int n = 0;
        for (const zoPARTICLE* q = scene->particle_free; q; q = q->next) ++n;
        return n;
    };
    for (const int later : {0, 40}) {
        SCOPED_TRACE(later);
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
        write_text("blob.lws", blob_scene(0, 0));
        efu3DPLAYER* p = make("blob.lws");
        run(p, "set_max_particles", {25});
        command(p, CMD_PRELOAD);
        command(p, CMD_LOAD);
        EXPECT_EQ(pool_size(p->scene), 25);
        EXPECT_TRUE(p->scene->fog.built);
        if (later) run(p, "set_max_particles", {Word(later)});
        command(p, CMD_INIT);
        EXPECT_EQ(pool_size(p->scene), later ? later : 25);
    }
}

// Release frees the surfaces; a player started again makes them anew.
TEST_F(IsoPlayer, ReleaseFreesTheSurface) {
    efu3DPLAYER* p = play(0, 0, 0);
    command(p, CMD_DEINIT);
    EXPECT_EQ(p->iso_count, 0);
    EXPECT_EQ(p->isos[0].plugin, nullptr);
    EXPECT_EQ(p->scene, nullptr);
}

}  // namespace
