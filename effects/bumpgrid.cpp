/*
 * Warps a bump-mapped picture with a wave around an origin and draws it into the frame. Commands
 * set the origin, light and time offset, and loading builds the maps. Each draw works out the
 * radius offset once, evaluates the polar warp at every grid point and leaves the pixels between
 * to the shared block walk.
 */
#include "effects/bumpgrid.h"

#include <cmath>

namespace {

const char* const PREFIX = "efuBUMPGRID : ";

enum : std::int32_t {
    CMD_SET_BUMPAMOUNT = 35,
    CMD_SET_ORIGO = 36,
    CMD_SET_LIGHTSPEEDS = 37,
    CMD_SET_LIGHTRANGES = 38,
    CMD_SET_TIMEOFFSET = 39,
};

constexpr std::int32_t FOUR_FLOATS = param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT);

}  // namespace

efuBUMPGRID::efuBUMPGRID(const char* name) : zoEFFECT(name) {}

const zoCOMMAND* efuBUMPGRID::own_commands() {
    static const zoCOMMAND table[] = {
        {"set_bumpamount", CMD_SET_BUMPAMOUNT, 1, param_types(PARAM_FLOAT)},
        {"set_origo", CMD_SET_ORIGO, 2, param_types(PARAM_INT, PARAM_INT)},
        {"set_lightspeeds", CMD_SET_LIGHTSPEEDS, 4, FOUR_FLOATS},
        {"set_lightranges", CMD_SET_LIGHTRANGES, 4, FOUR_FLOATS},
        {"set_timeoffset", CMD_SET_TIMEOFFSET, 1, param_types(PARAM_FLOAT)},
        {nullptr, 0, 0, 0},
    };
    return table;
}

std::int32_t efuBUMPGRID::own_command(std::int32_t code, const zoWORD* p) {
    switch (code) {
    case CMD_SET_BUMPAMOUNT: bump_amount = param_float(p, 0); break;
    case CMD_SET_ORIGO:
        origin_x = param_int(p, 0);
        origin_y = param_int(p, 1);
        break;
    case CMD_SET_LIGHTSPEEDS: set_light_floats(light.speeds, p); break;
    case CMD_SET_LIGHTRANGES: set_light_floats(light.ranges, p); break;
    case CMD_SET_TIMEOFFSET: time_offset = param_float(p, 0); break;
    default: break;
    }
    return 0;
}

bool efuBUMPGRID::set_image(std::int32_t number, const char* file) { return maps.set(number, file); }

int efuBUMPGRID::own_load() {
    // Unlike the bump force, this keeps the height map's own type instead of converting it to
    // grey.
    maps.load(PREFIX, "\nmissing mapfile", bump_amount, false);
    return 0;
}

void efuBUMPGRID::own_deinit() { maps.release(); }

// Stays between 4.76 and 5.24; the factor tau inside the sine makes the change quicken with time.
float efuBUMPGRID::breathing(float tau) { return 5.0f + 0.24f * std::sin(0.004f * tau * std::sin(1.06f * tau)); }

void efuBUMPGRID::grid_point(std::int32_t c, std::int32_t r, float tau, float breathing, float& u, float& v) const {
    // Half a grid unit off, so no point sits on the centre itself.
    const float x = float(c - (origin_x >> 3)) + 0.5f, y = float(r - (origin_y >> 3)) + 0.5f;
    const float d = std::sqrt(x * x + y * y);
    const float phi = std::atan2(y, x);
    // Lies between 1.5 and 3.5. As tau grows, a given phase is found at a smaller d, so the rings
    // run inwards.
    const float p = std::sin(0.1f * d + 1.2f * tau) + 2.5f;
    const float q = 0.9f * (d + breathing) * p;
    // The doubled angle gives two lobes around the origin, turning with tau; the bracket runs from
    // 2 to 4. At tau 0 and x = y = 0.5, d is 0.707, q about 13.2 and m about 10.56, so u is about
    // 3.17 texels.
    const float m = 0.2f * q * (std::sin(2.0f * phi + tau) + 3.0f);
    u = m * x * 65536.0f * 0.6f;
    v = m * y * 65536.0f * 0.6f;
}

void efuBUMPGRID::draw() {
    if (!maps.loaded()) return;
    const float tau = effect_time + time_offset;
    const zoBUMPTARGET target = bump_target(*this, false);
    const zoBUMPGRID grid = bump_grid(target, 0);
    // Depends on time alone, so it is computed once here and not for every grid point.
    const float a = breathing(tau);
    fill_bump_grid(grid, [&](std::int32_t c, std::int32_t r, float& u, float& v) { grid_point(c, r, tau, a, u, v); });
    std::int32_t lx = 0, ly = 0;
    light.position(tau, lx, ly);
    draw_bump_grid(maps.setup(target.pitch), target, grid, float(lx), float(ly), 8.0f, 8.0f);
}
