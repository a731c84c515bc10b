// The filter effect: one full-frame image operation on what the effects before it drew.
#pragma once

#include <cstdint>

#include "effects/effect.h"

// The filter types; the numbers are those the type commands store.
enum : std::int32_t {
    FILTER_NONE = 0,
    FILTER_COLOR = 1,
    FILTER_HORBLUR = 3,
    FILTER_MOTBLUR = 4,
    FILTER_GAUSBLUR = 5,
    FILTER_GAUSCUT = 6,
    FILTER_GAUSRAMP = 7,
    FILTER_GLOW = 8,
    FILTER_DISTORT = 9,
    FILTER_PARTICLECUT = 10,
    FILTER_NOISE = 11,
    FILTER_CLEAR = 12,
    FILTER_MOSAIC = 13,
    FILTER_RGBNOISE = 14,
    FILTER_SPHERIZE = 15,
    FILTER_TWIRL = 16,
    FILTER_SINEWAVE = 17,
    FILTER_TRIWAVE = 18,
    FILTER_SQUAREWAVE = 19,
};

// The filter's own command codes.
enum : std::int32_t {
    CMD_TYPE_NONE = 35,
    CMD_TYPE_COLOR = 36,
    CMD_TYPE_HORBLUR = 37,
    CMD_TYPE_MOTBLUR = 38,
    CMD_TYPE_GAUSBLUR = 39,
    CMD_TYPE_GAUSCUT = 40,
    CMD_TYPE_GAUSRAMP = 41,
    CMD_TYPE_GLOW = 42,
    CMD_TYPE_DISTORT = 43,
    CMD_TYPE_PARTICLECUT = 44,
    CMD_TYPE_NOISE = 45,
    CMD_SET_DISTMAP = 46,
    CMD_TYPE_CLEAR = 47,
    CMD_TYPE_MOSAIC = 48,
    CMD_TYPE_RGBNOISE = 49,
    CMD_TYPE_SPHERIZE = 50,
    CMD_TYPE_TWIRL = 51,
    CMD_TYPE_SINEWAVE = 52,
    CMD_TYPE_TRIWAVE = 53,
    CMD_TYPE_SQUAREWAVE = 54,
};

// Strengths come from alpha .. delta so that fades animate them. The types that read the
// current image and write a new one draw into the raster's next layer, where the effects after
// the filter go on drawing.
class efuFILTER : public zoEFFECT {
public:
    explicit efuFILTER(const char* name);
    ~efuFILTER() override;

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    // Whether the current type writes into the next layer.
    bool query() override;
    int prepare_chain() override;
    const Command* own_commands() override;
    int own_load() override;
    void own_deinit() override;
    void draw() override;
    void advance() override;
    bool covers_target() override;

    // Whether this frame's operation advances the layer (the layer pass and the drawing agree).
    bool advances_layer() const;

    float glow_scale = 1.0f, glow_x = 0.0f, glow_y = 0.0f;
    char* distmap_name = nullptr;
    std::int32_t* index_map = nullptr;  // indices into a frame, from the distortion map; the first 64,000 apply
    float distortion_factor = 1.0f;
    std::uint8_t uses_next_layer = 0;
    std::int32_t filter_type = FILTER_NONE;

private:
    void release_map();
};

extern const Command filter_commands[];
// The common commands of the filter are a subset, with its own prefix on their messages.
extern const EffectClass filter_class;
