// A written picture read back by the player's readers: the same pixels as meant (JPEG aside,
// which is lossy), and whether the player's temporary area holds it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "runtime/fatal.h"
#include "tools/writers/image.h"
#include "tools/writers/pictures.h"

namespace convert {


struct ReadBack {
    std::string type;        // the bitmap type the player makes of it
    int differing = 0;       // pixels unlike the picture meant
    std::size_t needed = 0;  // bytes of temporary area the load takes
    std::size_t available = 0;
};

inline ReadBack read_back(const writers::Bytes& file, const writers::Image& meant, bool lossy) {
    ReadBack r;
    // Room for the inflated rows of any PNG, beside the pool (touched only as far as the rows reach).
    const std::size_t work_size = std::size_t(1) << 28;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> work(static_cast<std::uint8_t*>(std::malloc(work_size)), &std::free);
    if (!work) fatal_category(FATAL_ALLOCATION, nullptr);
    zoBITMAP b;
    image_decode(&b, file.data(), file.size(), BMP_ALLOC_PLAIN, work.get(), work_size);
    r.type = bitmap_format(b.type).name;
    const bool png = file.size() > 4 && file[1] == 'P' && file[2] == 'N' && file[3] == 'G';
    r.needed = writers::player_temp_needed(file.size(), png, b.height, b.row_bytes);
    r.available = writers::PLAYER_TEMP_BYTES;
    resample(&b, 0, 0, BMP_RGBA8888);
    if (lossy) return r;
    for (int y = 0; y < meant.height; ++y)
        for (int x = 0; x < meant.width; ++x) {
            const std::uint8_t* p = meant.at(x, y);
            std::uint8_t want[4] = {p[0], p[0], p[0], 255};
            if (meant.indexed()) {
                for (int c = 0; c < 3; ++c) want[c] = meant.palette[std::size_t(p[0]) * 3 + std::size_t(c)];
            } else if (meant.channels >= 3) {
                for (int c = 0; c < meant.channels; ++c) want[c] = p[c];
            }
            const std::uint8_t* q = b.row(y) + std::size_t(x) * 4;  // blue, green, red, alpha
            const bool alpha_kept = meant.channels == 4;
            if (q[2] != want[0] || q[1] != want[1] || q[0] != want[2] || (alpha_kept && q[3] != want[3])) ++r.differing;
        }
    return r;
}

}  // namespace convert
