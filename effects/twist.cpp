/*
 * Computes texture coordinates on a coarse grid, one point every 8 pixels, and leaves the pixels
 * between to the shared bump grid code. Commands store values that draw picks up on its next call,
 * except bump_amount, which is handed over in own_load. Each draw works out swing and turn once,
 * lets grid_point bend every point with them, then draws with the light's position for the same
 * time.
 */
#include "effects/twist.h"

#include <cmath>

namespace {

const char* const PREFIX = "efuTWIST : ";

enum : std::int32_t {
    CMD_SET_BUMPAMOUNT = 35,
    CMD_SET_ORIGO = 36,
    CMD_SET_LIGHTSPEEDS = 37,
    CMD_SET_LIGHTRANGES = 38,
    CMD_SET_ROTATESPEED = 39,
    CMD_SET_ANGLE = 40,
    CMD_SET_OFFSET = 41,
    CMD_SET_SCALE = 42,
};

constexpr std::int32_t FOUR_FLOATS = param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT);

}  // namespace

efuTWIST::efuTWIST(const char* name) : zoEFFECT(name) { texture_capable = 1; }

const zoCOMMAND* efuTWIST::own_commands() {
    static const zoCOMMAND table[] = {
        {"set_origo", CMD_SET_ORIGO, 2, param_types(PARAM_INT, PARAM_INT)},
        {"set_bumpamount", CMD_SET_BUMPAMOUNT, 1, param_types(PARAM_FLOAT)},
        {"set_lightspeeds", CMD_SET_LIGHTSPEEDS, 4, FOUR_FLOATS},
        {"set_lightranges", CMD_SET_LIGHTRANGES, 4, FOUR_FLOATS},
        {"set_rotatespeed", CMD_SET_ROTATESPEED, 1, param_types(PARAM_FLOAT)},
        {"set_angle", CMD_SET_ANGLE, 1, param_types(PARAM_FLOAT)},
        {"set_offset", CMD_SET_OFFSET, 2, param_types(PARAM_FLOAT, PARAM_FLOAT)},
        {"set_scale", CMD_SET_SCALE, 1, param_types(PARAM_FLOAT)},
        {nullptr, 0, 0, 0},
    };
    return table;
}

// Unknown codes are ignored, and the result is 0 either way.
std::int32_t efuTWIST::own_command(std::int32_t code, const zoWORD* p) {
    switch (code) {
    case CMD_SET_ORIGO:
        origin_x = param_int(p, 0);
        origin_y = param_int(p, 1);
        break;
    case CMD_SET_BUMPAMOUNT: bump_amount = param_float(p, 0); break;
    case CMD_SET_LIGHTSPEEDS: set_light_floats(light.speeds, p); break;
    case CMD_SET_LIGHTRANGES: set_light_floats(light.ranges, p); break;
    case CMD_SET_ROTATESPEED: rotate_speed = param_float(p, 0); break;
    case CMD_SET_ANGLE: angle = param_float(p, 0); break;
    case CMD_SET_OFFSET:
        offset_x = param_float(p, 0);
        offset_y = param_float(p, 1);
        break;
    case CMD_SET_SCALE: scale = param_float(p, 0); break;
    default: break;
    }
    return 0;
}

bool efuTWIST::set_image(std::int32_t number, const char* file) { return maps.set(number, file); }

int efuTWIST::own_load() {
    maps.load(PREFIX, "\nMissing mapfile", bump_amount, false);
    return 0;
}

void efuTWIST::own_deinit() { maps.release(); }

// The outer sine keeps the swing within -1 to 1, so a larger angle adds back-and-forth motion, not
// reach: with angle 3 it peaks at 1 when sin(t) is about 0.52 and is down to 0.14 when sin(t) is
// 1.
efuTWIST::zoFRAME efuTWIST::frame_at(float t) const { return zoFRAME{std::sin(std::sin(t) * angle), t * rotate_speed}; }

void efuTWIST::grid_point(std::int32_t c, std::int32_t r, const zoFRAME& frame, float& u, float& v) const {
    // Grid units of 8 pixels; the shift floors negative origins as well.
    const float x = float(c - (origin_x >> 3)), y = float(r - (origin_y >> 3));
    const float d = std::sqrt(x * x + y * y);
    // The ripple follows the squared distance, so its rings crowd together outwards. Ten columns
    // right of the origin, with default values, w is cos(0.3) * 10 = 9.55 and a is 49.55 * 10 *
    // 0.25, about 124 texels.
    const float w = std::cos(d * d * 0.003f) * scale;
    const float a = (w + offset_x) * x * 0.25f, b = (w + offset_y) * y * 0.25f;
    // The twist is zero on the ring 24 grid units (192 pixels) out and turns points inside and
    // outside it opposite ways: a swing of 0.5 gives 12 radians at the origin and -5 at distance
    // 34.
    const float theta = frame.swing * (24.0f - d) + frame.turn;
    const float cs = std::cos(theta), sn = std::sin(theta);
    u = 65536.0f * (a * cs - b * sn);
    v = 65536.0f * (a * sn + b * cs);
}

void efuTWIST::draw() {
    if (!maps.loaded()) return;
    const float t = effect_time;
    const zoBUMPTARGET target = bump_target(*this, output_mode == OUTPUT_TEXTURE);
    const zoBUMPGRID grid = bump_grid(target, 0);
    const zoFRAME frame = frame_at(t);
    fill_bump_grid(grid, [&](std::int32_t c, std::int32_t r, float& u, float& v) { grid_point(c, r, frame, u, v); });
    std::int32_t lx = 0, ly = 0;
    light.position(t, lx, ly);
    draw_bump_grid(maps.setup(target.pitch), target, grid, float(lx), float(ly), 8.0f, 8.0f);
}
