// The twist effect: a bump-mapped texture rotated around an origin by an angle that depends on
// the distance and swings over time, with a cosine ripple on the radius and a wandering light.
#pragma once

#include "effects/bump_grid_common.h"
#include "effects/effect.h"

class efuTWIST : public zoEFFECT {
public:
    explicit efuTWIST(const char* name);

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    bool set_image(std::int32_t number, const char* file) override;
    const Command* own_commands() override;
    int own_load() override;
    void own_deinit() override;
    void draw() override;
    // Its picture is a function of the effect's time alone.
    void advance() override {}

    // What a frame at effect time t shares over all grid points: the swing of the twist and the
    // turn of the whole picture.
    struct Frame {
        float swing, turn;
    };
    Frame frame_at(float t) const;
    // Texture coordinate of grid point (c, r), in 1/65,536 texels.
    void grid_point(std::int32_t c, std::int32_t r, const Frame& frame, float& u, float& v) const;

    BumpImages maps;
    float bump_amount = 1.0f;
    std::int32_t origin_x = 160, origin_y = 0;
    float rotate_speed = 0;  // radians per second
    float angle = 0;         // twist amplitude
    float scale = 10.0f;     // ripple amplitude
    float offset_x = 40.0f, offset_y = 40.0f;
    LightPath light;
};

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass twist_class;
