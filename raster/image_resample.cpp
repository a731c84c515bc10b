/*
 * Converts a bitmap in place to another type or size, going through Pixel16 as the common form
 * between source and target layouts. resample settles the target and picks one of three paths: a
 * copy of palette indices, a same-size conversion that tries convert_quickly before the per-pixel
 * form, or bilinear scaling. The result is built in a separate bitmap while the source stays
 * readable, and only then does its buffer replace the old one. Rows are written from left to
 * right, since sub-byte pixels are added into a byte that the first of them clears.
 */
#include "raster/image_resample.h"

#include <cmath>
#include <cstring>

#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace {

const char* const MSG_INDEXED = "Resampling to indexed format not supported! (yet)";

// Field of a sub-byte pixel: bits (x * bpp) mod 8 upward of byte (x * bpp) / 8.
int sub_field(const std::uint8_t* row, int x, int bpp) {
    // With bpp 2, pixel 5 starts at bit 10: byte 1, shifted down by 2, masked with 3.
    const int bit = x * bpp;
    return (row[bit >> 3] >> (bit & 7)) & ((1 << bpp) - 1);
}
// The pixel at bit 0 clears the byte and the later ones add to it, so a row must be filled in
// ascending x, each pixel once. v must fit in bpp bits, or the sum carries into the neighbouring
// pixel.
void put_sub_field(std::uint8_t* row, int x, int bpp, int v) {
    const int bit = x * bpp;
    std::uint8_t& p = row[bit >> 3];
    if ((bit & 7) == 0) p = 0;
    p = std::uint8_t(p + (v << (bit & 7)));
}
// Built from single bytes, so the value is read as little-endian on any host and p needs no
// alignment.
int u16_at(const std::uint8_t* p) { return p[0] | p[1] << 8; }
void put_u16(std::uint8_t* p, int v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

Pixel16 grey(int v, int a = 0) { return Pixel16{v, v, v, a}; }

}  // namespace

// Grey samples are multiplied so that the largest one reaches exactly 65535: 3 * 21845, 15 * 4369,
// 255 * 257. Colour channels are shifted up instead, so 255 becomes 65280 and the matching shift
// down in pixel_write returns the same byte. Types without alpha give 0 for it.
Pixel16 pixel_read(const zoBITMAP& bm, std::int32_t x, std::int32_t y) {
    const std::uint8_t* row = bm.row(y);
    const std::uint8_t* p = row + std::intptr_t(x) * bm.bytes_per_pixel;
    switch (bm.type) {
    case BMP_GREY1: return grey(sub_field(row, x, 1) * 65535);
    case BMP_GREY2: return grey(sub_field(row, x, 2) * 21845);
    case BMP_GREY4: return grey(sub_field(row, x, 4) * 4369);
    case BMP_GREY8: return grey(p[0] * 257);
    case BMP_GREY16: return grey(u16_at(p));
    case BMP_GREYALPHA8: return grey(p[0] * 257, p[1] * 257);
    case BMP_GREYALPHA16: return grey(u16_at(p), u16_at(p + 2));
    case BMP_INDEX1:
    case BMP_INDEX2:
    case BMP_INDEX4:
    case BMP_INDEX8: {
        const int v = bm.bits_per_pixel == 8 ? p[0] : sub_field(row, x, bm.bits_per_pixel);
        // Without a palette each index takes the default zoCOLOR instead of reading through null.
        const zoCOLOR c = bm.palette ? bm.palette[v] : zoCOLOR{};
        return Pixel16{c.b << 8, c.g << 8, c.r << 8, 0};
    }
    case BMP_RGB332: return Pixel16{(p[0] & 3) << 14, ((p[0] >> 2) & 7) << 13, ((p[0] >> 5) & 7) << 13, 0};
    case BMP_RGB565: {
        const int v = u16_at(p);
        return Pixel16{(v & 31) << 11, ((v >> 5) & 63) << 10, ((v >> 11) & 31) << 11, 0};
    }
    case BMP_RGB888: return Pixel16{p[0] << 8, p[1] << 8, p[2] << 8, 0};
    case BMP_RGB48: return Pixel16{u16_at(p), u16_at(p + 2), u16_at(p + 4), 0};
    case BMP_RGB5551: {
        const int v = u16_at(p);
        return Pixel16{(v & 31) << 11, ((v >> 5) & 31) << 11, ((v >> 10) & 31) << 11, ((v >> 15) & 1) << 15};
    }
    case BMP_RGBA8888: return Pixel16{p[0] << 8, p[1] << 8, p[2] << 8, p[3] << 8};
    case BMP_RGBA64: return Pixel16{u16_at(p), u16_at(p + 2), u16_at(p + 4), u16_at(p + 6)};
    default: return Pixel16{};
    }
}

