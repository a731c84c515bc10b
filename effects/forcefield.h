// The forcefield effect: a bump-mapped, lit texture pushed around by animated force points, with
// an optional second picture moving over it.
#pragma once

#include "effects/effect.h"

struct motion;

constexpr int FORCEFIELD_MAX_POINTS = 32;

struct FORCEPOINT {
    std::int32_t flag = 0;
    float x = 0, y = 0;  // this frame's position
    float x_offset = 0, y_offset = 0;
    float strength = 0;  // this frame's value
    float nominal_squared = 0;
    std::int32_t reserved[8] = {};
    float rate = 0;  // envelope frames per second
    float offset_squared = 0;
    std::int32_t end_behaviour = 0;
    motion* x_motion = nullptr;
    motion* y_motion = nullptr;
    motion* strength_motion = nullptr;
};

// A position that follows two envelopes plus an offset.
struct ForcePath {
    motion* x_motion = nullptr;
    motion* y_motion = nullptr;
    std::int32_t end_behaviour = 0;
    float x_offset = 0, y_offset = 0;
    float rate = 0;
    float x = 0, y = 0;  // this frame's position

    void evaluate(float t);
};

class efuFORCEFIELD : public zoEFFECT {
public:
    explicit efuFORCEFIELD(const char* name);
    ~efuFORCEFIELD() override;

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    bool set_image(std::int32_t number, const char* file) override;
    const Command* own_commands() override;
    int own_load() override;
    void own_deinit() override;
    void draw() override;
    // The paths are followed (the envelopes they share remember where they were read); the
    // picture is left alone.
    void advance() override;
    bool follow_paths();

    // 0 height map, 1 texture, 2 light map, 3 blend picture.
    char* image_names[4] = {};
    // 0 the bump map, 1 to 3 rgba8888 256 x 256.
    zoBITMAP* images[4] = {};
    std::int32_t point_count = 0;
    std::int32_t light_count = 0;
    FORCEPOINT points[FORCEFIELD_MAX_POINTS];
    float bump_amount = 1.0f;
    float scales[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // texture u, texture v, light x, light y
    ForcePath light;
    std::uint8_t blend_on = 0;
    ForcePath blend;
};

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass forcefield_class;
