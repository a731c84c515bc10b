#include "raster/image_load.h"

#include <cstdio>

#include "raster/image_decode.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"

void bitmap_load(zoBITMAP* b, const char* name, int mode) {
    b->release();
    b->allocation_mode = static_cast<std::uint8_t>(mode);
    FileHandle f;
    file_open(&f, name);
    const std::int32_t size = file_size(&f);
    auto* temp = static_cast<std::uint8_t*>(temp_get(0));
    const std::int32_t temp_bytes = temp_size();
    if (temp_bytes < size) {
        // Loading nothing would leave callers with an empty picture, so this ends the run.
        char text[512];
        std::snprintf(text, sizeof text, "temp (%d bytes) is too small for file %s (%d bytes)!", temp_bytes, name,
                      size);
        fatal_error("zoBITMAP: ", text);
    }
    // The file takes the front of the temporary area, so the pool holds nothing but the bitmap;
    // the PNG reader's output area is the rest, which bounds how large a picture may be.
    file_read(&f, temp, size);
    file_close(&f);
    // The readers' messages name no file.
    FatalFile reading(name);
    image_decode(b, temp, std::size_t(size), mode, temp + size, std::size_t(temp_bytes - size));
}