void pixel_write(zoBITMAP& bm, std::int32_t x, std::int32_t y, const Pixel16& c) {
    std::uint8_t* row = bm.row(y);
    std::uint8_t* p = row + std::intptr_t(x) * bm.bytes_per_pixel;
    // The weights add up to 1, so a grey pixel keeps its level apart from truncation. The grey
    // cases below keep the top bits: a luma of 40000 is stored as 1, 2, 9 or 156 in 1, 2, 4 or 8
    // bits.
    const auto luma = [&] { return int(0.212671 * c.r + 0.715160 * c.g + 0.072169 * c.b); };
    switch (bm.type) {
    case BMP_GREY1: put_sub_field(row, x, 1, luma() >> 15); break;
    case BMP_GREY2: put_sub_field(row, x, 2, luma() >> 14); break;
    case BMP_GREY4: put_sub_field(row, x, 4, luma() >> 12); break;
    case BMP_GREY8: p[0] = std::uint8_t(luma() >> 8); break;
    case BMP_GREY16: put_u16(p, luma()); break;
    case BMP_GREYALPHA8:
        p[0] = std::uint8_t(luma() >> 8);
        p[1] = std::uint8_t(c.a >> 8);
        break;
    case BMP_GREYALPHA16:
        put_u16(p, luma());
        put_u16(p + 2, c.a);
        break;
    case BMP_INDEX1:
    case BMP_INDEX2:
    case BMP_INDEX4:
    case BMP_INDEX8: fatal_error("zoBITMAP: ", MSG_INDEXED);
    // Shifting cuts each channel to its field width, and the fields are packed without a mask, so
    // a channel above 65535 would spill into the next field.
    case BMP_RGB332: p[0] = std::uint8_t((c.b >> 14) | (c.g >> 13) << 2 | (c.r >> 13) << 5); break;
    case BMP_RGB565: put_u16(p, (c.b >> 11) | (c.g >> 10) << 5 | (c.r >> 11) << 11); break;
    case BMP_RGB888:
        p[0] = std::uint8_t(c.b >> 8);
        p[1] = std::uint8_t(c.g >> 8);
        p[2] = std::uint8_t(c.r >> 8);
        break;
    case BMP_RGB48:
        put_u16(p, c.b);
        put_u16(p + 2, c.g);
        put_u16(p + 4, c.r);
        break;
    case BMP_RGB5551: put_u16(p, (c.b >> 11) | (c.g >> 11) << 5 | (c.r >> 11) << 10 | (c.a >> 15) << 15); break;
    case BMP_RGBA8888:
        p[0] = std::uint8_t(c.b >> 8);
        p[1] = std::uint8_t(c.g >> 8);
        p[2] = std::uint8_t(c.r >> 8);
        p[3] = std::uint8_t(c.a >> 8);
        break;
    case BMP_RGBA64:
        put_u16(p, c.b);
        put_u16(p + 2, c.g);
        put_u16(p + 4, c.r);
        put_u16(p + 6, c.a);
        break;
    default: break;
    }
}

