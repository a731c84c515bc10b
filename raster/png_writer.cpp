/*
 * Turns a 32-bit bitmap into a PNG image in memory and can put it on disk. png_encode reorders
 * each row, runs it through five filters and gathers the cheapest results in one buffer, which is
 * deflated as a whole into a single data chunk. An empty vector is the only failure signal, and
 * png_write turns it into false before it opens a file.
 */
#include "raster/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Bytes = std::vector<std::uint8_t>;

// PNG stores integers high byte first; shifting gives that on a host of either byte order. 320
// becomes 00 00 01 40.
void put_u32be(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

void put_chunk(Bytes& out, const char* type, const std::uint8_t* data, std::size_t size) {
    put_u32be(out, std::uint32_t(size));
    // Taken after the length is written, because the checksum covers the type and the data but not
    // the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    put_u32be(out, std::uint32_t(crc32(0L, out.data() + start, uInt(out.size() - start))));
}

// Picks whichever of left, above and upper left is nearest to a + b - c. With 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, and 20 wins. Ties must go in the order a, b, c, as
// a decoder repeats the choice.
inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// Filters one row of n bytes with filter f into out; prev is the unfiltered row above (zeros for row 0).
std::uint64_t filter_row(int f, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp,
                         std::uint8_t* out) {
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= std::size_t(bpp) ? row[i - std::size_t(bpp)] : 0;
        const int b = prev[i];
        const int c = i >= std::size_t(bpp) ? prev[i - std::size_t(bpp)] : 0;
        int pred = 0;
        switch (f) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) >> 1; break;
        case 4: pred = paeth(a, b, c); break;
        default: break;
        }
        // The difference wraps modulo 256 and a decoder's addition wraps it back: 5 - 10 is stored
        // as 251 and costs 5.
        const auto v = std::uint8_t(row[i] - pred);
        out[i] = v;
        cost += v < 128 ? v : 256 - v;  // bytes read as signed
    }
    return cost;
}

}  // namespace

Bytes png_encode(const zoBITMAP& b, bool with_alpha) {
    if (b.type != BMP_RGBA8888 || !b.pixels || b.width <= 0 || b.height <= 0) return {};
    const int bpp = with_alpha ? 4 : 3;
    const std::size_t n = std::size_t(b.width) * std::size_t(bpp);

    // Rows in file order (red, green, blue, alpha), each with the filter that costs least.
    Bytes raw;
    raw.reserve(std::size_t(b.height) * (n + 1));
    Bytes line(n), prev(n, 0), trial(n), best(n);
    for (std::int32_t y = 0; y < b.height; ++y) {
        const std::uint8_t* p = b.row(y);
        for (std::int32_t x = 0; x < b.width; ++x, p += 4) {
            std::uint8_t* q = &line[std::size_t(x) * std::size_t(bpp)];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            if (with_alpha) q[3] = p[3];
        }
        std::uint64_t best_cost = UINT64_MAX;
        int best_filter = 0;
        for (int f = 0; f < 5; ++f) {
            const std::uint64_t cost = filter_row(f, line.data(), prev.data(), n, bpp, trial.data());
            // Filter 0 beats the starting cost, so best is filled for each row; on a tie the lower
            // filter number stays.
            if (cost < best_cost) {
                best_cost = cost;
                best_filter = f;
                best.swap(trial);
            }
        }
        raw.push_back(std::uint8_t(best_filter));
        raw.insert(raw.end(), best.begin(), best.end());
        // The next row is predicted from unfiltered bytes, so line is kept, not best.
        prev.swap(line);
    }

    // Worst-case size going in, real size coming out. The vector keeps the larger length, so the
    // chunk below must use packed_size.
    uLongf packed_size = compressBound(uLong(raw.size()));
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK) return {};
    raw = Bytes();

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature and chunk framing take 57 bytes, so the output needs no further allocation.
    out.reserve(packed_size + 64);
    Bytes header;
    put_u32be(header, std::uint32_t(b.width));
    put_u32be(header, std::uint32_t(b.height));
    // 8 bits per sample, RGB (2) or RGBA (6), deflate, adaptive filters, no interlace.
    header.insert(header.end(), {8, std::uint8_t(with_alpha ? 6 : 2), 0, 0, 0});
    put_chunk(out, "IHDR", header.data(), header.size());
    put_chunk(out, "IDAT", packed.data(), packed_size);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

bool png_write(const zoBITMAP& b, const char* path, bool with_alpha) {
    const Bytes file = png_encode(b, with_alpha);
    if (file.empty()) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // Closing comes first in the expression so that it happens even after a failed write; it also
    // reports errors from flushing.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}
