// The frame's place in a video picture and the names of video files: what captures need to
// know of videos also where no encoder is built in.
#include "platform/video_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/names.h"

namespace platform {

bool is_webm_file_name(const char* path) { return name_ends_with(path, ".webm"); }

bool frame_layout(int frame_width, int frame_height, int width, int height, FrameLayout* out) {
    if (frame_width <= 0 || frame_height <= 0 || width < frame_width || height < frame_height || !out) return false;
    // The window shows the frame at 4:3, so its pixels are this much taller than wide.
    const double aspect = double(frame_width) * 3 / (double(frame_height) * 4);
    for (int sy = height / frame_height; sy >= 1; --sy) {
        const int sx = std::max(1, int(std::lround(sy / aspect)));
        if (sx * frame_width > width) continue;
        FrameLayout l;
        l.width = width;
        l.height = height;
        l.frame_width = frame_width;
        l.frame_height = frame_height;
        l.scale_x = sx;
        l.scale_y = sy;
        // Even offsets keep the borders on whole chroma samples of a 4:2:0 picture.
        l.x = (width - sx * frame_width) / 2 & ~1;
        l.y = (height - sy * frame_height) / 2 & ~1;
        *out = l;
        return true;
    }
    return false;
}

void place_frame(const std::uint32_t* frame, int pitch, const FrameLayout& l, std::uint32_t* picture) {
    const int w = l.frame_width * l.scale_x;
    for (int y = 0; y < l.height; ++y) {
        std::uint32_t* out = picture + std::size_t(y) * std::size_t(l.width);
        const int fy = y - l.y;
        if (fy < 0 || fy >= l.frame_height * l.scale_y) {
            std::fill(out, out + l.width, 0u);
            continue;
        }
        // Rows after the first of a block repeat it.
        if (fy % l.scale_y) {
            std::memcpy(out, out - l.width, std::size_t(l.width) * 4);
            continue;
        }
        std::fill(out, out + l.x, 0u);
        const std::uint32_t* in = frame + std::size_t(fy / l.scale_y) * std::size_t(pitch);
        std::uint32_t* o = out + l.x;
        for (int x = 0; x < l.frame_width; ++x) {
            const std::uint32_t p = in[x] & 0xFFFFFFu;
            for (int k = 0; k < l.scale_x; ++k) *o++ = p;
        }
        std::fill(out + l.x + w, out + l.width, 0u);
    }
}

bool is_video_file_name(const char* path) {
    return name_ends_with(path, ".mp4") || name_ends_with(path, ".mkv") || name_ends_with(path, ".webm");
}

VideoFile::QualityRange VideoFile::quality_range(const char* path) {
    // x264's and libvpx's constant rate factors: lower is better.
    if (path && is_webm_file_name(path)) return {0, 63, 31};
    return {0, 51, 20};
}

}  // namespace platform