namespace {

// Source position of target coordinate t in 10.22 fixed point; a target side of 1 takes the
// first source row or column.
std::int64_t source_position(std::int32_t t, std::int32_t target, std::int32_t source) {
    // A one-pixel target would divide by zero below.
    if (target <= 1) return 0;
    // The division comes first and truncates, yet at t = target - 1 it gives exactly 1 << 22, so
    // the last target pixel lands exactly on source - 1. From 3 pixels to 5, t = 1 gives 1048576 *
    // 2, which is position 0.5.
    return ((std::int64_t(t) << 22) / (target - 1)) * (source - 1);
}

std::int32_t mix(double fx, double fy, int p00, int p01, int p10, int p11) {
    return std::int32_t((1 - fx) * ((1 - fy) * p00 + fy * p01) + fx * ((1 - fy) * p10 + fy * p11) + 0.5);
}

// The same-size conversions pictures take at loading, without a 16-bit pixel per pixel: from a
// type of one byte a pixel there are at most 256 values, each converted once into a table by
// pixel_read and pixel_write and then copied; 24-bit colour into the frame format is a byte
// shuffle. False where the general form has to do it (sub-byte targets, other sources).
bool convert_quickly(const zoBITMAP& in, zoBITMAP& out) {
    const int w = in.width, h = in.height, n = out.bytes_per_pixel;
    // Gives what pixel_read and pixel_write would: the shifts by 8 cancel out, and a source
    // without alpha reads as 0.
    if (in.type == BMP_RGB888 && out.type == BMP_RGBA8888) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* from = in.row(y);
            std::uint8_t* to = out.row(y);
            for (int x = 0; x < w; ++x, from += 3, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 0;
            }
        }
        return true;
    }
    // The bound on n keeps 256 entries inside converted. Indexed targets do not get here from
    // resample, which copies or refuses them first; pixel_write would be fatal for them.
    if (in.bits_per_pixel != 8 || out.bits_per_pixel < 8 || n > 8) return false;
    std::uint8_t values[256], converted[256 * 8];
    for (int v = 0; v < 256; ++v) values[v] = std::uint8_t(v);
    // Views over the two arrays: neither owns its memory.
    zoBITMAP source(in.type), table(out.type);
    source.set_geometry(256, 1, in.type);
    source.pixels = values;
    source.palette = in.palette;
    table.set_geometry(256, 1, out.type);
    table.pixels = converted;
    // Row 0 of the table holds the result for value v at converted + n * v, the offset the copies
    // below use.
    for (int v = 0; v < 256; ++v) pixel_write(table, v, 0, pixel_read(source, v, 0));
    // Cleared before the views go out of scope, so that they end with no pointer to the stack
    // arrays or to the palette of in.
    source.pixels = table.pixels = nullptr;
    source.palette = nullptr;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = in.row(y);
        std::uint8_t* to = out.row(y);
        if (n == 4)
            for (int x = 0; x < w; ++x) std::memcpy(to + 4 * x, converted + 4 * from[x], 4);
        else if (n == 1)
            for (int x = 0; x < w; ++x) to[x] = converted[from[x]];
        else
            for (int x = 0; x < w; ++x) std::memcpy(to + std::ptrdiff_t(n) * x, converted + n * from[x], std::size_t(n));
    }
    return true;
}

}  // namespace

