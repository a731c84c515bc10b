/*
 * Turns BMP bytes in memory into a bitmap and writes a bitmap out as a 24-bit BMP. Decoding checks
 * the headers, allocates the bitmap, reads a palette for indexed types, then seeks to the pixel
 * offset and either expands runs or copies rows. One byte cursor carries the position through
 * these steps, so each read depends on the seek before it. Files run from the bottom row up, hence
 * the reversed row order in both directions.
 */
#include "raster/image_bmp.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "raster/image_decode.h"
#include "runtime/byte_cursor.h"

namespace {

const char* const MSG_CORRUPT = "Corrupted BMP-imagedata!";


struct RleText {
    const char* delta;
    const char* corrupt;
};
const RleText RLE8_TEXT = {"delta not supported in BMP BI_RLE8 decoding!", "Corrupted BI_RLE8 compressed BMP-imagedata!"};
const RleText RLE4_TEXT = {"delta not supported in BMP BI_RLE4 decoding!", "Corrupted BI_RLE4 compressed BMP-imagedata!"};

// Writes pixel x of a row of 8- or 4-bit pixels (4-bit: first pixel of a byte in the low nibble).
template <int BITS>
void put(std::uint8_t* row, int x, int v) {
    if constexpr (BITS == 8) {
        row[x] = std::uint8_t(v);
    } else {
        std::uint8_t& p = row[x >> 1];
        // The neighbouring pixel's nibble is kept, so pixels can be written one at a time.
        p = (x & 1) ? std::uint8_t((p & 0x0F) | (v & 0x0F) << 4) : std::uint8_t((p & 0xF0) | (v & 0x0F));
    }
}

// Run-length decoding, rows from the bottom up. Runs are checked against the row, so a file that
// claims more pixels than the row holds is corrupt rather than written past it.
template <int BITS>
void decode_rle(zoBITMAP* b, ByteCursor& c, const RleText& text) {
    // Pixels that an early end of row leaves out stay at index 0.
    std::memset(b->pixels, 0, std::size_t(b->height) * std::size_t(b->pitch));
    int r = 0;  // row counted from the bottom
    int x = 0;
    for (;;) {
        // Data that runs out before an end-of-bitmap code is corrupt.
        if (!c.has(2)) image_fail(text.corrupt);
        const int count = c.u8();
        const int value = c.u8();
        if (count > 0) {
            if (r >= b->height || x + count > b->width) image_fail(text.corrupt);
            std::uint8_t* row = b->row(b->height - 1 - r);
            // A 4-bit run alternates the two nibbles of its value, high first: count 3 with 0x12
            // gives 1, 2, 1.
            for (int i = 0; i < count; ++i, ++x)
                put<BITS>(row, x, BITS == 8 ? value : (i & 1) ? value & 0x0F : value >> 4);
            continue;
        }
        // A zero count makes the second byte a code: 0 ends the row, 1 ends the bitmap, 2 is a
        // delta, and 3 to 255 is the number of literal pixels that follow.
        switch (value) {
        case 0:
            ++r;
            x = 0;
            break;
        case 1:
            // Some writers end the top row with an end of row before the end of bitmap.
            if (r != b->height - 1 && !(r == b->height && x == 0)) image_fail(text.corrupt);
            return;
        // image_fail does not return, so this cannot fall into the literal case.
        case 2: image_fail(text.delta);
        default: {
            const int m = value;
            const std::size_t bytes = BITS == 8 ? std::size_t(m) : std::size_t(m + 1) / 2;
            // Room in the row and in the data is checked before anything is consumed or written.
            // Three 4-bit pixels need (3 + 1) / 2 = 2 bytes.
            if (r >= b->height || x + m > b->width || !c.has(bytes)) image_fail(text.corrupt);
            std::uint8_t* row = b->row(b->height - 1 - r);
            const std::uint8_t* src = c.take(bytes);
            for (int i = 0; i < m; ++i, ++x)
                put<BITS>(row, x, BITS == 8 ? src[i] : (i & 1) ? src[i >> 1] & 0x0F : src[i >> 1] >> 4);
            if (c.offset() & 1) c.skip(c.has(1) ? 1 : 0);
            break;
        }
        }
    }
}

// Bytes go out low first, as BMP requires, whatever the processor's own order.
void put_u16(std::FILE* f, std::uint32_t v) {
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void put_u32(std::FILE* f, std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

}  // namespace

bool bmp_decode(zoBITMAP* b, const std::uint8_t* data, std::size_t size) {
    // Returns before touching the bitmap; past this point a bad file is fatal.
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return false;
    ByteCursor c(data, size);
    // 54 bytes cover the file header (14) and the 40-byte information header, so the field reads
    // below need no checks.
    if (!c.has(54)) image_fail(MSG_CORRUPT);
    c.seek(10);
    const std::uint32_t offset = c.u32();
    const std::uint32_t header_size = c.u32();
    const std::int32_t width = c.i32();
    const std::int32_t height = c.i32();
    c.u16();  // planes
    const int bits = c.u16();
    const std::uint32_t compression = c.u32();
    c.seek(46);
    const std::uint32_t colours_used = c.u32();

    int type;
    switch (bits) {
    case 1: type = BMP_INDEX1; break;
    case 4: type = BMP_INDEX4; break;
    case 8: type = BMP_INDEX8; break;
    case 24: type = BMP_RGB888; break;
    default: image_fail("Unknown BMP-image format!");
    }
    // Rows stored top-down (negative height) and the older 12-byte header are not read.
    if (width <= 0 || height <= 0 || header_size < 40) image_fail("Unknown BMP-image format!");
    // Each run-length scheme is accepted only at its own depth.
    const bool rle8 = compression == 1 && bits == 8;
    const bool rle4 = compression == 2 && bits == 4;
    if (compression != 0 && !rle8 && !rle4) image_fail("Unknown BMP-compression type!");
    if (!image_allocate(b, width, height, type)) image_fail(MSG_CORRUPT);

    if (b->klass == BMP_CLASS_INDEXED) {
        // The palette follows the information header; only the colours in use need be stored.
        std::uint32_t entries = 1u << bits;
        // Zero means a full palette, and a larger count is capped to what the depth can index.
        if (colours_used > 0 && colours_used < entries) entries = colours_used;
        if (!c.seek(14 + std::size_t(header_size)) || !c.has(4 * std::size_t(entries)))
            image_fail(MSG_CORRUPT);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = c.take(4);
            b->palette[i] = zoCOLOR{e[0], e[1], e[2], 0};
        }
    }

    if (!c.seek(offset)) image_fail(MSG_CORRUPT);
    if (rle8) {
        decode_rle<8>(b, c, RLE8_TEXT);
    } else if (rle4) {
        decode_rle<4>(b, c, RLE4_TEXT);
    } else {
        const std::size_t stride = (std::size_t(b->row_bytes) + 3) & ~std::size_t(3);
        const std::size_t rb = std::size_t(b->row_bytes);
        // The last row may lack its padding: with 15-byte rows the stride is 16, and two rows need
        // 16 + 15 = 31 bytes.
        if (c.remaining() < stride * std::size_t(height - 1) + rb) image_fail(MSG_CORRUPT);
        for (int y = b->height - 1; y >= 0; --y) {
            std::uint8_t* row = b->row(y);
            std::memcpy(row, c.cur, rb);
            c.cur += (y > 0 ? stride : rb);
            // The file keeps the first pixel in the high bits; the bitmap types in the low bits.
            if (bits == 1)
                for (std::size_t i = 0; i < rb; ++i) row[i] = image_reverse_bits(row[i]);
            else if (bits == 4)
                for (std::size_t i = 0; i < rb; ++i) row[i] = image_swap_nibbles(row[i]);
        }
    }
    return true;
}

bool save_bmp(const zoBITMAP* b, const char* name) {
    if (b->bits_per_pixel < 24) return false;
    std::FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    // Rows are padded to a multiple of 4: width 5 gives 15 bytes, padded to 16.
    const std::uint32_t padded = (3u * std::uint32_t(b->width) + 3) & ~3u;
    const std::uint32_t image = padded * std::uint32_t(b->height);
    std::fwrite("BM", 1, 2, f);
    put_u32(f, 54 + image);
    put_u32(f, 0);
    put_u32(f, 54);
    put_u32(f, 40);
    put_u32(f, std::uint32_t(b->width));
    put_u32(f, std::uint32_t(b->height));
    put_u16(f, 1);
    put_u16(f, 24);
    put_u32(f, 0);
    put_u32(f, image);
    for (int i = 0; i < 4; ++i) put_u32(f, 0);
    // Starts zeroed and only pixel bytes are overwritten, so the padding stays zero.
    std::vector<std::uint8_t> line(padded, 0);
    for (int y = b->height - 1; y >= 0; --y) {
        const std::uint8_t* p = b->row(y);
        // Only the first three bytes of a pixel are copied; a fourth is dropped.
        for (int x = 0; x < b->width; ++x, p += b->bytes_per_pixel) std::memcpy(&line[3 * std::size_t(x)], p, 3);
        std::fwrite(line.data(), 1, padded, f);
    }
    // The stream's error flag is sticky, so one test covers all the writes. The close flushes what
    // is buffered and can fail too, and it runs whatever the test gave.
    const bool written = !std::ferror(f);
    return std::fclose(f) == 0 && written;
}
