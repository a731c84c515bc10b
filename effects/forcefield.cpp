/*
 * Bends a 256 x 256 texture with moving force points and draws it bump-mapped under a moving light
 * map. Commands store envelopes and constants, own_load turns the file names into bitmaps, and
 * each frame follow_paths turns the time into the positions and strengths that draw then reads.
 * draw displaces a coarse grid of texture coordinates and leaves the pixels between the nodes to
 * the shared bump code. At least one add_epoint and one set_light must have run before the first
 * frame.
 */
#include "effects/forcefield.h"

#include "effects/bump_grid_common.h"
#include "engine3d/motion.h"
#include "raster/bitmap.h"
#include "raster/bitmap_plugins.h"
#include "runtime/fatal.h"
#include "runtime/temp_area.h"
#include "runtime/memory.h"

namespace {

constexpr const char* PREFIX = "efuFORCEFIELD : ";

// A code has meaning only within this effect's own table: the picture effect uses 35 and 36 for
// other commands.
enum : std::int32_t {
    CMD_SET_BUMPAMOUNT = 35,
    CMD_ADD_EPOINT = 36,
    CMD_SET_LIGHT = 37,
    CMD_SET_SCALES = 38,
    CMD_SET_BLENDMAP = 39,
};

constexpr std::int32_t TEXTURE_BYTES = 256 * 256 * 4;

// The end behaviour is written into the motion before each evaluation, because two points may
// share an envelope and ask for different ends. The result is read at once, before another
// evaluation of the same motion can replace it.
float evaluate_channel(motion* m, std::int32_t end_behaviour, float t) {
    m->end_behaviour = end_behaviour;
    motion_evaluate(m, t, 1);
    return m->outputs[0];
}

constexpr Param k_amount[] = {float_param("amount", "factor", "height of the bumps made from the height map", "1")};
constexpr Param k_epoint[] = {
    envelope_param("x", "horizontal path of the point, in pixels"),
    envelope_param("y", "vertical path of the point, in pixels"),
    envelope_param("strength", "strength of the point over time; negative attracts"),
    END_PARAM,
    float_param("x_offset", "pixels", "added to the x path"),
    float_param("y_offset", "pixels", "added to the y path"),
    float_param("nominal", "pixels", "distance at which the strength applies in full; not 0"),
    float_param("distance_offset", "pixels", "softens the fall-off near the point; not 0"),
    float_param("rate", "envelope frames per second", "how fast the paths are run through")};
constexpr Param k_path[] = {
    envelope_param("x", "horizontal path, in pixels"),
    envelope_param("y", "vertical path, in pixels"),
    END_PARAM,
    float_param("x_offset", "pixels", "added to the x path"),
    float_param("y_offset", "pixels", "added to the y path"),
    float_param("rate", "envelope frames per second", "how fast the paths are run through")};
// own_command reads these by position, so their order must stay that of the scales array.
constexpr Param k_scales[] = {float_param("u", "factor", "texture u scale", "1"),
                                float_param("v", "factor", "texture v scale", "1"),
                                float_param("light_x", "factor", "light x factor", "1"),
                                float_param("light_y", "factor", "light y factor", "1")};
constexpr Param k_blend_file[] = {text_param("file", "picture file", "the second picture, 256 x 256", NAMES_FILE)};
constexpr auto k_blendmap = join_params(k_blend_file, k_path);

// The slot number is the index into image_names. Index 3 has no slot, since set_blendmap fills it.
constexpr ImageSlot k_images[] = {
    {0, NAMES_FILE, false, "the height map, 8-bit, 256 x 256"},
    {1, NAMES_FILE, false, "the texture, 256 x 256"},
    {2, NAMES_FILE, false, "the light map, 256 x 256"},
};

zoEFFECT* create_forcefield(const char* name) { return new efuFORCEFIELD(name); }

}  // namespace

constinit const Command forcefield_commands[] = {
    command("set_bumpamount", CMD_SET_BUMPAMOUNT, k_amount, "Sets the bump height used when the height map is loaded."),
    command("add_epoint", CMD_ADD_EPOINT, k_epoint, "Adds a force point on a path (up to 32)."),
    command("set_light", CMD_SET_LIGHT, k_path, "Sets the path of the light over the bumps."),
    command("set_scales", CMD_SET_SCALES, k_scales, "Scales the texture and the light movement."),
    command("set_blendmap", CMD_SET_BLENDMAP, k_blendmap, "Adds a second picture moving on its own path."),
    end_of_commands(),
};

