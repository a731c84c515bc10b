// A production that uses every filter type and the three text modes, packed into a data file
// with its font, texts and distortion map, and played by the program on the virtual clock:
// it runs to its quit without an error, and the captured frames show each filter at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "tests/platform/music_fixtures.h"
#include "tests/shell.h"
#include "tools/assets/font.h"
#include "tools/assets/image_files.h"

namespace {

struct Window {
    const char* name;       // the filter effect, and its set-up lines
    const char* set_up;
};

// One window of 0.2 s per filter, from 0.5 s on, in this order.
const Window k_windows[] = {
    {"none", "type_none\n"},
    {"color", "type_color 255 255 255\nset_alpha 128\n"},
    {"horblur", "type_horblur\nset_alpha 4\n"},
    {"motblur", "type_motblur\nset_alpha 128\n"},
    {"gausblur", "type_gausblur\nset_alpha 2\n"},
    {"gauscut", "type_gauscut\nset_alpha 100\nset_beta 2\n"},
    {"gausramp", "type_gausramp\nset_alpha 100\nset_beta 2\n"},
    {"glow", "type_glow 1.2 0 0\nset_alpha 160\n"},
    {"distort", "type_distort\nset_distmap lens.png 1.0\n"},
    {"particlecut", "type_particlecut 255 255 255\nset_alpha 200\n"},
    {"noise", "type_noise\nset_alpha 128\n"},
    {"rgbnoise", "type_rgbnoise\nset_alpha 128\n"},
    {"clear", "type_clear\n"},
    {"mosaic", "type_mosaic\nset_alpha 8\n"},
    {"spherize", "type_spherize\nset_alpha 200\n"},
    {"twirl", "type_twirl\nset_alpha 200\n"},
    {"sinewave", "type_sinewave\nset_alpha 255\nset_beta 64\nset_gamma 10\nset_delta 3\n"},
    {"triwave", "type_triwave\nset_alpha 255\nset_beta 64\nset_gamma 10\nset_delta 3\n"},
    {"squarewave", "type_squarewave\nset_alpha 255\nset_beta 64\nset_gamma 10\nset_delta 3\n"},
};
constexpr int WINDOWS = int(sizeof k_windows / sizeof k_windows[0]);
constexpr int FPS = 20;
// Frames 0..9 have no filter; window i covers frames 10 + 4i .. 13 + 4i. The position display
// moves itself behind a newly activated filter in the filter's first frame, so frame 12 + 4i
// is one that surely shows the filter.
int shown_frame(int window) { return 12 + 4 * window; }
constexpr int BASELINE_FRAME = 8;

std::string seconds(double t) {
    char s[32];
    std::snprintf(s, sizeof s, "0:%05.2f", t);
    return s;
}

std::string production_script() {
    std::string s = "[macros]\nend = " + seconds(0.5 + 0.2 * WINDOWS + 0.1) + "\n[demo]\nwash = filter\ntitle = text\n"
                    "scroller = text\nclock = text\n";
    for (const Window& w : k_windows) s += std::string("f_") + w.name + " = filter\n";
    s += "[system]\nset_scriptmode time\n[audio]\nuse_patterns 0\n"
         "[wash]\n# a dark blue ground: the frame is black before it\ntype_color 40 60 120\nset_alpha 1\n"
         "[title]\nset_font font.png\nset_text title.txt\nset_mode 0\nset_align 1\nset_spacing 1 2\n"
         "set_alpha 160\nset_beta 50\n"
         "[scroller]\nset_font font.png\nset_text scroll.txt\nset_mode 1\nset_align 1\nset_position 160 0\n"
         "set_scrollspeed 0.8\n"
         "[clock]\nset_font font.png\nset_mode 2\nset_position 4 4\n";
    for (const Window& w : k_windows) s += std::string("[f_") + w.name + "]\n" + w.set_up;
    s += "[script]\n0:00 wash activate\n0:00 title activate\n0:00 scroller activate\n0:00 clock activate\n";
    for (int i = 0; i < WINDOWS; ++i) {
        const double start = 0.5 + 0.2 * i;
        const std::string name = std::string("f_") + k_windows[i].name;
        s += seconds(start) + " " + name + " activate\n";
        // The motion blur shows a moving title as a trail: it moves in the frame shown below.
        if (std::string(k_windows[i].name) == "motblur") s += seconds(start + 0.1) + " title set_alpha 120\n";
        s += seconds(start + 0.2) + " " + name + " deactivate\n";
        if (std::string(k_windows[i].name) == "motblur") s += seconds(start + 0.2) + " title set_alpha 160\n";
    }
    s += "end quit\n";
    return s;
}

// A dome: grey levels rising to the centre, so the distortion pushes pixels outward.
assets::Image lens_map() {
    assets::Image img(320, 200, 1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const double d = std::hypot(x - 160.0, (y - 100.0) * 1.6) / 100.0;
            *img.at(x, y) = std::uint8_t(d < 1.0 ? std::lround(255.0 * std::sqrt(1.0 - d * d)) : 0);
        }
    return img;
}

class FilterTextScript : public testing::Test {
protected:
    std::string dir = std::string(TULVARIS_BINARY_DIR) + "/filter_text_script_test";

    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/src/" + name, std::ios::binary) << bytes;
    }
    void put(const std::string& name, const assets::Bytes& bytes) { put(name, std::string(bytes.begin(), bytes.end())); }

