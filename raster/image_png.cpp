#include "raster/image_png.h"

#include <zlib.h>

#if defined(TULVARIS_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "raster/image_decode.h"
#include "runtime/byte_cursor.h"

namespace {

constexpr std::uint32_t tag(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) << 24 | std::uint32_t(std::uint8_t(b)) << 16 |
           std::uint32_t(std::uint8_t(c)) << 8 | std::uint32_t(std::uint8_t(d));
}
constexpr std::uint32_t IHDR = tag('I', 'H', 'D', 'R');
constexpr std::uint32_t PLTE = tag('P', 'L', 'T', 'E');
constexpr std::uint32_t IDAT = tag('I', 'D', 'A', 'T');

const char* const MSG_IHDR = "Missing or corrupted PNG IHDR-chunk!";
const char* const MSG_PLTE = "Missing or corrupted PNG PLTE-chunk!";
const char* const MSG_STREAM = "PNG image data stream corrupted!";

struct Chunk {
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    const std::uint8_t* data = nullptr;
    bool ok = false;  // header and data lie inside the file
};

// The chunk at the cursor; its CRC is stepped over but not checked, and may be cut off at the end.
Chunk next_chunk(ByteCursor& c) {
    Chunk k;
    if (!c.has(8)) return k;
    k.length = c.u32be();
    k.type = c.u32be();
    if (!c.has(k.length)) return k;
    k.data = c.take(k.length);
    c.skip(c.has(4) ? 4 : c.remaining());
    k.ok = true;
    return k;
}

bool ancillary(const Chunk& k) { return (k.type >> 24) & 0x20; }

// Bitmap type for a colour type and bit depth, -1 for pairs the format does not define.
int png_type(int colour, int depth) {
    switch (colour) {
    case 0:
        switch (depth) {
        case 1: return BMP_GREY1;
        case 2: return BMP_GREY2;
        case 4: return BMP_GREY4;
        case 8: return BMP_GREY8;
        case 16: return BMP_GREY16;
        }
        break;
    case 2: return depth == 8 ? BMP_RGB888 : depth == 16 ? BMP_RGB48 : -1;
    case 3:
        switch (depth) {
        case 1: return BMP_INDEX1;
        case 2: return BMP_INDEX2;
        case 4: return BMP_INDEX4;
        case 8: return BMP_INDEX8;
        }
        break;
    case 4: return depth == 8 ? BMP_GREYALPHA8 : depth == 16 ? BMP_GREYALPHA16 : -1;
    case 6: return depth == 8 ? BMP_RGBA8888 : depth == 16 ? BMP_RGBA64 : -1;
    }
    return -1;
}

// Paeth predictor with the distances written as |b - c|, |a - c| and |a + b - 2c|.
inline std::uint8_t paeth(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int pc = a + b - 2 * c > 0 ? a + b - 2 * c : 2 * c - a - b;
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    if (pb <= pc) return std::uint8_t(b);
    return std::uint8_t(c);
}
// The same as selects rather than branches. With three interleaved colour channels the choices
// follow the data and defeat the branch predictor; elsewhere the branches measured faster.
inline std::uint8_t paeth_select(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int pc = a + b - 2 * c > 0 ? a + b - 2 * c : 2 * c - a - b;
    const int upper = pb <= pc ? b : c;
    const int upper_distance = pb <= pc ? pb : pc;
    return std::uint8_t(pa <= upper_distance ? a : upper);
}

