// Images in memory: the 18 bitmap types, colour values and pitch addressing.
#pragma once

#include <cstdint>

enum BitmapTypeInfo : std::int8_t {
    BMP_GREY1 = 0,
    BMP_GREY2 = 1,
    BMP_GREY4 = 2,
    BMP_GREY8 = 3,
    BMP_GREY16 = 4,
    BMP_GREYALPHA8 = 5,
    BMP_GREYALPHA16 = 6,
    BMP_INDEX1 = 7,
    BMP_INDEX2 = 8,
    BMP_INDEX4 = 9,
    BMP_INDEX8 = 10,
    BMP_RGB332 = 11,
    BMP_RGB565 = 12,
    BMP_RGB888 = 13,
    BMP_RGB48 = 14,
    BMP_RGB5551 = 15,
    BMP_RGBA8888 = 16,  // the frame format: bytes blue, green, red, fourth
    BMP_RGBA64 = 17,
    BMP_TYPE_COUNT = 18,
};

enum : std::int32_t { BMP_CLASS_GREY = 0, BMP_CLASS_INDEXED = 1, BMP_CLASS_COLOUR = 2 };

// One row of the type table: bits per pixel, channel widths, class.
struct BitmapFormat {
    const char* name;
    std::int32_t bpp;
    std::uint8_t blue, green, red, grey, alpha, index;
    std::int32_t klass;
};
const BitmapFormat& bitmap_format(int type);

// A colour value in the frame format's byte order.
struct zoCOLOR {
    std::uint8_t b = 0, g = 0, r = 0, a = 0;

    static zoCOLOR rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return zoCOLOR{b, g, r, 0}; }
    // As a pixel: bytes 0..2 become bits 0..23, bits 24..31 are 0.
    std::uint32_t pixel() const { return std::uint32_t(b) | std::uint32_t(g) << 8 | std::uint32_t(r) << 16; }
};
static_assert(sizeof(zoCOLOR) == 4);

struct zoCOLORf {
    float b = 0, g = 0, r = 0, a = 0;
};

enum : std::uint8_t { BMP_OWNS_PIXELS = 0x01, BMP_OWNS_PALETTE = 0x02 };
enum : std::uint8_t { BMP_ALLOC_PLAIN = 1, BMP_ALLOC_ALIGNED64K = 2 };

class zoBITMAP {
public:
    // An empty bitmap of a type, for a loader to fill.
    explicit zoBITMAP(int type = BMP_RGBA8888);
    // A bitmap with pixels (content not cleared) and, for palette types, a palette.
    zoBITMAP(std::int32_t width, std::int32_t height, int type, int allocation_mode = BMP_ALLOC_PLAIN);
    ~zoBITMAP();
    zoBITMAP(const zoBITMAP&) = delete;
    zoBITMAP& operator=(const zoBITMAP&) = delete;

    // Sets width, height and type and recomputes the derived fields; no memory changes.
    void set_geometry(std::int32_t width, std::int32_t height, int type);
    // Drops any pixels and palette it owns, then allocates for the current geometry.
    void allocate(int allocation_mode = BMP_ALLOC_PLAIN);
    // Gives the bitmap a palette of 256 entries (grey ramp for the grey types).
    void allocate_palette();
    void release();

    std::uint8_t* row(std::int32_t y) { return pixels + std::intptr_t(y) * pitch; }
    const std::uint8_t* row(std::int32_t y) const { return pixels + std::intptr_t(y) * pitch; }
    // Frame-format pixel access (type 16 only).
    std::uint32_t* row32(std::int32_t y) { return reinterpret_cast<std::uint32_t*>(row(y)); }
    const std::uint32_t* row32(std::int32_t y) const { return reinterpret_cast<const std::uint32_t*>(row(y)); }
    // Raw value of the pixel at (x, y) in any type: sub-byte pixels packed from the least
    // significant bit of each byte, wider ones little-endian.
    std::uint64_t get_pixel(std::int32_t x, std::int32_t y) const;
    void set_pixel(std::int32_t x, std::int32_t y, std::uint64_t value);

    void* allocation = nullptr;
    std::uint8_t ownership = 0;
    std::uint8_t allocation_mode = BMP_ALLOC_PLAIN;
    std::uint8_t* pixels = nullptr;
    zoCOLOR* palette = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t klass = BMP_CLASS_COLOUR;
    std::int32_t pixel_count = 0;
    std::int8_t type = BMP_RGBA8888;
    std::int32_t bits_per_pixel = 0;
    std::int32_t bits_per_row = 0;
    std::int32_t bytes_per_pixel = 0;
    std::int32_t row_bytes = 0;
    std::int32_t pitch = 0;
    std::int32_t byte_size = 0;
};

// Whether a type carries a palette, and the grey ramp length of the grey palette types (0 if none).
bool bitmap_has_palette(int type);
int bitmap_grey_ramp(int type);
