// Writers of the four picture formats the player reads: PNG (zlib), BMP (8-bit plain or RLE8,
// 24-bit), PCX (8-bit with palette or grey, 24-bit in three planes) and baseline JPEG (libjpeg).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "tools/writers/bytes.h"
#include "tools/writers/image.h"

namespace writers {

// The player's temporary area unless the script sets another size: a picture file, and for a PNG
// its inflated rows too, must fit it to load.
inline constexpr std::size_t PLAYER_TEMP_BYTES = 2048000;

inline std::size_t player_temp_needed(std::size_t file_size, bool png, std::int32_t height, std::int32_t row_bytes) {
    return file_size + (png ? std::size_t(height) * (1 + std::size_t(row_bytes)) : 0);
}

// ---- PNG ----

inline void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_u32be(out, std::uint32_t(data.size()));
    std::size_t start = out.size();
    put_text(out, type);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    put_u32be(out, std::uint32_t(crc));
}

inline int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Each row takes the filter with the smallest sum of absolute residuals, as encoders usually
// do; so the files use all five filters.
inline Bytes png_filtered_rows(const Image& img) {
    const int bpp = img.channels, row = img.width * bpp;
    Bytes out, best, trial(static_cast<std::size_t>(row));
    std::vector<std::uint8_t> zero(std::size_t(row), 0);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* cur = img.at(0, y);
        const std::uint8_t* up = y ? img.at(0, y - 1) : zero.data();
        long best_sum = -1;
        int best_filter = 0;
        for (int f = 0; f < 5; ++f) {
            long sum = 0;
            for (int i = 0; i < row; ++i) {
                int a = i >= bpp ? cur[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
                int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
                trial[std::size_t(i)] = std::uint8_t(cur[i] - pred);
                sum += std::abs(int(std::int8_t(trial[std::size_t(i)])));
            }
            if (best_sum < 0 || sum < best_sum) {
                best_sum = sum;
                best_filter = f;
                best = trial;
            }
        }
        out.push_back(std::uint8_t(best_filter));
        out.insert(out.end(), best.begin(), best.end());
    }
    return out;
}

// Grey (1 channel, no palette), palette (1 channel with palette), RGB or RGBA, 8 bits.
inline Bytes encode_png(const Image& img) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_u32be(ihdr, std::uint32_t(img.width));
    put_u32be(ihdr, std::uint32_t(img.height));
    int colour_type = img.channels == 1 ? (img.indexed() ? 3 : 0) : img.channels == 3 ? 2 : 6;
    ihdr.insert(ihdr.end(), {8, std::uint8_t(colour_type), 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    if (img.indexed()) png_chunk(out, "PLTE", Bytes(img.palette.begin(), img.palette.begin() + 768));

    Bytes raw = png_filtered_rows(img);
    uLongf packed_size = compressBound(uLong(raw.size()));
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9);
    packed.resize(packed_size);
    // Several IDAT chunks, as real writers produce them.
    constexpr std::size_t CHUNK = 8192;
    for (std::size_t at = 0; at < packed.size(); at += CHUNK) {
        std::size_t n = std::min(CHUNK, packed.size() - at);
        png_chunk(out, "IDAT", Bytes(packed.begin() + long(at), packed.begin() + long(at + n)));
    }
    png_chunk(out, "IEND", {});
    return out;
}

// ---- BMP ----

inline void bmp_headers(Bytes& out, const Image& img, int bits, std::uint32_t compression,
                        std::uint32_t palette_entries, std::uint32_t image_size) {
    std::uint32_t offset = 54 + palette_entries * 4;
    put_text(out, "BM");
    put_u32le(out, offset + image_size);
    put_u32le(out, 0);
    put_u32le(out, offset);
    put_u32le(out, 40);
    put_u32le(out, std::uint32_t(img.width));
    put_u32le(out, std::uint32_t(img.height));
    put_u16le(out, 1);
    put_u16le(out, unsigned(bits));
    put_u32le(out, compression);
    put_u32le(out, image_size);
    put_u32le(out, 2835);  // 72 dpi
    put_u32le(out, 2835);
    put_u32le(out, palette_entries);
    put_u32le(out, 0);
    for (std::uint32_t i = 0; i < palette_entries; ++i) {
        const std::uint8_t* p = &img.palette[i * 3];
        out.insert(out.end(), {p[2], p[1], p[0], 0});
    }
}