#if defined(__SSE2__)
// Sub, average and Paeth carry the left pixel from one step to the next, so 4- and 8-byte pixels
// go one at a time, their bytes side by side in 16-bit lanes; the arithmetic is the scalar one.
template <int D>
inline __m128i load_pixel(const std::uint8_t* p) {
    if constexpr (D == 8) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    } else {
        std::uint32_t v = 0;
        std::memcpy(&v, p, D);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
    }
}
template <int D>
inline void store_pixel(std::uint8_t* p, __m128i v) {
    if constexpr (D == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    } else {
        const auto x = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        std::memcpy(p, &x, D);
    }
}
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline __m128i select16(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Filters 1, 3 and 4 over a row of n bytes (a whole number of pixels); false for the others.
template <int D>
bool unfilter_pixels(int filter, const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, int n) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    switch (filter) {
    case 1:
        for (int i = 0; i < n; i += D) {
            a = _mm_and_si128(_mm_add_epi16(load_pixel<D>(in + i), a), low);
            store_pixel<D>(out + i, a);
        }
        return true;
    case 3:
        for (int i = 0; i < n; i += D) {
            const __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, load_pixel<D>(up + i)), 1);
            a = _mm_and_si128(_mm_add_epi16(load_pixel<D>(in + i), avg), low);
            store_pixel<D>(out + i, a);
        }
        return true;
    case 4:
        for (int i = 0; i < n; i += D) {
            const __m128i b = load_pixel<D>(up + i);
            const __m128i to_a = _mm_sub_epi16(b, c), to_b = _mm_sub_epi16(a, c);
            const __m128i pa = abs16(to_a), pb = abs16(to_b), pc = abs16(_mm_add_epi16(to_a, to_b));
            const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
            // The left value when its distance is the smallest, else the upper when its is.
            __m128i nearest = select16(_mm_cmpeq_epi16(smallest, pb), b, c);
            nearest = select16(_mm_cmpeq_epi16(smallest, pa), a, nearest);
            a = _mm_and_si128(_mm_add_epi16(load_pixel<D>(in + i), nearest), low);
            store_pixel<D>(out + i, a);
            c = b;
        }
        return true;
    default: return false;
    }
}
#endif

// One row: `in` filtered bytes, `up` the previous output row (zeros for row 0), D the left
// distance (bytes per pixel), fixed at compile time so the per-pixel loops unroll.
template <int D>
void unfilter(int filter, const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, int n) {
#if defined(__SSE2__)
    // With 3-byte pixels the scalar loops, three byte chains side by side, are faster.
    if constexpr (D == 4 || D == 8)
        if (unfilter_pixels<D>(filter, in, up, out, n)) return;
#endif
    const int lead = D < n ? D : n;
    switch (filter) {
    case 0: std::memcpy(out, in, std::size_t(n)); break;
    case 1:
        std::memcpy(out, in, std::size_t(lead));
        for (int i = D; i < n; ++i) out[i] = std::uint8_t(in[i] + out[i - D]);
        break;
    case 2:
        for (int i = 0; i < n; ++i) out[i] = std::uint8_t(in[i] + up[i]);
        break;
    case 3:
        for (int i = 0; i < lead; ++i) out[i] = std::uint8_t(in[i] + (up[i] >> 1));
        for (int i = D; i < n; ++i) out[i] = std::uint8_t(in[i] + ((out[i - D] + up[i]) >> 1));
        break;
    case 4:
        for (int i = 0; i < lead; ++i) out[i] = std::uint8_t(in[i] + up[i]);
        for (int i = D; i < n; ++i)
            out[i] = std::uint8_t(in[i] + (D == 3 ? paeth_select(out[i - D], up[i], up[i - D])
                                                  : paeth(out[i - D], up[i], up[i - D])));
        break;
    default: image_fail("Unknown PNG filter type!");
    }
}

void unfilter_row(int filter, const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, int n, int d) {
    switch (d) {
    case 1: unfilter<1>(filter, in, up, out, n); break;
    case 2: unfilter<2>(filter, in, up, out, n); break;
    case 3: unfilter<3>(filter, in, up, out, n); break;
    case 4: unfilter<4>(filter, in, up, out, n); break;
    case 6: unfilter<6>(filter, in, up, out, n); break;
    default: unfilter<8>(filter, in, up, out, n); break;
    }
}

template <class Op>
void per_byte(zoBITMAP* b, int y, Op op) {
    std::uint8_t* p = b->row(y);
    for (int i = 0; i < b->row_bytes; ++i) p[i] = op(p[i]);
}
template <class Op>
void per_pixel(zoBITMAP* b, int y, Op op) {
    const int n = b->bytes_per_pixel;
    std::uint8_t* p = b->row(y);
    for (int x = 0; x < b->width; ++x, p += n) op(p);
}

