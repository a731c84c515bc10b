// The listings and pictures of tulvaris-examine for LightWave files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "raster/bitmap.h"
#include "tests/corpus.h"
#include "tests/lightwave/lw_fixtures.h"
#include "tools/examine/lw_examine.h"

namespace {

// Runs the tool's printing and rendering functions in-process on LightWave files and checks the
// text and the pixels they produce. Input files are either taken from the corpus or built as bytes
// and put into the test's directory, where scenes and objects find their companions by name.
// Listings go to a stream in memory and come back as one string to search. Pictures are 640 x 400
// bitmaps holding four 320 x 200 views, so the tests measure one view by offsetting into its
// quarter.
class LightwaveExamine : public LightwaveTest {
protected:
    std::string listing(void (*print)(std::FILE*, const char*), const std::string& file) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        print(out, file.c_str());
        // open_memstream settles the buffer pointer and size only on a flush or close, so the
        // stream is closed before they are read. The buffer then belongs to the caller and is
        // freed once copied.
        std::fclose(out);
        std::string s(text, size);
        std::free(text);
        return s;
    }
    // Pixels that are not background in the w x h block at (x0, y0).
    static int lit(const zoBITMAP& b, int x0, int y0, int w, int h) {
        int n = 0;
        // The mask drops the top byte, so a black pixel counts as background whatever its alpha.
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) n += (b.row32(y)[x] & 0xFFFFFF) != 0;
        return n;
    }
};

TEST_F(LightwaveExamine, ObjectListingShowsPointsPolygonsAndSurfaces) {
    const std::string s = listing(lw_print_object, corpus("lwob/sphere_with_mat_gloss_10pc.lwo"));
    // Rows are numbered from 0, so 266 points end at row 265 and 288 polygons at row 287, which
    // the searches below rely on.
    EXPECT_NE(s.find("266 points, 288 polygons (at most 4 corners), 1 surfaces"), std::string::npos) << s.substr(0, 200);
    EXPECT_NE(s.find("\"Default\" colour 255 128 192"), std::string::npos);
    EXPECT_NE(s.find(" 265  "), std::string::npos);  // the last point
    EXPECT_NE(s.find(" 287  \"Default\""), std::string::npos);  // the last polygon
}

TEST_F(LightwaveExamine, SceneListingShowsHierarchyLightsAndKeys) {
    // The object is stored under the very name that LoadObject gives in the scene, next to the
    // scene file.
    put("ball.lwo", read_bytes(corpus("lwob/sphere_with_mat_gloss_10pc.lwo")));
    // Each key is its channel values followed by five numbers, the first being the frame. The ball
    // has two keys of nine channels, the second at frame 30, the only 30 in the scene.
    // ParentObject 1 hangs Hub under the first object loaded.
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
    EXPECT_NE(s.find("frame   30"), std::string::npos) << s;
}

TEST_F(LightwaveExamine, RefusedFilesEndAsThePlayerEndsThem) {
    // The printer ends the process on a refused file, so each call runs in a child process. The
    // pattern is matched against the child's standard error.
    EXPECT_EXIT(listing(lw_print_scene, corpus("wrong/lws-v5-move_xz_bezier.lws")), testing::ExitedWithCode(255),
                "zoENGINE : .*lws-v5-move_xz_bezier.lws\nUnknown scene format");
    EXPECT_EXIT(listing(lw_print_object, corpus("wrong/lwo2-transparency.lwo")), testing::ExitedWithCode(255),
                "lwo2-transparency.lwo: Not an LWOB object file");
}

