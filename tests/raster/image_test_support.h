// Shared helpers of the image reader tests: reading corpus files and hashing decoded bitmaps.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "tests/corpus.h"
#include "tests/files.h"

using test_files::read_bytes;
inline std::string test_data(const std::string& rel) { return std::string(TULVARIS_TEST_DATA) + "/" + rel; }

// Decodes from memory with an output area the size of the default temporary area.
inline void decode_bytes(zoBITMAP* b, const std::vector<std::uint8_t>& bytes, int mode = BMP_ALLOC_PLAIN) {
    static std::vector<std::uint8_t> work(0x80000);
    image_decode(b, bytes.data(), bytes.size(), mode, work.data(), work.size());
}

// 64-bit FNV-1a over the rows (row bytes each) and, for palette types, the 256 palette entries.
inline std::uint64_t bitmap_hash(const zoBITMAP& b, bool with_palette) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    for (int y = 0; y < b.height; ++y) add(b.row(y), std::size_t(b.row_bytes));
    if (with_palette && b.palette) add(reinterpret_cast<const std::uint8_t*>(b.palette), 1024);
    return h;
}

// Test names from the `file` member of a table row.
template <class Row>
std::string file_case_name(const testing::TestParamInfo<Row>& info) {
    std::string n = info.param.file;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

inline void le_put16(std::vector<std::uint8_t>& v, int x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
inline void le_put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    le_put16(v, int(x & 0xFFFF));
    le_put16(v, int(x >> 16));
}

// A BMP with a 40-byte information header, `entries` palette entries (entry i = i, 2i, 3i) and
// the given pixel data.
inline std::vector<std::uint8_t> make_bmp(int bits, int w, int h, int compression, const std::vector<std::uint8_t>& pixels,
                              int entries = -1) {
    if (entries < 0) entries = bits <= 8 ? 1 << bits : 0;
    std::vector<std::uint8_t> v = {'B', 'M'};
    const std::uint32_t offset = 54 + 4 * std::uint32_t(entries);
    le_put32(v, offset + std::uint32_t(pixels.size()));
    le_put32(v, 0);
    le_put32(v, offset);
    le_put32(v, 40);
    le_put32(v, std::uint32_t(w));
    le_put32(v, std::uint32_t(h));
    le_put16(v, 1);
    le_put16(v, bits);
    le_put32(v, std::uint32_t(compression));
    le_put32(v, std::uint32_t(pixels.size()));
    le_put32(v, 0);
    le_put32(v, 0);
    le_put32(v, 0);
    le_put32(v, 0);
    for (int i = 0; i < entries; ++i) {
        v.push_back(std::uint8_t(i));
        v.push_back(std::uint8_t(2 * i));
        v.push_back(std::uint8_t(3 * i));
        v.push_back(0xEE);
    }
    for (std::uint8_t p : pixels) v.push_back(p);
    return v;
}
