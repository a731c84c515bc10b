// Reduces a true-colour picture to a 256-colour palette by median cut: boxes of the picture's
// colours are split at the weighted median of their widest channel until there are 256, each
// box's mean colour is a palette entry, and every pixel takes the nearest entry.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "tools/writers/image.h"

namespace convert {

struct ColourCount {
    std::array<std::uint8_t, 3> c;
    std::uint32_t n;
};

// rgb: 3 channels. The result has 1 channel and a 256-entry palette; a picture of 256 colours
// or fewer keeps its colours exactly.
inline writers::Image quantise(const writers::Image& rgb) {
    std::map<std::uint32_t, std::uint32_t> counts;
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            const std::uint8_t* p = rgb.at(x, y);
            ++counts[std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]];
        }
    std::vector<ColourCount> colours;
    for (const auto& [key, n] : counts) colours.push_back({{std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)}, n});

    using Box = std::pair<std::size_t, std::size_t>;  // a range of `colours`
    std::vector<Box> boxes = {{0, colours.size()}};
    auto widest = [&](const Box& b, int& channel) {
        int best = -1;
        for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (std::size_t i = b.first; i < b.second; ++i) lo = std::min<int>(lo, colours[i].c[ch]), hi = std::max<int>(hi, colours[i].c[ch]);
            if (hi - lo > best) best = hi - lo, channel = ch;
        }
        return best;
    };
    while (boxes.size() < 256) {
        std::size_t pick = boxes.size();
        int range = 0, channel = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            int ch = 0;
            const int r = boxes[i].second - boxes[i].first > 1 ? widest(boxes[i], ch) : 0;
            if (r > range) range = r, pick = i, channel = ch;
        }
        if (pick == boxes.size()) break;  // every box is one colour
        const Box b = boxes[pick];
        std::sort(colours.begin() + long(b.first), colours.begin() + long(b.second),
                  [&](const ColourCount& a, const ColourCount& c) { return a.c[channel] < c.c[channel]; });
        std::uint64_t total = 0, half = 0;
        for (std::size_t i = b.first; i < b.second; ++i) total += colours[i].n;
        std::size_t cut = b.first + 1;
        for (std::size_t i = b.first; i + 1 < b.second; ++i) {
            half += colours[i].n;
            cut = i + 1;
            if (half * 2 >= total) break;
        }
        boxes[pick] = {b.first, cut};
        boxes.push_back({cut, b.second});
    }

    writers::Image out(rgb.width, rgb.height, 1);
    out.palette.assign(768, 0);
    std::map<std::uint32_t, std::uint8_t> index;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        std::uint64_t sum[3] = {0, 0, 0}, n = 0;
        for (std::size_t i = boxes[k].first; i < boxes[k].second; ++i) {
            for (int ch = 0; ch < 3; ++ch) sum[ch] += std::uint64_t(colours[i].c[ch]) * colours[i].n;
            n += colours[i].n;
        }
        for (int ch = 0; ch < 3; ++ch) out.palette[k * 3 + std::size_t(ch)] = std::uint8_t((sum[ch] + n / 2) / n);
    }
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            const std::uint8_t* p = rgb.at(x, y);
            const std::uint32_t key = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            auto found = index.find(key);
            if (found == index.end()) {
                int best = 0, best_d = 1 << 30;
                for (std::size_t k = 0; k < boxes.size(); ++k) {
                    int d = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        const int e = int(p[ch]) - int(out.palette[k * 3 + std::size_t(ch)]);
                        d += e * e;
                    }
                    if (d < best_d) best_d = d, best = int(k);
                }
                found = index.emplace(key, std::uint8_t(best)).first;
            }
            out.at(x, y)[0] = found->second;
        }
    return out;
}

}  // namespace convert
