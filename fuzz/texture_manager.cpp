// The texture manager's pictures. The first byte picks the kind: bits 0-1 the type (grey8,
// index8, rgb888, or rgba8888, which textures refuse), bit 2 a mip atlas, bit 3 a bump texture
// instead; the next two bytes are the width and height halved (up to 511, past the 256 a page
// holds); then the palette of an index8 picture and the pixels (zero beyond the input). The
// texture is built beside one already placed, its texels read, and everything released.
#include <cstring>
#include <new>

#include "lightwave_fuzz_support.h"
#include "raster/texture_manager.h"

namespace {

const int TYPES[] = {BMP_GREY8, BMP_INDEX8, BMP_RGB888, BMP_RGBA8888};

zoTEXTUREMANAGER g_manager;

// Reads every texel of every level through the fillers' addressing.
std::uint32_t sum_texels(const Texture* t) {
    std::uint32_t sum = 0;
    for (int l = 0; l < t->level_count; ++l)
        for (std::uint32_t i = 0; i < 65536; i += 7) {
            const std::uint8_t* p = t->level_memory[l] + t->level_offsets[l] + (i & t->level_masks[l]) * std::uint32_t(t->texel_size);
            for (int b = 0; b < t->texel_size; ++b) sum += p[b];
        }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lwfuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    bool ended = false;
    lwfuzz::run([&] {
        const int type = TYPES[data[0] & 3];
        const bool atlas = data[0] & 4, bump = data[0] & 8;
        zoBITMAP image(std::int32_t(data[1]) * 2 + 1, std::int32_t(data[2]) * 2 + 1, type);
        std::size_t at = 3;
        auto take = [&](std::uint8_t* out, std::size_t n) {
            std::memset(out, 0, n);
            if (at < size) std::memcpy(out, data + at, size - at < n ? size - at : n);
            at += n;
        };
        if (type == BMP_INDEX8) {
            image.allocate_palette();
            take(reinterpret_cast<std::uint8_t*>(image.palette), 256 * sizeof(zoCOLOR));
        }
        for (std::int32_t y = 0; y < image.height; ++y) take(image.row(y), std::size_t(image.row_bytes));
        // A texture placed first, so that the new one has to find room beside it.
        Texture* first = g_manager.create_target_texture(48, 80, 1, "");
        Texture* t = bump ? g_manager.bump_from_bitmap(image, "fuzz") : g_manager.texture_from_bitmap(image, "fuzz", atlas);
        volatile std::uint32_t sum = sum_texels(t) + sum_texels(first);
        (void)sum;
        g_manager.release_texture(t);
        g_manager.release_texture(first);
        g_manager.reset();
        ended = true;
    });
    // After a fatal error the sweep has released its blocks already.
    if (!ended) new (&g_manager) zoTEXTUREMANAGER;
    return 0;
}
