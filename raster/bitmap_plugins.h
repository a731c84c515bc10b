// Preparations of loaded bitmaps for the 2D effects (bump and index maps, halving) and the
// 8 x 8 block renderer with a bump-displaced light map that four of them share.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"

// A grey16-sized bitmap of signed (dx, dy) byte pairs from an 8-bit height map (grey8 or index8),
// which is destroyed. Neighbours wrap by masking with the side - 1 (sides are powers of two).
zoBITMAP* make_bump_map(zoBITMAP* height_map, float scale);

// W x H pixel indices (sx + W * sy) displaced by the gradient of an 8-bit distortion map, which is
// destroyed. The caller frees the result with mem_free(p, MEM_ARRAY).
std::int32_t* make_index_map(zoBITMAP* distortion_map, float factor);

// Halves every byte of an rgba8888 bitmap; other types are left as they are.
void halve_colours(zoBITMAP* bitmap);

// Rows of min(255, A + B) / 2 per colour channel from two 256 x 256 pictures addressed by 16-bit
// positions (x low byte, y high byte), both wrapping at 256.
void add_halved(std::uint32_t* destination, const std::uint32_t* a, const std::uint32_t* b, std::uint16_t a0,
                std::uint16_t b0, int width, int rows, int destination_pitch);

// What every block of one frame reads: a 256 x 256 bump map of (dx, dy) pairs, and a texture and a
// light map of 256 x 256 32-bit pixels, both pre-halved so one addition cannot overflow a channel.
struct BumpBlocks {
    const std::int8_t* bump = nullptr;
    const std::uint32_t* texture = nullptr;
    const std::uint32_t* light = nullptr;
    std::int32_t pitch = 0;  // destination row pitch in bytes
};
BumpBlocks bump_setup(const void* bump, const void* texture, const void* light, std::int32_t pitch);

// One 8 x 8 block. `top` holds the (u, v) pairs of the top left and top right grid points, `bottom`
// those of the bottom left and bottom right; coordinates carry 24 fractional bits.
void draw_bump_block(const BumpBlocks& state, std::uint32_t* destination, int light_x, int light_y,
                     const std::uint32_t* top, const std::uint32_t* bottom);
