// A picture on its way to a file: plain pixel rows in file order (red, green, blue, alpha) or
// palette indices with a 256-entry palette.
#pragma once

#include <cstdint>
#include <vector>

namespace writers {

// channels 1 (grey or palette index), 3 (red, green, blue) or 4 (plus alpha).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;  // 256 entries of red, green, blue for palette images

    Image() = default;
    Image(int w, int h, int c) : width(w), height(h), channels(c), pixels(std::size_t(w) * h * c, 0) {}

    bool indexed() const { return !palette.empty(); }
    std::uint8_t* at(int x, int y) { return &pixels[(std::size_t(y) * width + x) * channels]; }
    const std::uint8_t* at(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * channels]; }
};

}  // namespace writers