#if defined(__SSE2__)
// 16 bytes at a time where the row has them; returns the bytes done, the rest go one by one.
inline __m128i swap_bytes16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
template <class Op>
int reorder_blocks(std::uint8_t* p, int n, Op op) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        auto* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, op(_mm_loadu_si128(q)));
    }
    return i;
}
#endif

// PNG stores the first pixel in the high bits, 16-bit samples big-endian and colours as red,
// green, blue; the bitmap types want the opposite of each.
void reorder(zoBITMAP* b, int y) {
#if defined(__SSE2__)
    // The whole-pixel layouts in vector registers; pixels left over follow below.
    int done = 0;
    std::uint8_t* row = b->row(y);
    const int bytes = b->width * b->bytes_per_pixel;
    switch (b->type) {
    case BMP_GREY16:
    case BMP_GREYALPHA16: done = reorder_blocks(row, bytes, swap_bytes16); break;
    case BMP_RGBA64:
        // Samples little-endian, then red (lane 0) and blue (lane 2) of each pixel change places.
        done = reorder_blocks(row, bytes, [](__m128i v) {
            v = swap_bytes16(v);
            return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        });
        break;
    case BMP_RGBA8888:
        done = reorder_blocks(row, bytes, [](__m128i v) {
            const __m128i keep = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
            return _mm_or_si128(_mm_and_si128(v, keep),
                                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                             _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        });
        break;
    default: break;
    }
    if (done) {
        const int n = b->bytes_per_pixel;
        for (std::uint8_t* p = row + done; p < row + bytes; p += n) {
            if (b->type == BMP_RGBA64) {
                std::swap(p[0], p[4]);
                std::swap(p[1], p[5]);
            }
            if (b->type == BMP_RGBA8888)
                std::swap(p[0], p[2]);
            else
                for (int i = 0; i < n; i += 2) std::swap(p[i], p[i + 1]);
        }
        return;
    }
#endif
    auto swap16 = [](std::uint8_t* p, int count) {
        for (int i = 0; i < count; ++i) std::swap(p[2 * i], p[2 * i + 1]);
    };
    switch (b->type) {
    case BMP_GREY1:
    case BMP_INDEX1: per_byte(b, y, image_reverse_bits); break;
    case BMP_GREY2:
    case BMP_INDEX2: per_byte(b, y, image_reverse_pairs); break;
    case BMP_GREY4:
    case BMP_INDEX4: per_byte(b, y, image_swap_nibbles); break;
    case BMP_GREY16: per_pixel(b, y, [&](std::uint8_t* p) { swap16(p, 1); }); break;
    case BMP_GREYALPHA16: per_pixel(b, y, [&](std::uint8_t* p) { swap16(p, 2); }); break;
    case BMP_RGB888:
    case BMP_RGBA8888: per_pixel(b, y, [](std::uint8_t* p) { std::swap(p[0], p[2]); }); break;
    case BMP_RGB48:
    case BMP_RGBA64:
        per_pixel(b, y, [&](std::uint8_t* p) {
            // red and blue change places, then every sample becomes little-endian
            std::swap(p[0], p[4]);
            std::swap(p[1], p[5]);
            swap16(p, b->type == BMP_RGBA64 ? 4 : 3);
        });
        break;
    default: break;
    }
}

// Inflates the consecutive IDAT chunks starting with `k`; returns the bytes produced.
std::size_t inflate_idat(ByteCursor& c, Chunk k, std::uint8_t* work, std::size_t work_size) {
#if defined(TULVARIS_HAVE_LIBDEFLATE)
    // The whole stream at once: one chunk as it lies in the file, several joined. Bytes after
    // the stream's end are ignored, as zlib's inflate does.
    const std::uint8_t* stream = k.data;
    std::size_t stream_size = k.length;
    std::vector<std::uint8_t> joined;
    for (Chunk more = next_chunk(c); more.ok && more.type == IDAT; more = next_chunk(c)) {
        if (joined.empty()) joined.assign(k.data, k.data + k.length);
        joined.insert(joined.end(), more.data, more.data + more.length);
    }
    if (!joined.empty()) {
        stream = joined.data();
        stream_size = joined.size();
    }
    libdeflate_decompressor* z = libdeflate_alloc_decompressor();
    if (!z) image_fail(MSG_STREAM);
    std::size_t used = 0, produced = 0;
    const libdeflate_result r = libdeflate_zlib_decompress_ex(z, stream, stream_size, work, work_size, &used, &produced);
    libdeflate_free_decompressor(z);
    if (r != LIBDEFLATE_SUCCESS) image_fail(MSG_STREAM);
    return produced;
#else
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) image_fail(MSG_STREAM);
    zs.next_out = work;
    zs.avail_out = work_size > UINT_MAX ? UINT_MAX : uInt(work_size);
    bool ended = false;
    while (k.ok && k.type == IDAT) {
        zs.next_in = const_cast<Bytef*>(k.data);
        zs.avail_in = k.length;
        const int r = inflate(&zs, Z_PARTIAL_FLUSH);
        if (r == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) break;
        k = next_chunk(c);
    }
    const std::size_t produced = zs.total_out;
    inflateEnd(&zs);
    if (!ended) image_fail(MSG_STREAM);
    return produced;
#endif
}

}  // namespace

