// The listings and pictures of tulvaris-inspect for LightWave files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lightwave/lw_inspect.h"
#include "lw_fixtures.h"
#include "raster/bitmap.h"
#include "tests/corpus.h"

namespace {

// Captures what the inspect tool prints or draws for LightWave files and checks it by sampling.
// The two printers go through one helper that turns their stream output into a string, which is
// then searched for fragments instead of being compared whole. The picture test renders into a
// bitmap and counts lit pixels per region. Files that must be refused are run in a child process,
// because the printer ends the process instead of returning.
class Inspect : public LightwaveTest {
protected:
    std::string listing(void (*print)(std::FILE*, const char*), const std::string& file) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        print(out, file.c_str());
        // Closing comes before reading: open_memstream only guarantees text and size after a flush
        // or close. The buffer then belongs to the caller, hence the copy and the free.
        std::fclose(out);
        std::string s(text, size);
        std::free(text);
        return s;
    }
    // Pixels that are not background in the w x h block at (x0, y0).
    static int lit(const zoBITMAP& b, int x0, int y0, int w, int h) {
        int n = 0;
        // The mask drops the top byte, so a pixel that differs from zero only there still counts
        // as background.
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) n += (b.row32(y)[x] & 0xFFFFFF) != 0;
        return n;
    }
};

TEST_F(Inspect, ObjectListingShowsPointsPolygonsAndSurfaces) {
    const std::string s = listing(lw_print_object, corpus("lwob/sphere_with_mat_gloss_10pc.lwo"));
    EXPECT_NE(s.find("266 points, 288 polygons (at most 4 corners), 1 surfaces"), std::string::npos) << s.substr(0, 200);
    EXPECT_NE(s.find("\"Default\" colour 255 128 192"), std::string::npos);
    // Numbering starts at 0, so 266 points end at 265 and 288 polygons at 287; finding both shows
    // the listing runs to its end.
    EXPECT_NE(s.find(" 265  "), std::string::npos);  // the last point
    EXPECT_NE(s.find(" 287  \"Default\""), std::string::npos);  // the last polygon
}

TEST_F(Inspect, SceneListingShowsHierarchyLightsAndKeys) {
    // Stored under the name that the scene's LoadObject entry uses.
    put("ball.lwo", read_file(corpus("lwob/sphere_with_mat_gloss_10pc.lwo")));
    put_text_file("s.lws",
                  "LWSC 1 LoadObject ball.lwo ShowObject 8 7 ObjectMotion x 9 2 0 0 5 0 0 0 1 1 1 0 0 0 0 0 "
                  "1 0 5 0 0 0 1 1 1 30 0 0 0 0 EndBehavior 1 AddNullObject Hub ObjectMotion x 9 1 0 0 0 0 0 0 1 1 1 "
                  "0 0 0 0 0 EndBehavior 1 ParentObject 1 AddLight LightName Lamp LightMotion x 9 1 0 0 0 0 0 0 1 1 1 "
                  "0 0 0 0 0 EndBehavior 1 LightColor 255 255 255 LightType 1 ShowCamera CameraMotion x 6 1 0 0 0 "
                  "0 0 0 0 0 0 0 0 EndBehavior 1 FogType 1 FogMaxDist 50");
    const std::string s = listing(lw_print_scene, (dir_ / "s.lws").string());
    EXPECT_NE(s.find("  ball.lwo (mesh)  266 points 288 polygons"), std::string::npos) << s;
    EXPECT_NE(s.find("    Hub (null)"), std::string::npos) << s;  // indented under the ball
    EXPECT_NE(s.find("  Lamp: type 1 colour 255 255 255"), std::string::npos) << s;
    // Only the ball's motion has a second key, at frame 30.
    EXPECT_NE(s.find("frame   30"), std::string::npos) << s;
}

TEST_F(Inspect, RefusedFilesEndAsThePlayerEndsThem) {
    // Exit status and stderr text must both match; the pattern is a regular expression.
    EXPECT_EXIT(listing(lw_print_scene, corpus("wrong/lws-v5-move_xz_bezier.lws")), testing::ExitedWithCode(255),
                "zoENGINE : .*lws-v5-move_xz_bezier.lws\nUnknown scene format");
    EXPECT_EXIT(listing(lw_print_object, corpus("wrong/lwo2-transparency.lwo")), testing::ExitedWithCode(255),
                "lwo2-transparency.lwo: Not an LWOB object file");
}

TEST_F(Inspect, ObjectPictureShowsFourViews) {
    zoBITMAP b(640, 400, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    lw_render_object_views(corpus("lwob/sphere_with_mat_gloss_10pc.lwo").c_str(), b);
    for (int i = 0; i < 4; ++i) {
        // The views tile the bitmap two by two: i = 3 gives the block at (320, 200).
        const int x0 = (i % 2) * 320, y0 = (i / 2) * 200;
        EXPECT_GT(lit(b, x0, y0, 320, 200), 2000) << "view " << i;
        // The object is centred: the view's corners stay background.
        EXPECT_EQ(lit(b, x0, y0, 20, 20), 0) << "view " << i;
    }
}

}  // namespace
