#include "raster/image_pcx.h"

#include <cstring>
#include <vector>

#include "raster/image_decode.h"
#include "runtime/byte_cursor.h"

namespace {

const char* const MSG_CORRUPT = "Corrupted PCX-imagedata!";

// The run-length decoder: runs carry over plane and row ends. Running out of data is corrupt.
struct PcxRuns {
    ByteCursor c;
    int pending = 0;
    std::uint8_t value = 0;

    std::uint8_t next() {
        while (pending == 0) {
            if (c.at_end()) image_fail(MSG_CORRUPT);
            const std::uint8_t b = c.u8();
            if (b < 0xC0) return b;
            if (c.at_end()) image_fail(MSG_CORRUPT);
            pending = b & 0x3F;
            value = c.u8();
        }
        --pending;
        return value;
    }
};

}  // namespace

bool pcx_decode(zoBITMAP* b, const std::uint8_t* data, std::size_t size) {
    if (size < 1 || data[0] != 10) return false;
    if (size < 2 || data[1] < 5) image_fail("PCX v3.0+ required");
    if (size < 128) image_fail(MSG_CORRUPT);
    ByteCursor h(data, size);
    h.seek(3);
    const int bits = h.u8();
    const int xmin = h.u16(), ymin = h.u16(), xmax = h.u16(), ymax = h.u16();
    h.seek(65);
    const int planes = h.u8();
    const int line_bytes = h.u16();
    const bool grey = h.u16() == 2;
    const int width = xmax - xmin + 1;
    const int height = ymax - ymin + 1;

    // Byte planes (one byte per pixel and plane) or packed bit planes (bits of a plane line
    // first pixel highest, one plane line of line_bytes bytes per plane).
    const bool byte_planes = bits == 8 && (planes == 1 || planes == 3 || planes == 4);
    const bool bit_planes = (bits == 1 && (planes == 1 || planes == 4)) || (bits == 4 && planes == 1);
    int type;
    switch (bits * planes) {
    case 1: type = grey ? BMP_GREY1 : BMP_INDEX1; break;
    case 4: type = grey ? BMP_GREY4 : BMP_INDEX4; break;
    case 8: type = grey ? BMP_GREY8 : BMP_INDEX8; break;
    case 24: type = BMP_RGB888; break;
    case 32: type = BMP_RGBA8888; break;
    default: type = -1; break;
    }
    if (type < 0 || !(byte_planes || bit_planes)) image_fail("Unknown PCX-image format!");
    if (width <= 0 || height <= 0 || !image_allocate(b, width, height, type)) image_fail(MSG_CORRUPT);
    std::memset(b->pixels, 0, std::size_t(b->height) * std::size_t(b->pitch));

    PcxRuns runs{ByteCursor(data, size)};
    runs.c.seek(128);
    if (byte_planes) {
        // Plane k goes to byte planes - 1 - k: red, green, blue become blue, green, red. A fourth
        // plane is alpha and keeps the fourth byte.
        const bool pad = ((b->row_bytes / planes) & 1) != 0;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = b->row(y);
            for (int k = 0; k < planes; ++k) {
                const int byte = k == 3 ? 3 : (planes >= 3 ? 2 - k : 0);
                for (int x = 0; x < width; ++x) row[x * planes + byte] = runs.next();
                // The pad is one decoded value, so a pad that starts a run is read as a run.
                if (pad) runs.next();
            }
        }
    } else {
        const int packed = (width * bits + 7) / 8;
        if (line_bytes < packed) image_fail(MSG_CORRUPT);
        std::vector<std::uint8_t> line(std::size_t(line_bytes) * std::size_t(planes));
        for (int y = 0; y < height; ++y) {
            for (auto& v : line) v = runs.next();
            std::uint8_t* row = b->row(y);
            if (planes == 4) {
                for (int x = 0; x < width; ++x) {
                    int v = 0;
                    for (int k = 0; k < 4; ++k)
                        v |= ((line[std::size_t(k * line_bytes + (x >> 3))] >> (7 - (x & 7))) & 1) << k;
                    row[x >> 1] |= std::uint8_t(v << ((x & 1) * 4));
                }
            } else {
                for (int i = 0; i < packed; ++i)
                    row[i] = bits == 1 ? image_reverse_bits(line[std::size_t(i)]) : image_swap_nibbles(line[std::size_t(i)]);
            }
        }
    }

    if (type == BMP_INDEX8) {
        // The 256-colour palette follows a byte 12 after the image data.
        const std::uint8_t* p = runs.c.cur;
        while (p + 769 <= runs.c.end && *p != 12) ++p;
        if (p + 769 > runs.c.end) image_fail(MSG_CORRUPT);
        for (int i = 0; i < 256; ++i) b->palette[i] = zoCOLOR{p[3 * i + 3], p[3 * i + 2], p[3 * i + 1], 0};
    } else if (type == BMP_INDEX1 || type == BMP_INDEX4) {
        const int entries = type == BMP_INDEX1 ? 2 : 16;
        for (int i = 0; i < entries; ++i)
            b->palette[i] = zoCOLOR{data[16 + 3 * i + 2], data[16 + 3 * i + 1], data[16 + 3 * i], 0};
    }
    return true;
}
