// Video clips ("BVIDEO"): header facts, and a contact sheet of every frame.
#pragma once

#include <cstdio>
#include <cstring>

#include "raster/bitmap.h"
#include "raster/png_writer.h"
#include "raster/video_clip.h"
#include "tools/examine/kind.h"

namespace examine {

inline bool clip_recognises(const Bytes& d) {
    return d.size() >= sizeof bvideo::MAGIC && std::memcmp(d.data(), bvideo::MAGIC, sizeof bvideo::MAGIC) == 0;
}

// Frames side by side, at most eight in a row, two pixels of dark grey between them. A long clip
// gets smaller pictures (every second, third ... pixel), so the sheet stays within 16 MB of the
// memory pool whatever the clip's length.
inline void contact_sheet(zoVIDEO& clip, zoBITMAP& sheet) {
    constexpr std::int32_t GAP = 2;
    constexpr std::uint32_t BACKGROUND = 0x202020;
    constexpr std::int64_t MAX_BYTES = 16 << 20;
    const std::int32_t n = clip.frame_count(), w = clip.width(), h = clip.height();
    const std::int32_t columns = n < 8 ? n : 8, rows = (n + columns - 1) / columns;
    std::int32_t step = 1;
    auto side = [&](std::int32_t count, std::int32_t length) { return GAP + count * ((length + step - 1) / step + GAP); };
    while (step < w && step < h && std::int64_t(side(columns, w)) * side(rows, h) * 4 > MAX_BYTES) ++step;
    const std::int32_t tw = (w + step - 1) / step, th = (h + step - 1) / step;
    sheet.set_geometry(side(columns, w), side(rows, h), BMP_RGBA8888);
    sheet.allocate();
    for (std::int32_t y = 0; y < sheet.height; ++y)
        for (std::int32_t x = 0; x < sheet.width; ++x) sheet.row32(y)[x] = BACKGROUND;
    for (std::int32_t f = 0; f < n; ++f) {
        const zoBITMAP* frame = clip.clip_frame(float(f) / clip.frame_rate, 0);
        const std::int32_t x0 = GAP + (f % columns) * (tw + GAP), y0 = GAP + (f / columns) * (th + GAP);
        for (std::int32_t y = 0; y < th; ++y)
            for (std::int32_t x = 0; x < tw; ++x) sheet.row32(y0 + y)[x0 + x] = frame->row32(y * step)[x * step] & 0xFFFFFF;
    }
}

inline int clip_report(const Options& o, const Bytes& d) {
    zoVIDEO clip(o.file, d.data(), d.size());
    // The clip has checked every record size against the file.
    std::int32_t zlib_frames = 0;
    std::size_t at = bvideo::HEADER_SIZE;
    for (std::int32_t f = 0; f < clip.frame_count(); ++f) {
        if (le32(d, at) & bvideo::FRAME_ZLIB) ++zlib_frames;
        at += le32(d, at + 4);
    }
    std::FILE* out = report_stream(o);
    std::fprintf(out, "file: %s\nformat: BVIDEO clip\nframes: %d (%.1f s at %.0f frames per second)\n", o.file,
                 int(clip.frame_count()), double(clip.frame_count()) / double(clip.frame_rate),
                 double(clip.frame_rate));
    std::fprintf(out, "size: %d x %d\nblocks: %d x %d\nzlib frames: %d\n", int(clip.width()), int(clip.height()),
                 int(clip.block_size()), int(clip.block_size()), int(zlib_frames));
    // tulvaris-bvd keeps the rate the clip was made for where the player does not look.
    if (const std::uint32_t made_for = le32(d, 28); made_for > 0 && made_for <= 1000)
        std::fprintf(out, "made for: %u frames per second (give the effect set_fps %u)\n", unsigned(made_for),
                     unsigned(made_for));
    if (o.png) {
        zoBITMAP sheet;
        contact_sheet(clip, sheet);
        if (!png_write(sheet, o.png, false)) {
            std::fprintf(stderr, "tulvaris-examine: cannot write %s\n", o.png);
            return 1;
        }
    }
    if (o.raw) {
        // Every frame in order, blue, green, red, fourth byte.
        for (std::int32_t f = 0; f < clip.frame_count(); ++f) {
            const zoBITMAP* frame = clip.clip_frame(float(f) / clip.frame_rate, 0);
            for (std::int32_t y = 0; y < frame->height; ++y)
                if (std::fwrite(frame->row(y), 4, std::size_t(frame->width), stdout) != std::size_t(frame->width))
                    return 1;
        }
        if (std::fflush(stdout) != 0) return 1;
    }
    return 0;
}

inline std::string clip_summary(const Bytes& d) {
    char line[96];
    std::snprintf(line, sizeof line, "clip %u x %u, %u frames, %s blocks", unsigned(le32(d, 16)),
                  unsigned(le32(d, 20)), unsigned(le32(d, 12)), le32(d, 24) ? "4 x 4" : "2 x 2");
    return line;
}

}  // namespace examine
