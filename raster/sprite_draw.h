// Screen-aligned textured or solid-colour rectangles: glows, sprites, particles, lens flares.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"
#include "raster/raster.h"

struct zoMATERIAL;
struct Texture;

enum : std::int32_t { SPRITE_OPAQUE = 0, SPRITE_ADD = 1, SPRITE_SUBTRACT = 2, SPRITE_MASK = 3 };
enum : std::int32_t {
    SPRITE_SOLID = 0x01,        // texels are coverage bytes, the record colour is drawn
    SPRITE_SCALE_COVER = 0x04,  // intensity scales the coverage; DARK table unless SPRITE_KEEP_MUL
    SPRITE_KEEP_MUL = 0x08,
    SPRITE_DEPTH_TEST = 0x10,
};

struct zoSPRITE {
    zoBITMAP* bitmap = nullptr;            // texels from this bitmap when set
    const zoMATERIAL* material = nullptr;  // else from the material's colour texture
    float x = 0, y = 0;                    // centre in screen pixels
    float z = 0;                           // camera depth, for the depth test only
    zoCOLOR colour;                        // of the solid-colour modes
    float scale = 1.0f;
    float reserved = 0.0f;
    float width = 0, height = 0;
    float intensity = 1.0f;
    std::int32_t blend = SPRITE_OPAQUE;  // low two bits
    std::int32_t flags = 0;
    float u0 = 0.0f, v0 = 0.0f;
    float u1 = 1.0f, v1 = 1.0f;
};

// What drawing needs of a texture record: the levels (rows of 256 texels), palette 0, the
// source bitmap type and the texel scales.
struct SpriteTexture {
    std::int32_t level_count = 1;
    const std::uint8_t* level_memory[5] = {};
    std::int32_t level_offset[5] = {};  // bytes
    const zoCOLOR* palette = nullptr;
    std::int32_t type = BMP_INDEX8;
    float u_scale = 0, v_scale = 0;
};

// Draws the record; texture is the material's colour texture, read when the record has no bitmap.
void draw_sprite(const zoSPRITE& sprite, const DrawTarget& target, const SpriteTexture* texture);

// A texture record of the texture manager as sprites read it: its levels, palette 0, type and
// scales. False without a texture.
bool sprite_texture_of(const Texture* texture, SpriteTexture& out);
