// PNG reader: non-interlaced images of every colour type, inflated with zlib's streaming interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/bitmap.h"

// False when the data does not start with the PNG signature; fatal on a broken PNG.
// The inflated rows go to `work`, which must hold height x (1 + row bytes) bytes.
bool png_decode(zoBITMAP* bitmap, const std::uint8_t* data, std::size_t size, std::uint8_t* work,
                std::size_t work_size);