bool png_decode(zoBITMAP* b, const std::uint8_t* data, std::size_t size, std::uint8_t* work, std::size_t work_size) {
    if (size < 4 || data[0] != 0x89 || data[1] != 'P' || data[2] != 'N' || data[3] != 'G') return false;
    ByteCursor c(data, size);
    if (!c.seek(8)) image_fail(MSG_IHDR);

    Chunk k = next_chunk(c);
    if (!k.ok || k.type != IHDR || k.length != 13) image_fail(MSG_IHDR);
    ByteCursor h(k.data, k.length);
    const std::uint32_t width = h.u32be();
    const std::uint32_t height = h.u32be();
    const int depth = h.u8();
    const int colour = h.u8();
    const int compression = h.u8();
    h.u8();  // filter method
    const int interlace = h.u8();
    if (compression != 0) image_fail("Unknown PNG compression method!");
    if (interlace != 0) image_fail("Interlaced PNG images not supported (yet)!");
    const int type = png_type(colour, depth);
    if (type < 0) image_fail("Unknown PNG-image format!");
    // The filtered rows must fit the output area; checked before the bitmap is allocated.
    const std::uint64_t rb = (std::uint64_t(width) * std::uint64_t(bitmap_format(type).bpp) + 7) / 8;
    const std::uint64_t needed = std::uint64_t(height) * (rb + 1);
    if (width == 0 || height == 0) image_fail(MSG_IHDR);
    if (needed > work_size) image_fail(MSG_STREAM);
    if (!image_allocate(b, width, height, type)) image_fail(MSG_IHDR);

    do k = next_chunk(c);
    while (k.ok && ancillary(k));

    if (b->klass == BMP_CLASS_INDEXED) {
        const std::uint32_t entries = 1u << depth;
        if (!k.ok || k.type != PLTE || k.length != 3 * entries) image_fail(MSG_PLTE);
        for (std::uint32_t i = 0; i < entries; ++i)
            b->palette[i] = zoCOLOR{k.data[3 * i + 2], k.data[3 * i + 1], k.data[3 * i], 0};
    }

    while (k.ok && k.type != IDAT) k = next_chunk(c);
    if (!k.ok) image_fail(MSG_STREAM);

    if (inflate_idat(c, k, work, work_size) < needed) image_fail(MSG_STREAM);

    std::vector<std::uint8_t> zero(rb, 0);
    const int d = b->bytes_per_pixel;
    for (int y = 0; y < b->height; ++y) {
        const std::uint8_t* in = work + std::size_t(y) * std::size_t(rb + 1);
        unfilter_row(in[0], in + 1, y ? b->row(y - 1) : zero.data(), b->row(y), b->row_bytes, d);
        // The row above is no longer needed in file order.
        if (y > 0) reorder(b, y - 1);
    }
    reorder(b, b->height - 1);
    return true;
}