inline Bytes encode_bmp24(const Image& img) {
    const int row = img.width * 3, padded = (row + 3) & ~3;
    Bytes out;
    bmp_headers(out, img, 24, 0, 0, std::uint32_t(padded * img.height));
    for (int y = img.height - 1; y >= 0; --y) {
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.at(x, y);
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
        out.insert(out.end(), std::size_t(padded - row), 0);
    }
    return out;
}

// One row of RLE8: runs of equal bytes as (count, value); stretches of at least three
// differing bytes as literal escapes padded to an even length.
inline void rle8_row(Bytes& out, const std::uint8_t* p, int n) {
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 255 && p[i + run] == p[i]) ++run;
        if (run >= 3 || n - i < 3) {
            out.insert(out.end(), {std::uint8_t(run), p[i]});
            i += run;
            continue;
        }
        int lit = 0;
        while (i + lit < n && lit < 255) {
            if (i + lit + 2 < n && p[i + lit] == p[i + lit + 1] && p[i + lit] == p[i + lit + 2]) break;
            ++lit;
        }
        if (lit < 3) {
            for (int k = 0; k < lit; ++k) out.insert(out.end(), {1, p[i + k]});
        } else {
            out.insert(out.end(), {0, std::uint8_t(lit)});
            out.insert(out.end(), p + i, p + i + lit);
            if (lit & 1) out.push_back(0);
        }
        i += lit;
    }
}

// 8-bit palette BMP, plain or run-length coded.
inline Bytes encode_bmp8(const Image& img, bool rle) {
    Bytes data;
    const int padded = (img.width + 3) & ~3;
    for (int y = img.height - 1; y >= 0; --y) {
        if (rle) {
            rle8_row(data, img.at(0, y), img.width);
            // The top row ends the bitmap rather than the row.
            data.insert(data.end(), {0, std::uint8_t(y == 0 ? 1 : 0)});
        } else {
            data.insert(data.end(), img.at(0, y), img.at(0, y) + img.width);
            data.insert(data.end(), std::size_t(padded - img.width), 0);
        }
    }
    Bytes out;
    bmp_headers(out, img, 8, rle ? 1 : 0, 256, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// ---- PCX ----

inline void pcx_line(Bytes& out, const std::vector<std::uint8_t>& line) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t run = 1;
        while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
        if (run > 1 || line[i] >= 0xC0) out.push_back(std::uint8_t(0xC0 | run));
        out.push_back(line[i]);
        i += run;
    }
}

// Palette images become 8-bit PCX with the 256-colour palette at the end; grey images the
// same with the grey palette kind; RGB images three planes of 8 bits.
inline Bytes encode_pcx(const Image& img) {
    const int planes = img.channels == 3 ? 3 : 1;
    const int line_bytes = (img.width + 1) & ~1;
    Bytes out;
    out.insert(out.end(), {10, 5, 1, 8});
    put_u16le(out, 0);
    put_u16le(out, 0);
    put_u16le(out, unsigned(img.width - 1));
    put_u16le(out, unsigned(img.height - 1));
    put_u16le(out, 72);
    put_u16le(out, 72);
    out.insert(out.end(), 48, 0);
    out.push_back(0);
    out.push_back(std::uint8_t(planes));
    put_u16le(out, unsigned(line_bytes));
    put_u16le(out, img.channels == 1 && !img.indexed() ? 2 : 1);
    put_u16le(out, 0);
    put_u16le(out, 0);
    out.resize(128, 0);
    std::vector<std::uint8_t> line(std::size_t(line_bytes), 0);
    for (int y = 0; y < img.height; ++y)
        for (int p = 0; p < planes; ++p) {
            for (int x = 0; x < img.width; ++x) line[std::size_t(x)] = img.at(x, y)[p];
            pcx_line(out, line);
        }
    if (planes == 1) {
        out.push_back(12);
        if (img.indexed()) {
            out.insert(out.end(), img.palette.begin(), img.palette.begin() + 768);
        } else {
            for (int i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
        }
    }
    return out;
}

// ---- JPEG ----

// Baseline JFIF, grey or RGB.
inline Bytes encode_jpeg(const Image& img, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(img.width);
    c.image_height = JDIMENSION(img.height);
    c.input_components = img.channels;
    c.in_color_space = img.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.at(0, int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace writers
