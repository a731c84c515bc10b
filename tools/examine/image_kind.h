// Images: PNG, BMP, PCX and JPEG, decoded by the player's own readers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "raster/png_writer.h"
#include "runtime/fatal.h"
#include "tools/examine/kind.h"
#include "tools/writers/pictures.h"

namespace examine {

using writers::PLAYER_TEMP_BYTES;

inline bool image_recognises(const Bytes& d) { return image_format(d.data(), d.size()) != nullptr; }

inline int palette_entries(const zoBITMAP& b) {
    return bitmap_format(b.type).klass == BMP_CLASS_INDEXED ? 1 << b.bits_per_pixel : 0;
}

// Writes the frame-format pixels row by row, blue, green, red, fourth byte.
inline bool write_raw(const zoBITMAP& b) {
    for (std::int32_t y = 0; y < b.height; ++y)
        if (std::fwrite(b.row(y), 4, std::size_t(b.width), stdout) != std::size_t(b.width)) return false;
    return std::fflush(stdout) == 0;
}

inline int image_report(const Options& o, const Bytes& d) {
    // A generous output area, so that the report can also say how much the player would need.
    // It is scratch beside the pool (touched only as far as the rows reach).
    const std::size_t work_size = std::size_t(1) << 28;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> work(static_cast<std::uint8_t*>(std::malloc(work_size)),
                                                             &std::free);
    if (!work) fatal_category(FATAL_ALLOCATION, nullptr);
    zoBITMAP b;
    const char* format = image_format(d.data(), d.size());
    image_decode(&b, d.data(), d.size(), BMP_ALLOC_PLAIN, work.get(), work_size);

    std::FILE* out = report_stream(o);
    const BitmapFormat& f = bitmap_format(b.type);
    std::fprintf(out, "file: %s\nformat: %s\nsize: %d x %d\nbitmap type: %s (%d, %d bits per pixel)\n", o.file,
                 format, int(b.width), int(b.height), f.name, int(b.type), int(b.bits_per_pixel));
    if (const int n = palette_entries(b))
        std::fprintf(out, "palette: %d entries\n", n);
    else
        std::fprintf(out, "palette: none\n");
    const std::size_t need = writers::player_temp_needed(d.size(), std::strcmp(format, "PNG") == 0, b.height, b.row_bytes);
    std::fprintf(out, "temporary area: %zu bytes needed (the player's default is %zu%s)\n", need,
                 PLAYER_TEMP_BYTES, need > PLAYER_TEMP_BYTES ? ", too small" : "");

    const bool alpha = f.alpha != 0;
    if (o.png || o.raw) resample(&b, 0, 0, BMP_RGBA8888);
    if (o.png && !png_write(b, o.png, alpha)) {
        std::fprintf(stderr, "tulvaris-examine: cannot write %s\n", o.png);
        return 1;
    }
    if (o.raw && !write_raw(b)) return 1;
    return 0;
}

inline std::string image_summary(const Bytes& d) { return std::string("image ") + image_format(d.data(), d.size()); }

}  // namespace examine
