// The bump force effect: five force points on fixed sine paths around their homes push the
// texture coordinates of a bump-mapped texture away; always drawn into the frame.
#pragma once

#include "effects/bump_grid_common.h"
#include "effects/effect.h"

constexpr int GBFORCE_POINTS = 5;

struct GbPoint {
    float home_x = 0, home_y = 0;
    float x = 0, y = 0;  // this frame's position
    float range_x = 0, range_y = 0;
    float speed_x = 0, speed_y = 0;
    float power = 0;  // times 16,777,216
};

class efuGBFORCE : public zoEFFECT {
public:
    explicit efuGBFORCE(const char* name);

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    bool set_image(std::int32_t number, const char* file) override;
    const Command* own_commands() override;
    int own_load() override;
    void own_deinit() override;
    void draw() override;
    // Its picture is a function of the effect's time alone.
    void advance() override {}

    // Moves the points to time tau (effect time plus offset).
    void move_points(float tau);
    // Texture coordinate of grid point (c, r) for the points where they are, in 1/65,536 texels.
    void grid_point(std::int32_t c, std::int32_t r, float& u, float& v) const;

    BumpImages maps;
    GbPoint points[GBFORCE_POINTS];
    float bump_amount = 1.0f;
    LightPath light;
    float time_offset = 0;
};

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass bumpforce_class;
