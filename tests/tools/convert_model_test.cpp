// tulvaris-convert on real models from Debian's assimp test models: each converted object loads
// in the player's object reader with its surfaces, textures and uv coordinates, and the player's
// render of it covers the pixels that the original mesh, drawn here from the same view, covers.
// A model past the object format's limits is refused, never written cut short.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "engine3d/engine.h"
#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "lightwave/object_import.h"
#include "raster/texture_manager.h"
#include "runtime/filesystem.h"
#include "tests/corpus.h"
#include "tests/tools/geometry_checks.h"
#include "tests/tools/tool_run.h"

namespace {

using tool_test::run_tool;
using tool_test::Scratch;

// Declared ahead because the wrapper that runs it on a thread comes first.
std::vector<bool> front_view(const std::string& path);

// The original mesh's triangles, in the object's left-handed axes (z mirrored), through the
// front view of tulvaris-examine --render: the object brought to radius 100 about the centre of
// its bounds, the camera 300 in front of it, 160 pixels per unit of x / z and y / z on a
// 320 x 200 picture centred at (159.5, 99.5).
std::vector<bool> original_front_view(const std::string& path) {
    // On a thread of its own, as in the converter: assimp's buffers outgrow the memory pool.
    std::vector<bool> covered;
    // The lambda writes to covered by reference, so the join has to come before the return; it
    // also makes the result visible to this thread without a lock.
    std::thread worker([&] { covered = front_view(path); });
    worker.join();
    return covered;
}

std::vector<bool> front_view(const std::string& path) {
    // The importer owns the scene, which is valid only while the importer lives. The corners are
    // copied out below.
    Assimp::Importer importer;
    // Works together with aiProcess_SortByPType in the next call: meshes are split by primitive
    // type, and those of points and lines are dropped. PreTransformVertices applies the node
    // transforms to the vertices, so the meshes can be read without walking the node tree.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_SortByPType);
    // Not an ASSERT, which needs a function returning void. With a null scene the loop below does
    // not run, corners stays empty and the result is a picture with nothing covered.
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    std::vector<std::array<double, 3>> corners;
    for (unsigned m = 0; scene && m < scene->mNumMeshes; ++m)
        for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; ++f) {
            const aiFace& face = scene->mMeshes[m]->mFaces[f];
            // Keeps corners a list of whole triples, which the drawing loop steps through by 3.
            if (face.mNumIndices != 3) continue;
            for (int j = 0; j < 3; ++j) {
                const aiVector3D& p = scene->mMeshes[m]->mVertices[face.mIndices[j]];
                // Mirroring z also reverses the winding of each triangle; the inside test below
                // accepts both directions.
                corners.push_back({p.x, p.y, -p.z});
            }
        }
    // The bounds start inside out, so the first corner replaces them all. Only corners of
    // triangles count, which matches the converted object, where every point belongs to a
    // triangle; a stray point would shift the centre and the scale of one picture but not of the
    // other.
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (const auto& c : corners)
        for (int a = 0; a < 3; ++a) lo[a] = std::fmin(lo[a], c[a]), hi[a] = std::fmax(hi[a], c[a]);
    // The radius is the greatest distance of a corner from the centre of the box, not half the
    // box's diagonal, which can be larger.
    double r = 0;
    for (const auto& c : corners) {
        double d = 0;
        for (int a = 0; a < 3; ++a) d += (c[a] - (lo[a] + hi[a]) / 2) * (c[a] - (lo[a] + hi[a]) / 2);
        r = std::fmax(r, std::sqrt(d));
    }
    std::vector<bool> covered(320 * 200, false);
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        double sx[3], sy[3];
        for (int j = 0; j < 3; ++j) {
            const auto& c = corners[t + std::size_t(j)];
            const double x = (c[0] - (lo[0] + hi[0]) / 2) * 100 / r, y = (c[1] - (lo[1] + hi[1]) / 2) * 100 / r;
            // After scaling, z lies between -100 and 100, so with 300 added it is between 200 and
            // 400. The divisions below never meet zero, and no triangle needs clipping at the
            // camera.
            const double z = (c[2] - (lo[2] + hi[2]) / 2) * 100 / r + 300;
            // A point at x = 100, z = 300 lands at 159.5 + 160 * 100 / 300 = 212.8. For y the sign
            // is turned, because rows count downwards.
            sx[j] = 159.5 + 160 * x / z;
            sy[j] = 99.5 - 160 * y / z;
        }
        // Twice the signed area on the picture; its sign tells the winding.
        const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        // A triangle seen edge-on covers nothing. Without this line each product below would be 0
        // and pass the test, and its whole bounding box would be filled.
        if (area == 0) continue;
        // The box around the triangle, rounded outwards and then held within the picture, so the
        // index into covered stays in range.
        const int x0 = std::max(0, int(std::floor(std::fmin(sx[0], std::fmin(sx[1], sx[2]))))),
                  x1 = std::min(319, int(std::ceil(std::fmax(sx[0], std::fmax(sx[1], sx[2]))))),
                  y0 = std::max(0, int(std::floor(std::fmin(sy[0], std::fmin(sy[1], sy[2]))))),
                  y1 = std::min(199, int(std::ceil(std::fmax(sy[0], std::fmax(sy[1], sy[2])))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                bool inside = true;
                for (int e = 0; e < 3 && inside; ++e) {
                    const int k = (e + 1) % 3;
                    // Tells on which side of edge e to k the pixel lies. With corners (0,0),
                    // (4,0), (0,4) the area is 16; pixel (1,1) gives 4, 8 and 4 and is inside,
                    // while (4,4) gives -16 at the second edge and is outside.
                    const double w = (sx[k] - sx[e]) * (y - sy[e]) - (sy[k] - sy[e]) * (x - sx[e]);
                    // Comparing with the sign of area accepts either winding, so back faces count
                    // too: the silhouette is wanted, not what is in front. Zero counts as inside,
                    // so neighbouring triangles leave no gap along a shared edge.
                    inside = w * area >= 0;
                }
                if (inside) covered[std::size_t(y * 320 + x)] = true;
            }
    }
    return covered;
}

