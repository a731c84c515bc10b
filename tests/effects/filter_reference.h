// What the filter tests work their expected pixels out with: pixels from channels, the
// multiplication table's formula, pixels that name their own position, and the noise generator
// from its definition.
#pragma once

#include <cstdint>

namespace filter_reference {

inline std::uint32_t bgr(int b, int g, int r) { return std::uint32_t(b) | std::uint32_t(g) << 8 | std::uint32_t(r) << 16; }
inline std::uint32_t grey(int v) { return bgr(v, v, v); }
inline int mul(int k, int l) { return k * l / 255; }
// x in the low 16 bits, y above, so a warp's output shows where it read.
inline std::uint32_t coord(int x, int y) { return std::uint32_t(x) | std::uint32_t(y) << 16; }

struct ReferenceNoise {
    std::uint32_t s = 0xF31782CE;
    std::uint32_t next() {
        const std::uint32_t t = (s + 0xF31782CEu) ^ 0xF31782CEu;
        s = (t >> 1) | (t << 31);
        return s;
    }
};

}  // namespace filter_reference
