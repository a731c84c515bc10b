// Windows bitmap reader (uncompressed, RLE8, RLE4) and the 24-bit writer used for screenshots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/bitmap.h"

// False when the data does not start with "BM"; fatal on a broken file.
bool bmp_decode(zoBITMAP* bitmap, const std::uint8_t* data, std::size_t size);

// Writes bitmaps of 24 or more bits per pixel as a 24-bit BMP; others, or a file that cannot be
// created, write nothing. True when the whole file was written.
bool save_bmp(const zoBITMAP* bitmap, const char* name);
