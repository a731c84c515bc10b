#include "raster/image_jpeg.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include <jpeglib.h>

#include "raster/image_decode.h"
#include "runtime/memory.h"

namespace {

const char* const MSG_CORRUPT = "Corrupted JFIF-image data!";
const char* const MSG_NO_ROOM = "";  // not a message: the allocation is made outside libjpeg
constexpr long JPEG_MEMORY_LIMIT = 256L << 20;

// libjpeg's own error exit ends the process from inside the library; ours jumps back out so the
// decoder is released and the failure reported as this reader's.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void on_error(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
void on_message(j_common_ptr) {}  // warnings (such as a premature end) stay quiet

int jpeg_type(int components) {
    switch (components) {
    case 1: return BMP_GREY8;
    case 2: return BMP_GREYALPHA8;
    case 3: return BMP_RGB888;
    case 4: return BMP_RGBA8888;
    default: return -1;
    }
}

// Returns null on success, else the message to report; all libjpeg calls happen here, so the
// jump skips no destructors.
const char* decode(jpeg_decompress_struct* info, ErrorManager* err, zoBITMAP* b, const std::uint8_t* data,
                   std::size_t size) {
    info->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = on_error;
    err->pub.output_message = on_message;
    if (setjmp(err->jump)) return MSG_CORRUPT;
    jpeg_create_decompress(info);
    // The header alone can ask for whole-image coefficient buffers of gigabytes (a progressive
    // file with huge dimensions); past this the library reports an error instead of allocating.
    info->mem->max_memory_to_use = JPEG_MEMORY_LIMIT;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    jpeg_start_decompress(info);
    const int type = jpeg_type(info->output_components);
    if (type < 0) return "Unknown JFIF-image format!";
    // A picture the pool cannot hold ends in the pool's error, after libjpeg has been released.
    const std::uint64_t bytes = (std::uint64_t(info->output_width) * bitmap_format(type).bpp + 7) / 8 * info->output_height;
    // Sizes image_allocate refuses stay refused as corrupt, before any geometry is set.
    if (std::uint64_t(info->output_width) * info->output_height > INT32_MAX || bytes > (std::uint64_t(1) << 30))
        return MSG_CORRUPT;
    if (!mem_would_fit(std::size_t(bytes) + 4)) {
        b->set_geometry(std::int32_t(info->output_width), std::int32_t(info->output_height), type);
        return MSG_NO_ROOM;
    }
    if (!image_allocate(b, info->output_width, info->output_height, type)) return MSG_CORRUPT;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = b->row(std::int32_t(info->output_scanline));
        if (jpeg_read_scanlines(info, &row, 1) != 1) return MSG_CORRUPT;
    }
    return nullptr;
}

}  // namespace

bool jpeg_decode(zoBITMAP* b, const std::uint8_t* data, std::size_t size) {
    if (size < 10 || std::memcmp(data + 6, "JFIF", 4) != 0) return false;
    jpeg_decompress_struct info;
    ErrorManager err;
    const char* failure = decode(&info, &err, b, data, size);
    jpeg_destroy_decompress(&info);
    if (failure == MSG_NO_ROOM) {
        if (!image_allocate(b, b->width, b->height, b->type)) image_fail(MSG_CORRUPT);
        image_fail(MSG_CORRUPT);  // the pool had room after all: the picture stays refused
    }
    if (failure) image_fail(failure);
    if (b->type == BMP_RGB888) {
        for (int y = 0; y < b->height; ++y) {
            std::uint8_t* p = b->row(y);
            for (int x = 0; x < b->width; ++x, p += 3) std::swap(p[0], p[2]);
        }
    }
    return true;
}
