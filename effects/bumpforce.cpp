/*
 * Bends the texture coordinates of a bump-mapped picture around five moving points and draws the
 * result into the frame. Script commands store homes, ranges, speeds and powers in the points, and
 * loading builds the maps. Each draw then moves the points to the current time, sums their pushes
 * at every grid point and passes the grid and the light position to the shared block walk.
 */
#include "effects/bumpforce.h"

#include <cmath>

#include "runtime/fatal.h"

namespace {

const char* const PREFIX = "efuGBFORCE : ";

// execute_command handles the shared codes itself, so none of these may coincide with one. The
// four point commands must stay consecutive, since own_command tests them as one range.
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

constexpr std::int32_t FOUR_FLOATS = param_types(PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT, PARAM_FLOAT);
constexpr std::int32_t POINT_PAIR = param_types(PARAM_INT, PARAM_FLOAT, PARAM_FLOAT);

}  // namespace

efuGBFORCE::efuGBFORCE(const char* name) : zoEFFECT(name) {}

const zoCOMMAND* efuGBFORCE::own_commands() {
    static const zoCOMMAND table[] = {
        {"set_bumpamount", CMD_SET_BUMPAMOUNT, 1, param_types(PARAM_FLOAT)},
        {"set_loc", CMD_SET_LOC, 3, POINT_PAIR},
        {"set_range", CMD_SET_RANGE, 3, POINT_PAIR},
        {"set_speed", CMD_SET_SPEED, 3, POINT_PAIR},
        {"set_power", CMD_SET_POWER, 2, param_types(PARAM_INT, PARAM_FLOAT)},
        {"set_lightspeeds", CMD_SET_LIGHTSPEEDS, 4, FOUR_FLOATS},
        {"set_lightranges", CMD_SET_LIGHTRANGES, 4, FOUR_FLOATS},
        {"set_timeoffset", CMD_SET_TIMEOFFSET, 1, param_types(PARAM_FLOAT)},
        {nullptr, 0, 0, 0},
    };
    return table;
}

std::int32_t efuGBFORCE::own_command(std::int32_t code, const zoWORD* p) {
    zoGBPOINT* point = nullptr;
    if (code >= CMD_SET_LOC && code <= CMD_SET_POWER) {
        const std::int32_t n = param_int(p, 0);
        if (n < 0 || n >= GBFORCE_POINTS) fatal_error(PREFIX, "Illegal point number in force command");
        point = &points[n];
    }
    switch (code) {
    case CMD_SET_LOC:
        point->home_x = param_float(p, 1);
        point->home_y = param_float(p, 2);
        break;
    case CMD_SET_RANGE:
        point->range_x = param_float(p, 1);
        point->range_y = param_float(p, 2);
        break;
    case CMD_SET_SPEED:
        point->speed_x = param_float(p, 1);
        point->speed_y = param_float(p, 2);
        break;
    case CMD_SET_POWER: point->power = param_float(p, 1) * 16777216.0f; break;
    case CMD_SET_BUMPAMOUNT: bump_amount = param_float(p, 0); break;
    case CMD_SET_LIGHTSPEEDS: set_light_floats(light.speeds, p); break;
    case CMD_SET_LIGHTRANGES: set_light_floats(light.ranges, p); break;
    case CMD_SET_TIMEOFFSET: time_offset = param_float(p, 0); break;
    default: break;
    }
    return 0;
}

bool efuGBFORCE::set_image(std::int32_t number, const char* file) { return maps.set(number, file); }

int efuGBFORCE::own_load() {
    // The bump amount is worked into the map here, so a later set_bumpamount shows only after the
    // next load.
    maps.load(PREFIX, "missing mapfile", bump_amount, true);
    return 0;
}

void efuGBFORCE::own_deinit() { maps.release(); }

void efuGBFORCE::move_points(float tau) {
    for (zoGBPOINT& q : points) {
        // The outer sine keeps a point within its range of home; the factor tau widens the inner
        // swing, so the motion grows busier with time.
        q.x = q.home_x + q.range_x * std::sin(std::sin(q.speed_x * tau) * 0.01f * tau);
        q.y = q.home_y + q.range_y * std::sin(std::sin(q.speed_y * tau) * 0.02f * tau);
    }
}

void efuGBFORCE::grid_point(std::int32_t c, std::int32_t r, float& u, float& v) const {
    const float px = float(8 * c), py = float(8 * r);
    float sx = 0, sy = 0;
    for (const zoGBPOINT& q : points) {
        const float dx = px - q.x, dy = py - q.y;
        // The 500 keeps the divisor above zero on the point itself. With script power 1, dx 10 and
        // dy 0, f is 16,777,216 / 600 and the push 279,620, about 4.27 texels.
        const float f = q.power / (dx * dx + dy * dy + 500.0f);
        sx += dx * f;
        sy += dy * f;
    }
    // 524,288 is 8 x 65,536: without forces one texel falls on each pixel.
    u = 524288.0f * float(c) + sx;
    v = 524288.0f * float(r) + sy;
}

void efuGBFORCE::draw() {
    if (!maps.loaded()) return;
    const float tau = effect_time + time_offset;
    // Must come before the grid is filled, because grid_point reads the positions stored here.
    move_points(tau);
    const zoBUMPTARGET target = bump_target(*this, false);
    const zoBUMPGRID grid = bump_grid(target, 0);
    fill_bump_grid(grid, [&](std::int32_t c, std::int32_t r, float& u, float& v) { grid_point(c, r, u, v); });
    std::int32_t lx = 0, ly = 0;
    light.position(tau, lx, ly);
    draw_bump_grid(maps.setup(target.pitch), target, grid, float(lx), float(ly), 8.0f, 8.0f);
}
