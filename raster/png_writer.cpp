#include "raster/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

inline int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters one row of n bytes with filter F into out; prev is the unfiltered row above (zeros for
// row 0). Returns the sum of the output read as signed bytes. One loop per filter and pixel size
// lets the compiler vectorise it.
template <int F, int BPP>
std::uint32_t filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
    std::uint32_t cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= BPP ? row[i - BPP] : 0;
        const int b = prev[i];
        int pred = 0;
        if constexpr (F == 1) pred = a;
        if constexpr (F == 2) pred = b;
        if constexpr (F == 3) pred = (a + b) >> 1;
        if constexpr (F == 4) pred = paeth(a, b, i >= BPP ? prev[i - BPP] : 0);
        const auto v = std::uint8_t(row[i] - pred);
        out[i] = v;
        cost += v < 128 ? v : 256u - v;
    }
    return cost;
}

// Sub, Up and Paeth: the average filter and no filter rarely win on rendered frames, and the
// deflate stream stays lossless whichever filter a row gets.
template <int BPP>
int best_filter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                std::uint8_t* trial) {
    int best = 2;
    std::uint32_t best_cost = filter_row<2, BPP>(row, prev, n, out);
    if (best_cost == 0) return best;
    std::uint32_t cost = filter_row<1, BPP>(row, prev, n, trial);
    if (cost < best_cost) {
        best_cost = cost;
        best = 1;
        std::memcpy(out, trial, n);
    }
    cost = filter_row<4, BPP>(row, prev, n, trial);
    if (cost < best_cost) {
        best = 4;
        std::memcpy(out, trial, n);
    }
    return best;
}

}  // namespace

Bytes png_encode(const zoBITMAP& b, bool with_alpha) {
    if (b.type != BMP_RGBA8888 || !b.pixels || b.width <= 0 || b.height <= 0) return {};
    const int bpp = with_alpha ? 4 : 3;
    const std::size_t n = std::size_t(b.width) * std::size_t(bpp);

    // Rows in file order (red, green, blue, alpha), each with the filter that costs least.
    Bytes raw(std::size_t(b.height) * (n + 1));
    Bytes line(n), prev(n, 0), trial(n);
    for (std::int32_t y = 0; y < b.height; ++y) {
        const std::uint8_t* p = b.row(y);
        std::uint8_t* q = line.data();
        if (with_alpha) {
            for (std::int32_t x = 0; x < b.width; ++x, p += 4, q += 4) {
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = p[3];
            }
        } else {
            for (std::int32_t x = 0; x < b.width; ++x, p += 4, q += 3) {
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        }
        std::uint8_t* out = &raw[std::size_t(y) * (n + 1)];
        out[0] = std::uint8_t(with_alpha ? best_filter<4>(line.data(), prev.data(), n, out + 1, trial.data())
                                         : best_filter<3>(line.data(), prev.data(), n, out + 1, trial.data()));
        prev.swap(line);
    }

    // Run-length matching: a few per cent larger than the default strategy, several times faster.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return {};
    Bytes packed(deflateBound(&z, uLong(raw.size())));
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    const int done = deflate(&z, Z_FINISH);
    const std::size_t packed_size = z.total_out;
    deflateEnd(&z);
    if (done != Z_STREAM_END) return {};
    raw = Bytes();

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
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
