// The bump grid effect: a bump-mapped texture warped by a pulsating radial wave around an
// origin, with a wandering light; always drawn into the frame.
#pragma once

#include "effects/bump_grid_common.h"
#include "effects/effect.h"

class efuBUMPGRID : public zoEFFECT {
public:
    explicit efuBUMPGRID(const char* name);

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    bool set_image(std::int32_t number, const char* file) override;
    const Command* own_commands() override;
    int own_load() override;
    void own_deinit() override;
    void draw() override;
    // Its picture is a function of the effect's time alone.
    void advance() override {}

    // The slowly breathing radius offset at time tau (effect time plus offset).
    static float breathing(float tau);
    // Texture coordinate of grid point (c, r) at time tau with that offset, in 1/65,536 texels.
    void grid_point(std::int32_t c, std::int32_t r, float tau, float breathing, float& u, float& v) const;

    BumpImages maps;
    float bump_amount = 1.0f;
    // Scripts set the origin before drawing; until then it is the top left corner.
    std::int32_t origin_x = 0, origin_y = 0;
    LightPath light;
    float time_offset = 0;
};

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass bumpgrid_class;
