// Objects far beyond the sample production's sizes: read from object files and drawn whole,
// every triangle reaching the fillers, frame after frame.
#include <cstdint>
#include <string>
#include <vector>

#include "engine3d/render_queue.h"
#include "engine_fixture.h"
#include "lightwave/object_import.h"
#include "tools/writers/sphere.h"

namespace {

// One test parameter: spheres of the given rings and segments, and how many of them stand in the
// scene. The test lays out either 1 object or a square of 4.
struct Size {
    const char* what;
    int rings, segments, objects;
};

class LargeSceneTest : public RasterEngineTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        // The base fixture has to run first, since the light, the camera and the meshes are all
        // added on top of what it sets up.
        RasterEngineTest::SetUp();
        add_fixed_light(scene_, LIGHT_DISTANT, {0, 0, -100});
        camera_ = new zoCAMERA;
        camera_->far_z = 400;
        camera_->framer = new FixedFramer(camera_, {0, 0, 0});
        scene_.camera = camera_;
        scene_add_top_level(&scene_, camera_);
    }

    zoMESH* add_sphere(int rings, int segments, zoVECTOR3 at) {
        // The sphere is encoded to object file bytes in memory and decoded again at once, so the
        // mesh comes through the real importer without a file on disk.
        const writers::Bytes file = writers::encode_lwob(writers::sphere_model(rings, segments, 6, true));
        zoMESH* mesh = lwo_decode("sphere.lwo", file.data(), file.size(), &scene_, LWO_POLYGONS, 1.0f);
        mesh->framer = new FixedFramer(mesh, at);
        scene_add_top_level(&scene_, mesh);
        return mesh;
    }

    // Runs one whole frame and returns how many triangles it added. The counter is read before and
    // after instead of being reset, so earlier frames do not disturb the result.
    std::uint32_t frame() {
        begin_depth_frame();
        camera_prepare(camera_);
        camera_->animate(0);
        const std::uint32_t before = engine_->triangle_count;
        scene_update(&scene_, camera_, 0);
        queue_flush();
        return engine_->triangle_count - before;
    }
    // Drops the top byte, so comparing with 0 looks at the colour bits alone.
    std::uint32_t px(int x, int y) { return raster_->current_target()->row32(y)[x] & 0xFFFFFF; }

    zoSCENE scene_;
    zoCAMERA* camera_ = nullptr;
};

TEST_P(LargeSceneTest, EveryTriangleIsDrawnEachFrame) {
    const Size& s = GetParam();
    // One object in the middle, or four in a square around it.
    std::vector<zoVECTOR3> places;
    // The low bit of k picks the side and the next bit the height: k = 0 to 3 gives (-7, -7), (7,
    // -7), (-7, 7) and (7, 7).
    for (int k = 0; k < s.objects; ++k)
        places.push_back(s.objects == 1 ? zoVECTOR3{0, 0, 40} : zoVECTOR3{k % 2 ? 7.0f : -7.0f, k / 2 ? 7.0f : -7.0f, 40});
    std::uint32_t expected = 0;
    for (const zoVECTOR3& at : places) {
        add_sphere(s.rings, s.segments, at);
        // Two caps of one triangle per segment, and rings - 2 bands of two per segment. For 225 by
        // 225 that is 2 * 225 * 224 = 100,800.
        expected += std::uint32_t(2 * s.segments * (s.rings - 1));
    }
    // Loading grows the frame pools for the scene's fans: its frames take no memory.
    const zoENGINE::scene_reader reader = zoENGINE::reader;
    // Static because a lambda without captures can still reach it. It is assigned anew for each
    // parameter, as every test has its own scene_.
    static zoSCENE* built;
    built = &scene_;
    zoENGINE::reader = [](const char*, float) { return built; };
    zoSCENE* loaded = engine_->load_scene("spheres.lws", 1.0f);
    // The reader is shared by the whole program, so it is put back before the first assertion that
    // could leave the test early.
    zoENGINE::reader = reader;
    ASSERT_EQ(loaded, &scene_);
    const std::size_t chunks = engine_->more_polygons.size();
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(frame(), expected);
        for (const zoVECTOR3& at : places) {
            // 160 pixels per unit at unit distance across, 100 down.
            const int x = int(159.5f + 160 * at.x / at.z), y = int(99.5f - 100 * at.y / at.z);
            EXPECT_NE(px(x, y), 0u) << "the middle of the sphere at " << at.x << ", " << at.y;
        }
        EXPECT_EQ(px(2, 2), 0u) << "the corner stays clear";
        EXPECT_EQ(engine_->more_polygons.size(), chunks);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeSceneTest,
                         ::testing::Values(Size{"one object of 100,800 triangles", 225, 225, 1},
                                           Size{"four objects of 32,512 triangles", 128, 128, 4}),
                         [](const auto& info) { return std::string(info.index ? "FourSpheres" : "OneSphere"); });

}  // namespace
