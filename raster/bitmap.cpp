/*
 * Describes the bitmap types in a table and manages the pixels and palette of a bitmap.
 * set_geometry derives sizes from width, height and type; allocate and allocate_palette rely on
 * those fields, so it has to run first. The ownership bits record which buffers release may free.
 * Pixel access works on raw values through row and pitch, with separate paths for pixels below and
 * from 8 bits.
 */
#include "raster/bitmap.h"

#include <cstring>

#include "runtime/memory.h"

namespace {

// Indexed by the type number, so the rows must keep the order of the BMP_ constants.
const BitmapFormat g_formats[BMP_TYPE_COUNT] = {
    {"grey1", 1, 0, 0, 0, 1, 0, 0, BMP_CLASS_GREY},
    {"grey2", 2, 0, 0, 0, 2, 0, 0, BMP_CLASS_GREY},
    {"grey4", 4, 0, 0, 0, 4, 0, 0, BMP_CLASS_GREY},
    {"grey8", 8, 0, 0, 0, 8, 0, 0, BMP_CLASS_GREY},
    {"grey16", 16, 0, 0, 0, 16, 0, 0, BMP_CLASS_GREY},
    {"greyalpha8", 16, 0, 0, 0, 8, 8, 0, BMP_CLASS_GREY},
    {"greyalpha16", 32, 0, 0, 0, 16, 16, 0, BMP_CLASS_GREY},
    {"index1", 1, 0, 0, 0, 0, 0, 1, BMP_CLASS_INDEXED},
    {"index2", 2, 0, 0, 0, 0, 0, 2, BMP_CLASS_INDEXED},
    {"index4", 4, 0, 0, 0, 0, 0, 4, BMP_CLASS_INDEXED},
    {"index8", 8, 0, 0, 0, 0, 0, 8, BMP_CLASS_INDEXED},
    {"rgb332", 8, 2, 3, 3, 0, 0, 0, BMP_CLASS_COLOUR},
    {"rgb565", 16, 5, 6, 5, 0, 0, 0, BMP_CLASS_COLOUR},
    {"rgb888", 24, 8, 8, 8, 0, 0, 0, BMP_CLASS_COLOUR},
    {"rgb48", 48, 16, 16, 16, 0, 0, 0, BMP_CLASS_COLOUR},
    {"rgb5551", 16, 5, 5, 5, 0, 1, 0, BMP_CLASS_COLOUR},
    {"rgba8888", 32, 8, 8, 8, 0, 8, 0, BMP_CLASS_COLOUR},
    {"rgba64", 64, 16, 16, 16, 0, 16, 0, BMP_CLASS_COLOUR},
};

}  // namespace

const BitmapFormat& bitmap_format(int type) {
    if (type < 0 || type >= BMP_TYPE_COUNT) type = BMP_RGBA8888;
    return g_formats[type];
}

bool bitmap_has_palette(int type) { return (type >= 0 && type <= 3) || type == 5 || (type >= 7 && type <= 10); }

int bitmap_grey_ramp(int type) {
    switch (type) {
    case BMP_GREY1: return 2;
    case BMP_GREY2: return 4;
    case BMP_GREY4: return 16;
    case BMP_GREY8:
    case BMP_GREYALPHA8: return 256;
    default: return 0;
    }
}

zoBITMAP::zoBITMAP(int t) { set_geometry(0, 0, t); }

zoBITMAP::zoBITMAP(std::int32_t w, std::int32_t h, int t, int mode) {
    set_geometry(w, h, t);
    allocate(mode);
    if (bitmap_has_palette(t)) allocate_palette();
}

zoBITMAP::~zoBITMAP() { release(); }

void zoBITMAP::set_geometry(std::int32_t w, std::int32_t h, int t) {
    const BitmapFormat& f = bitmap_format(t);
    width = w;
    height = h;
    type = static_cast<std::int8_t>(t);
    klass = f.klass;
    pixel_count = w * h;
    bits_per_pixel = f.bpp;
    bits_per_row = w * f.bpp;
    bytes_per_pixel = (f.bpp + 7) / 8;
    // Rows are rounded up to whole bytes: 3 pixels of grey4 are 12 bits and take 2 bytes. The
    // pitch adds no further padding.
    row_bytes = (bits_per_row + 7) / 8;
    pitch = row_bytes;
    byte_size = h * row_bytes;
}

