// Conversion between bitmap types and bilinear scaling, through a 16-bit-per-channel pixel.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"

// Blue, green, red and alpha on a 0..65535 scale.
struct Pixel16 {
    std::int32_t b = 0, g = 0, r = 0, a = 0;
};

Pixel16 pixel_read(const zoBITMAP& bitmap, std::int32_t x, std::int32_t y);
// Fatal for the indexed types.
void pixel_write(zoBITMAP& bitmap, std::int32_t x, std::int32_t y, const Pixel16& p);

// Converts in place to a new size (0 keeps a side) and type (-1 keeps it).
void resample(zoBITMAP* bitmap, std::int32_t width, std::int32_t height, int type);
