/*
 * Draws a bump-mapped texture whose coordinates are pushed about by moving force points. Commands
 * store image names, envelopes and factors; own_load then turns the names into bitmaps, and draw
 * refuses to run without a point and a light. In a frame, draw first evaluates the envelopes at
 * the effect time, then mixes in the blend picture if there is one, fills a coarse grid of
 * displaced texture coordinates and hands grid, images and light placement to the bump drawing.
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

const char* const PREFIX = "efuFORCEFIELD : ";

enum : std::int32_t {
    CMD_SET_BUMPAMOUNT = 35,
    CMD_ADD_EPOINT = 36,
    CMD_SET_LIGHT = 37,
    CMD_SET_SCALES = 38,
    CMD_SET_BLENDMAP = 39,
};

constexpr std::int32_t TEXTURE_BYTES = 256 * 256 * 4;

// The end behaviour is written into the motion before the evaluation, so an envelope used for two
// channels follows the setting of the channel being asked for. The result is taken from outputs[0]
// at once, before another evaluation of the same motion can replace it.
float evaluate_channel(motion* m, std::int32_t end_behaviour, float t) {
    m->end_behaviour = end_behaviour;
    motion_evaluate(m, t, 1);
    return m->outputs[0];
}

}  // namespace

void zoPATH::evaluate(float t) {
    x = evaluate_channel(x_motion, end_behaviour, t * rate) + x_offset;
    y = evaluate_channel(y_motion, end_behaviour, t * rate) + y_offset;
}

efuFORCEFIELD::efuFORCEFIELD(const char* name) : zoEFFECT(name) { texture_capable = 1; }

// own_deinit sets the image pointers to null, so running it here after an earlier call deletes no
// image twice.
efuFORCEFIELD::~efuFORCEFIELD() { own_deinit(); }

const zoCOMMAND* efuFORCEFIELD::own_commands() {
    // The parameter types stand in the order in which own_command reads them by index; a change in
    // one needs the same change in the other. The null name ends the table.
    static const zoCOMMAND table[] = {
        {"set_bumpamount", CMD_SET_BUMPAMOUNT, 1, param_types(PARAM_FLOAT)},
        {"add_epoint", CMD_ADD_EPOINT, 9,
         param_types(PARAM_ENVELOPE, PARAM_ENVELOPE, PARAM_ENVELOPE, PARAM_INT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT,
                     PARAM_FLOAT, PARAM_FLOAT)},
        {"set_light", CMD_SET_LIGHT, 6,
         param_types(PARAM_ENVELOPE, PARAM_ENVELOPE, PARAM_INT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"set_scales", CMD_SET_SCALES, 4, param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {"set_blendmap", CMD_SET_BLENDMAP, 7,
         param_types(PARAM_TEXT, PARAM_ENVELOPE, PARAM_ENVELOPE, PARAM_INT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT)},
        {nullptr, 0, 0, 0},
    };
    return table;
}

std::int32_t efuFORCEFIELD::own_command(std::int32_t code, const zoWORD* p) {
    switch (code) {
    case CMD_SET_BUMPAMOUNT:
        bump_amount = param_float(p, 0);
        break;
    case CMD_ADD_EPOINT: {
        if (point_count >= FORCEFIELD_MAX_POINTS) fatal_error(PREFIX, "\nToo many points.");
        const float nominal = param_float(p, 6), offset = param_float(p, 7);
        // A zero nominal distance would make the point's push zero everywhere. A zero offset would
        // let the divisor in draw become 0 at a grid node lying exactly on the point.
        if (nominal == 0.0f) fatal_error(PREFIX, "\nNominal distance must be nonzero value.");
        if (offset == 0.0f) fatal_error(PREFIX, "\nDistance offset must be nonzero value.");
        FORCEPOINT& f = points[point_count++];
        f = FORCEPOINT{};
        f.x_motion = param_envelope(p, 0);
        f.y_motion = param_envelope(p, 1);
        f.strength_motion = param_envelope(p, 2);
        f.end_behaviour = param_int(p, 3);
        f.x_offset = param_float(p, 4);
        f.y_offset = param_float(p, 5);
        // The squares are stored because draw needs nothing else of the two distances, and it
        // needs them for each point at each grid node.
        f.nominal_squared = nominal * nominal;
        f.offset_squared = offset * offset;
        f.rate = param_float(p, 8);
        break;
    }
    case CMD_SET_LIGHT:
        light.x_motion = param_envelope(p, 0);
        light.y_motion = param_envelope(p, 1);
        light.end_behaviour = param_int(p, 2);
        light.x_offset = param_float(p, 3);
        light.y_offset = param_float(p, 4);
        light.rate = param_float(p, 5);
        // A second set_light replaces the path of the first; the count is there for the test
        // against zero in draw.
        ++light_count;
        break;
    case CMD_SET_SCALES:
        for (int i = 0; i < 4; ++i) scales[i] = param_float(p, i);
        break;
    case CMD_SET_BLENDMAP:
        // Slot 3 is filled here because set_image accepts just 0 to 2. Setting blend_on below
        // makes own_load require this fourth image.
        replace_name(image_names[3], copy_text(param_text(p, 0)));
        blend.x_motion = param_envelope(p, 1);
        blend.y_motion = param_envelope(p, 2);
        blend.end_behaviour = param_int(p, 3);
        blend.x_offset = param_float(p, 4);
        blend.y_offset = param_float(p, 5);
        blend.rate = param_float(p, 6);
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
        // Deleting the previous bitmap first lets the load run again without leaking it.
        delete images[k];
        // Texture and blend picture are halved by the mixing when they are mixed.
        images[k] = k == 0 ? load_bump_map(image_names[k], bump_amount, true)
                           : load_bump_picture(image_names[k], k == 2 || !blend_on);
    }
    return 0;
}

void efuFORCEFIELD::own_deinit() {
    for (int k = 0; k < 4; ++k) {
        delete images[k];
        images[k] = nullptr;
        replace_name(image_names[k], nullptr);
    }
}

void efuFORCEFIELD::draw() {
    if (point_count == 0 || light_count == 0) fatal_error(PREFIX, "\nMissing light or control points.");
    if (!images[0] || !images[1] || !images[2] || (blend_on && !images[3])) return;
    const float t = effect_time;
    // The points are evaluated once for the frame, before the grid is filled, since the grid
    // function reads their positions and strengths again at each node.
    for (int i = 0; i < point_count; ++i) {
        FORCEPOINT& f = points[i];
        const float at = t * f.rate;
        f.x = evaluate_channel(f.x_motion, f.end_behaviour, at) + f.x_offset;
        f.y = evaluate_channel(f.y_motion, f.end_behaviour, at) + f.y_offset;
        f.strength = evaluate_channel(f.strength_motion, f.end_behaviour, at);
    }
    light.evaluate(t);

    const std::uint32_t* texture = images[1]->row32(0);
    std::int32_t grid_skip = 0;
    if (blend_on) {
        blend.evaluate(t);
        auto* mixed = static_cast<std::uint32_t*>(temp_get(TEXTURE_BYTES));
        // The low byte is the column and the high byte the row of the first blend pixel, both
        // wrapped at 256. A blend position of (260, -1) gives column 4 and row 255, so start is 4
        // + 65280 = 65284.
        const auto start = std::uint16_t((round_even(blend.x) & 0xFF) + 256 * (round_even(blend.y) & 0xFF));
        add_halved(mixed, images[1]->row32(0), images[3]->row32(0), 0, start, 256, 256, 1024);
        texture = mixed;
        // The mixed texture takes 262144 bytes of the temporary area; the grid is told to skip
        // them so that it does not overwrite the texture.
        grid_skip = TEXTURE_BYTES;
    }

    const zoBUMPTARGET target = bump_target(*this, output_mode == OUTPUT_TEXTURE);
    const zoBUMPGRID grid = bump_grid(target, grid_skip);
    // Nodes stand 8 pixels apart, so node (c, r) is the pixel (8c, 8r).
    fill_bump_grid(grid, [&](std::int32_t c, std::int32_t r, float& u, float& v) {
        const float px = float(8 * c), py = float(8 * r);
        float sx = 0, sy = 0;
        for (int i = 0; i < point_count; ++i) {
            const FORCEPOINT& f = points[i];
            const float dx = px - f.x, dy = py - f.y;
            // The push falls off with the squared distance, and the offset keeps it finite near
            // the point. With strength 2, nominal distance 10 and offset 5, a node 10 to the right
            // gets k = 200 / (100 + 25) = 1.6 and is moved by 16. A negative strength moves it the
            // other way.
            const float k = f.strength * f.nominal_squared / (dx * dx + dy * dy + f.offset_squared);
            sx += dx * k;
            sy += dy * k;
        }
        // Texture coordinates are scaled by 65536 for 16 fraction bits: at scale 1 a position of
        // 12.5 becomes 819200.
        u = 65536.0f * scales[0] * (px + sx);
        v = 65536.0f * scales[1] * (py + sy);
    });

    const zoBUMPBLOCKS blocks = bump_setup(images[0]->pixels, texture, images[2]->pixels, target.pitch);
    // These are a start value and a step per node, chosen so that 128, the middle of the light
    // map, falls on the light's position. With scale 1 and the light at x = 160 the start is -32,
    // and 20 nodes of 8 further on, at pixel 160, the value is 128.
    draw_bump_grid(blocks, target, grid, 128.0f - light.x * scales[2], 128.0f - light.y * scales[3], 8.0f * scales[2],
                   8.0f * scales[3]);
}
