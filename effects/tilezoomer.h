// The tile zoomer effect: the frame filled with an endlessly tiled picture turning about the top
// left corner, drawn in 8 x 8 blocks with 16.16 texture steps.
#pragma once

#include "effects/effect.h"

// The texture steps of one frame: (a, b) per pixel, (c, d) per row, 16.16 fixed point.
struct TileSteps {
    std::int32_t a = 0, b = 0, c = 0, d = 0;
};
TileSteps tile_steps(float t);

class efuTILEZOOMER : public zoEFFECT {
public:
    explicit efuTILEZOOMER(const char* name);
    ~efuTILEZOOMER() override;

    bool set_image(std::int32_t number, const char* file) override;
    const Command* own_commands() override;
    int own_load() override;
    void own_deinit() override;
    void draw() override;
    // Its picture is a function of the effect's time alone. Advancing without drawing leaves the
    // own texture unknown.
    void advance() override { drawn = false; }
    bool covers_target() override;

    char* image_name = nullptr;
    Texture* tiles = nullptr;

private:
    // What the own texture was last drawn from, while `drawn`.
    struct Drawn {
        std::int32_t a = 0, b = 0, c = 0, d = 0;
        const std::uint32_t* pixels = nullptr;
        std::int32_t pitch = 0, columns = 0, rows = 0;
        const Texture* tiles = nullptr;
        bool operator==(const Drawn&) const = default;
    };
    Drawn last_drawn;
    bool drawn = false;
};

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass tilezoomer_class;