constinit const EffectClass forcefield_class = {"forcefield", "efuFORCEFIELD", PREFIX, EFFECT_PREFIX, ALL_COMMON,
                                            forcefield_commands, k_images, 3,
                                            "A bump-mapped, lit texture pushed around by animated force points.",
                                            create_forcefield};

// Time multiplied by rate gives the envelope frame: at t = 2 with rate 25 the paths are read at
// frame 50. The offsets are added afterwards, so the rate does not affect them.
void ForcePath::evaluate(float t) {
    x = evaluate_channel(x_motion, end_behaviour, t * rate) + x_offset;
    y = evaluate_channel(y_motion, end_behaviour, t * rate) + y_offset;
}

efuFORCEFIELD::efuFORCEFIELD(const char* name) : zoEFFECT(name, &forcefield_class) { texture_capable = 1; }

efuFORCEFIELD::~efuFORCEFIELD() { own_deinit(); }

const Command* efuFORCEFIELD::own_commands() { return forcefield_commands; }

std::int32_t efuFORCEFIELD::own_command(std::int32_t code, const CommandArgs& a) {
    switch (code) {
    case CMD_SET_BUMPAMOUNT:
        bump_amount = a.f("amount");
        break;
    case CMD_ADD_EPOINT: {
        // Checked before the slot is taken: with 31 points one more fits, with 32 the run ends.
        if (point_count >= FORCEFIELD_MAX_POINTS) fatal_error(PREFIX, "\nToo many points.");
        const float nominal = a.f("nominal"), offset = a.f("distance_offset");
        if (nominal == 0.0f) fatal_error(PREFIX, "\nNominal distance must be nonzero value.");
        // The offset keeps the divisor in draw above zero when a grid node lies exactly on the
        // point. Both distances are stored squared, so their sign does not matter: 50 and -50 both
        // give 2500.
        if (offset == 0.0f) fatal_error(PREFIX, "\nDistance offset must be nonzero value.");
        FORCEPOINT& f = points[point_count++];
        f = FORCEPOINT{};
        f.x_motion = a.envelope("x");
        f.y_motion = a.envelope("y");
        f.strength_motion = a.envelope("strength");
        f.end_behaviour = a.i("end");
        f.x_offset = a.f("x_offset");
        f.y_offset = a.f("y_offset");
        f.nominal_squared = nominal * nominal;
        f.offset_squared = offset * offset;
        f.rate = a.f("rate");
        break;
    }
    case CMD_SET_LIGHT:
        light.x_motion = a.envelope("x");
        light.y_motion = a.envelope("y");
        light.end_behaviour = a.i("end");
        light.x_offset = a.f("x_offset");
        light.y_offset = a.f("y_offset");
        light.rate = a.f("rate");
        // A later set_light replaces the path; the count only tells follow_paths that a light
        // exists.
        ++light_count;
        break;
    case CMD_SET_SCALES:
        for (int i = 0; i < 4; ++i) scales[i] = a.f_at(i);
        break;
    case CMD_SET_BLENDMAP:
        replace_name(image_names[3], copy_text(a.text("file")));
        blend.x_motion = a.envelope("x");
        blend.y_motion = a.envelope("y");
        blend.end_behaviour = a.i("end");
        blend.x_offset = a.f("x_offset");
        blend.y_offset = a.f("y_offset");
        blend.rate = a.f("rate");
        // Makes own_load ask for the fourth picture. Set after loading, it leaves follow_paths
        // returning false until that picture is loaded.
        blend_on = 1;
        break;
    default:
        break;
    }
    return 0;
}

bool efuFORCEFIELD::set_image(std::int32_t number, const char* file) {
    if (number < 0 || number > 2) return false;
    replace_name(image_names[number], copy_text(file));
    return true;
}

int efuFORCEFIELD::own_load() {
    const int n = blend_on ? 4 : 3;
    for (int k = 0; k < n; ++k) {
        if (!image_names[k]) fatal_error(PREFIX, "\nMissing mapfile.");
        // A repeated load replaces the old bitmaps instead of leaking them.
        delete images[k];
        // Texture and blend picture are halved by the mixing when they are mixed.
        images[k] = k == 0 ? load_bump_map(image_names[k], bump_amount, true)
                           : load_bump_picture(image_names[k], k == 2 || !blend_on);
    }
    return 0;
}