TEST_F(LightwaveExamine, ObjectPictureShowsFourViews) {
    zoBITMAP b(640, 400, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    lw_render_object_views(corpus("lwob/sphere_with_mat_gloss_10pc.lwo").c_str(), b);
    for (int i = 0; i < 4; ++i) {
        // Views fill the picture row by row: view 1 starts at (320, 0), view 2 at (0, 200) and
        // view 3 at (320, 200).
        const int x0 = (i % 2) * 320, y0 = (i / 2) * 200;
        EXPECT_GT(lit(b, x0, y0, 320, 200), 2000) << "view " << i;
        // The object is centred: the view's corners stay background.
        EXPECT_EQ(lit(b, x0, y0, 20, 20), 0) << "view " << i;
    }
}

// A square of side 2 at the origin: facing the camera (normal -z) or lying flat facing up (+y) or down.
Bytes square(const char* facing, std::initializer_list<Bytes> subs = {}) {
    Lwob o;
    o.surfaces({"Skin"});
    // The polygon below takes the points in order 0 to 3, so their order here sets the winding and
    // with it the normal. The two flat squares differ only in having points 1 and 3 swapped.
    if (std::string(facing) == "camera")
        o.points({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    else if (std::string(facing) == "up")
        o.points({{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}});
    else
        o.points({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
    // Four corners, their point indices from 0, then the surface number, which counts from 1.
    o.polygons({4, 0, 1, 2, 3, 1});
    std::vector<Bytes> all = {sub("COLR", {200, 200, 200, 0}), sub("DIFF", u16(256))};
    // The extra subchunks keep their order, because a TIMG belongs to the texture opened by the
    // CTEX, RTEX or BTEX before it.
    all.insert(all.end(), subs);
    o.surface_list("Skin", all);
    return o.bytes();
}

// Lit pixels of a view and their mean brightness.
struct ViewLight {
    int lit;
    double mean;
};
ViewLight view_light(const zoBITMAP& b, int view) {
    const int x0 = (view % 2) * 320, y0 = (view / 2) * 200;
    ViewLight v{0, 0};
    for (int y = y0; y < y0 + 200; ++y)
        for (int x = x0; x < x0 + 320; ++x) {
            const std::uint32_t p = b.row32(y)[x] & 0xFFFFFF;
            // Background pixels are left out of the mean, so it tells how bright the surface is
            // and not how much of the view it covers.
            if (!p) continue;
            ++v.lit;
            v.mean += double((p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF)) / 3;
        }
    // A view with nothing lit keeps a mean of 0 instead of dividing by zero.
    if (v.lit) v.mean /= v.lit;
    return v;
}

// A floor that faces up is seen from above and three-quarters from above; one that faces down
// shows there too, as back faces in a darker tint.
TEST_F(LightwaveExamine, ViewsFromAboveShowAFloorAndBackFacesDarker) {
    put("up.lwo", square("up"));
    put("down.lwo", square("down"));
    zoBITMAP up(640, 400, BMP_RGBA8888, BMP_ALLOC_PLAIN), down(640, 400, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    lw_render_object_views((dir_ / "up.lwo").string().c_str(), up);
    lw_render_object_views((dir_ / "down.lwo").string().c_str(), down);
    for (int view : {2, 3}) {
        SCOPED_TRACE(view == 2 ? "from above" : "three-quarters from above");
        const ViewLight u = view_light(up, view), d = view_light(down, view);
        EXPECT_GT(u.lit, 1500);
        EXPECT_GT(d.lit, 1500) << "back faces are drawn";
        // The ratio leaves room for shading: with an upward mean of 160, the downward one must
        // stay below 120.
        EXPECT_LT(d.mean, u.mean * 0.75) << "in a darker tint";
    }
    EXPECT_GT(view_light(up, 2).lit, view_light(up, 3).lit) << "seen square on from above";
}

// Images the player cannot have are named with what is wrong with them, and drawn as a checker.
TEST_F(LightwaveExamine, ImagesThatCannotBeHadAreListedAndDrawnAsACheckers) {
    // A FORM whose length of 4 covers just the type word ILBM: the file exists but holds no
    // picture, which sets "not readable" apart from "not found".
    const Bytes iff = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'};
    put("sky.iff", iff);
    put("wood.png", read_bytes(corpus("png/basn2c08.png")));
    // One image for each outcome: sky.iff is present without a picture, wood.png is a real PNG,
    // and gone.png is never written. The listing shows sky.iff without its folder.
    put("three.lwo", square("camera", {sub("CTEX", text0("Planar Image Map")), sub("TIMG", text0("C:\\pics\\sky.iff")),
                                       sub("RTEX", text0("Spherical Image Map")), sub("TIMG", text0("wood.png")),
                                       sub("BTEX", text0("Planar Image Map")), sub("TIMG", text0("gone.png"))}));
    put("wall.lwo", square("camera", {sub("CTEX", text0("Planar Image Map")), sub("TIMG", text0("C:\\pics\\sky.iff"))}));
    const std::string s = listing(lw_print_object, (dir_ / "three.lwo").string());
    EXPECT_NE(s.find("  colour     sky.iff: not readable"), std::string::npos) << s;
    EXPECT_NE(s.find("  reflection wood.png: found\n"), std::string::npos) << s;
    EXPECT_NE(s.find("  bump       gone.png: not found"), std::string::npos) << s;
    zoBITMAP b(640, 400, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    lw_render_object_views((dir_ / "wall.lwo").string().c_str(), b);
    // The checker's magenta squares, shaded, in the front view.
    int magenta = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::uint32_t p = b.row32(y)[x];
            const int blue = int(p & 0xFF), green = int(p >> 8 & 0xFF), red = int(p >> 16 & 0xFF);
            // Shading darkens the channels together, so green is compared with red rather than
            // with a fixed limit. A pixel of 180, 0, 180 counts; the square's own grey, equal in
            // all three, does not.
            magenta += red > 40 && blue > 40 && green < red / 2;
        }
    EXPECT_GT(magenta, 500);
}

}  // namespace
