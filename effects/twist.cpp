/*
 * Draws a bump-mapped texture whose coordinates are worked out on a coarse grid, one point per 8
 * pixels, and then handed to the shared bump-grid drawing. Script commands reach own_command,
 * which just stores parameters; set_image registers the map files and own_load loads them. In a
 * frame, frame_at reduces the effect time to two angles, and grid_point combines these with the
 * stored parameters at each point.
 */
#include "effects/twist.h"

#include <cmath>

namespace {

constexpr const char* PREFIX = "efuTWIST : ";

// The codes tie the command table to the switch in own_command, so a new command needs an entry in
// both.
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


constexpr Param k_float_speed[] = {float_param("speed", "radians per second", "steady turn of the whole texture", "0")};
constexpr Param k_angle[] = {float_param("angle", "radians", "amplitude of the twist's swing", "0")};
constexpr Param k_offset[] = {float_param("x", "factor", "base radius across", "40"), float_param("y", "factor", "base radius down", "40")};
constexpr Param k_scale[] = {float_param("scale", "factor", "amplitude of the ripple", "10")};

zoEFFECT* create_twist(const char* name) { return new efuTWIST(name); }

}  // namespace

constinit const Command twist_commands[] = {
    command("set_origo", CMD_SET_ORIGO, k_bump_origin, "Sets the centre of the twist."),
    command("set_bumpamount", CMD_SET_BUMPAMOUNT, k_bump_amount, "Sets the bump height used when the height map is loaded."),
    command("set_lightspeeds", CMD_SET_LIGHTSPEEDS, k_light_speeds, LIGHT_SPEEDS_SENTENCE),
    command("set_lightranges", CMD_SET_LIGHTRANGES, k_light_ranges, LIGHT_RANGES_SENTENCE),
    command("set_rotatespeed", CMD_SET_ROTATESPEED, k_float_speed, "Sets how fast the whole texture turns."),
    command("set_angle", CMD_SET_ANGLE, k_angle, "Sets how far the twist swings."),
    command("set_offset", CMD_SET_OFFSET, k_offset, "Sets the base radius factors of the texture."),
    command("set_scale", CMD_SET_SCALE, k_scale, "Sets the ripple amplitude."),
    end_of_commands(),
};

constinit const EffectClass twist_class = {"twist", "efuTWIST", PREFIX, EFFECT_PREFIX, ALL_COMMON, twist_commands, k_bump_images, 3,
                                    "A bump-mapped, lit texture twisted around a centre.", create_twist};

efuTWIST::efuTWIST(const char* name) : zoEFFECT(name, &twist_class) { texture_capable = 1; }

const Command* efuTWIST::own_commands() { return twist_commands; }

std::int32_t efuTWIST::own_command(std::int32_t code, const CommandArgs& a) {
    // Arguments are fetched by name, so these strings must match the names in the Param tables. An
    // unknown code changes nothing and also returns 0.
    switch (code) {
    case CMD_SET_ORIGO:
        origin_x = a.i("x");
        origin_y = a.i("y");
        break;
    case CMD_SET_BUMPAMOUNT: bump_amount = a.f("amount"); break;
    case CMD_SET_LIGHTSPEEDS: set_light_floats(light.speeds, a); break;
    case CMD_SET_LIGHTRANGES: set_light_floats(light.ranges, a); break;
    case CMD_SET_ROTATESPEED: rotate_speed = a.f("speed"); break;
    case CMD_SET_ANGLE: angle = a.f("angle"); break;
    case CMD_SET_OFFSET:
        offset_x = a.f("x");
        offset_y = a.f("y");
        break;
    case CMD_SET_SCALE: scale = a.f("scale"); break;
    default: break;
    }
    return 0;
}

bool efuTWIST::set_image(std::int32_t number, const char* file) { return maps.set(number, file); }

int efuTWIST::own_load() {
    // bump_amount is handed over here and not in draw, so set_bumpamount has to run before
    // loading. The return value is 0 whatever the load does; draw checks maps.loaded() itself.
    maps.load(PREFIX, "\nMissing mapfile", bump_amount, false);
    return 0;
}

void efuTWIST::own_deinit() { maps.release(); }

// The outer sine keeps swing within -1 to 1. An angle above pi/2 therefore makes the twist turn
// back within a swing rather than reach further.
efuTWIST::Frame efuTWIST::frame_at(float t) const { return Frame{std::sin(std::sin(t) * angle), t * rotate_speed}; }

void efuTWIST::grid_point(std::int32_t c, std::int32_t r, const Frame& frame, float& u, float& v) const {
    // Grid units of 8 pixels; the shift floors negative origins as well.
    const float x = float(c - (origin_x >> 3)), y = float(r - (origin_y >> 3));
    const float d = std::sqrt(x * x + y * y);
    // w lies between -scale and scale, so the defaults give radius factors from 30 to 50.
    const float w = std::cos(d * d * 0.003f) * scale;
    const float a = (w + offset_x) * x * 0.25f, b = (w + offset_y) * y * 0.25f;
    // At distance 24, which is 192 pixels, the swing cancels out and just the turn remains; nearer
    // and farther points twist in opposite directions.
    const float theta = frame.swing * (24.0f - d) + frame.turn;
    const float cs = std::cos(theta), sn = std::sin(theta);
    // With the defaults and both angles 0, point (21, 0) has x = 1, y = 0 and w near 10, so u is
    // about 65536 * 12.5 and v is 0.
    u = 65536.0f * (a * cs - b * sn);
    v = 65536.0f * (a * sn + b * cs);
}

void efuTWIST::draw() {
    if (!maps.loaded()) return;
    const float t = effect_time;
    const BumpTarget target = bump_target(*this, output_mode == OUTPUT_TEXTURE);
    const BumpGrid grid = bump_grid(target, 0);
    const Frame frame = frame_at(t);
    fill_bump_grid(grid, [&](std::int32_t c, std::int32_t r, float& u, float& v) { grid_point(c, r, frame, u, v); });
    std::int32_t lx = 0, ly = 0;
    light.position(t, lx, ly);
    draw_bump_grid(maps.setup(target.pitch), target, grid, float(lx), float(ly), 8.0f, 8.0f);
}
