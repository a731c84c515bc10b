// JPEG reader over libjpeg, for JFIF files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/bitmap.h"

// False when the bytes at offset 6 are not "JFIF"; fatal on data libjpeg cannot decode.
bool jpeg_decode(zoBITMAP* bitmap, const std::uint8_t* data, std::size_t size);
