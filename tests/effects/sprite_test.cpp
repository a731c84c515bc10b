/*
 * Checks the sprite effect at two levels: single frames drawn into the 320 x 200 test target, and
 * a scripted production played headless. The single-frame tests write their pictures to disk, make
 * a sprite, send it command codes, fill the target with a known colour, step the clock with a
 * frame call and read back pixels or the sprite's fields. Expected blend values come from the
 * integer helpers below. Effects register by name and a duplicate name ends the process, so loops
 * over rows either clear the registry after a row or number the names. Clock ticks are hundredths
 * of a second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "effects/picture.h"
#include "effects/sprite.h"
#include "engine3d/motion.h"
#include "raster/video_clip.h"
#include "tests/effects/effect_files.h"

namespace {

using namespace bench;

// Truncates instead of rounding: mul(128, 30) is 3840 / 255 = 15. Each product in an expected
// value is cut separately, before any sum.
constexpr int mul(int k, int l) { return k * l / 255; }
constexpr int sat(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Packs with blue in the low byte and the top byte zero, so pixels must have their top byte clear
// to compare equal.
constexpr std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(b | g << 8 | r << 16); }
constexpr int red(std::uint32_t c) { return int(c >> 16 & 255); }
constexpr int green(std::uint32_t c) { return int(c >> 8 & 255); }
constexpr int blue(std::uint32_t c) { return int(c & 255); }

// Palette of the 8-bit pictures: entry i is (red i, green 255 - i, blue i / 2).
zoCOLOR entry(int i) { return zoCOLOR{std::uint8_t(i / 2), std::uint8_t(255 - i), std::uint8_t(i), 0}; }
// Has to stay in step with entry(): one builds the palette in the file, the other the colour
// expected on the target. Entry 40 is (40, 215, 20).
std::uint32_t entry_rgb(int i) { return rgb(i, 255 - i, i / 2); }

// Adds a sprite maker and a lit-area probe to the file and frame helpers of the effect bench.
class Sprite : public EffectFiles {
protected:
    // A null picture leaves image 0 unset. x and y place the sprite's centre and z is its scale;
    // they go through the command as float parameters, not straight into the fields.
    efuSPRITE* make(const char* name, const char* picture, float x, float y, float z) {
        auto* s = new efuSPRITE(name);
        if (picture) {
            EXPECT_TRUE(s->set_image(0, picture));
        }
        command(s, CMD_SPRITE_SET_OFFSET, {f(x), f(y), f(z)});
        return s;
    }
    // Bounding box of the pixels that differ from `background`; false when none do.
    bool lit_box(std::uint32_t background, int box[4]) {
        // The box starts inside out, so the first differing pixel sets all four sides. If none
        // differs, box[2] stays -1, which is what the return value tests.
        box[0] = box[1] = 1 << 20;
        box[2] = box[3] = -1;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (pixel(x, y) != background) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
        return box[2] >= 0;
    }
};

// Per-channel results of each blend type from the formulas: add min(255, d + MUL[a][s]), subtract
// max(0, d - MUL[a][s]), opaque the texel (alpha has no effect), mask MUL[k][C'] + MUL[255 - k][d]
// with C' = round(C a / 255) below a = 255. A texel of value 0 is never drawn.
struct BlendRow {
    const char* name;
    std::int32_t type;
    bool eight_bit;       // 8-bit picture with the palette above, else 24-bit
    // Must not be 0, since a zero texel is transparent and the destination would show through.
    std::uint32_t texel;  // palette index, or the 24-bit colour
    int alpha;
    std::uint32_t colour;  // the effect colour, for the mask
    std::uint32_t dest;
    std::uint32_t expected;
};

// Chosen to reach both limits. Adding S to D gives 280, 300 and 30, so red and green clamp to 255;
// subtracting gives 220, -100 and 10, so green clamps to 0.
constexpr std::uint32_t D = rgb(250, 100, 20);
constexpr std::uint32_t S = rgb(30, 200, 10);
constexpr std::uint32_t C = rgb(200, 40, 100);

// In the partial mask row, k = 100 leaves 155 for the destination: red is 78 + 151 = 229, green 15
// + 60 = 75, blue 39 + 12 = 51. At half alpha the colour is scaled first, with rounding: 200 * 128
// / 255 = 100.4 gives 100, and with k = 255 nothing of the destination remains.
const BlendRow k_blend_rows[] = {
    {"add colour", CMD_SPRITE_TYPE_ADD, false, S, 255, 0, D, rgb(255, 255, 30)},
    {"add colour at half alpha", CMD_SPRITE_TYPE_ADD, false, S, 128, 0, D,
     rgb(sat(250 + mul(128, 30)), sat(100 + mul(128, 200)), 20 + mul(128, 10))},
    {"add palette", CMD_SPRITE_TYPE_ADD, true, 40, 255, 0, D, rgb(255, sat(100 + 215), 20 + 20)},
    {"add palette at a quarter", CMD_SPRITE_TYPE_ADD, true, 40, 64, 0, D,
     rgb(sat(250 + mul(64, 40)), sat(100 + mul(64, 215)), 20 + mul(64, 20))},
    {"subtract colour", CMD_SPRITE_TYPE_SUB, false, S, 255, 0, D, rgb(220, 0, 10)},
    {"subtract palette at 200", CMD_SPRITE_TYPE_SUB, true, 40, 200, 0, D,
     rgb(250 - mul(200, 40), sat(100 - mul(200, 215)), 20 - mul(200, 20))},
    {"opaque colour", CMD_SPRITE_TYPE_OPA, false, S, 255, 0, D, S},
    {"opaque colour ignores alpha", CMD_SPRITE_TYPE_OPA, false, S, 90, 0, D, S},
    {"opaque palette", CMD_SPRITE_TYPE_OPA, true, 40, 255, 0, D, entry_rgb(40)},
    {"mask full coverage writes the colour", CMD_SPRITE_TYPE_MASK, true, 255, 255, C, D, C},
    {"mask partial coverage", CMD_SPRITE_TYPE_MASK, true, 100, 255, C, D,
     rgb(mul(100, 200) + mul(155, 250), mul(100, 40) + mul(155, 100), mul(100, 100) + mul(155, 20))},
    {"mask at half alpha scales the colour", CMD_SPRITE_TYPE_MASK, true, 255, 128, C, D,
     rgb(int(std::lround(200 * 128 / 255.0)), int(std::lround(40 * 128 / 255.0)), int(std::lround(100 * 128 / 255.0)))},
};

// Joins the sprite fixture to the table, so each row runs as a test of its own with fresh set-up
// and tear-down.
class SpriteBlend : public Sprite, public testing::WithParamInterface<BlendRow> {};

TEST_P(SpriteBlend, MatchesTheFormula) {
    const BlendRow& r = GetParam();
    // 3 x 3 pixels, texel (0, 0) transparent; at Z = 1 pixel (x, y) shows texel (x - 10, y - 20).
    if (r.eight_bit)
        write_bmp8("pic.bmp", 3, 3, [&](int x, int y) { return x + y ? int(r.texel) : 0; }, entry);
    else
        write_bmp24("pic.bmp", 3, 3, [&](int x, int y) { return x + y ? r.texel : 0u; });
    // The offset is the centre: 11 - 3 / 2 = 9.5, and the first pixel drawn is 10. The same holds
    // vertically, from 19.5 to 20.
    efuSPRITE* s = make("s", "pic.bmp", 11.0f, 21.0f, 1.0f);
    // The blend type is chosen by the command code itself and takes no parameter.
    command(s, r.type);
    command(s, CMD_SET_ALPHA, {Word(r.alpha)});
    command(s, CMD_SET_COLOR, {Word(red(r.colour)), Word(green(r.colour)), Word(blue(r.colour))});
    // The sprite must be active before the frame call, and the fill must come before it too,
    // because the frame blends onto what is already in the target.
    command(s, CMD_ACTIVATE);
    fill(r.dest);
    frame_at(0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel(10 + x, 20 + y), x + y ? r.expected : r.dest) << x << "," << y;
    // The neighbours just right, left and below the 3 x 3 square must be untouched, which catches
    // a rectangle one pixel too large.
    EXPECT_EQ(pixel(13, 21), r.dest);
    EXPECT_EQ(pixel(9, 21), r.dest);
    EXPECT_EQ(pixel(11, 23), r.dest);
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so the spaces of the
// row names are replaced. The names must stay distinct after that replacement.
INSTANTIATE_TEST_SUITE_P(Types, SpriteBlend, testing::ValuesIn(k_blend_rows), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// A side runs from offset - size * z / 2 to offset + size * z / 2. For 64 pixels at scale 2 about
// 160 that is 96 to 224, so the last pixel is 223. For 40 pixels at 0.5 about 100.5 it is 90.5 to
// 110.5, which gives pixels 91 to 110. At the left border, 10 - 16 = -6 is cut to 0.
TEST_F(Sprite, PositionAndScaleGiveTheRectangle) {
    const struct {
        const char* what;
        int w, h;
        float x, y, z;
        bool drawn;
        int box[4];  // left, top, right, bottom pixel
    } rows[] = {
        {"64 x 64 twice its size", 64, 64, 160, 100, 2, true, {96, 36, 223, 163}},
        {"scale 0 draws nothing", 64, 64, 160, 100, 0, false, {}},
        {"its own size, clipped at the left", 32, 16, 10, 10, 1, true, {0, 2, 25, 17}},
        {"half size", 40, 20, 100.5f, 50.5f, 0.5f, true, {91, 46, 110, 55}},
    };
    for (const auto& r : rows) {
        write_bmp24("pic.bmp", r.w, r.h, [](int, int) { return 0x808080u; });
        efuSPRITE* s = make("s", "pic.bmp", r.x, r.y, r.z);
        command(s, CMD_ACTIVATE);
        fill(0);
        frame_at(0);
        int box[4];
        ASSERT_EQ(lit_box(0, box), r.drawn) << r.what;
        // The box is compared only when something should be drawn; otherwise lit_box leaves its
        // starting values in it.
        for (int i = 0; r.drawn && i < 4; ++i) EXPECT_EQ(box[i], r.box[i]) << r.what << " side " << i;
        // Frees the name "s" for the next row, which would otherwise end the process with a name
        // conflict.
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
    }
}

// One envelope serves both axes, attached at different times and rates, to show that each axis
// keeps its own start and speed.
TEST_F(Sprite, MotionEnvelopesMoveTheSpriteAroundItsOffset) {
    motion m;
    motion_alloc_keys(&m, 2);
    m.keys[1].frame = 100;
    m.keys[1].values[0] = 200.0f;
    // Makes the stretch between the keys a straight line, on which the 2 units per frame used
    // below depend.
    m.keys[1].linear = 1;
    write_bmp24("pic.bmp", 4, 4, [](int, int) { return 0xFFFFFFu; });
    efuSPRITE* s = make("s", "pic.bmp", 100, 50, 1);
    command(s, CMD_ACTIVATE);
    frame_at(0);                               // initialises the effect: its clock starts at tick 0
    // The envelope travels as an address inside a Word, followed by its end behaviour and its rate
    // in frames per second.
    command(s, CMD_SPRITE_SET_XMOTION, {Word(reinterpret_cast<std::intptr_t>(&m)), Word(MOTION_STOP), f(10.0f)});
    // Moves the clock without drawing a frame, so the z envelope starts half a second after the x
    // envelope.
    tick_count = 50;
    command(s, CMD_SPRITE_SET_ZMOTION, {Word(reinterpret_cast<std::intptr_t>(&m)), Word(MOTION_STOP), f(0.02f)});
    // x: frame round((t - 0) * 10), value 2 per frame; z: frame round((t - 0.5) * 0.02) = 0.
    const struct {
        std::uint32_t ticks;
        float x, z;
    } rows[] = {{100, 100 + 20, 1}, {153, 100 + 30, 1}, {149, 100 + 30, 1}, {2000, 100 + 200, 1}};
    // Tick 153 gives frame 15.3 and tick 149 gives 14.9; both round to 15, so x is 130. The later
    // tick comes first, which shows that the position is worked out from the clock and not
    // accumulated. Tick 2000 asks for frame 200, beyond the last key at 100, and the envelope
    // stays at its last value of 200.
    for (const auto& r : rows) {
        frame_at(r.ticks);
        EXPECT_NEAR(s->X, r.x, 1e-3) << r.ticks;
        EXPECT_FLOAT_EQ(s->Y, 50.0f) << "no y envelope: the offset alone";
        EXPECT_NEAR(s->Z, r.z, 1e-3) << r.ticks;
    }
    // Read from the caller's own envelope, so the command's end behaviour must be in it.
    EXPECT_EQ(m.end_behaviour, MOTION_STOP);
    motion_free(&m);
}

// Hold 1 s, fade 1 s, 2.5 s in all: alpha 255 for the first second, falling during the next, a
// new round at 2 s, and off with alpha 0 after the fade that passes the end.
TEST_F(Sprite, WanderingHoldsFadesAndMovesUntilTheDurationIsOver) {
    write_bmp24("pic.bmp", 4, 4, [](int, int) { return 0xFFFFFFu; });
    efuSPRITE* s = make("s", "pic.bmp", 0, 0, 1);
    command(s, CMD_ACTIVATE);
    frame_at(0);
    // The duration comes first, then the low corner (10, 20) and the high corner (300, 180) of the
    // range. The last four values are all 1, giving the one-second hold and the one-second fade.
    command(s, CMD_SPRITE_SET_RND_OFFSET, {f(2.5f), f(10), f(20), f(300), f(180), f(1), f(1), f(1), f(1)});
    // The frame that notices the end of a hold changes the phase but still shows alpha 255, as at
    // ticks 125 and 320. The fade is nevertheless timed from the scheduled end of the hold: at
    // tick 350 it has run since 300, so 255 * 0.5 rounds to 128. The 2.5 s run out within the
    // second round, which still finishes its fade at 400.
    const struct {
        std::uint32_t ticks;
        int alpha, phase;
        bool on;
    } rows[] = {
        {0, 255, WANDER_HOLD, true},   {50, 255, WANDER_HOLD, true},  {100, 255, WANDER_HOLD, true},
        {125, 255, WANDER_FADE, true}, {150, 128, WANDER_FADE, true}, {175, 64, WANDER_FADE, true},
        {200, 255, WANDER_HOLD, true}, {320, 255, WANDER_FADE, true}, {350, 128, WANDER_FADE, true},
        {400, 0, WANDER_FADE, false},  {450, 0, WANDER_FADE, false},
    };
    // Lies outside the range of 10 to 300, so the first position is counted as a change.
    float last_x = -1;
    std::set<float> positions;
    for (const auto& r : rows) {
        frame_at(r.ticks);
        EXPECT_EQ(s->alpha, r.alpha) << r.ticks;
        EXPECT_EQ(s->wander_phase, r.phase) << r.ticks;
        EXPECT_EQ(s->wander_on != 0, r.on) << r.ticks;
        // The low bound may be reached and the high bound may not, on both axes.
        EXPECT_GE(s->offset[0], 10.0f);
        EXPECT_LT(s->offset[0], 300.0f);
        EXPECT_GE(s->offset[1], 20.0f);
        EXPECT_LT(s->offset[1], 180.0f);
        EXPECT_FLOAT_EQ(s->X, s->offset[0]);
        if (s->offset[0] != last_x) positions.insert(last_x = s->offset[0]);
    }
    EXPECT_EQ(positions.size(), 2u) << "one position per round";
}

// Image 1 supplies the emission points and image 2 the glow drawn at them. Each row checks the
// point list, how many records start, the ranges of their values and where they appear on the
// target.
TEST_F(Sprite, ParticleCloudFromTheLitPixelsOfTheMap) {
    // Lit pixels at (0, 0), (4, 1), (2, 3) of a 5 x 4 map.
    write_bmp8("points.bmp", 5, 4, [](int x, int y) { return (x == 0 && y == 0) || (x == 4 && y == 1) || (x == 2 && y == 3) ? 255 : 0; });
    write_bmp8("shine.bmp", 16, 16, [](int, int) { return 200; });
    // Almost black but not 0, so the sprite's own picture still lights an 8 x 8 square at scale 2.
    // The row without records relies on that for its bounding box.
    write_bmp24("pic.bmp", 4, 4, [](int, int) { return 0x010101u; });
    const struct {
        const char* what;
        int max_particles;
        int frames;
        int alive_after;  // records 0 .. alive_after - 1 alive, none after
    } rows[] = {
        {"256 slots: a quarter starts in the first frame", 256, 1, 64},
        {"256 slots: another quarter in the next", 256, 2, 128},
        {"below 4 slots one record a frame", 3, 3, 1},
        {"a negative count gives no records", -8, 2, 0},
    };
    for (const auto& r : rows) {
        efuSPRITE* s = make("s", "pic.bmp", 160, 100, 2);
        s->set_image(1, "points.bmp");
        s->set_image(2, "shine.bmp");
        command(s, CMD_SPRITE_SET_PARTICLES, {Word(r.max_particles)});
        // 240 * (1 + j) passes 255 for j above 1/16: the stored byte is clamped, not wrapped.
        command(s, CMD_SET_COLOR, {240, 240, 240});
        // The target is filled once before the loop, so the box measured at the end covers what
        // all frames of the row have drawn.
        command(s, CMD_ACTIVATE);
        fill(0);
        for (int k = 0; k < r.frames; ++k) frame_at(std::uint32_t(k));
        ASSERT_EQ(s->point_count, 3) << r.what;
        // Map positions are taken relative to the map's centre (2.5, 2), row by row: (0, 0)
        // becomes (-2.5, -2), (4, 1) becomes (1.5, -1) and (2, 3) becomes (-0.5, 1).
        const float want[6] = {-2.5f, -2.0f, 1.5f, -1.0f, -0.5f, 1.0f};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(s->points[i], want[i]) << r.what << " " << i;
        // A negative count must end as zero slots, so the loop over the records does not run.
        ASSERT_EQ(s->particle_slots, std::max(0, r.max_particles));
        int clamped = 0;
        for (int i = 0; i < s->particle_slots; ++i) {
            const SpriteParticle& p = s->particles[i];
            EXPECT_EQ(p.alive, i < r.alive_after ? 1 : 0) << r.what << " record " << i;
            if (!p.alive) continue;
            for (std::uint8_t c : p.colour) {
                EXPECT_GE(c, 240) << r.what;
                clamped += c == 255;
            }
            EXPECT_GE(p.decay, 1.0f);
            EXPECT_LT(p.decay, 3.0f);
        }
        // Only the large rows have enough live records to expect a clamped channel; a single
        // record may have all its channels below 255.
        if (r.max_particles == 256) {
            EXPECT_GT(clamped, 0) << "some channels reach the clamp";
        }
        // The shine is drawn at each emission point, placed and sized by Z about the sprite centre.
        for (int i = 0; i < 3; ++i) {
            // Exact float comparison works because a record takes its place from the point list
            // unchanged. A point that no live record uses is skipped: with one record alive, at
            // most one of the three can be checked.
            bool seen = false;
            for (const SpriteParticle* p = s->particles; p < s->particles + s->particle_slots; ++p)
                seen = seen || (p->alive && p->x == want[2 * i] && p->y == want[2 * i + 1]);
            if (seen) {
                EXPECT_NE(pixel(int(160 + 2 * want[2 * i]), int(100 + 2 * want[2 * i + 1])), 0u) << r.what << " point " << i;
            }
        }
        int box[4];
        ASSERT_TRUE(lit_box(0, box));
        // Points x -2.5 .. 1.5, glows up to 11 x 2 pixels wide.
        EXPECT_GE(box[0], 160 - 5 - 11);
        EXPECT_LT(box[2], 160 + 3 + 11);
        g_registry.destroy_all(false);
        g_demo.active_list = nullptr;
    }
}

// An image name can stand for a clip file, another effect or a bitmap file. Each row expects just
// one of the three matching pointers to be set.
TEST_F(Sprite, PictureSources) {
    write("spin.Bvd", solid_clip(8, 8, 2, [](int f) { return grey15(10 + 10 * f); }));
    write_bmp24("flat.bmp", 8, 8, [](int, int) { return 0x203040u; });
    write_bmp24("full.bmp", 320, 200, [](int, int) { return 0x0A0B0Cu; });
    // Is registered before the sprites so that its name can be found, and is not activated here:
    // its picture reaches the target through the sprite.
    auto* stamp = new efuPICTURE("stamp");
    stamp->set_image(0, "full.bmp");
    command(stamp, CMD_SET_OUTPUTMODE, {1});
    const struct {
        const char* picture;
        float z;
        std::uint32_t centre;
        // The stamp counts as a full 320 pixel frame, so a scale of 0.1 gives 32.
        int width;  // drawn width in pixels
    } rows[] = {
        {"spin.Bvd", 1, grey32(10), 8},
        {"stamp", 0.1f, 0x0A0B0C, 32},
        {"flat.bmp", 2, 0x203040, 16},
    };
    int n = 0;
    for (const auto& r : rows) {
        // The registry cannot be cleared between rows because the stamp must survive, so each
        // sprite gets a new name.
        const std::string name = "s" + std::to_string(n++);
        efuSPRITE* s = make(name.c_str(), r.picture, 100, 100, r.z);
        command(s, CMD_SPRITE_TYPE_OPA);
        command(s, CMD_ACTIVATE);
        fill(0);
        frame_at(0);
        EXPECT_EQ(s->video != nullptr, is_video_name(r.picture)) << r.picture;
        // strcmp gives 0 for a match, so the branch with the null pointer is the one for the other
        // names.
        EXPECT_EQ(s->source, std::strcmp(r.picture, "stamp") ? nullptr : stamp) << r.picture;
        EXPECT_EQ(s->sprite_bitmap != nullptr, std::strstr(r.picture, ".bmp") != nullptr) << r.picture;
        EXPECT_EQ(pixel(100, 100), r.centre) << r.picture;
        int box[4];
        ASSERT_TRUE(lit_box(0, box)) << r.picture;
        EXPECT_EQ(box[2] - box[0] + 1, r.width) << r.picture;
        // Also takes the sprite out of the picture for later rows: the last row measures 16 pixels
        // although the stamp before it covered 32.
        command(s, CMD_DEINIT);
        EXPECT_EQ(s->video, nullptr);
        EXPECT_EQ(s->sprite_bitmap, nullptr);
    }
}

// Pins the names, codes and parameter counts by which scripts reach the sprite. The codes do not
// follow the order of the names: type_sub is 37 and type_add 38.
TEST_F(Sprite, OwnCommandTable) {
    efuSPRITE& s = *new efuSPRITE("s");
    const struct {
        const char* name;
        std::int32_t code, count;
    } rows[] = {{"set_fps", 35, 1},      {"set_bilinear", 36, 1},  {"type_add", 38, 0},      {"type_sub", 37, 0},
                {"type_opa", 39, 0},     {"type_mask", 40, 0},     {"set_offset", 41, 3},    {"set_xmotion", 42, 3},
                {"set_ymotion", 43, 3},  {"set_particles", 45, 1}, {"set_rnd_offset", 46, 9}};
    for (const auto& r : rows) {
        const Command* c = s.find_command(r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->code, r.code) << r.name;
        EXPECT_EQ(c->count, r.count) << r.name;
    }
    // The name also belongs to the common commands, so looking it up does not give the sprite's
    // own z envelope. The motion test above therefore sends that code directly.
    EXPECT_EQ(s.find_command("set_zmotion")->code, CMD_SET_ZMOTION) << "the common command is found first";
    // Two bits per parameter, with 01 for a float: nine such pairs make 0x15555.
    EXPECT_EQ(s.find_command("set_rnd_offset")->types, 0x15555) << "nine floats";
    EXPECT_EQ(s.blend_type, CMD_SPRITE_TYPE_ADD);
    // The valid value goes first, so that each refused one has to leave the 1 in place.
    for (int v : {1, 3, -1}) command(&s, CMD_SPRITE_SET_BILINEAR, {Word(v)});
    EXPECT_EQ(s.filter_mode, 1) << "3 and -1 are refused";
    // Image slots run from 0 to 2, and a number on either side is refused.
    EXPECT_TRUE(s.set_image(2, "x"));
    EXPECT_FALSE(s.set_image(3, "x"));
    EXPECT_FALSE(s.set_image(-1, "x"));
}

using SpriteDeath = Sprite;

// The alias gives these cases a suite name of their own. Both send the init command directly,
// without activation or a frame.
TEST_F(SpriteDeath, Failures) {
    // In this style the child process runs the test again from its start, so the files written
    // below are written again there and must not depend on earlier state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_bmp24("pic.bmp", 4, 4, [](int, int) { return 0xFFFFFFu; });
    write_bmp8("points.bmp", 4, 4, [](int, int) { return 1; });
    const struct {
        const char* what;
        // One name per image slot; a null leaves that slot unset.
        const char* names[3];
        const char* message;
    } rows[] = {
        {"no picture", {nullptr, nullptr, nullptr}, "efuSPRITE : s\nMissing mapfile\\."},
        {"a particle map without a shine file", {"pic.bmp", "points.bmp", nullptr}, "efuSPRITE : s\nMissing shinefile\\."},
    };
    for (const auto& r : rows) {
        // The sprite is created only in the child process, so both rows can use the name "s"
        // without a conflict.
        EXPECT_EXIT(
            {
                auto* s = new efuSPRITE("s");
                for (int i = 0; i < 3; ++i)
                    if (r.names[i]) s->set_image(i, r.names[i]);
                command(s, CMD_INIT, {0});
            },
            testing::ExitedWithCode(255), r.message)
            << r.what;
    }
}

// A production of sprites over a grey picture: the four blend types, a clip, another effect's
// image, a wandering sprite and a particle cloud.
using SpriteProduction = EffectFiles;

// Runs the whole path from script text to captured frames. Most checks use frame 3, and each
// sprite is placed so that its effect on the grey 64 background can be worked out by hand.
TEST_F(SpriteProduction, PlaysHeadlessAndShowsWhatTheScriptAsks) {
    Production prod("sprite");
    prod.write("back.bmp", bmp8(320, 200, [](int, int) { return 64; }));
    prod.write("flat.bmp", bmp8(16, 16, [](int, int) { return 100; }));
    prod.write("dim.bmp", bmp8(16, 16, [](int, int) { return 32; }));
    prod.write("cover.bmp", bmp8(16, 16, [](int, int) { return 128; }));
    prod.write("points.bmp", bmp8(8, 8, [](int x, int y) { return x == y ? 255 : 0; }));
    // A square glow that falls by 8 per step: the middle texels have 255 - 8 = 247 and the border
    // 255 - 120 = 135, so no texel is 0.
    prod.write("shine.bmp", bmp8(16, 16, [](int x, int y) { return 255 - 16 * std::max(std::abs(2 * x - 15), std::abs(2 * y - 15)) / 2; }));
    // Shifts a full five-bit channel one place up per frame: blue, then green, then red.
    prod.write("clip.bvd", solid_clip(32, 32, 3, [](int f) { return std::uint16_t(31 << (5 * f)); }));
    {
        zoBITMAP b(320, 200, BMP_RGB888);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                // Blue holds the column and green the row, so a pixel seen later tells which
                // source pixel it came from. Blue wraps after column 255.
                std::uint8_t* p = b.row(y) + 3 * x;
                p[0] = std::uint8_t(x);
                p[1] = std::uint8_t(y);
                p[2] = 0x99;
            }
        save_bmp(&b, (prod.src() + "/stamp.bmp").c_str());
    }
    // The background is activated first so that the sprites blend over it. The sparkle has alpha
    // 0, which hides its picture but not its particles. The clip runs at 10 frames a second, the
    // same rate as the playback.
    const char* script =
        "[demo]\nback = picture\nstamp = picture\nadder = sprite\nsubber = sprite\nopaque = sprite\nmasker = sprite\n"
        "film = sprite\nmirror = sprite\nwanderer = sprite\nsparkle = sprite\n"
        "[system]\nset_scriptmode time\n"
        "[audio]\nuse_patterns 0\n"
        "[back]\nimage0 = back.bmp\n"
        "[stamp]\nimage0 = stamp.bmp\nset_outputmode 1\n"
        "[adder]\nimage0 = flat.bmp\ntype_add\nset_offset 40 50 2\n"
        "[subber]\nimage0 = dim.bmp\ntype_sub\nset_offset 120 50 2\n"
        "[opaque]\nimage0 = flat.bmp\ntype_opa\nset_offset 200 50 2\n"
        "[masker]\nimage0 = cover.bmp\ntype_mask\nset_color 255 0 0\nset_offset 280 50 2\n"
        "[film]\nimage0 = clip.bvd\nset_fps 10\ntype_opa\nset_offset 40 150 1\n"
        "[mirror]\nimage0 = stamp\ntype_opa\nset_offset 130 150 0.25\n"
        "[wanderer]\nimage0 = flat.bmp\ntype_add\nset_offset 0 0 1\nset_rnd_offset 2 200 110 230 130 0.5 0.5 0.5 0.5\n"
        "[sparkle]\nimage0 = flat.bmp\nimage1 = points.bmp\nimage2 = shine.bmp\nset_offset 280 150 3\n"
        "set_color 255 200 60\nset_particles 64\nset_alpha 0\n"
        "[script]\n"
        "0:00 back activate\n"
        "0:00 adder activate\n0:00 subber activate\n0:00 opaque activate\n0:00 masker activate\n"
        "0:00 film activate\n0:00 mirror activate\n0:00 wanderer activate\n0:00 sparkle activate\n"
        "0:03 quit\n";
    std::string log;
    // Plays 30 frames at 10 a second, so frame k shows the time k / 10 s. The log is printed only
    // on failure.
    ASSERT_EQ(prod.play(script, 30, 10, &log), 0) << log;
    // Drops the top byte so that pixels compare with the packed colours.
    auto at = [](const zoBITMAP* b, int x, int y) { return b->row32(y)[x] & 0xFFFFFF; };
    std::unique_ptr<zoBITMAP> f3(prod.frame(3));
    ASSERT_NE(f3, nullptr);
    const std::uint32_t grey = rgb(64, 64, 64);
    EXPECT_EQ(at(f3.get(), 5, 5), grey);
    // Each 16 x 16 picture at scale 2 covers 32 x 32 pixels about its offset.
    EXPECT_EQ(at(f3.get(), 40, 50), rgb(164, 164, 164)) << "add";
    // The left top corner is (40 - 16, 50 - 16); the next check, one pixel further left, must
    // still be background.
    EXPECT_EQ(at(f3.get(), 24, 34), rgb(164, 164, 164));
    EXPECT_EQ(at(f3.get(), 23, 34), grey);
    EXPECT_EQ(at(f3.get(), 120, 50), rgb(32, 32, 32)) << "subtract";
    EXPECT_EQ(at(f3.get(), 200, 50), rgb(100, 100, 100)) << "opaque";
    // Coverage 128 of pure red over 64: red is 128 + 31 = 159, green and blue keep 31.
    EXPECT_EQ(at(f3.get(), 280, 50), rgb(mul(128, 255) + mul(127, 64), mul(127, 64), mul(127, 64))) << "mask";
    // The clip, 32 x 32 at its own size, one colour per frame.
    std::set<std::uint32_t> clip_colours;
    // Six frames are two rounds of the three-frame clip. Collecting the colours in a set makes the
    // check independent of the frame the clip starts with.
    for (int k = 0; k < 6; ++k) {
        std::unique_ptr<zoBITMAP> fr(prod.frame(k));
        ASSERT_NE(fr, nullptr);
        clip_colours.insert(at(fr.get(), 40, 150));
        EXPECT_EQ(at(fr.get(), 23, 150), grey);
    }
    // A full five-bit channel comes out as 0xF8, not 0xFF.
    EXPECT_EQ(clip_colours, (std::set<std::uint32_t>{0x0000F8u, 0x00F800u, 0xF80000u}));
    // The stamp picture's whole frame shrunk to 80 x 50 about (130, 150): its left edge is x 0.
    const std::uint32_t left = at(f3.get(), 90, 150);
    // Red is the same all over the stamp. One drawn pixel spans four source columns, so blue at
    // the left edge can be at most 4.
    EXPECT_EQ(red(left), 0x99);
    EXPECT_LE(blue(left), 4);
    EXPECT_EQ(at(f3.get(), 89, 150), grey);
    // The wanderer: one 16 x 16 lit square inside its range while held, none after the end.
    auto count_lit_wander = [&](const zoBITMAP* b) {
        // Sprite centres lie within x 200 to 230 and y 110 to 130, and 8 pixels more on each side
        // still fit this window. Only 64 + 100 = 164 counts, so a fading square does not.
        int n = 0;
        for (int y = 90; y < 150; ++y)
            for (int x = 180; x < 250; ++x) n += at(b, x, y) == rgb(164, 164, 164);
        return n;
    };
    EXPECT_EQ(count_lit_wander(f3.get()), 256) << "held at 0.3 s";
    std::unique_ptr<zoBITMAP> f28(prod.frame(28));
    ASSERT_NE(f28, nullptr);
    EXPECT_EQ(count_lit_wander(f28.get()), 0) << "the cycle is over";
    // Particles along the map's diagonal, scaled by 3 about (280, 150); the sprite itself is hidden.
    int sparks = 0;
    // The map's diagonal runs from (-4, -4) to (3, 3), which at scale 3 lands between (268, 138)
    // and (289, 159), inside this window.
    for (int y = 130; y < 170; ++y)
        for (int x = 255; x < 305; ++x) sparks += at(f3.get(), x, y) != grey;
    EXPECT_GT(sparks, 100);
    EXPECT_EQ(at(f3.get(), 260, 170), grey) << "off the diagonal";
}

}  // namespace