struct ModelCase {
    const char* what;
    const char* file;  // in the corpus
    bool closed;       // a solid whose faces must look outwards
    // With -1 the checks of texture and mapping are skipped.
    int mapping;       // of the first surface when textured, else -1
};

class ConvertModel : public testing::TestWithParam<ModelCase> {
protected:
    void SetUp() override {
        fast_math_init();
        engine_ = new zoENGINE(nullptr);
        g_engine = engine_;
    }
    // Clean-up stands here because it also runs when an ASSERT ends the test body early. Textures
    // and file system go before the engine, and g_engine is cleared first so that it never points
    // to a deleted object.
    void TearDown() override {
        g_textures.reset();
        fs_shutdown();
        g_engine = nullptr;
        delete engine_;
    }
    zoENGINE* engine_ = nullptr;
};

TEST_P(ConvertModel, LoadsInThePlayerAndShowsTheModel) {
    const ModelCase& c = GetParam();
    // The file's stem keeps the folders of the cases apart.
    Scratch dir(std::string("convert-model-") + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::filesystem::path(c.file).stem().string());
    const std::string source = corpus(c.file);
    // The / binds tighter than +, so each dir / "name" is joined to a path first. Further down, a
    // space at the end of such a name separates two arguments.
    const tool_test::Run r = run_tool("convert", source + " " + dir / "object.lwo", dir.path);
    ASSERT_EQ(r.code, 0) << r.err;

    fs_init(nullptr);
    // The object is loaded by its bare name, so its folder has to be on the search path before the
    // load.
    fs_add_path(dir.path.c_str());
    zoSCENE scene;
    zoMESH* mesh = lwo_load("object.lwo", &scene, LWO_POLYGONS, 1.0f);
    const zoGEOMETRY& g = *mesh->geometry;
    EXPECT_GT(g.polygon_count(), 0);
    EXPECT_EQ(g.max_corners, 3);
    if (c.closed) {
        // The sign of the volume says something only for a closed surface; for an open one it
        // depends on where the mesh lies, hence the flag.
        EXPECT_GT(signed_volume(g), 0.0) << "faces look outwards";
    }
    // Merged points: every point is a corner of some triangle, and no two share a place.
    std::vector<bool> used(std::size_t(g.vertex_count()), false);
    // Corners are pointers into the vertex array, so subtracting its start gives the point's
    // index. Reading exactly three relies on the max_corners check above.
    for (const zoPOLY& p : g.polygons)
        for (int j = 0; j < 3; ++j) used[std::size_t(p.corners[j] - g.vertices.data())] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    if (c.mapping >= 0) {
        // Ends the test before materials[0] is read from an empty list.
        ASSERT_GE(scene.material_count, 1);
        const zoMATERIAL* m = scene.materials[0];
        EXPECT_NE(m->colour_texture, nullptr) << r.out;
        EXPECT_EQ(m->mapping, c.mapping) << r.out;
    }
    delete mesh;

    ASSERT_EQ(run_tool("examine", "--render " + dir / "object.lwo " + dir / "views.png", dir.path).code, 0);
    const auto views = tool_test::decode_picture(dir / "views.png");
    const std::vector<bool> want = original_front_view(source);
    int both = 0, either = 0, drawn = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // The mask drops the top byte, so any colour but black counts as drawn. Only the first
            // 320 x 200 pixels of the picture are read, where the front view lies.
            const bool has = (views->row32(y)[x] & 0xFFFFFF) != 0, should = want[std::size_t(y * 320 + x)];
            both += has && should;
            either += has || should;
            drawn += has;
        }
    // Keeps the ratio below from dividing by zero or resting on a handful of pixels.
    ASSERT_GT(either, 200) << "the model is in view";
    // Shared pixels over the union, so missing and surplus areas both lower it: 9,100 of 10,000
    // pass, 9,000 do not. The margin leaves room for edge pixels that the two ways of drawing
    // round differently.
    EXPECT_GT(double(both) / either, 0.9) << "the render covers " << drawn << " pixels, " << both
                                          << " of them where the original mesh lies, out of " << either;
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ConvertModel,
    testing::Values(ModelCase{"OBJ with materials and textures", "models/obj/spider.obj", false, MAPPING_TRUV},
                    ModelCase{"3DS, three objects", "models/3ds/test1.3ds", false, -1},
                    ModelCase{"3DS with coloured materials", "models/3ds/cubes_with_alpha.3DS", false, -1},
                    ModelCase{"glTF 2 with a texture", "models/gltf2/BoxTextured/BoxTextured.gltf", true, MAPPING_TRUV},
                    ModelCase{"PLY cube", "models/ply/cube.ply", true, -1},
                    ModelCase{"PLY scan", "models/ply/Wuson.ply", false, -1},
                    ModelCase{"LWO2 with a planar map", "models/lwo2/earth_planar_y.lwo", true, MAPPING_PLANAR},
                    ModelCase{"LWO2 with a cylindrical map", "models/lwo2/earth_cylindrical_y.lwo", true, MAPPING_CYLINDRICAL},
                    ModelCase{"LWO2 with a spherical map", "models/lwo2/earth_spherical_y.lwo", true, MAPPING_SPHERICAL},
                    ModelCase{"LWO2 smooth sphere", "models/lwo2/sphere_with_gradient.lwo", true, -1}),
    [](const testing::TestParamInfo<ModelCase>& i) {
        // gtest takes only letters, digits and underscores in these names, and they must be
        // unique, so a new model needs a stem that no other has.
        std::string n = std::filesystem::path(i.param.file).stem().string();
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Triangles of points of their own: 22,000 of them fit an object, their 66,000 points do not.
TEST(ConvertModelLimits, AModelPastTheFormatsLimitsIsRefused) {
    Scratch dir("convert-limits");
    std::string obj;
    const int n = 22000;
    for (int t = 0; t < n; ++t) {
        // A grid 200 wide and 110 high. Triangle 201 gets (1,1), (1.5,1) and (1,1.5); with sides
        // of half a unit no two triangles share a point, so merging cannot bring the 66,000 down.
        const std::string x = std::to_string(t % 200), y = std::to_string(t / 200);
        obj += "v " + x + " " + y + " 0\nv " + x + ".5 " + y + " 0\nv " + x + " " + y + ".5 0\n";
    }
    // OBJ counts vertices from 1: the first face is 1 2 3, the last 65998 65999 66000.
    for (int t = 0; t < n; ++t)
        obj += "f " + std::to_string(3 * t + 1) + " " + std::to_string(3 * t + 2) + " " + std::to_string(3 * t + 3) + "\n";
    tool_test::write_text(dir / "grid.obj", obj);
    const tool_test::Run r = run_tool("convert", dir / "grid.obj " + dir / "grid.lwo", dir.path);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("66000 points, more than the 65536 an object holds"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "grid.lwo"));
}

