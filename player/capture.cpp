#include "player/capture.h"

#include <cstdio>

#include "raster/bitmap.h"
#include "raster/png_writer.h"

// Frames are opaque: RGB keeps the files a quarter smaller than RGBA.
bool capture_write_png(const zoBITMAP& frame, const char* path) { return png_write(frame, path, false); }

void capture_frame_path(char* out, unsigned size, const char* dir, std::int32_t n) {
    std::snprintf(out, size, "%s/frame_%05d.png", dir, int(n));
}