void resample(zoBITMAP* b, std::int32_t width, std::int32_t height, int type) {
    if (type < -1 || type >= BMP_TYPE_COUNT) fatal_error("zoBITMAP: ", "Unknown bitmap type requested for resampling!");
    const std::int32_t w = width ? width : b->width;
    const std::int32_t h = height ? height : b->height;
    const int t = type == -1 ? b->type : type;
    if (w == b->width && h == b->height && t == b->type) return;

    const bool same_size = w == b->width && h == b->height;
    // Indices can be carried over only when no pixels are blended; they keep their meaning because
    // the palette of b stays in place.
    const bool index_copy = same_size && b->klass == BMP_CLASS_INDEXED && bitmap_format(t).klass == BMP_CLASS_INDEXED;
    // This also stops an indexed bitmap that changes size but keeps its type.
    if (!index_copy && bitmap_format(t).klass == BMP_CLASS_INDEXED) fatal_error("zoBITMAP: ", MSG_INDEXED);

    // The new pixels are built in a bitmap of their own, then handed over.
    zoBITMAP out(t);
    out.set_geometry(w, h, t);
    out.allocate(BMP_ALLOC_PLAIN);
    if (index_copy) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* row = b->row(y);
                // A narrower target keeps just the low bits of the index: 18 from an 8-bit source
                // becomes 2 in 4 bits.
                const int v = b->bits_per_pixel == 8 ? row[x] : sub_field(row, x, b->bits_per_pixel);
                if (out.bits_per_pixel == 8)
                    out.row(y)[x] = std::uint8_t(v);
                else
                    put_sub_field(out.row(y), x, out.bits_per_pixel, v & ((1 << out.bits_per_pixel) - 1));
            }
    } else if (same_size) {
        if (!convert_quickly(*b, out))
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) pixel_write(out, x, y, pixel_read(*b, x, y));
    } else {
        // Bilinear: the corners of source and target coincide; neighbours past the last row or
        // column (weight 0) are clamped to it.
        for (int y = 0; y < h; ++y) {
            const std::int64_t sy = source_position(y, h, b->height);
            // The upper bits are the source row and the low 22 bits the fraction towards the next
            // one: position 1.25 is 5242880, giving row 1 and fy 0.25.
            const int iy = int(sy >> 22);
            const int iy1 = iy + 1 < b->height ? iy + 1 : iy;
            const double fy = double(sy & 0x3FFFFF) / double(1 << 22);
            for (int x = 0; x < w; ++x) {
                const std::int64_t sx = source_position(x, w, b->width);
                const int ix = int(sx >> 22);
                const int ix1 = ix + 1 < b->width ? ix + 1 : ix;
                const double fx = double(sx & 0x3FFFFF) / double(1 << 22);
                // Indexed sources are blended as palette colours, not as index numbers.
                const Pixel16 p00 = pixel_read(*b, ix, iy), p01 = pixel_read(*b, ix, iy1);
                const Pixel16 p10 = pixel_read(*b, ix1, iy), p11 = pixel_read(*b, ix1, iy1);
                const Pixel16 p{mix(fx, fy, p00.b, p01.b, p10.b, p11.b), mix(fx, fy, p00.g, p01.g, p10.g, p11.g),
                                  mix(fx, fy, p00.r, p01.r, p10.r, p11.r), mix(fx, fy, p00.a, p01.a, p10.a, p11.a)};
                pixel_write(out, x, y, p);
            }
        }
    }

    // Has to wait until here because the loops above still read the old pixels. A buffer that b
    // does not own is left alone.
    if (b->ownership & BMP_OWNS_PIXELS) mem_free(b->allocation, MEM_ARRAY);
    b->allocation = out.allocation;
    b->pixels = out.pixels;
    b->ownership |= BMP_OWNS_PIXELS;
    // out must let go of the buffer, or two bitmaps would claim the same block.
    out.allocation = nullptr;
    out.pixels = nullptr;
    out.ownership = 0;
    // Comes after the loops, which address b through its old size and type.
    b->set_geometry(w, h, t);
    // A grey type either gets a palette or drops the one it had, freeing it if owned; pointer and
    // flag are cleared together so the freed block is not used or freed again. An index copy
    // leaves the palette untouched.
    if (b->klass == BMP_CLASS_GREY) {
        if (bitmap_has_palette(t)) {
            b->allocate_palette();
        } else {
            if (b->ownership & BMP_OWNS_PALETTE) mem_free(b->palette, MEM_ARRAY);
            b->palette = nullptr;
            b->ownership &= std::uint8_t(~BMP_OWNS_PALETTE);
        }
    }
}