// The destructor calls this too; the cleared image pointers leave a second call no bitmap to
// delete.
void efuFORCEFIELD::own_deinit() {
    for (int k = 0; k < 4; ++k) {
        delete images[k];
        images[k] = nullptr;
        replace_name(image_names[k], nullptr);
    }
}

bool efuFORCEFIELD::follow_paths() {
    if (point_count == 0 || light_count == 0) fatal_error(PREFIX, "\nMissing light or control points.");
    // Without its pictures the effect skips the frame and no path is read.
    if (!images[0] || !images[1] || !images[2] || (blend_on && !images[3])) return false;
    const float t = effect_time;
    for (int i = 0; i < point_count; ++i) {
        FORCEPOINT& f = points[i];
        const float at = t * f.rate;
        f.x = evaluate_channel(f.x_motion, f.end_behaviour, at) + f.x_offset;
        f.y = evaluate_channel(f.y_motion, f.end_behaviour, at) + f.y_offset;
        f.strength = evaluate_channel(f.strength_motion, f.end_behaviour, at);
    }
    light.evaluate(t);
    if (blend_on) blend.evaluate(t);
    return true;
}

void efuFORCEFIELD::advance() { follow_paths(); }

void efuFORCEFIELD::draw() {
    if (!follow_paths()) return;
    const std::uint32_t* texture = images[1]->row32(0);
    std::int32_t grid_skip = 0;
    if (blend_on) {
        auto* mixed = static_cast<std::uint32_t*>(temp_get(TEXTURE_BYTES));
        // Both coordinates wrap at 256 and form a pixel index: x = -1, y = 2 gives 255 + 512 =
        // 767. The largest, 255 + 65280 = 65535, just fits 16 bits.
        const auto start = std::uint16_t((round_fpu(blend.x) & 0xFF) + 256 * (round_fpu(blend.y) & 0xFF));
        add_halved(mixed, images[1]->row32(0), images[3]->row32(0), 0, start, 256, 256, 1024);
        texture = mixed;
        // The mixed picture takes the first 262144 bytes of the temporary area, so the grid has to
        // skip them to leave the texture intact.
        grid_skip = TEXTURE_BYTES;
    }

    const BumpTarget target = bump_target(*this, output_mode == OUTPUT_TEXTURE);
    const BumpGrid grid = bump_grid(target, grid_skip);
    // Nodes are 8 pixels apart. Every point's shift is measured from the node's undisturbed
    // position, so the shifts simply add up.
    fill_bump_grid(grid, [&](std::int32_t c, std::int32_t r, float& u, float& v) {
        const float px = float(8 * c), py = float(8 * r);
        float sx = 0, sy = 0;
        for (int i = 0; i < point_count; ++i) {
            const FORCEPOINT& f = points[i];
            const float dx = px - f.x, dy = py - f.y;
            // The pull weakens with the squared distance. With strength 0.5, nominal 50, offset 10
            // and a node 30 across and 40 down from the point, k = 0.5 * 2500 / (2500 + 100) =
            // 0.48, a shift of about 14.4 and 19.2 pixels.
            const float k = f.strength * f.nominal_squared / (dx * dx + dy * dy + f.offset_squared);
            sx += dx * k;
            sy += dy * k;
        }
        // Texture coordinates carry 16 fraction bits: px = 8 with scale 1 and no shift gives
        // 524288.
        u = 65536.0f * scales[0] * (px + sx);
        v = 65536.0f * scales[1] * (py + sy);
    });

    const BumpBlocks blocks = bump_setup(images[0]->pixels, texture, images[2]->pixels, target.pitch);
    // The light map's centre, 128, falls on the light whatever the scale. With light.x = 160 and
    // scale 2 the start is 128 - 320 = -192, and 20 nodes of 16 later, at pixel 160, it is 128.
    draw_bump_grid(blocks, target, grid, 128.0f - light.x * scales[2], 128.0f - light.y * scales[3], 8.0f * scales[2],
                   8.0f * scales[3]);
}
