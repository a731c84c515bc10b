// Writing frame-format bitmaps as PNG files (8-bit RGB or RGBA over zlib's deflate).
#pragma once

#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

// The PNG file of an rgba8888 bitmap: 8-bit RGB, or RGBA with the fourth byte as alpha. Every row
// gets the filter (of Sub, Up and Paeth) whose output has the smallest sum of magnitudes. Empty
// for another bitmap type, an empty bitmap or a zlib failure.
std::vector<std::uint8_t> png_encode(const zoBITMAP& bitmap, bool with_alpha);
// Encodes and writes the file; false when it cannot be encoded or written.
bool png_write(const zoBITMAP& bitmap, const char* path, bool with_alpha);
