/*
 * Inflates a complete zlib stream in one call with whichever library the build selects, and maps
 * that library's result codes onto ok, too_small and bad.
 */
#include "raster/inflate.h"

#ifdef TULVARIS_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

Inflated inflate_whole(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t capacity,
                       std::size_t* produced) {
    *produced = 0;
#ifdef TULVARIS_HAVE_LIBDEFLATE
    libdeflate_decompressor* z = libdeflate_alloc_decompressor();
    if (!z) return Inflated::bad;
    std::size_t used = 0;
    const libdeflate_result r = libdeflate_zlib_decompress_ex(z, in, in_size, out, capacity, &used, produced);
    // Freed before the result is examined, so the returns below leave nothing allocated.
    libdeflate_free_decompressor(z);
    if (r == LIBDEFLATE_SUCCESS) return Inflated::ok;
    *produced = 0;
    return r == LIBDEFLATE_INSUFFICIENT_SPACE ? Inflated::too_small : Inflated::bad;
#else
    uLongf length = uLongf(capacity);
    const int r = uncompress(out, &length, in, uLong(in_size));
    if (r == Z_OK) {
        *produced = std::size_t(length);
        return Inflated::ok;
    }
    // Z_BUF_ERROR can also mean that the input ran out, so too_small requires a full output buffer
    // as well.
    return r == Z_BUF_ERROR && length == uLongf(capacity) ? Inflated::too_small : Inflated::bad;
#endif
}
