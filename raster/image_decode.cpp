/*
 * Picks the reader for an image held in memory and gives the readers shared allocation and failure
 * reporting. A reader returns false when the signature is not its own, which passes the data to
 * the next one. The reader that accepts it calls image_allocate once the dimensions are known.
 */
#include "raster/image_decode.h"

#include <climits>
#include <cstring>

#include "raster/image_bmp.h"
#include "raster/image_jpeg.h"
#include "raster/image_pcx.h"
#include "raster/image_png.h"
#include "runtime/fatal.h"

void image_fail(const char* text) { fatal_error("zoBITMAP: ", text); }

bool image_allocate(zoBITMAP* b, std::int64_t width, std::int64_t height, int type) {
    // Sizes stay well inside int32 arithmetic of the derived fields.
    constexpr std::int64_t MAX_SIDE = 1 << 24;
    constexpr std::int64_t MAX_BYTES = std::int64_t(1) << 30;
    // Bounding the sides first keeps the 64-bit products below from overflowing.
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) return false;
    // The pixel count is an int32 field too; sub-byte types reach it before the byte limit.
    if (width * height > INT32_MAX) return false;
    const std::int64_t row = (width * bitmap_format(type).bpp + 7) / 8;
    // At 24 bits, 20000 x 20000 passes the pixel count but needs 1.2 billion bytes, above the
    // limit of 2^30.
    if (row * height > MAX_BYTES) return false;
    b->set_geometry(std::int32_t(width), std::int32_t(height), type);
    b->allocate(b->allocation_mode);
    if (bitmap_has_palette(type)) b->allocate_palette();
    return true;
}

const char* image_format(const std::uint8_t* d, std::size_t size) {
    if (size >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return "PNG";
    if (size >= 2 && d[0] == 'B' && d[1] == 'M') return "BMP";
    if (size >= 1 && d[0] == 10) return "PCX";
    if (size >= 10 && std::memcmp(d + 6, "JFIF", 4) == 0) return "JPEG";
    return nullptr;
}

void image_decode(zoBITMAP* b, const std::uint8_t* data, std::size_t size, int mode, std::uint8_t* work,
                  std::size_t work_size) {
    b->release();
    // image_allocate takes the mode from the bitmap, so it must be set before a reader runs.
    b->allocation_mode = static_cast<std::uint8_t>(mode);
    if (png_decode(b, data, size, work, work_size)) return;
    if (bmp_decode(b, data, size)) return;
    if (pcx_decode(b, data, size)) return;
    if (jpeg_decode(b, data, size)) return;
    image_fail("Unknown image format!");
}
