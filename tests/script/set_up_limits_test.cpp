// Set-up lines whose numbers stand at the limits of what the script can write (literals too long
// for a float, counts at the int32 maximum) run their effects' stages during compilation: each
// row ends either in a clear fatal error or in a sound result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "effects/player3d.h"
#include "effects/registry.h"
#include "effects/twist.h"
#include "engine3d/scene.h"
#include "script/compiler.h"
#include "tests/effects/player_bench.h"
#include "tests/lightwave/lw_fixtures.h"

namespace {

// Longer than any float: the literal parses as infinity.
const std::string HUGE_LITERAL = "1" + std::string(45, '0');

struct Limit {
    const char* what;
    std::string set_up;           // lines of the effect's set-up section
    const char* message;          // a fatal error, or null when the script compiles
    std::function<void(zoEFFECT*)> check;
};
void PrintTo(const Limit& c, std::ostream* os) { *os << c.what; }

class SetUpLimits : public bench::PlayerBench, public testing::WithParamInterface<Limit> {
protected:
    void SetUp() override {
        PlayerBench::SetUp();
        // The twist's height map: flat, a step up at column 100 and down again at column 150.
        write("height.bmp", bench::bmp8(256, 256, [](int x, int) { return x < 100 || x >= 150 ? 10 : 200; }));
        write_bmp24("picture.bmp", 256, 256, [](int, int) { return 0x808080u; });
        // A tetrahedron, so that an iso surface has extent along every axis.
        Lwob o;
        o.surfaces({"Blob"});
        o.points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        o.polygons({3, 0, 1, 2, 1, 3, 0, 3, 1, 1, 3, 0, 2, 3, 1, 3, 1, 3, 2, 1});
        o.surface("Blob", {sub("COLR", {200, 100, 50, 0})});
        write("blob.lwo", o.bytes());
        write_text("scene.lws", "LWSC\n1\n\nFramesPerSecond 25\n\nLoadObject blob.lwo\nShowObject 8 7\n"
                                "ObjectMotion (unnamed)\n  9\n  1\n  0 0 0 0 0 0 1 1 1\n  0 0 0 0 0\nEndBehavior 1\n"
                                "ShowCamera 1 0\nCameraMotion (unnamed)\n  6\n  1\n  0 0 -10 0 0 0\n  0 0 0 0 0\n"
                                "EndBehavior 1\nFogType 1\nFogMaxDist 100\n");
    }
    static void compile(const std::string& text) { compile_script_text(g_demo, text.data(), std::int32_t(text.size())); }
};

// The twist's height map at its load: every bump map entry is a pair of slopes.
std::string twist(const std::string& amount) {
    return "[demo]\nfx = twist\n[fx]\nimage0 = height.bmp\nimage1 = picture.bmp\nimage2 = picture.bmp\n"
           "set_bumpamount " + amount + "\npreload 0\nload 0\n";
}
std::string player(const std::string& lines) {
    return "[demo]\nfx = 3dplayer\n[fx]\nimage0 = scene.lws\n" + lines + "preload 0\nload 0\ninit 0\n";
}

int slope_x(zoEFFECT* e, int x) {
    const zoBITMAP* map = static_cast<efuTWIST*>(e)->maps.images[0];
    return reinterpret_cast<const std::int8_t*>(map->row(0))[2 * x];
}
// A slope is the left neighbour's height less the right one's, scaled.
void saturated_slopes(zoEFFECT* e) {
    EXPECT_EQ(slope_x(e, 50), 0) << "flat";
    EXPECT_EQ(slope_x(e, 99), -128) << "up to the right";
    EXPECT_EQ(slope_x(e, 100), -128) << "up to the right";
    EXPECT_EQ(slope_x(e, 149), 127) << "down to the right";
    EXPECT_EQ(slope_x(e, 150), 127) << "down to the right";
}

TEST_P(SetUpLimits, EndClearlyOrSoundly) {
    const Limit& c = GetParam();
    if (c.message) {
        EXPECT_EXIT(compile(c.set_up), testing::ExitedWithCode(255), c.message) << c.what;
        return;
    }
    compile(c.set_up);
    zoEFFECT* e = g_registry.find_effect("fx");
    ASSERT_NE(e, nullptr);
    c.check(e);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetUpLimits,
    testing::Values(
        Limit{"an infinite bump amount saturates the slopes", twist(HUGE_LITERAL), nullptr, saturated_slopes},
        Limit{"a bump amount beyond the int range saturates the slopes", twist("100000000000"), nullptr,
              saturated_slopes},
        Limit{"the largest lens-flare coverage radius", player("set_lensflares 0 0 0 0 2147483647\n"), nullptr,
              [](zoEFFECT* e) {
                  const zoSCENE* s = static_cast<efu3DPLAYER*>(e)->scene;
                  ASSERT_NE(s, nullptr);
                  EXPECT_GT(s->coverage_scale, 0.0f);
                  EXPECT_LT(s->coverage_scale, 1e-18f);
              }},
        Limit{"iso cells at the int32 maximum",
              player("add_iso 0 blob.lwo Blob 100 100 2147483647 4 4 0 0.5\n"), "zoISO : blob.lwo\nIso grid too large.",
              nullptr},
        Limit{"iso cells whose product passes 64 bits",
              player("add_iso 0 blob.lwo Blob 100 100 2097152 2097152 2097152 0 0.5\n"),
              "zoISO : blob.lwo\nIso grid too large.", nullptr}),
    [](const testing::TestParamInfo<Limit>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
