/*
 * Checks the picture effect from its commands down to the pixels it leaves in the frame. Most
 * tests write small bitmaps or clips, name them through set_image, send commands by number, draw
 * with frame_at and read pixels back. Names have to be set before the load or activate command,
 * because loading works from them. The effects share one registry, one active list and one raster,
 * so tests that build several effects in a loop empty the first two between passes. The last test
 * plays a whole script headless and checks the frames it saved.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "effects/filter.h"
#include "effects/picture.h"
#include "raster/video_clip.h"
#include "tests/effects/effect_files.h"

namespace {

using namespace bench;

// Integer product scaled by 255 and truncated, so small products vanish: mul(128, 128) is 64 and
// mul(128, 1) is 0.
constexpr int mul(int k, int l) { return k * l / 255; }

class Picture : public EffectFiles {
protected:
    // Picture names go in under number 0, which appends, and the optional map under number 1. The
    // caller gets a bare pointer that nothing here deletes; looping tests clear it through
    // g_registry.destroy_all.
    efuPICTURE* make(std::initializer_list<const char*> pictures, const char* map = nullptr, const char* name = "pic") {
        auto* p = new efuPICTURE(name);
        // The loop variable hides the effect's name parameter, so a failure prints the file that
        // was refused.
        for (const char* name : pictures) EXPECT_TRUE(p->set_image(0, name)) << name;
        if (map) {
            EXPECT_TRUE(p->set_image(1, map));
        }
        return p;
    }
    void write_solid(const std::string& name, std::uint32_t colour, int w = 320, int h = 200) const {
        write_bmp24(name, w, h, [colour](int, int) { return colour; });
    }
};

TEST_F(Picture, ImageNumbers) {
    struct Step {
        int number;
        bool accepted;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } rows[] = {
        {"pictures append", {{0, true}, {0, true}, {0, true}}},
        {"a map after a picture", {{0, true}, {1, true}}},
        {"a map alone (refused when loaded)", {{1, true}}},
        {"other numbers", {{0, true}, {2, false}, {-1, false}, {7, false}}},
    };
    for (const auto& r : rows) {
        // A new effect for each row keeps names accepted in one row from counting in the next. No
        // x.bmp is written here: acceptance depends on the number and the room left, not on the
        // file.
        auto* p = new efuPICTURE(r.what);
        for (const Step& s : r.steps) EXPECT_EQ(p->set_image(s.number, "x.bmp"), s.accepted) << r.what << " " << s.number;
    }
    auto* full = new efuPICTURE("full");
    for (int i = 0; i < PICTURE_MAX; ++i) ASSERT_TRUE(full->set_image(0, "x.bmp"));
    EXPECT_FALSE(full->set_image(0, "one.too.many")) << "the list holds 64 names";
    // The refused name must not have moved the count, which would otherwise point past the list.
    EXPECT_EQ(full->picture_count, PICTURE_MAX);
}

TEST_F(Picture, OwnCommandsAndBilinearRange) {
    efuPICTURE& p = *new efuPICTURE("p");
    // The upper-case spelling has to find the command that the production script further down
    // writes as set_fps.
    const Command* fps = p.find_command("SET_FPS");
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->code, 35);
    EXPECT_EQ(fps->types, PARAM_FLOAT);
    ASSERT_NE(p.find_command("set_bilinear"), nullptr);
    EXPECT_EQ(p.find_command("set_bilinear")->code, 36);
    command(&p, 35, {f(12.5f)});
    EXPECT_EQ(p.frame_rate, 12.5f);
    // The rows run in order on one effect, so a refused value must keep the mode of the row
    // before: 3 and -1 leave the 2 in place, and 100 leaves the 1.
    const struct {
        int value, mode_after;
    } rows[] = {{2, 2}, {3, 2}, {-1, 2}, {0, 0}, {1, 1}, {100, 1}};
    for (const auto& r : rows) {
        command(&p, 36, {Word(r.value)});
        EXPECT_EQ(p.filter_mode, r.mode_after) << "after " << r.value;
    }
}

TEST_F(Picture, StillIsCopiedOverTheFrame) {
    // Every pixel gets its own colour: x needs nine bits (up to 319), y starts at bit 9, and bit
    // 23 is constant. A shifted or swapped copy therefore cannot match by accident.
    write_bmp24("still.bmp", 320, 200, [](int x, int y) { return std::uint32_t(x | y << 9 | 0x800000); });
    efuPICTURE* p = make({"still.bmp"});
    command(p, CMD_ACTIVATE);
    // This fill sets bits 17 to 22, which the still leaves clear, so a pixel that was not copied
    // cannot pass.
    fill(0x00FF00FF);
    frame_at(0);
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 320; x += 5) ASSERT_EQ(pixel(x, y), std::uint32_t((x & 0xFF) | (x >> 8) << 8 | y << 9 | 0x800000)) << x << "," << y;
    // The sampling steps end at x 315 and y 196, so the last corner is checked on its own. There x
    // is 319, which is 256 + 63.
    EXPECT_EQ(pixel(319, 199), std::uint32_t(63 | 1 << 8 | 199 << 9 | 0x800000));
}

// Each frame draws one number for the parameter noise, then the picture number.
TEST_F(Picture, SeveralPicturesAreChosenAtRandomEveryFrame) {
    const std::uint32_t colours[3] = {0x101010, 0x202020, 0x303030};
    write_solid("a.bmp", colours[0]);
    write_solid("b.bmp", colours[1]);
    write_solid("c.bmp", colours[2]);
    efuPICTURE* p = make({"a.bmp", "b.bmp", "c.bmp"});
    command(p, CMD_ACTIVATE);
    random_seed(99);
    std::vector<int> expected;
    for (int i = 0; i < 30; ++i) {
        // The first draw of a frame belongs to the parameter noise and is thrown away; only the
        // second, modulo 3, picks the picture.
        random_next();
        expected.push_back(int(random_next() % 3));
    }
    // Going back to the same seed makes the frames replay the predicted draws. One draw more or
    // less in a frame would shift every later pick.
    random_seed(99);
    std::set<int> seen;
    for (int i = 0; i < 30; ++i) {
        frame_at(std::uint32_t(i));
        EXPECT_EQ(pixel(100, 100), colours[expected[std::size_t(i)]]) << "frame " << i;
        seen.insert(expected[std::size_t(i)]);
    }
    // Shows that the predicted run really covers all three pictures, so the comparison above is
    // not satisfied by a single one.
    EXPECT_EQ(seen.size(), 3u);
}

// blend_alpha: a = MUL[f][map] (a = map when f = 255); a = 0 keeps the pixel, else
// d := MUL[a][s] + MUL[255 - a][d].
TEST_F(Picture, OpacityMapBlendsThePictureByItsAlpha) {
    // The map is four vertical bands of 80 pixels, one per value, since x / 80 runs from 0 to 3.
    const int map_values[4] = {0, 1, 128, 255};
    write_solid("logo.bmp", 0xC86432);  // red 200, green 100, blue 50
    write_bmp8("alpha.bmp", 320, 200, [&](int x, int) { return map_values[x / 80]; });
    // Channels are listed blue, green, red to match the shift by 8 * c; the destination values are
    // the bytes of the fill 0x00FA140A.
    const int s[3] = {50, 100, 200}, d[3] = {10, 20, 250};
    for (int f : {255, 128, 0}) {
        efuPICTURE* p = make({"logo.bmp"}, "alpha.bmp");
        command(p, CMD_SET_ALPHA, {Word(f)});
        command(p, CMD_ACTIVATE);
        fill(0x00FA140A);
        frame_at(0);
        EXPECT_EQ(p->has_opacity, 1);
        for (int band = 0; band < 4; ++band) {
            // With f 128 the bands give a = 0, 0, 64 and 128, so map value 1 also keeps the pixel.
            // At a = 64 blue becomes mul(64, 50) + mul(191, 10) = 12 + 7 = 19. For f 255 both
            // branches agree, as mul(255, v) is v.
            const int a = f == 255 ? map_values[band] : mul(f, map_values[band]);
            std::uint32_t want = 0;
            for (int c = 0; c < 3; ++c)
                want |= std::uint32_t(a == 0 ? d[c] : mul(a, s[c]) + mul(255 - a, d[c])) << (8 * c);
            EXPECT_EQ(pixel(band * 80 + 40, 100), want) << "alpha " << f << " map " << map_values[band];
        }
        g_registry.destroy_all(false);
        // The list head is cleared along with the effects so that the next pass starts from an
        // empty list instead of the destroyed picture.
        g_demo.active_list = nullptr;
    }
}

TEST_F(Picture, VideoClipPlaysAtItsFrameRateDoubledByTheFilterMode) {
    write("Intro.bvd", solid_clip(160, 100, 5, [](int f) { return grey15(4 + 5 * f); }));
    const struct {
        int bilinear;
        bool scan_lines;  // filter mode 2 decodes with mode 3: odd rows stay black
    } modes[] = {{0, false}, {2, true}};
    for (const auto& m : modes) {
        // The clip comes first and takes over the effect; the second name is accepted but its file
        // is never written, so trying to load it would show up.
        efuPICTURE* p = make({"Intro.bvd", "ignored.bmp"});
        command(p, 35, {f(4.0f)});
        command(p, 36, {Word(m.bilinear)});
        command(p, CMD_ACTIVATE);
        // Frame lrint(t * 4) mod 5 at t = ticks / 100.
        const struct {
            std::uint32_t ticks;
            int clip_frame;
        } times[] = {{0, 0}, {20, 1}, {40, 2}, {110, 4}, {130, 0}, {140, 1}};
        // The times tell rounding from truncation: at 20 ticks 0.2 * 4 = 0.8 gives frame 1, and at
        // 130 ticks 5.2 rounds to 5, which wraps to frame 0.
        for (const auto& t : times) {
            frame_at(t.ticks);
            ASSERT_NE(p->video, nullptr);
            EXPECT_EQ(p->video->frame_rate, 4.0f);
            EXPECT_EQ(pixel(10, 10), grey32(4 + 5 * t.clip_frame)) << t.ticks;
            // The far edge of the doubled 160 x 100 clip, taken on row 198 because an odd row
            // would be black in the scan-line mode.
            EXPECT_EQ(pixel(319, 198), grey32(4 + 5 * t.clip_frame)) << t.ticks;
            EXPECT_EQ(pixel(13, 11), m.scan_lines ? 0u : grey32(4 + 5 * t.clip_frame)) << t.ticks;
        }
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
    }
}

// A rate of 0 or less never reaches the clip, neither before nor after it is loaded.
TEST_F(Picture, ClipKeepsItsRateWhenSetFpsGivesNoneAboveZero) {
    write("Intro.bvd", solid_clip(160, 100, 5, [](int f) { return grey15(4 + 5 * f); }));
    efuPICTURE* p = make({"Intro.bvd"});
    command(p, CMD_ACTIVATE);
    // The clip exists only after this first frame, and the rows below read its rate directly.
    frame_at(0);
    ASSERT_NE(p->video, nullptr);
    const struct {
        float set_fps, clip_rate;
    } rows[] = {{0.0f, 10.0f}, {4.0f, 4.0f}, {0.0f, 4.0f}, {-2.0f, 4.0f}, {6.0f, 6.0f}};
    std::uint32_t ticks = 0;
    // The rows build on each other: the first 0 leaves the clip's own rate of 10, while the later
    // 0 and -2 must leave the 4 set before them, not return to 10.
    for (const auto& r : rows) {
        command(p, 35, {f(r.set_fps)});
        EXPECT_EQ(p->video->frame_rate, r.clip_rate) << "after set_fps " << r.set_fps;
        // The rate is checked again after drawing, since a frame could also hand the effect's
        // stored value to the clip.
        frame_at(ticks += 10);
        EXPECT_EQ(p->video->frame_rate, r.clip_rate) << "drawn after set_fps " << r.set_fps;
    }
}

TEST_F(Picture, ClipSmallerThanTheFrameCoversOnlyItsOwnSize) {
    write("small.BVD", solid_clip(40, 20, 1, [](int) { return grey15(20); }));
    // The upper-case extension must still be recognised as a clip.
    efuPICTURE* p = make({"small.BVD"});
    command(p, CMD_ACTIVATE);
    fill(0x00123456);
    frame_at(0);
    // Doubling turns 40 x 20 into 80 x 40, so (79, 39) is the last covered pixel and its right and
    // lower neighbours keep the fill. Row 39 is odd, so grey here also means that a new picture
    // does not start in the scan-line mode.
    EXPECT_EQ(pixel(79, 39), grey32(20));
    EXPECT_EQ(pixel(80, 39), 0x123456u);
    EXPECT_EQ(pixel(79, 40), 0x123456u);
}

TEST_F(Picture, TargetSmallerThanTheFrameGetsTheOverlap) {
    write_solid("still.bmp", 0x445566);
    // A map of 255 everywhere makes the blend return the still's own colour, so both rows can
    // expect the same value.
    write_bmp8("alpha.bmp", 320, 200, [](int, int) { return 255; });
    const struct {
        const char* what;
        const char* map;
    } rows[] = {{"copied", nullptr}, {"blended", "alpha.bmp"}};
    for (const auto& r : rows) {
        efuPICTURE* p = make({"still.bmp"}, r.map);
        zoBITMAP small(16, 8, BMP_RGBA8888);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) small.row32(y)[x] = 0;
        raster.push_target(&small);
        command(p, CMD_ACTIVATE);
        frame_at(0);
        // The target is a local bitmap, so it has to leave the raster's stack before this pass
        // ends and destroys it.
        raster.pop_target();
        EXPECT_EQ(small.row32(7)[15] & 0xFFFFFF, 0x445566u) << r.what;
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
    }
}

TEST_F(Picture, ImageOutputIsTheChosenPicture) {
    write_solid("still.bmp", 0x0A0B0C);
    efuPICTURE* p = make({"still.bmp"});
    command(p, CMD_SET_OUTPUTMODE, {1});
    // No activation or frame came before, so the call itself has to load the still. It returns the
    // effect's own bitmap, not a copy, as the pointer comparison shows.
    zoBITMAP* out = p->image_output();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out, p->pictures[0]);
    EXPECT_EQ(out->width, 320);
    EXPECT_EQ(out->row32(3)[3] & 0xFFFFFF, 0x0A0B0Cu);
}

// Preparing the chain after the picture lets a filter there announce its layer; the consumer
// asking for the image must still be on its own layer afterwards.
TEST_F(Picture, ImageOutputLeavesTheConsumersLayer) {
    write_solid("still.bmp", 0x0A0B0C);
    efuPICTURE* p = make({"still.bmp"});
    command(p, CMD_SET_OUTPUTMODE, {1});
    command(p, CMD_ACTIVATE);
    auto* twirl = new efuFILTER("twirl");
    command(twirl, CMD_TYPE_TWIRL);
    command(twirl, CMD_ACTIVATE);
    // The layer check only means something if the filter really follows the picture in the chain;
    // activation order puts it there.
    ASSERT_EQ(p->next, twirl);
    raster.set_layer(0);
    ASSERT_NE(p->image_output(), nullptr);
    EXPECT_EQ(raster.get_layer(), 0);
}

TEST_F(Picture, StillsAreSharedThroughTheTextureManager) {
    write_solid("shared.bmp", 0x111111);
    efuPICTURE* a = make({"shared.bmp"});
    efuPICTURE* b = make({"shared.bmp"}, nullptr, "other");
    command(a, CMD_LOAD, {0});
    command(b, CMD_LOAD, {0});
    EXPECT_EQ(a->pictures[0], b->pictures[0]);
    // Releasing the first holder must not free the bitmap that the second still points to; the
    // width is read through that pointer. Only after the second release is b's pointer expected to
    // be null.
    command(a, CMD_DEINIT);
    EXPECT_EQ(b->pictures[0]->width, 320) << "still held by the other picture";
    command(b, CMD_DEINIT);
    EXPECT_EQ(b->pictures[0], nullptr);
}

using PictureDeath = Picture;

TEST_F(PictureDeath, Failures) {
    // In this style the child process runs the test again from its start, so the bitmaps written
    // below are written there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        const char* picture;
        const char* map;
        const char* message;
    } rows[] = {
        {"a 320 x 240 still", "tall.bmp", nullptr, "efuPICTURE : pic\nPicture must be 320x200."},
        {"a 320 x 240 still with a map", "tall.bmp", "alpha.bmp", "efuPICTURE : pic\nPicture must be 320x200."},
        {"a map without pictures", nullptr, "alpha.bmp", "efuPICTURE : pic\nMissing mapfile."},
        {"nothing named", nullptr, nullptr, "efuPICTURE : pic\nMissing mapfile."},
    };
    write_solid("tall.bmp", 0x222222, 320, 240);
    write_bmp8("alpha.bmp", 320, 200, [](int, int) { return 9; });
    for (const auto& r : rows) {
        // The effect is built inside the statement, so it exists only in the child that exits. The
        // expected text is matched as a regular expression against the child's error output.
        EXPECT_EXIT(
            {
                auto* p = new efuPICTURE("pic");
                if (r.picture) p->set_image(0, r.picture);
                if (r.map) p->set_image(1, r.map);
                command(p, CMD_LOAD, {0});
            },
            testing::ExitedWithCode(255), r.message)
            << r.what;
    }
}

// A production of pictures: a still under a mapped logo, then random stills, then a clip.
using PictureProduction = EffectFiles;

TEST_F(PictureProduction, PlaysHeadlessAndShowsWhatTheScriptAsks) {
    Production prod("picture");
    const std::string s = prod.src();
    {
        zoBITMAP b(320, 200, BMP_RGB888);
        auto paint = [&](const std::string& name, const std::function<std::uint32_t(int, int)>& c) {
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) {
                    const std::uint32_t v = c(x, y);
                    // Rows hold three bytes per pixel with blue first, hence the low byte of the
                    // colour goes out first.
                    std::uint8_t* p = b.row(y) + 3 * x;
                    p[0] = std::uint8_t(v);
                    p[1] = std::uint8_t(v >> 8);
                    p[2] = std::uint8_t(v >> 16);
                }
            save_bmp(&b, (s + "/" + name).c_str());
        };
        paint("sky.bmp", [](int, int y) { return std::uint32_t(y) << 0 | 0x400000; });  // blue ramp over dark red
        paint("logo.bmp", [](int, int) { return 0xFFFF00u; });
        paint("grey1.bmp", [](int, int) { return 0x505050u; });
        paint("grey2.bmp", [](int, int) { return 0xA0A0A0u; });
        // The box covers x 101 to 219 and y 61 to 139 at map value 85; elsewhere the 0 keeps the
        // sky.
        prod.write("logo_alpha.bmp", bmp8(320, 200, [](int x, int y) {
                       return (x > 100 && x < 220 && y > 60 && y < 140) ? 85 : 0;
                   }));
        // Full intensity moves through the three 5-bit fields: blue, green, red, then blue again
        // for the fourth frame.
        prod.write("clip.bvd", solid_clip(160, 100, 4, [](int f) { return std::uint16_t(31 << (5 * (f % 3))); }));
    }
    const char* script =
        "[demo]\nsky = picture\nlogo = picture\nnoise = picture\nfilm = picture\n"
        "[system]\nset_scriptmode time\n"
        "[audio]\nuse_patterns 0\n"
        "[sky]\nimage0 = sky.bmp\n"
        "[logo]\nimage0 = logo.bmp\nimage1 = logo_alpha.bmp\nset_alpha 255\n"
        "[noise]\nimage0 = grey1.bmp\nimage0 = grey2.bmp\n"
        "[film]\nimage0 = clip.bvd\nset_fps 10\nset_bilinear 2\n"
        "[script]\n"
        "0:00 sky activate\n"
        "0:00 logo activate\n"
        "0:01 sky deactivate\n"
        "0:01 logo deactivate\n"
        "0:01 noise activate\n"
        "0:02 noise deactivate\n"
        "0:02 film activate\n"
        "0:03 quit\n";
    std::string log;
    ASSERT_EQ(prod.play(script, 30, 10, &log), 0) << log;
    auto at = [](const zoBITMAP* b, int x, int y) { return b->row32(y)[x] & 0xFFFFFF; };
    // The player blends with the packed engine: ((s a) >> 8) + ((d (255 - a)) >> 8), and a = 0
    // keeps the destination.
    auto packed = [](std::uint32_t src, std::uint32_t dst, int a) {
        if (a == 0) return dst;
        std::uint32_t out = 0;
        for (int c = 0; c < 24; c += 8)
            out |= (((((src >> c) & 255) * std::uint32_t(a)) >> 8) + ((((dst >> c) & 255) * std::uint32_t(255 - a)) >> 8)) << c;
        return out;
    };
    auto sky = [](int y) { return 0x400000u | std::uint32_t(y); };
    // Frame 5 (0.5 s): the sky with the logo blended in its box at the map's 85.
    std::unique_ptr<zoBITMAP> f5(prod.frame(5));
    ASSERT_NE(f5, nullptr);
    EXPECT_EQ(at(f5.get(), 10, 10), packed(0xFFFF00, sky(10), 0)) << "sky outside the box";
    EXPECT_EQ(at(f5.get(), 160, 150), packed(0xFFFF00, sky(150), 0));
    // Traced for sky 0x400064 and a = 85: blue is 100 * 170 >> 8 = 66, green 255 * 85 >> 8 = 84,
    // and red 84 + (64 * 170 >> 8) = 84 + 42 = 126, giving 0x7E5442.
    EXPECT_EQ(at(f5.get(), 160, 100), packed(0xFFFF00, sky(100), 85));
    // Frames 10 to 19: one of the two greys each frame, both seen.
    std::set<std::uint32_t> greys;
    // Starts one frame after the switch at one second, so the check does not depend on which side
    // of it frame 10 falls.
    for (int k = 11; k < 20; ++k) {
        std::unique_ptr<zoBITMAP> fr(prod.frame(k));
        ASSERT_NE(fr, nullptr);
        greys.insert(at(fr.get(), 7, 7));
    }
    EXPECT_EQ(greys, (std::set<std::uint32_t>{0x505050u, 0xA0A0A0u}));
    // Frames 21 on: the clip, doubled with scan lines, its colour changing at 10 frames a second.
    std::set<std::uint32_t> clip_colours;
    // Seven frames at the clip's own rate go through its four-frame cycle more than once, so each
    // colour turns up whatever frame the clip starts on.
    for (int k = 21; k < 28; ++k) {
        std::unique_ptr<zoBITMAP> fr(prod.frame(k));
        ASSERT_NE(fr, nullptr);
        EXPECT_EQ(at(fr.get(), 51, 41), 0u) << "odd rows are scan lines";
        clip_colours.insert(at(fr.get(), 51, 40));
    }
    // A full 5-bit channel of 31 becomes 0xF8 because the three low bits stay zero.
    EXPECT_EQ(clip_colours, (std::set<std::uint32_t>{0x0000F8u, 0x00F800u, 0xF80000u}));
}

}  // namespace