TEST(ConvertModelLimits, WhatIsNoModelIsRefusedWithTheReason) {
    Scratch dir("convert-not-models");
    tool_test::write_text(dir / "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n");
    // All three points lie on the x axis, so the only face has no area and no polygon is left. In
    // line.obj a real triangle remains, and that model is converted.
    tool_test::write_text(dir / "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n");
    // A face on a line beside a real one: the line's points are not kept.
    tool_test::write_text(dir / "line.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nv 6 6 6\nv 7 7 7\nf 1 2 3\nf 4 5 6\n");
    const tool_test::Run kept = run_tool("convert", dir / "line.obj " + dir / "line.lwo", dir.path);
    EXPECT_EQ(kept.code, 0) << kept.err;
    EXPECT_NE(kept.out.find("3 points, 1 triangles"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("1 triangles without area left out"), std::string::npos) << kept.out;
    tool_test::write_text(dir / "notes.obj", "nothing a model reader takes \x01\x02\n");
    // For two of the files only the name at the head of the message is fixed, not the wording of
    // the reason.
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"points.obj", "points.obj: "},
        {"flat.obj", "the model has no polygons"},
        {"notes.obj", "notes.obj: "},
    };
    for (const Case& c : cases) {
        const tool_test::Run r = run_tool("convert", dir / c.file + " " + dir / "out.lwo", dir.path);
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.file << "\n" << r.err;
        // The cases share one output name, which works because each must leave no file behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.lwo")) << c.file;
    }
}

}  // namespace
