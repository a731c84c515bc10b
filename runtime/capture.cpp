/*
 * Builds a PNG in memory from a frame and writes it to disk in one go, and makes numbered file
 * names. Pixels are reordered and compressed before being wrapped in chunks, so the file is opened
 * only once the whole image is ready.
 */
#include "runtime/capture.h"

#include <cstdio>
#include <vector>

#include <zlib.h>

#include "raster/bitmap.h"

namespace {

void put_u32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
    put_u32be(out, std::uint32_t(size));
    // The checksum starts here, after the length, because PNG covers only the type and data with
    // it.
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, out.data() + start, uInt(out.size() - start));
    put_u32be(out, std::uint32_t(crc));
}

}  // namespace

bool capture_write_png(const zoBITMAP& frame, const char* path) {
    const std::int32_t w = frame.width, h = frame.height;
    // Filter byte 0 per row, then red, green, blue.
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(h) * std::size_t(1 + 3 * w));
    for (std::int32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        const std::uint8_t* p = frame.row(y);
        for (std::int32_t x = 0; x < w; ++x, p += 4) {
            raw.push_back(p[2]);
            raw.push_back(p[1]);
            raw.push_back(p[0]);
        }
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    // packed_size goes in as the buffer's capacity and comes back as the compressed length, so
    // IDAT uses it and not packed.size().
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK) return false;

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_u32be(header, std::uint32_t(w));
    put_u32be(header, std::uint32_t(h));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(out, "IHDR", header.data(), header.size());
    chunk(out, "IDAT", packed.data(), packed_size);
    chunk(out, "IEND", nullptr, 0);

    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first so that the file is closed even after a short write; a failed final flush
    // also gives false.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void capture_frame_path(char* out, unsigned size, const char* dir, std::int32_t n) {
    // Number 42 gives frame_00042.png; a path longer than size is cut short.
    std::snprintf(out, size, "%s/frame_%05d.png", dir, int(n));
}
