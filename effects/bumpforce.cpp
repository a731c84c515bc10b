/*
 * Warps a bump-mapped, lit texture with five moving force points. Script commands change fields in
 * own_command, set_image names the images, own_load reads them and own_deinit drops them. Each
 * frame, draw forms one time value from the clock and offset, moves the points, fills the grid of
 * texture coordinates and hands it to draw_bump_grid with the light position. The points must move
 * before the grid is filled, since grid_point reads their current x and y.
 */
#include "effects/bumpforce.h"

#include <cmath>

#include "runtime/fatal.h"

namespace {

constexpr const char* PREFIX = "efuGBFORCE : ";

// zoEFFECT::execute_command handles the common codes first, so these must not overlap them.
// CMD_SET_LOC to CMD_SET_POWER must stay consecutive, because own_command recognises the commands
// with a point number by that range.
enum : std::int32_t {
    CMD_SET_LOC = 35,
    CMD_SET_RANGE = 36,
    CMD_SET_SPEED = 37,
    CMD_SET_POWER = 38,
    CMD_SET_BUMPAMOUNT = 39,
    CMD_SET_LIGHTSPEEDS = 40,
    CMD_SET_LIGHTRANGES = 41,
    CMD_SET_TIMEOFFSET = 42,
};


// The limits 0 and 4 are the valid indexes into points and have to change together with
// GBFORCE_POINTS.
constexpr Param k_point_pair[] = {int_param("point", "point number", "which force point", 0, 4),
                                    float_param("x", "pixels", "across"), float_param("y", "pixels", "down")};
constexpr Param k_speed_pair[] = {int_param("point", "point number", "which force point", 0, 4),
                                    float_param("x", "radians per second", "across"), float_param("y", "radians per second", "down")};
constexpr Param k_power[] = {int_param("point", "point number", "which force point", 0, 4),
                               float_param("power", "factor", "strength of the point")};

zoEFFECT* create_bumpforce(const char* name) { return new efuGBFORCE(name); }

}  // namespace

constinit const Command bumpforce_commands[] = {
    command("set_bumpamount", CMD_SET_BUMPAMOUNT, k_bump_amount, "Sets the bump height used when the height map is loaded."),
    command("set_loc", CMD_SET_LOC, k_point_pair, "Sets the home of a force point."),
    command("set_range", CMD_SET_RANGE, k_point_pair, "Sets how far a force point swings from its home."),
    command("set_speed", CMD_SET_SPEED, k_speed_pair, "Sets how fast a force point swings."),
    command("set_power", CMD_SET_POWER, k_power, "Sets the strength of a force point."),
    command("set_lightspeeds", CMD_SET_LIGHTSPEEDS, k_light_speeds, LIGHT_SPEEDS_SENTENCE),
    command("set_lightranges", CMD_SET_LIGHTRANGES, k_light_ranges, LIGHT_RANGES_SENTENCE),
    command("set_timeoffset", CMD_SET_TIMEOFFSET, k_time_offset, "Shifts the effect's clock."),
    end_of_commands(),
};

constinit const EffectClass bumpforce_class = {"bumpforce", "efuGBFORCE", PREFIX, EFFECT_PREFIX, ALL_COMMON, bumpforce_commands, k_bump_images, 3,
                                    "A bump-mapped, lit texture pushed by five swinging force points.", create_bumpforce};

efuGBFORCE::efuGBFORCE(const char* name) : zoEFFECT(name, &bumpforce_class) {}

const Command* efuGBFORCE::own_commands() { return bumpforce_commands; }

std::int32_t efuGBFORCE::own_command(std::int32_t code, const CommandArgs& a) {
    GbPoint* point = nullptr;
    if (code >= CMD_SET_LOC && code <= CMD_SET_POWER) {
        const std::int32_t n = a.i("point");
        if (n < 0 || n >= GBFORCE_POINTS) fatal_error(PREFIX, "Illegal point number in force command");
        point = &points[n];
    }
    switch (code) {
    case CMD_SET_LOC:
        point->home_x = a.f("x");
        point->home_y = a.f("y");
        break;
    case CMD_SET_RANGE:
        point->range_x = a.f("x");
        point->range_y = a.f("y");
        break;
    case CMD_SET_SPEED:
        point->speed_x = a.f("x");
        point->speed_y = a.f("y");
        break;
    case CMD_SET_POWER: point->power = a.f("power") * 16777216.0f; break;
    case CMD_SET_BUMPAMOUNT: bump_amount = a.f("amount"); break;
    case CMD_SET_LIGHTSPEEDS: set_light_floats(light.speeds, a); break;
    case CMD_SET_LIGHTRANGES: set_light_floats(light.ranges, a); break;
    case CMD_SET_TIMEOFFSET: time_offset = a.f("offset"); break;
    default: break;
    }
    return 0;
}

bool efuGBFORCE::set_image(std::int32_t number, const char* file) { return maps.set(number, file); }

int efuGBFORCE::own_load() {
    maps.load(PREFIX, "missing mapfile", bump_amount, true);
    return 0;
}

void efuGBFORCE::own_deinit() { maps.release(); }

// Depends on tau alone, so skipped frames leave no trace. A point stays within its range of home.
// The factor on the inner sine grows with tau, so the swing starts at zero and widens: x can first
// reach its full range when 0.01 x tau is pi/2, after about 157 seconds, y after about 79.
void efuGBFORCE::move_points(float tau) {
    for (GbPoint& q : points) {
        q.x = q.home_x + q.range_x * std::sin(std::sin(q.speed_x * tau) * 0.01f * tau);
        q.y = q.home_y + q.range_y * std::sin(std::sin(q.speed_y * tau) * 0.02f * tau);
    }
}

void efuGBFORCE::grid_point(std::int32_t c, std::int32_t r, float& u, float& v) const {
    const float px = float(8 * c), py = float(8 * r);
    float sx = 0, sy = 0;
    for (const GbPoint& q : points) {
        const float dx = px - q.x, dy = py - q.y;
        const float f = q.power / (dx * dx + dy * dy + 500.0f);
        sx += dx * f;
        sy += dy * f;
    }
    u = 524288.0f * float(c) + sx;
    v = 524288.0f * float(r) + sy;
}

void efuGBFORCE::draw() {
    if (!maps.loaded()) return;
    const float tau = effect_time + time_offset;
    move_points(tau);
    const BumpTarget target = bump_target(*this, false);
    const BumpGrid grid = bump_grid(target, 0);
    fill_bump_grid(grid, [&](std::int32_t c, std::int32_t r, float& u, float& v) { grid_point(c, r, u, v); });
    std::int32_t lx = 0, ly = 0;
    light.position(tau, lx, ly);
    // A light step of 8 per block is one light map texel per pixel. At tau 0 the light is at (-32,
    // 28), so block (4, 0) reads position (0, 28).
    draw_bump_grid(maps.setup(target.pitch), target, grid, float(lx), float(ly), 8.0f, 8.0f);
}