// Replaces the pixels only; a palette already held stays in place.
void zoBITMAP::allocate(int mode) {
    if (ownership & BMP_OWNS_PIXELS) mem_free(allocation, MEM_ARRAY);
    allocation_mode = static_cast<std::uint8_t>(mode);
    const std::uint32_t bytes = std::uint32_t(height) * std::uint32_t(row_bytes);
    if (mode == BMP_ALLOC_ALIGNED64K) {
        // Rounding up to a 64 KiB boundary moves the start by at most 65535 bytes, which the extra
        // room covers: 0x12340 becomes 0x20000. allocation keeps the unrounded pointer because
        // that is the one to free.
        allocation = mem_alloc(bytes + 65540, MEM_ARRAY);
        auto a = (reinterpret_cast<std::uintptr_t>(allocation) + 0xFFFF) & ~std::uintptr_t(0xFFFF);
        pixels = reinterpret_cast<std::uint8_t*>(a);
    } else {
        allocation = mem_alloc(bytes + 4, MEM_ARRAY);
        pixels = static_cast<std::uint8_t*>(allocation);
    }
    ownership |= BMP_OWNS_PIXELS;
}

void zoBITMAP::allocate_palette() {
    // An owned palette is refilled in place. A borrowed one is replaced but not freed.
    if (!palette || !(ownership & BMP_OWNS_PALETTE)) {
        palette = static_cast<zoCOLOR*>(mem_alloc(256 * sizeof(zoCOLOR), MEM_ARRAY));
        ownership |= BMP_OWNS_PALETTE;
    }
    for (int i = 0; i < 256; ++i) palette[i] = zoCOLOR{};
    if (int n = bitmap_grey_ramp(type)) {
        for (int i = 0; i < n; ++i) {
            // The division is exact for ramps of 2, 4, 16 and 256, with steps of 255, 85, 17 and
            // 1, so the last entry is always full white.
            auto v = static_cast<std::uint8_t>(i * (255 / (n - 1)));
            palette[i] = zoCOLOR{v, v, v, 0};
        }
    }
}

// Clearing ownership lets the destructor follow an explicit release without freeing twice. Width,
// height and the other derived fields keep their values.
void zoBITMAP::release() {
    if (ownership & BMP_OWNS_PIXELS) mem_free(allocation, MEM_ARRAY);
    if (ownership & BMP_OWNS_PALETTE) mem_free(palette, MEM_ARRAY);
    allocation = nullptr;
    pixels = nullptr;
    palette = nullptr;
    ownership = 0;
}

std::uint64_t zoBITMAP::get_pixel(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* r = row(y);
    if (bits_per_pixel < 8) {
        // For grey2 at x = 5 the bit offset is 10, so the value sits in byte 1, shifted by 2.
        // Coordinates are not checked.
        const std::int32_t bit = x * bits_per_pixel;
        return (r[bit >> 3] >> (bit & 7)) & ((1u << bits_per_pixel) - 1);
    }
    const std::uint8_t* p = r + std::intptr_t(x) * bytes_per_pixel;
    std::uint64_t v = 0;
    for (std::int32_t i = bytes_per_pixel - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void zoBITMAP::set_pixel(std::int32_t x, std::int32_t y, std::uint64_t value) {
    std::uint8_t* r = row(y);
    if (bits_per_pixel < 8) {
        const std::int32_t bit = x * bits_per_pixel;
        const unsigned mask = ((1u << bits_per_pixel) - 1) << (bit & 7);
        std::uint8_t& b = r[bit >> 3];
        // Only the masked bits change, so neighbours in the same byte survive and excess bits of
        // value are dropped.
        b = static_cast<std::uint8_t>((b & ~mask) | ((unsigned(value) << (bit & 7)) & mask));
        return;
    }
    std::uint8_t* p = r + std::intptr_t(x) * bytes_per_pixel;
    for (std::int32_t i = 0; i < bytes_per_pixel; ++i, value >>= 8) p[i] = static_cast<std::uint8_t>(value);
}