    // The captured frame k as rgba8888, or null when there is none.
    std::unique_ptr<zoBITMAP> frame(int k) {
        char name[40];
        std::snprintf(name, sizeof name, "/out/frame_%05d.png", k);
        const std::string png = test_files::read_text(dir + name);
        if (png.empty()) return nullptr;
        auto b = std::make_unique<zoBITMAP>();
        std::vector<std::uint8_t> work(1 << 20);
        image_decode(b.get(), reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), BMP_ALLOC_PLAIN, work.data(),
                     work.size());
        resample(b.get(), 0, 0, BMP_RGBA8888);
        return b;
    }
};

// Pixels of the rows y0..y1 in which two frames differ.
int differing(const zoBITMAP& a, const zoBITMAP& b, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < 320; ++x) n += (a.row32(y)[x] & 0xFFFFFF) != (b.row32(y)[x] & 0xFFFFFF);
    return n;
}

TEST_F(FilterTextScript, EveryFilterTypeAndTextModePlayToTheEnd) {
    ASSERT_EQ(sh("rm -rf " + dir + " && mkdir -p " + dir + "/src " + dir + "/out"), 0);
    std::vector<unsigned char> mod = fixtures::tiny_mod(8);
    std::ofstream(dir + "/song.mod", std::ios::binary).write(reinterpret_cast<const char*>(mod.data()),
                                                             std::streamsize(mod.size()));
    put("script", production_script());
    put("font.png", assets::encode_png(assets::font_band()));
    put("lens.png", assets::encode_png(lens_map()));
    // Texts are stored without a terminating zero; the scroller's lines end in CR LF or LF.
    put("title.txt", std::string("filter and text$writer"));
    put("scroll.txt", std::string("one line a while\r\nrising: 0123456789\nabcdefghijklmnopqrstuvwxyz\n\nthe end."));
    ASSERT_EQ(sh(std::string(TULVARIS_BINARY_DIR) + "/tulvaris-pack -o " + dir + "/test.dat " + dir + "/src > /dev/null"),
              0);
    ASSERT_EQ(sh(std::string(TULVARIS_BINARY_DIR) + "/tulvaris --data " + dir + "/test.dat --music " + dir +
                 "/song.mod --no-sound --seed 3 --fps " + std::to_string(FPS) + " --capture " + dir + "/out 2> " + dir +
                 "/run.log"),
              0)
        << test_files::read_text(dir + "/run.log");

    const int last = shown_frame(WINDOWS - 1) + 2;
    ASSERT_NE(frame(last), nullptr) << "the run went through every window";
    const auto baseline = frame(BASELINE_FRAME);
    ASSERT_NE(baseline, nullptr);
    // The ground is the wash colour at alpha 1 (254 / 255 of red 40, green 60, blue 120), and
    // the title is drawn over it.
    const std::uint32_t wash = baseline->row32(150)[5] & 0xFFFFFF;
    EXPECT_EQ(wash, 0x273B77u) << std::hex << wash;
    int title_pixels = 0;
    for (int y = 30; y <= 110; ++y)
        for (int x = 0; x < 320; ++x) title_pixels += (baseline->row32(y)[x] & 0xFFFFFF) != wash;
    EXPECT_GT(title_pixels, 300) << "the static text";

    // The title region (rows 30..110) holds only the wash and the static text: the filters alone
    // change it.
    for (int i = 0; i < WINDOWS; ++i) {
        const std::string name = k_windows[i].name;
        SCOPED_TRACE(name);
        const auto shown = frame(shown_frame(i));
        ASSERT_NE(shown, nullptr);
        const int changed = differing(*shown, *baseline, 30, 110);
        if (name == "none") {
            EXPECT_EQ(changed, 0);
        } else if (name == "clear") {
            int lit = 0;
            for (int y = 30; y < 200; ++y)
                for (int x = 0; x < 320; ++x) lit += (shown->row32(y)[x] & 0xFFFFFF) != 0;
            EXPECT_EQ(lit, 0) << "everything drawn before the filter is gone";
        } else {
            EXPECT_GT(changed, 100);
        }
        if (name == "motblur") {
            // Where the title was, half of it is left over the wash: strictly between the two.
            int trail = 0;
            for (int y = 30; y <= 110; ++y)
                for (int x = 0; x < 320; ++x) {
                    const std::uint32_t was = baseline->row32(y)[x], now = shown->row32(y)[x];
                    bool between = (was & 0xFFFFFF) != wash;
                    for (int c = 0; c < 24 && between; c += 8) {
                        const int lo = std::min(int(was >> c & 255), int(wash >> c & 255));
                        const int hi = std::max(int(was >> c & 255), int(wash >> c & 255));
                        const int v = int(now >> c & 255);
                        between = hi - lo < 2 || (v > lo && v < hi);
                    }
                    trail += between;
                }
            EXPECT_GT(trail, 100);
        }
    }
    // The scroller's strip rises from the bottom, 0.8 rows a frame, over the wash.
    auto strip_rows = [&](int k) {
        const auto f = frame(k);
        int rows = 0;
        while (rows < 200 && (f->row32(199 - rows)[0] & 0xFFFFFF) != wash) ++rows;
        return rows;
    };
    // Frames without a filter: before the first window and after the last.
    EXPECT_EQ(strip_rows(9), 7);
    EXPECT_LT(strip_rows(5), strip_rows(9));
    EXPECT_GT(strip_rows(shown_frame(WINDOWS - 1) + 3), 60);
    // The position display reads 00:00.xxx in the top left corner, drawn after every filter.
    int clock_pixels = 0;
    const auto cleared = frame(shown_frame(12));
    for (int y = 4; y < 4 + assets::FONT_HEIGHT; ++y)
        for (int x = 4; x < 120; ++x) clock_pixels += (cleared->row32(y)[x] & 0xFFFFFF) != 0;
    EXPECT_GT(clock_pixels, 50);
}

}  // namespace
