/*
 * Draws a bump-mapped, lit texture whose coordinates are stretched around an origin by waves in
 * distance and angle. Commands only store values; own_load turns the named images into maps, and
 * draw does nothing until the three are there. Each frame derives the radius offset, the grid and
 * the light position from the same tau, so the picture needs no state from the frame before.
 */
#include "effects/bumpgrid.h"

#include <cmath>

namespace {

constexpr const char* PREFIX = "efuBUMPGRID : ";

enum : std::int32_t {
    CMD_SET_BUMPAMOUNT = 35,
    CMD_SET_ORIGO = 36,
    CMD_SET_LIGHTSPEEDS = 37,
    CMD_SET_LIGHTRANGES = 38,
    CMD_SET_TIMEOFFSET = 39,
};



zoEFFECT* create_bumpgrid(const char* name) { return new efuBUMPGRID(name); }

}  // namespace

constinit const Command bumpgrid_commands[] = {
    command("set_bumpamount", CMD_SET_BUMPAMOUNT, k_bump_amount, "Sets the bump height used when the height map is loaded."),
    command("set_origo", CMD_SET_ORIGO, k_bump_origin, "Sets the centre of the grid's waves."),
    command("set_lightspeeds", CMD_SET_LIGHTSPEEDS, k_light_speeds, LIGHT_SPEEDS_SENTENCE),
    command("set_lightranges", CMD_SET_LIGHTRANGES, k_light_ranges, LIGHT_RANGES_SENTENCE),
    command("set_timeoffset", CMD_SET_TIMEOFFSET, k_time_offset, "Shifts the effect's clock."),
    end_of_commands(),
};

constinit const EffectClass bumpgrid_class = {"bumpgrid", "efuBUMPGRID", PREFIX, EFFECT_PREFIX, ALL_COMMON, bumpgrid_commands, k_bump_images, 3,
                                    "A bump-mapped, lit texture on a waving grid.", create_bumpgrid};

efuBUMPGRID::efuBUMPGRID(const char* name) : zoEFFECT(name, &bumpgrid_class) {}

const Command* efuBUMPGRID::own_commands() { return bumpgrid_commands; }

std::int32_t efuBUMPGRID::own_command(std::int32_t code, const CommandArgs& a) {
    switch (code) {
    case CMD_SET_BUMPAMOUNT: bump_amount = a.f("amount"); break;
    case CMD_SET_ORIGO:
        origin_x = a.i("x");
        origin_y = a.i("y");
        break;
    case CMD_SET_LIGHTSPEEDS: set_light_floats(light.speeds, a); break;
    case CMD_SET_LIGHTRANGES: set_light_floats(light.ranges, a); break;
    case CMD_SET_TIMEOFFSET: time_offset = a.f("offset"); break;
    default: break;
    }
    return 0;
}

bool efuBUMPGRID::set_image(std::int32_t number, const char* file) { return maps.set(number, file); }

int efuBUMPGRID::own_load() {
    // bump_amount is used up here: changing it later does nothing to a height map already made,
    // until the effect is unloaded and loaded again.
    maps.load(PREFIX, "\nmissing mapfile", bump_amount, false);
    return 0;
}

void efuBUMPGRID::own_deinit() { maps.release(); }

// Stays between 4.76 and 5.24 and starts at 5. The swing widens with time and can first reach its
// limits when 0.004 x tau is pi/2, after about 393 seconds.
float efuBUMPGRID::breathing(float tau) { return 5.0f + 0.24f * std::sin(0.004f * tau * std::sin(1.06f * tau)); }

// Works in blocks: an origin of 160 pixels is block 20, so column 20 gets x = 0.5 and column 19
// gets -0.5. Both coordinates share the positive factor m, so a point keeps its direction from the
// centre. At tau 0 with origin 0, point (0, 0) has d = 0.71 and m = 10.56, which gives u = v =
// about 3.17 texels.
void efuBUMPGRID::grid_point(std::int32_t c, std::int32_t r, float tau, float breathing, float& u, float& v) const {
    // Half a grid unit off, so no point sits on the centre itself.
    const float x = float(c - (origin_x >> 3)) + 0.5f, y = float(r - (origin_y >> 3)) + 0.5f;
    const float d = std::sqrt(x * x + y * y);
    const float phi = std::atan2(y, x);
    // Between 1.5 and 3.5. The rings of this wave run inward at 12 blocks per second (1.2 / 0.1).
    const float p = std::sin(0.1f * d + 1.2f * tau) + 2.5f;
    const float q = 0.9f * (d + breathing) * p;
    // Doubling phi turns the jump of atan2 from pi to -pi into whole turns, so no seam appears to
    // the left of the centre.
    const float m = 0.2f * q * (std::sin(2.0f * phi + tau) + 3.0f);
    u = m * x * 65536.0f * 0.6f;
    v = m * y * 65536.0f * 0.6f;
}

void efuBUMPGRID::draw() {
    if (!maps.loaded()) return;
    const float tau = effect_time + time_offset;
    const BumpTarget target = bump_target(*this, false);
    const BumpGrid grid = bump_grid(target, 0);
    const float a = breathing(tau);
    fill_bump_grid(grid, [&](std::int32_t c, std::int32_t r, float& u, float& v) { grid_point(c, r, tau, a, u, v); });
    std::int32_t lx = 0, ly = 0;
    light.position(tau, lx, ly);
    draw_bump_grid(maps.setup(target.pitch), target, grid, float(lx), float(ly), 8.0f, 8.0f);
}
