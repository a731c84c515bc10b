// The format libraries' own decodes, as references for the image tests: libpng (linked into the
// tests only) and libjpeg with its default parameters.
#pragma once

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

struct ReferenceImage {
    bool ok = false;
    bool interlaced = false;
    std::uint32_t width = 0, height = 0;
    std::size_t row_bytes = 0;
    int components = 0;               // libjpeg's output components; for PNG the channels
    std::vector<std::uint8_t> rows;   // height x row_bytes
    std::vector<std::uint8_t> palette;  // 256 entries of blue, green, red, 0 (palette PNGs)
};

struct PngMemory {
    const std::uint8_t* data;
    std::size_t size, at;
};

// libpng's decode. `bitmap_layout` asks for the layouts of the bitmap types (first sub-byte
// pixel in the low bits, blue before red, 16-bit samples little-endian); without it the file's
// own byte order is kept (red first, big-endian samples).
inline ReferenceImage libpng_decode(const std::vector<std::uint8_t>& file, bool bitmap_layout) {
    ReferenceImage out;
    // Quiet: refusals are expected for some of the files offered.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    PngMemory source{file.data(), file.size(), 0};
    // Declared before the jump point: a failing read jumps back here and must not skip its end.
    std::vector<png_bytep> ptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ReferenceImage{};
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep to, png_size_t n) {
        auto* s = static_cast<PngMemory*>(png_get_io_ptr(p));
        if (n > s->size - s->at) png_error(p, "read past the end");
        std::memcpy(to, s->data + s->at, n);
        s->at += n;
    });
    png_read_info(png, info);
    out.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (bitmap_layout) {
        png_set_packswap(png);
        png_set_bgr(png);
        png_set_swap(png);
    }
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.components = png_get_channels(png, info);
    out.row_bytes = png_get_rowbytes(png, info);
    out.rows.resize(out.row_bytes * out.height);
    ptr.resize(out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) ptr[y] = out.rows.data() + y * out.row_bytes;
    png_read_image(png, ptr.data());
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pal = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &pal, &n);
        out.palette.assign(1024, 0);
        for (int k = 0; k < n && k < 256; ++k) {
            out.palette[std::size_t(4 * k)] = pal[k].blue;
            out.palette[std::size_t(4 * k + 1)] = pal[k].green;
            out.palette[std::size_t(4 * k + 2)] = pal[k].red;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    out.ok = true;
    return out;
}

struct JpegReferenceError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg's decode with default parameters, rows as the library delivers them.
inline ReferenceImage libjpeg_decode(const std::vector<std::uint8_t>& file) {
    ReferenceImage out;
    jpeg_decompress_struct info;
    JpegReferenceError err;
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegReferenceError*>(c->err)->jump, 1); };
    err.pub.output_message = [](j_common_ptr) {};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return ReferenceImage{};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.components = info.output_components;
    out.row_bytes = std::size_t(out.width) * std::size_t(out.components);
    out.rows.resize(out.row_bytes * out.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rows.data() + std::size_t(info.output_scanline) * out.row_bytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.ok = true;
    return out;
}
