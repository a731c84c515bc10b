// Decoding an image file held in memory: the readers are tried by signature in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/bitmap.h"

// Fatal report of a reader, with the readers' common prefix.
[[noreturn]] void image_fail(const char* text);

// Gives the bitmap its geometry, pixels (in its allocation mode) and, for palette types, a palette.
// False when the size is not positive or too large for a bitmap; the caller reports it.
bool image_allocate(zoBITMAP* bitmap, std::int64_t width, std::int64_t height, int type);

// Fills the bitmap from the file bytes. `work` is scratch for the PNG inflation output (the
// temporary area after the file when loading). Ends with a fatal error on anything it cannot read.
void image_decode(zoBITMAP* bitmap, const std::uint8_t* data, std::size_t size, int allocation_mode,
                  std::uint8_t* work, std::size_t work_size);

// The name of the reader that takes the data ("PNG", "BMP", "PCX", "JPEG"), by the signatures
// image_decode tries in its order; null when none would.
const char* image_format(const std::uint8_t* data, std::size_t size);

// Bit-order helpers: the file formats keep the first pixel in the high bits, the bitmap types in
// the low bits.
inline std::uint8_t image_reverse_bits(std::uint8_t b) {
    b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return std::uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}
inline std::uint8_t image_reverse_pairs(std::uint8_t b) {
    b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    return std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
}
inline std::uint8_t image_swap_nibbles(std::uint8_t b) { return std::uint8_t(b >> 4 | b << 4); }
