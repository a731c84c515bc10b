// The video clip: six glowing dots circling and changing colour, on black so a sprite can add
// it to the frame. Encoded with tulvaris-bvd's encoder; the last frame leads back to the first.
#pragma once

#include <cmath>

#include "raster/bitmap.h"
#include "tools/assets/canvas.h"
#include "tools/assets/image_files.h"
#include "tools/bvd/encoder.h"

namespace assets {

constexpr int CLIP_SIZE = 80, CLIP_FRAMES = 24;

inline Image spinner_frame(int n) {
    const int S = CLIP_SIZE;
    Image img(S, S, 3);
    const double turn = 2 * PI * n / (6.0 * CLIP_FRAMES), r = S * 0.32, sigma = S * 0.06;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            double rgb[3] = {};
            for (int k = 0; k < 6; ++k) {
                const double a = 2 * PI * k / 6 + turn;
                const double dx = x + 0.5 - S / 2.0 - r * std::cos(a), dy = y + 0.5 - S / 2.0 - r * std::sin(a);
                const double glow = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
                // Each dot's hue walks round the colour circle with the dot.
                const double hue = a + 2 * PI * n / CLIP_FRAMES;
                for (int c = 0; c < 3; ++c) rgb[c] += glow * (0.55 + 0.45 * std::cos(hue - c * 2.0944));
            }
            std::uint8_t* p = img.at(x, y);
            for (int c = 0; c < 3; ++c) p[c] = to_byte(255 * std::min(1.0, rgb[c]));
        }
    return img;
}

inline Bytes spinner_clip() {
    bvd::Settings settings;
    settings.colours = 32;
    settings.zlib = true;
    bvd::Bytes clip = bvd::clip_header();
    std::vector<bvd::Vec> codebook;
    long reused = 0;
    for (int n = 0; n < CLIP_FRAMES; ++n) {
        Image img = spinner_frame(n);
        zoBITMAP frame(CLIP_SIZE, CLIP_SIZE, BMP_RGBA8888);
        for (int y = 0; y < CLIP_SIZE; ++y)
            for (int x = 0; x < CLIP_SIZE; ++x) {
                const std::uint8_t* p = img.at(x, y);
                frame.row32(y)[x] = std::uint32_t(p[2]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]) << 16;
            }
        std::string error;
        if (!bvd::add_frame(clip, frame, std::size_t(n), settings, codebook, reused, error)) return {};
    }
    bvd::finish_clip(clip, CLIP_FRAMES, CLIP_SIZE, CLIP_SIZE, settings);
    return Bytes(clip.begin(), clip.end());
}

}  // namespace assets
