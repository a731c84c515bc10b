// PCX reader (version 5): 1-bit, 4-bit, 8-bit, 24-bit and 32-bit images, run-length coded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/bitmap.h"

// False when the first byte is not the PCX signature 10; fatal on a broken file.
bool pcx_decode(zoBITMAP* bitmap, const std::uint8_t* data, std::size_t size);
