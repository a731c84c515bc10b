/*
 * Builds small LWOB objects byte by byte, or reads real ones from the corpus, passes them to
 * lwo_decode and checks the mesh and the materials that come out. All but the tests on cut files
 * go through ObjectImport, whose decode adds each load to one scene and keeps the mesh for
 * deletion, so materials last from one load to the next within a test. Lwob and sub assemble the
 * chunks; shader_data and truv_file make the shader block and its uv side file. Refused input runs
 * in a child process, since the importer ends the program with exit code 255.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "lightwave/object_import.h"
#include "lw_fixtures.h"
#include "tests/corpus.h"

namespace {

// Holds one scene for the whole test, while gtest makes a new fixture object for each test. A test
// that decodes twice therefore sees the materials of its first load again, and one that decodes
// once can rely on materials[0] being its own.
class ObjectImport : public LightwaveTest {
protected:
    // The name "test.lwo" is only a label for messages, which the refusal cases look for; the data
    // comes from memory. A null result is kept in owned_ as well.
    zoMESH* decode(const Bytes& b, unsigned mode = LWO_POLYGONS, float scale = 1.0f) {
        zoMESH* m = lwo_decode("test.lwo", b.data(), b.size(), &scene_, mode, scale);
        owned_.push_back(m);
        return m;
    }
    void TearDown() override {
        // Meshes go first, while the scene with the materials their polygons point to still
        // exists. Deleting the null mesh of an unknown mode does nothing.
        for (zoMESH* m : owned_) delete m;
        LightwaveTest::TearDown();
    }
    zoSCENE scene_;
    std::vector<zoMESH*> owned_;
};

// A unit triangle in the z = 0 plane and a fourth, unused point.
Lwob triangle(std::initializer_list<Bytes> subs = {}) {
    Lwob o;
    // A polygon record is the corner count, the point numbers and the surface number. Points count
    // from 0 but surfaces from 1, so the last 1 in {3, 0, 1, 2, 1} is "Skin".
    o.surfaces({"Skin"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}).polygons({3, 0, 1, 2, 1});
    o.surface("Skin", subs);
    return o;
}

// ---- the real objects

struct CorpusObject {
    // The counts are those of the finished mesh, after any cutting, and not those written in the
    // file.
    const char* file;
    int points;
    int polygons;
    int max_corners;
    const char* surface;
    std::uint8_t red, green, blue;
    std::uint8_t shading;
    int mapping;
};

// Only the parameter interface is added, not testing::TestWithParam, because the fixture already
// brings testing::Test and a second copy of that base would be ambiguous.
class CorpusObjects : public ObjectImport, public testing::WithParamInterface<CorpusObject> {};

TEST_P(CorpusObjects, LoadWithTheirSurfaces) {
    const CorpusObject& c = GetParam();
    // The cylinder-mapped object names an image by a path of the machine that wrote it.
    write_bytes(dir_ / "IMAGE2.jpg", read_bytes(corpus("misc/sample.jpg")));
    const Bytes file = read_bytes(corpus("lwob/" + std::string(c.file)));
    ASSERT_FALSE(file.empty());
    zoMESH* mesh = decode(file, LWO_POLYGONS, 2.0f);
    ASSERT_NE(mesh, nullptr);
    const zoGEOMETRY& g = *mesh->geometry;
    EXPECT_EQ(g.vertex_count(), c.points);
    EXPECT_EQ(g.polygon_count(), c.polygons);
    EXPECT_EQ(g.max_corners, c.max_corners);
    ASSERT_EQ(scene_.material_count, 1);
    const zoMATERIAL* m = scene_.materials[0];
    EXPECT_STREQ(m->name, c.surface);
    EXPECT_EQ(m->colour.r, c.red);
    EXPECT_EQ(m->colour.g, c.green);
    EXPECT_EQ(m->colour.b, c.blue);
    EXPECT_EQ(m->shading_flags, c.shading);
    EXPECT_EQ(m->mapping, c.mapping);
    EXPECT_FLOAT_EQ(m->diffuse, 1.0f);
    // Each polygon carries its own copy of the shading flags beside the pointer to its material;
    // the two have to agree once the load is done.
    for (const zoPOLY& p : g.polygons) {
        EXPECT_EQ(p.material, m);
        EXPECT_EQ(p.shading, m->shading_flags);
        const float len = std::sqrt(p.plane[0] * p.plane[0] + p.plane[1] * p.plane[1] + p.plane[2] * p.plane[2]);
        EXPECT_NEAR(len, 1.0f, 1.0f / 4096);  // normalised by the twelve-bit table root
    }
    // Every point lies inside the bounds.
    for (const zoVERTEX& v : g.vertices) EXPECT_LE(std::sqrt(dot(v.position, v.position)), mesh->radius * 1.0001f);
}

double triangle_area(const zoVECTOR3& a, const zoVECTOR3& b, const zoVECTOR3& c) {
    // The cross product of two edges is twice the triangle's area in length: for (0,0,0), (1,0,0),
    // (0,1,0) it is (0,0,1), which gives 0.5.
    const zoVECTOR3 n = cross(b - a, c - a);
    return 0.5 * std::sqrt(double(dot(n, n)));
}
// The area of a polygon drawn as a fan from its first corner.
double fan_area(const zoPOLY& p) {
    double area = 0;
    // A polygon of n corners gives n - 2 triangles, so four corners add (0,1,2) and (0,2,3), and
    // fewer than three add nothing. Each area counts as positive, so the sum is right for convex
    // polygons but can be too large for a concave one.
    for (int k = 1; k + 1 < p.corner_count; ++k)
        area += triangle_area(p.corners[0]->position, p.corners[k]->position, p.corners[k + 1]->position);
    return area;
}

// The real ring, one polygon whose corners go round the outside, over a bridge and back round
// the hole: drawn as a fan from its first corner it was a filled disc. Its triangles cover the
// ring's area, leave the hole open and all face the way the polygon faces.
TEST_F(ObjectImport, ConcaveRingIsCutIntoTrianglesAroundItsHole) {
    const Bytes file = read_bytes(corpus("lwob/ConcavePolygon.lwo"));
    ASSERT_FALSE(file.empty());
    zoMESH* mesh = decode(file);
    ASSERT_NE(mesh, nullptr);
    const zoGEOMETRY& g = *mesh->geometry;
    // Cutting a simple outline of n corners gives n - 2 triangles, here 66 - 2.
    ASSERT_EQ(g.polygon_count(), 64);
    // The file's polygon, read from its POLS chunk: corner count, corners, surface.
    std::vector<int> ring;
    // Walks the chunks by hand, so that the expected outline does not depend on the importer. The
    // first 12 bytes are FORM, its length and the type; after that each chunk has a four-byte name
    // and a big-endian length, and needs at least those 8 bytes to be looked at.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t n = std::size_t(file[at + 4]) << 24 | std::size_t(file[at + 5]) << 16 |
                              std::size_t(file[at + 6]) << 8 | file[at + 7];
        // The chunk's data starts at at + 8 with the corner count. Starting k at 1 steps over that
        // count, and k up to 66 stops before the surface number.
        if (std::string(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + 4)) == "POLS")
            for (std::size_t k = 1; k <= 66; ++k) ring.push_back(file[at + 8 + 2 * k] << 8 | file[at + 9 + 2 * k]);
        // Chunk data is padded to an even length and the length field leaves the pad byte out: a
        // chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + n + (n & 1);
    }
    ASSERT_EQ(ring.size(), 66u);
    // It lies in a plane x = const: its area by the shoelace over y and z, whose sign is the way
    // the file's corners turn, and so the way a plane of the polygon faces.
    double twice_area = 0;
    float cy = 0, cz = 0;
    // The remainder joins the last corner to the first, closing the outline. The bridge is walked
    // once in each direction, so its two terms cancel and only the ring's area is left.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // The file's point numbers index g.vertices directly, which holds only while the importer
        // keeps the points in file order.
        const zoVECTOR3 p = g.vertices[std::size_t(ring[i])].position;
        const zoVECTOR3 q = g.vertices[std::size_t(ring[(i + 1) % ring.size()])].position;
        twice_area += double(p.y) * q.z - double(q.y) * p.z;
    }
    // The mean of the object's 64 points serves as the ring's centre.
    for (const zoVERTEX& v : g.vertices) cy += v.position.y / 64, cz += v.position.z / 64;
    double area = 0;
    for (const zoPOLY& t : g.polygons) {
        ASSERT_EQ(t.corner_count, 3);
        area += fan_area(t);
        // In a plane x = const the x part of the normal holds the whole direction, so equal signs
        // of plane[0] and the shoelace sum mean that both face the same way.
        EXPECT_GT(t.plane[0] * twice_area, 0.0) << "faces the polygon's way";
        // The ring's centre, in its hole, lies in no triangle.
        double side[3];
        // Each value tells on which side of one edge the centre lies. Inside a triangle all three
        // have the same sign, whichever way its corners turn, so both signs are tested below. A
        // centre exactly on an edge gives 0 and does not count as inside.
        for (int k = 0; k < 3; ++k) {
            const zoVECTOR3 a = t.corners[k]->position, b = t.corners[(k + 1) % 3]->position;
            side[k] = double(b.y - a.y) * (cz - a.z) - double(b.z - a.z) * (cy - a.y);
        }
        const bool inside = (side[0] > 0 && side[1] > 0 && side[2] > 0) || (side[0] < 0 && side[1] < 0 && side[2] < 0);
        EXPECT_FALSE(inside) << "the hole stays open";
    }
    // As each triangle counts as positive, overlapping triangles or one laid across the hole would
    // push the sum above the outline's own area, and a missing one would leave it below.
    EXPECT_NEAR(area, std::fabs(twice_area) / 2, std::fabs(twice_area) * 1e-4);
}

// Polygons of the object's own: a concave one is cut into triangles of its area, on its plane
// and facing its way; a convex one, also one with a corner on an edge, stays as it is.
TEST_F(ObjectImport, OnlyConcavePolygonsAreCut) {
    // The L is a 2 by 2 square without a 1 by 1 corner, so its area is 3 and its six corners give
    // four triangles. On the slanted plane z = x the same shape grows by the root of 2. The arrow
    // head starts at its inward corner, so it is checked with the notch at the very place a fan
    // would start from. The last row has a straight corner, which must not count as concave.
    const struct {
        const char* what;
        std::vector<zoVECTOR3> points;
        int polygons, max_corners;
        double area;
    } rows[] = {
        {"L", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, 4, 3, 3.0},
        {"L on a slanted plane", {{0, 0, 0}, {2, 0, 2}, {2, 1, 2}, {1, 1, 1}, {1, 2, 1}, {0, 2, 0}}, 4, 3, 3.0 * std::sqrt(2.0)},
        {"arrow head", {{1, 2, 0}, {0, 0, 0}, {4, 2, 0}, {0, 4, 0}}, 2, 3, 6.0},
        {"square", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 1, 4, 4.0},
        {"square with a corner on an edge", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 1, 5, 4.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Bytes pts, pols;
        for (const zoVECTOR3& p : r.points) put_f32be(pts, p.x), put_f32be(pts, p.y), put_f32be(pts, p.z);
        // One record in 16-bit words: the corner count, the point numbers 0 to n - 1 in order, and
        // surface 1.
        put_u16be(pols, std::uint16_t(r.points.size()));
        for (std::size_t i = 0; i < r.points.size(); ++i) put_u16be(pols, std::uint16_t(i));
        put_u16be(pols, 1);
        Lwob o;
        o.surfaces({"Skin"}).chunk("PNTS", pts).chunk("POLS", pols).surface("Skin", {});
        zoMESH* mesh = decode(o.bytes());
        ASSERT_NE(mesh, nullptr);
        const zoGEOMETRY& g = *mesh->geometry;
        EXPECT_EQ(g.polygon_count(), r.polygons);
        EXPECT_EQ(g.max_corners, r.max_corners);
        double area = 0;
        for (const zoPOLY& p : g.polygons) {
            area += fan_area(p);
            // The file's corners run counter-clockwise seen from +z.
            EXPECT_GT(p.plane[2], 0.0f);
            // The plane has four numbers, so comparing all of them with those of the first piece
            // checks the offset as well as the direction.
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.plane[k], g.polygons[0].plane[k], 1e-3f) << "on one plane";
        }
        EXPECT_NEAR(area, r.area, 1e-4);
        // An uncut polygon keeps the importer's reversed order: of a square's points 0 to 3,
        // corner 0 is vertex 3 and corner 3 is vertex 0.
        if (r.polygons == 1) {
            for (int k = 0; k < g.polygons[0].corner_count; ++k)
                EXPECT_EQ(g.polygons[0].corners[k], &g.vertices[r.points.size() - 1 - std::size_t(k)]) << "corners as before";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusObjects,
    // The ring of one 66-corner polygon is cut into triangles.
    testing::Values(CorpusObject{"ConcavePolygon.lwo", 64, 64, 3, "test_Smoothing", 0x24, 0x2f, 0x69,
                                 SHADE_LIT | SHADE_SMOOTH, MAPPING_PLANAR},
                    CorpusObject{"bluewithcylindrictexz.lwo", 8, 6, 4, "Test", 0x00, 0x80, 0xc0, SHADE_LIT,
                                 MAPPING_CYLINDRICAL},
                    CorpusObject{"sphere_with_mat_gloss_10pc.lwo", 266, 288, 4, "Default", 0xff, 0x80, 0xc0,
                                 SHADE_LIT | SHADE_SMOOTH, MAPPING_PLANAR},
                    // No file name extension, and one curved 24-corner polygon.
                    CorpusObject{"formatDetection", 24, 1, 24, "Default", 200, 200, 200, SHADE_LIT, MAPPING_PLANAR}),
    [](const testing::TestParamInfo<CorpusObject>& i) {
        // Test names may hold only letters, digits and underscores, so the extension is cut off at
        // the dot. "formatDetection" has no dot: find returns npos and substr then keeps the whole
        // name.
        std::string n = i.param.file;
        return n.substr(0, n.find('.'));
    });

TEST_F(ObjectImport, CylinderMappedCorpusObjectTakesItsTexture) {
    // The object asks for this image, so it has to be in place before the load; the test then
    // expects a texture and not just the flag.
    write_bytes(dir_ / "IMAGE2.jpg", read_bytes(corpus("misc/sample.jpg")));
    zoMESH* mesh = decode(read_bytes(corpus("lwob/bluewithcylindrictexz.lwo")), LWO_POLYGONS, 1.0f);
    const zoMATERIAL* m = scene_.materials[0];
    EXPECT_NE(m->colour_texture, nullptr);
    EXPECT_EQ(m->render_flags & RF_COLOUR_MAP, RF_COLOUR_MAP);
    EXPECT_EQ(m->axis, 2);  // TFLG 0x64 has the Z bit
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m->size[i], 1.0f);
    // Cylindrical u stays within one wrap plus the seam allowance.
    for (const zoPOLY& p : mesh->geometry->polygons)
        for (int j = 0; j < p.corner_count; ++j) {
            EXPECT_GE(p.uvs[2 * j], 0.0f);
            EXPECT_LT(p.uvs[2 * j], 1.25f);
        }
}

// ---- polygons, edges, points

TEST_F(ObjectImport, TriangleIsStoredReversedWithNormals) {
    // DIFF has to be above 0 here, because a diffuse of 0 takes the smoothing of FLAG 4 away
    // again. The file's corners 0, 1, 2 come out as 2, 1, 0.
    zoMESH* mesh = decode(triangle({sub("DIFF", u16(256)), sub("FLAG", u16(4))}).bytes(), LWO_POLYGONS, 2.0f);
    const zoGEOMETRY& g = *mesh->geometry;
    ASSERT_EQ(g.polygon_count(), 1);
    const zoPOLY& p = g.polygons[0];
    ASSERT_EQ(p.corner_count, 3);
    EXPECT_EQ(p.corners[0], &g.vertices[2]);
    EXPECT_EQ(p.corners[1], &g.vertices[1]);
    EXPECT_EQ(p.corners[2], &g.vertices[0]);
    EXPECT_FLOAT_EQ(g.vertices[1].position.x, 2.0f);  // scaled
    EXPECT_FLOAT_EQ(std::fabs(p.plane[2]), 1.0f);
    // Point 0 belongs to a single polygon, so its normal is simply that polygon's. Point 3 has
    // nothing to add up and must stay at zero, not become the result of dividing by a zero length.
    EXPECT_FLOAT_EQ(g.vertices[0].normal.z, p.plane[2]);
    EXPECT_FLOAT_EQ(g.vertices[3].normal.x, 0.0f);  // used by no polygon
    EXPECT_FLOAT_EQ(g.vertices[3].normal.z, 0.0f);
    EXPECT_EQ(p.shading, SHADE_LIT | SHADE_SMOOTH);
}

TEST_F(ObjectImport, ShortRecordsAreDroppedInPolygonMode) {
    Lwob o;
    // Three records: one corner (0), two corners (0, 1) and the triangle 0, 1, 2, each on surface
    // 1. Only the last has enough corners, and the short ones must still be stepped over by their
    // full length for it to be found.
    o.surfaces({"A"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).polygons({1, 0, 1, 2, 0, 1, 1, 3, 0, 1, 2, 1});
    zoMESH* mesh = decode(o.bytes());
    EXPECT_EQ(mesh->geometry->polygon_count(), 1);
}

TEST_F(ObjectImport, DetailPolygonsAreReadAsPolygons) {
    // The words read as triangle 0, 1, 2 on surface -1, which means surface 1 with details, then
    // the detail count 1, then triangle 1, 3, 2 on surface 2. If the count were not consumed, it
    // would be taken for the corner count of the next record and shift all that follows.
    Lwob o;
    // A negative surface number (0xFFFF = -1) is followed by the count of detail polygons.
    o.surfaces({"A", "B"})
        .points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})
        .polygons({3, 0, 1, 2, 0xFFFF, 1, 3, 1, 3, 2, 2});
    zoMESH* mesh = decode(o.bytes());
    ASSERT_EQ(mesh->geometry->polygon_count(), 2);
    EXPECT_STREQ(mesh->geometry->polygons[0].material->name, "A");
    EXPECT_STREQ(mesh->geometry->polygons[1].material->name, "B");
}

TEST_F(ObjectImport, EdgeModeKeepsDistinctEdges) {
    Lwob o;
    // Two triangles sharing the edge 1-2 in opposite directions, a two-corner record repeating
    // edge 0-1, and a one-corner record.
    o.surfaces({"First", "Second"})
        .points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})
        .polygons({3, 0, 1, 2, 1, 3, 2, 1, 3, 2, 2, 1, 0, 2, 1, 3, 2});
    zoMESH* mesh = decode(o.bytes(), LWO_EDGES);
    const zoGEOMETRY& g = *mesh->geometry;
    EXPECT_EQ(g.polygon_count(), 0);
    ASSERT_EQ(g.line_count(), 5);
    // Edges are listed in the order they are first met, with the direction and surface of that
    // first record. The second triangle starts with 2-1, already there as 1-2, so it adds only 1-3
    // and 3-2; the later 1-0 repeats 0-1.
    const int ends[5][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}};
    const char* surface[5] = {"First", "First", "First", "Second", "Second"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.lines[i].ends[0], &g.vertices[ends[i][0]]) << i;
        EXPECT_EQ(g.lines[i].ends[1], &g.vertices[ends[i][1]]) << i;
        EXPECT_STREQ(g.lines[i].material->name, surface[i]) << i;
    }
    // The bounds are worked out in edge mode too: point 3 at (1, 1, 0) lies about 1.414 from the
    // origin.
    EXPECT_GT(mesh->radius, 1.0f);
}

TEST_F(ObjectImport, PointsModeStillDefinesSurfaces) {
    Lwob o;
    // The second record names point 9 and surface 9, neither of which exists, so the load succeeds
    // only if points mode leaves the records unchecked. The SURF chunk after them still has to be
    // read.
    o.surfaces({"Late"}).points({{1, 2, 3}}).polygons({3, 0, 0, 0, 1, 1, 9, 9}).surface("Late", {sub("COLR", {10, 20, 30, 0})});
    zoMESH* mesh = decode(o.bytes(), LWO_POINTS);
    EXPECT_EQ(mesh->geometry->vertex_count(), 1);
    EXPECT_EQ(mesh->geometry->polygon_count(), 0);
    ASSERT_EQ(scene_.material_count, 1);
    EXPECT_EQ(scene_.materials[0]->colour.g, 20);
}

TEST_F(ObjectImport, UnknownModeBuildsNothing) {
    // decode returns null for mode 7, and the scene stays empty although the object itself is well
    // formed.
    EXPECT_EQ(decode(triangle().bytes(), 7), nullptr);
    EXPECT_EQ(scene_.material_count, 0);
}

TEST_F(ObjectImport, UnknownChunksAndUnmatchedSurfacesAreSkipped) {
    Lwob o;
    o.chunk("CRVS", {1, 2, 3}).surfaces({"Skin"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // "Nobody" is not among the names in SRFS, so its SURF chunk belongs to no surface of the
    // object. "Skin" has no SURF of its own, and its red of 0 below shows that the other colour
    // did not land on it.
    o.surface("Nobody", {sub("COLR", {1, 2, 3, 0})}).polygons({3, 0, 1, 2, 1});
    zoMESH* mesh = decode(o.bytes());
    EXPECT_EQ(mesh->geometry->polygon_count(), 1);
    EXPECT_EQ(scene_.materials[0]->colour.r, 0);
}

TEST_F(ObjectImport, ExistingMaterialKeepsItsDefinition) {
    // The material is in the scene before the load, so the object's surface of that name is joined
    // to it and the SURF chunk must not overwrite it.
    zoMATERIAL* before = scene_create_material(&scene_, "Skin");
    before->colour.r = 77;
    zoMESH* mesh = decode(triangle({sub("COLR", {1, 2, 3, 0})}).bytes());
    EXPECT_EQ(scene_.material_count, 1);
    EXPECT_EQ(mesh->geometry->polygons[0].material, before);
    EXPECT_EQ(before->colour.r, 77);
    // Of two SURF chunks of one name in one file only the first counts.
    Lwob o = triangle({sub("COLR", {5, 0, 0, 0})});
    // "Skin" is in the scene already and cannot show which chunk wins, so a further SRFS chunk
    // brings in the new name "Twice", whose first red of 5 must outlast the 9.
    o.surface("Skin", {sub("COLR", {9, 0, 0, 0})}).surfaces({"Twice"}).surface("Twice", {sub("COLR", {5, 0, 0, 0})});
    o.surface("Twice", {sub("COLR", {9, 0, 0, 0})});
    decode(o.bytes());
    EXPECT_EQ(scene_find_material(&scene_, "Twice")->colour.r, 5);
}

// ---- surface sub-chunks

struct SurfaceCase {
    // The values from shading on are the expected material; shading and render are also compared
    // with the polygon's copies.
    const char* what;
    const char* name;
    std::vector<Bytes> subs;
    std::uint8_t shading;
    std::uint8_t render;
    std::uint32_t flags;
    int mapping;
    int axis;
};

class SurfaceChunks : public ObjectImport, public testing::WithParamInterface<SurfaceCase> {};

TEST_P(SurfaceChunks, SetTheMaterial) {
    const SurfaceCase& c = GetParam();
    Lwob o;
    o.surfaces({c.name}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).polygons({3, 0, 1, 2, 1});
    // The SURF chunk is put together by hand, the name first and then the sub-chunks in the order
    // of the row. That order matters, since several of them act on the texture chosen before them.
    Bytes b;
    put_name(b, c.name);
    for (const Bytes& s : c.subs) b.insert(b.end(), s.begin(), s.end());
    o.chunk("SURF", b);
    zoMESH* mesh = decode(o.bytes());
    const zoMATERIAL* m = scene_.materials[0];
    EXPECT_EQ(m->shading_flags, c.shading) << c.what;
    EXPECT_EQ(m->render_flags, c.render) << c.what;
    EXPECT_EQ(m->flags, c.flags) << c.what;
    EXPECT_EQ(m->mapping, c.mapping) << c.what;
    EXPECT_EQ(m->axis, c.axis) << c.what;
    EXPECT_EQ(mesh->geometry->polygons[0].render, c.render) << c.what;
    EXPECT_EQ(mesh->geometry->polygons[0].shading, c.shading) << c.what;
}

// A diffuse above 0 is the common start of the rows, since without it smoothing would be lost.
// CTEX in the next two chooses the colour slot, while SPHERE uses RTEX and so chooses the
// reflection slot.
const Bytes DIFF = sub("DIFF", u16(200));
const Bytes PLANAR = sub("CTEX", text0("Planar Image Map"));
const Bytes CYLINDER = sub("CTEX", text0("Cylindrical Image Map"));
const Bytes SPHERE = sub("RTEX", text0("Spherical Image Map"));

// In FLAG, 0x0100 makes a surface double sided and 0x0200 additive. TFLG picks the axis by its
// bits: 4 gives axis 2, otherwise 2 gives axis 1, otherwise 0, so 6 is axis 2. A luminosity of 300
// is past the limit and takes the light off. A bump texture does the same, and a bump image also
// brings RF_ENVIRONMENT. The rows with missing images show that on fx and feedback surfaces the
// map flags are set without any file to load.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceChunks,
    testing::Values(
        SurfaceCase{"plain, lit", "Skin", {DIFF}, SHADE_LIT, 0, 0, MAPPING_PLANAR, 0},
        SurfaceCase{"smoothing", "Skin", {DIFF, sub("FLAG", u16(0x0004))}, SHADE_LIT | SHADE_SMOOTH, 0, 0, 0, 0},
        SurfaceCase{"diffuse 0 removes smoothing", "Skin", {sub("DIFF", u16(0)), sub("FLAG", u16(0x0004))}, SHADE_LIT,
                    0, 0, 0, 0},
        SurfaceCase{"luminous 255 is unlit", "Skin", {DIFF, sub("LUMI", u16(300)), sub("FLAG", u16(4))}, 0, 0, 0, 0, 0},
        SurfaceCase{"double sided and additive", "Skin", {DIFF, sub("FLAG", u16(0x0300))}, SHADE_LIT, RF_ADDITIVE,
                    MAT_DOUBLE_SIDED, 0, 0},
        SurfaceCase{"transparent replaces additive", "Skin", {DIFF, sub("FLAG", u16(0x0200)), sub("TRAN", u16(5))},
                    SHADE_LIT, RF_TRANSPARENT, 0, 0, 0},
        SurfaceCase{"no transparency", "Skin", {DIFF, sub("TRAN", u16(0))}, SHADE_LIT, 0, 0, 0, 0},
        SurfaceCase{"RTEX after CTEX keeps CTEX", "Skin", {DIFF, CYLINDER, SPHERE}, SHADE_LIT, 0, 0,
                    MAPPING_CYLINDRICAL, 0},
        SurfaceCase{"CTEX after RTEX replaces it", "Skin", {DIFF, SPHERE, CYLINDER}, SHADE_LIT, 0, 0,
                    MAPPING_CYLINDRICAL, 0},
        SurfaceCase{"unknown texture type is planar", "Skin", {DIFF, sub("CTEX", text0("Marble")), sub("TFLG", u16(2))},
                    SHADE_LIT, 0, 0, MAPPING_PLANAR, 1},
        SurfaceCase{"TFLG Y and Z is Z", "Skin", {DIFF, PLANAR, sub("TFLG", u16(6))}, SHADE_LIT, 0, 0, 0, 2},
        SurfaceCase{"TFLG neither is X", "Skin", {DIFF, PLANAR, sub("TFLG", u16(1))}, SHADE_LIT, 0, 0, 0, 0},
        SurfaceCase{"TFLG ignored for reflection", "Skin", {DIFF, SPHERE, sub("TFLG", u16(4))}, SHADE_LIT, 0, 0,
                    MAPPING_SPHERICAL, 0},
        SurfaceCase{"bump texture unlights", "Skin", {DIFF, sub("BTEX", text0("Planar Image Map"))}, 0, 0, 0, 0, 0},
        SurfaceCase{"TIMG (none) sets nothing", "Skin", {DIFF, PLANAR, sub("TIMG", text0("(none)"))}, SHADE_LIT, 0, 0,
                    0, 0},
        SurfaceCase{"fx surface: flags but no image", "FXglow",
                    {DIFF, PLANAR, sub("TIMG", text0("C:\\maps\\missing.png")), SPHERE,
                     sub("TIMG", text0("missing.png")), sub("BTEX", text0("x")), sub("TIMG", text0("m.png"))},
                    0, RF_COLOUR_MAP | RF_REFLECTION_MAP | RF_BUMP_MAP | RF_ENVIRONMENT, 0, 0, 0},
        SurfaceCase{"feedback surface", "FeedBack_1", {DIFF, PLANAR, sub("TIMG", text0("missing.png"))}, 0,
                    RF_COLOUR_MAP, MAT_FEEDBACK, 0, 0}),
    [](const testing::TestParamInfo<SurfaceCase>& i) { return "case" + std::to_string(i.index); });

TEST_F(ObjectImport, TextureProjectionValuesAreScaledExceptForReflection) {
    // The first TSIZ, TCTR and TFP values follow CTEX and count. The last two follow RTEX and must
    // be ignored; if they got through, the size would be 18 and the wrap width 9.
    const Bytes subs[] = {DIFF, PLANAR, sub("TSIZ", floats({1, 2, 3})), sub("TCTR", floats({4, 5, 6})),
                          sub("TFP0", floats({3})), sub("TFP1", floats({0.5f})), SPHERE,
                          sub("TSIZ", floats({9, 9, 9})), sub("TFP0", floats({9}))};
    Lwob o;
    o.surfaces({"S"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).polygons({3, 0, 1, 2, 1});
    Bytes b;
    put_name(b, "S");
    for (const Bytes& s : subs) b.insert(b.end(), s.begin(), s.end());
    o.chunk("SURF", b);
    decode(o.bytes(), LWO_POLYGONS, 2.0f);
    const zoMATERIAL* m = scene_.materials[0];
    EXPECT_FLOAT_EQ(m->size[0], 2);
    EXPECT_FLOAT_EQ(m->size[1], 4);
    EXPECT_FLOAT_EQ(m->size[2], 6);
    EXPECT_FLOAT_EQ(m->centre[0], 8);
    EXPECT_FLOAT_EQ(m->centre[2], 12);
    // Size and centre are lengths and take the scale of 2, so a centre of 4 becomes 8. The wrap
    // values stay as written.
    EXPECT_FLOAT_EQ(m->wrap_width, 3);
    EXPECT_FLOAT_EQ(m->wrap_height, 0.5f);
    // The same DIFF of 200 is kept twice: as a share of 256, which is 0.78125, and as the plain
    // byte.
    EXPECT_FLOAT_EQ(m->diffuse, 200.0f / 256.0f);
    EXPECT_EQ(m->diffuse_byte, 200);
}

TEST_F(ObjectImport, TextureSlotCarriesOverToTheNextSurfaceOfTheLoad) {
    // DTEX starts a texture but leaves the chosen slot alone, so what TFLG and TSIZ do after it
    // depends on the slot left over from earlier.
    const Bytes placing[] = {sub("DTEX", text0("Planar Image Map")), sub("TFLG", u16(4)), sub("TSIZ", floats({1, 2, 3}))};
    Lwob o;
    o.surfaces({"A", "B"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).polygons({3, 0, 1, 2, 1, 3, 2, 1, 0, 2});
    o.surface("A", {DIFF, SPHERE});
    o.surface("B", {DIFF, placing[0], placing[1], placing[2]});
    decode(o.bytes());
    // B chose no slot: the reflection slot of A ignores the placement.
    const zoMATERIAL* b = scene_find_material(&scene_, "B");
    EXPECT_EQ(b->axis, 0);
    // 256 is the size of a material that has taken no TSIZ; had the placement counted, it would be
    // 1.
    EXPECT_FLOAT_EQ(b->size[0], 256.0f);
    // The next load starts at the colour slot.
    Lwob next;
    // The surface needs a new name, because the scene is the same and a material already in it
    // would keep its old definition.
    next.surfaces({"C"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).polygons({3, 0, 1, 2, 1});
    next.surface("C", {DIFF, placing[0], placing[1], placing[2]});
    decode(next.bytes());
    const zoMATERIAL* c = scene_find_material(&scene_, "C");
    EXPECT_EQ(c->axis, 2);
    EXPECT_FLOAT_EQ(c->size[2], 3.0f);
}

TEST_F(ObjectImport, ImagesAreRequestedByTheirFileName) {
    fs_add_path(corpus("png").c_str());
    // Neither directory exists here. Both images are found only if everything up to the last
    // separator is dropped, for the backslash as well as for the slash.
    const Bytes surface[] = {DIFF, PLANAR, sub("TIMG", text0("D:\\art\\basn2c08.png")),
                             sub("BTEX", text0("Planar Image Map")), sub("TIMG", text0("maps/basn0g08.png"))};
    Lwob o;
    o.surfaces({"S"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).polygons({3, 0, 1, 2, 1});
    Bytes b;
    put_name(b, "S");
    for (const Bytes& s : surface) b.insert(b.end(), s.begin(), s.end());
    o.chunk("SURF", b);
    decode(o.bytes());
    const zoMATERIAL* m = scene_.materials[0];
    EXPECT_NE(m->colour_texture, nullptr);
    EXPECT_NE(m->bump_texture, nullptr);
    // The bump image adds RF_ENVIRONMENT to its own flag, and the bump texture leaves the surface
    // unlit.
    EXPECT_EQ(m->render_flags, RF_COLOUR_MAP | RF_BUMP_MAP | RF_ENVIRONMENT);
    EXPECT_EQ(m->shading_flags, 0);
}

// ---- texture coordinates

struct UvCase {
    // axis_bits is the TFLG value, not the axis number: 1, 2 and 4 stand for X, Y and Z.
    const char* what;
    const char* mapping;
    int axis_bits;
    zoVECTOR3 point;
    float u, v;
};

class UvGeneration : public ObjectImport, public testing::WithParamInterface<UvCase> {};

// The point is the first corner of a triangle whose other corners sit at the centre's heading 0,
// so the seam correction never applies to it.
TEST_P(UvGeneration, FirstCornerMapsAsProjected) {
    const UvCase& c = GetParam();
    Lwob o;
    // The record lists the points as 2, 1, 0 so that, after the importer's reversal, the tested
    // point 0 is corner 0 and its pair is in uvs[0] and uvs[1].
    o.surfaces({"S"}).points({c.point, {0, 0, 0}, {0, 0, 0}}).polygons({3, 2, 1, 0, 1});
    o.surface("S", {DIFF, sub("CTEX", text0(c.mapping)), sub("TFLG", u16(std::uint32_t(c.axis_bits))),
                    sub("TSIZ", floats({2, 4, 8})), sub("TFP0", floats({1})), sub("TFP1", floats({2}))});
    zoMESH* mesh = decode(o.bytes());
    const zoPOLY& p = mesh->geometry->polygons[0];
    EXPECT_NEAR(p.uvs[0], c.u, 1e-5f) << c.what;
    EXPECT_NEAR(p.uvs[1], c.v, 1e-5f) << c.what;
}

// Size is (2, 4, 8). Planar X at (1, 1, 4) gives u = 4/8 + 0.5 = 1 and v = 0.5 - 1/4 = 0.25. The
// heading around Y starts with 0 at +z and reaches 0.25 at -x, 0.5 at -z and 0.75 at +x. A
// sphere's v runs from 0 at the upper pole over a wrap height of 2, so the equator is at 1 and 45
// degrees below it at 1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, UvGeneration,
    testing::Values(UvCase{"planar X", "Planar Image Map", 1, {1, 1, 4}, 1.0f, 0.25f},
                    UvCase{"planar Y", "Planar Image Map", 2, {1, 1, 4}, 1.0f, 0.0f},
                    UvCase{"planar Z", "Planar Image Map", 4, {1, 1, 4}, 1.0f, 0.25f},
                    UvCase{"cylinder Y, +x", "Cylindrical Image Map", 2, {1, 2, 0}, 0.75f, 0.0f},
                    UvCase{"cylinder Y, -z", "Cylindrical Image Map", 2, {0, 0, -1}, 0.5f, 0.5f},
                    UvCase{"cylinder X", "Cylindrical Image Map", 1, {1, 0, 1}, 0.25f, 0.0f},
                    UvCase{"cylinder Z", "Cylindrical Image Map", 4, {0, 1, 4}, 0.5f, 0.0f},
                    UvCase{"sphere Y, pole", "Spherical Image Map", 2, {0, 1, 0}, 0.0f, 0.0f},
                    UvCase{"sphere Y, equator", "Spherical Image Map", 2, {-1, 0, 0}, 0.25f, 1.0f},
                    UvCase{"sphere Y, below", "Spherical Image Map", 2, {0, -1, 1}, 0.0f, 1.5f}),
    [](const testing::TestParamInfo<UvCase>& i) { return "case" + std::to_string(i.index); });

TEST_F(ObjectImport, CylinderSeamMovesCornersAcross) {
    // Heading u of (-1,0,1) is 0.125, of (1,0,1) 0.875, of (0,0,-1) 0.5 and of (-1,0,-1) 0.375.
    Lwob o;
    o.surfaces({"S"})
        .points({{-1, 0, 1}, {1, 0, 1}, {0, 0, -1}, {-1, 0, -1}})
        .polygons({3, 2, 1, 0, 1, 3, 2, 1, 3, 1});
    o.surface("S", {DIFF, CYLINDER, sub("TFLG", u16(2))});
    zoMESH* mesh = decode(o.bytes());
    // The values 0.125, 0.875 and 0.5 spread over 0.75, more than half a turn, so the polygon must
    // cross the seam. The low corner moves up by one wrap to 1.125, and the texture no longer runs
    // backwards across the whole polygon.
    const zoPOLY& spans = mesh->geometry->polygons[0];  // corners (0, 1, 2) after reversal
    EXPECT_NEAR(spans.uvs[0], 1.125f, 1e-5f);
    EXPECT_NEAR(spans.uvs[2], 0.875f, 1e-5f);
    EXPECT_NEAR(spans.uvs[4], 0.5f, 1e-5f);
    // This spread is exactly 0.5, which is not yet taken for a crossing, so the values stay as
    // they are.
    const zoPOLY& inside = mesh->geometry->polygons[1];  // u from 0.375 to 0.875
    EXPECT_NEAR(inside.uvs[0], 0.375f, 1e-5f);
    EXPECT_NEAR(inside.uvs[2], 0.875f, 1e-5f);
}

// ---- uv side files

Bytes truv_file(std::uint32_t count, bool extended, float base) {
    // The head is the magic text, two bytes for the layout and the count with its low byte first,
    // 14 bytes in all. The extended layout, marked 0x66, adds four bytes to the head and two in
    // front of each record. One extended record thus makes a file of 18 + 26 = 44 bytes.
    Bytes b;
    put_text(b, "TRUVLWOB");
    b.push_back(extended ? 0x66 : 0x65);
    b.push_back(0);
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(count >> (8 * i)));
    if (extended) b.insert(b.end(), 4, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (extended) b.insert(b.end(), 2, 0);
        // Every number is different, so that a wrong record or a swapped pair shows: with base 0,
        // record 1 holds 1.0 to 1.5.
        for (int i = 0; i < 6; ++i) put_f32le(b, base + float(k) + float(i) / 10.0f);
    }
    return b;
}

// SDAT: six bytes skipped, counted texts, six bytes at the end.
Bytes shader_data(std::initializer_list<std::string> texts) {
    // The parentheses matter: they make six zero bytes, while braces would make a list of the two
    // bytes 6 and 0.
    Bytes b(6, 0);
    for (const std::string& t : texts) {
        // The length counts the closing zero, so "map.uv" is written as 7. An empty text is the
        // length 0 alone, with no bytes after it, and still takes up its place in the order.
        const std::uint32_t n = t.empty() ? 0 : std::uint32_t(t.size() + 1);
        put_u16be(b, n);
        if (n) b.insert(b.end(), t.c_str(), t.c_str() + n);
    }
    b.insert(b.end(), 6, 0);
    return b;
}

Lwob truv_object(const Bytes& sdat, int polygons = 1, int corners = 3) {
    Lwob o;
    o.surfaces({"T"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    // Just one of the three shapes is meant to apply: one triangle, two triangles, or one quad
    // with polygons left at 1. Asking for two polygons and four corners would write two POLS
    // chunks.
    if (polygons == 1 && corners == 3) o.polygons({3, 0, 1, 2, 1});
    if (polygons == 2) o.polygons({3, 0, 1, 2, 1, 3, 1, 3, 2, 1});
    if (corners == 4) o.polygons({4, 0, 1, 3, 2, 1});
    o.surface("T", {DIFF, sub("SHDR", text0("TruV_Shader")), sub("SDAT", sdat)});
    return o;
}

class TruvFiles : public ObjectImport, public testing::WithParamInterface<bool> {};

// Runs for both layouts of the side file; the parameter tells whether it is the extended one.
TEST_P(TruvFiles, CornersTakeThePairsReversedWithVFlipped) {
    put("map.uv", truv_file(2, GetParam(), 0.0f));
    zoMESH* mesh = decode(truv_object(shader_data({"map.uv"}), 2).bytes());
    const zoMATERIAL* m = scene_.materials[0];
    EXPECT_EQ(m->mapping, MAPPING_TRUV);
    EXPECT_EQ(m->truv_polygons, 2);
    EXPECT_EQ(m->truv_corners, 6);
    // truv_first gives the place of a polygon's first corner among all corners, so the second
    // triangle starts at 3 and the total above is 6.
    EXPECT_EQ(m->truv_first[1], 3);
    const zoPOLY& p = mesh->geometry->polygons[1];
    // Record 1 holds 1.0, 1.1 | 1.2, 1.3 | 1.4, 1.5; corner j takes pair 2 - j.
    const float expect[6] = {1.4f, 1 - 1.5f, 1.2f, 1 - 1.3f, 1.0f, 1 - 1.1f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p.uvs[i], expect[i], 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TruvFiles, testing::Values(false, true));

TEST_F(ObjectImport, ShaderDataNamesImagesWithTheirPath) {
    // The corpus root is on the search path, not its png directory, so the images are found only
    // if "png/" is kept. This differs from TIMG, where the directory is dropped.
    fs_add_path(corpus("").c_str());
    put("map.uv", truv_file(1, true, 0.0f));
    // The place of a text in the list decides its use: first the uv file, second the colour image
    // and seventh the bump image. The four empty texts only hold the places between.
    zoMESH* mesh = decode(truv_object(shader_data({"map.uv", "png/basn2c08.png", "", "", "", "", "png/basn0g08.png"})).bytes());
    const zoMATERIAL* m = scene_.materials[0];
    EXPECT_NE(m->colour_texture, nullptr);
    EXPECT_NE(m->bump_texture, nullptr);
    EXPECT_EQ(m->render_flags, RF_COLOUR_MAP | RF_BUMP_MAP | RF_ENVIRONMENT);
    EXPECT_EQ(m->shading_flags, 0);
    EXPECT_EQ(mesh->geometry->polygon_count(), 1);
}

// ---- refusals

struct Broken {
    // message is searched for as a regular expression, so most rows give just the telling part of
    // it.
    const char* what;
    Bytes file;
    const char* message;
    const char* corpus_file = nullptr;  // read when the test runs, in place of file
};

// Found by gtest through the type's namespace; without it a failing case would be shown as a dump
// of the struct's bytes.
void PrintTo(const Broken& c, std::ostream* out) { *out << c.what; }

// n must not be larger than b.size(), as the end iterator is not checked.
Bytes cut(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

Bytes with_form_length(Bytes b, std::uint32_t n) {
    // Bytes 4 to 7 hold the FORM length, high byte first. b is a copy, so the caller's object is
    // left as it was.
    b[4] = std::uint8_t(n >> 24), b[5] = std::uint8_t(n >> 16), b[6] = std::uint8_t(n >> 8), b[7] = std::uint8_t(n);
    return b;
}

Bytes many_surfaces(int n) {
    Lwob o;
    Bytes b;
    for (int i = 0; i < n; ++i) {
        std::string name = "s";
        // Numbering keeps the names distinct, so the limit is reached by real surfaces and not by
        // one name repeated.
        name += std::to_string(i);
        put_name(b, name);
    }
    return o.chunk("SRFS", b).bytes();
}

Bytes many_polygons(int n) {
    Lwob o;
    o.surfaces({"A"}).points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    Bytes b;
    for (int i = 0; i < n; ++i) {
        // Each record is a valid triangle of five words, so the number of records is the only
        // thing wrong with the object.
        for (std::uint32_t w : {3u, 0u, 1u, 2u, 1u}) put_u16be(b, w);
    }
    return o.chunk("POLS", b).bytes();
}

Bytes surf_with(std::initializer_list<Bytes> subs) { return triangle(subs).bytes(); }

class ObjectRefusals : public ObjectImport, public testing::WithParamInterface<Broken> {};

TEST_P(ObjectRefusals, EndWithAClearFatalError) {
    const Broken& c = GetParam();
    // The side files are written for every row, though only the TRUV rows name them. This one has
    // a wrong last letter in its magic text.
    put("bad.uv", Bytes{'T', 'R', 'U', 'V', 'L', 'W', 'O', 'X', 0x66, 0, 1, 0, 0, 0});
    // 30 bytes cover the head of 18, the two bytes before the record and ten bytes of its floats,
    // so the file ends inside the third number.
    put("short.uv", cut(truv_file(1, true, 0), 30));
    // This file is well formed but holds one record, which is wrong for an object of two polygons
    // or for a quad.
    put("one.uv", truv_file(1, false, 0));
    // Both image directories are needed by the row with colour and bump images of different sizes,
    // which must get past finding the files to reach its own message.
    fs_add_path(corpus("png").c_str());
    fs_add_path(corpus("misc").c_str());
    const Bytes file = c.corpus_file ? read_bytes(corpus(c.corpus_file)) : c.file;
    // decode runs in the child only, so nothing is added to this process's owned_ or scene_.
    EXPECT_EXIT(decode(file), testing::ExitedWithCode(255), c.message) << c.what;
}

// The rows below damage this object. 16 bytes end in the middle of the first chunk header, which
// runs from 12 to 20, and 23 bytes leave three bytes of that chunk's data. A FORM length of 16
// ends at byte 24, four bytes into the data, and "Skin" with its closing zero needs five.
const Bytes GOOD = triangle({DIFF}).bytes();

// Surface numbers count from 1, so with a single name both 0 and 2 are refused. The cut polygon
// record promises five corners and has three words left. The DIFF sub-chunk claims 9 bytes and has
// 1. In the shader text row the length after the six skipped bytes is 40, with only 8 bytes behind
// it. Limits are tested one step past the last allowed count: 1025 surfaces and 65537 polygons.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectRefusals,
    testing::Values(
        Broken{"LWO2 object", {}, "test.lwo: Not an LWOB object file", "wrong/lwo2-transparency.lwo"},
        Broken{"empty file", {}, "Not an LWOB object file"},
        Broken{"chunk header cut", cut(GOOD, 16), "Chunk header does not fit"},
        Broken{"chunk data cut", cut(GOOD, 23), "Chunk does not fit in the file -> SRFS"},
        Broken{"FORM longer than the file", with_form_length(GOOD, 5000), "does not fit in the file"},
        Broken{"chunk longer than its FORM", with_form_length(GOOD, 16), "does not fit in the file -> SRFS"},
        Broken{"infinite point", Lwob().points({{0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}}).bytes(), "Point coordinate out of range"},
        Broken{"point index out of range",
               Lwob().surfaces({"A"}).points({{0, 0, 0}}).polygons({3, 0, 0, 1, 1}).bytes(), "Point index out of range"},
        Broken{"surface 0", Lwob().surfaces({"A"}).points({{0, 0, 0}}).polygons({3, 0, 0, 0, 0}).bytes(),
               "Surface index out of range"},
        Broken{"surface past the names", Lwob().surfaces({"A"}).points({{0, 0, 0}}).polygons({3, 0, 0, 0, 2}).bytes(),
               "Surface index out of range"},
        Broken{"polygons without surfaces", Lwob().points({{0, 0, 0}}).polygons({3, 0, 0, 0, 1}).bytes(),
               "Surface index out of range"},
        Broken{"record past the end of POLS", Lwob().surfaces({"A"}).points({{0, 0, 0}}).polygons({5, 0, 0, 0}).bytes(),
               "Polygon record runs past the end of POLS"},
        Broken{"more than 1024 surfaces", many_surfaces(1025), "More than 1024 surfaces"},
        Broken{"more than 65536 polygons", many_polygons(65537), "More than 65536 polygons"},
        Broken{"sub-chunk past its SURF", surf_with({sub("COLR", {1, 2, 3, 0}), Bytes{'D', 'I', 'F', 'F', 0, 9, 1}}),
               "Sub-chunk does not fit in its SURF chunk -> DIFF of Skin"},
        Broken{"unknown shader", surf_with({sub("SHDR", text0("Marble_Shader"))}), "test.lwo: Unknown shader -> Marble_Shader"},
        Broken{"TRUV without a file", surf_with({sub("SHDR", text0("TruV_Shader")), sub("SDAT", shader_data({}))}),
               "zoMATERIAL : No TRUV uv-file"},
        Broken{"TRUV bad magic", truv_object(shader_data({"bad.uv"})).bytes(), "zoMATERIAL : Invalid TRUV uv-file -> bad.uv"},
        Broken{"TRUV cut short", truv_object(shader_data({"short.uv"})).bytes(), "TRUV uv-file cut short -> short.uv"},
        Broken{"TRUV polygon count", truv_object(shader_data({"one.uv"}), 2).bytes(),
               "test.lwo: polycount doesn't match in TRUV & LWO files -> one.uv"},
        Broken{"TRUV quad", truv_object(shader_data({"one.uv"}), 1, 4).bytes(), "TRUV polygon with more than three corners"},
        Broken{"shader text past its data", surf_with({sub("SHDR", text0("TruV_Shader")), sub("SDAT", Bytes{0, 0, 0, 0, 0, 0, 0, 40, 'a', 0, 0, 0, 0, 0, 0, 0})}),
               "Shader data cut short"},
        Broken{"colour and bump of other sizes",
               surf_with({PLANAR, sub("TIMG", text0("basn2c08.png")), sub("BTEX", text0("x")), sub("TIMG", text0("palette.bmp"))}),
               "test.lwo primary & bumpmap have different sizes. Skin"}),
    [](const testing::TestParamInfo<Broken>& i) { return "case" + std::to_string(i.index); });

}  // namespace

namespace {

// The real objects cut short anywhere end in the reader's own message.
struct Cut {
    const char* file;
    double at;  // share of the file that is kept
};

class CutObjects : public LightwaveTest, public testing::WithParamInterface<Cut> {};

TEST_P(CutObjects, EndWithAClearFatalError) {
    const Bytes whole = read_bytes(corpus("lwob/" + std::string(GetParam().file)));
    // The product is cut down to a whole number of bytes, and any share below 1 drops at least one
    // byte of a file that is not empty.
    const Bytes part(whole.begin(), whole.begin() + long(double(whole.size()) * GetParam().at));
    zoSCENE scene;
    // Two messages are allowed because a cut may fall in the first bytes, before the object is
    // recognised, or later inside a chunk or its header. The scene is local and the result is not
    // kept, as the call is expected not to return.
    EXPECT_EXIT(lwo_decode("cut.lwo", part.data(), part.size(), &scene, LWO_POLYGONS, 1.0f),
                testing::ExitedWithCode(255), "cut.lwo: (Not an LWOB object file|Chunk .*does not fit in the file)");
}

INSTANTIATE_TEST_SUITE_P(Cases, CutObjects,
                         testing::Values(Cut{"ConcavePolygon.lwo", 0.005}, Cut{"ConcavePolygon.lwo", 0.5},
                                         Cut{"ConcavePolygon.lwo", 0.99}, Cut{"bluewithcylindrictexz.lwo", 0.3},
                                         Cut{"bluewithcylindrictexz.lwo", 0.8},
                                         Cut{"sphere_with_mat_gloss_10pc.lwo", 0.25},
                                         Cut{"sphere_with_mat_gloss_10pc.lwo", 0.75}));

}  // namespace
