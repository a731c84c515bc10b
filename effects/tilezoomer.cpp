#include "effects/tilezoomer.h"

#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effects/bump_grid_common.h"
#include "raster/bitmap.h"
#include "raster/raster.h"
#include "raster/texture_manager.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace {

constexpr const char* PREFIX = "efuTILEZOOMER : ";

// One texel per pixel: an 8-bit texture through its palette 0, a 32-bit one as it is.
struct PaletteTexel {
    const std::uint8_t* texels;
    const std::uint32_t* colours;  // palette 0 as pixels
    std::uint32_t operator()(unsigned index) const { return colours[texels[index]]; }
};
struct ColourTexel {
    const std::uint32_t* texels;
    std::uint32_t operator()(unsigned index) const { return texels[index] & 0xFFFFFFu; }
};

// Texel (u, v) of pixel (x, y) is (a x + c y, b x + d y) in wrapping 16.16, so whole rows can be
// walked instead of 8 x 8 blocks: the same texels for the same pixels, in another order. Pixel
// rows first .. end - 1 of the target, each a function of its own y alone.
template <class Texel>
void draw_tiles(std::uint8_t* frame, std::int32_t pitch, std::int32_t columns, std::int32_t first, std::int32_t end,
                const TileSteps& s, std::uint32_t u_mask, std::uint32_t v_mask, const Texel& texel) {
    const std::uint32_t a = std::uint32_t(s.a), b = std::uint32_t(s.b), c = std::uint32_t(s.c), d = std::uint32_t(s.d);
    const std::int32_t width = columns * 8;
#if defined(__SSE2__)
    const __m128i step_u = _mm_set1_epi32(int(4 * a)), step_v = _mm_set1_epi32(int(4 * b));
    const __m128i mask_u = _mm_set1_epi32(int(u_mask)), mask_v = _mm_set1_epi32(int(v_mask << 8));
    const __m128i lane_u = _mm_set_epi32(int(3 * a), int(2 * a), int(a), 0);
    const __m128i lane_v = _mm_set_epi32(int(3 * b), int(2 * b), int(b), 0);
#endif
    for (std::int32_t y = first; y < end; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(frame + std::intptr_t(y) * pitch);
        std::uint32_t u = c * std::uint32_t(y), v = d * std::uint32_t(y);
        std::int32_t x = 0;
#if defined(__SSE2__)
        __m128i uu = _mm_add_epi32(_mm_set1_epi32(int(u)), lane_u), vv = _mm_add_epi32(_mm_set1_epi32(int(v)), lane_v);
        // Texel addresses leave the register two at a time through a 64-bit one.
        for (; x + 4 <= width; x += 4) {
            const __m128i at = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(uu, 16), mask_u), _mm_and_si128(_mm_srli_epi32(vv, 8), mask_v));
            const auto lo = std::uint64_t(_mm_cvtsi128_si64(at)), hi = std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(at, at)));
            out[x] = texel(unsigned(lo & 0xFFFF));
            out[x + 1] = texel(unsigned(lo >> 32));
            out[x + 2] = texel(unsigned(hi & 0xFFFF));
            out[x + 3] = texel(unsigned(hi >> 32));
            uu = _mm_add_epi32(uu, step_u);
            vv = _mm_add_epi32(vv, step_v);
        }
        u += a * std::uint32_t(x);
        v += b * std::uint32_t(x);
#endif
        for (; x < width; ++x, u += a, v += b) out[x] = texel((((v >> 16) & v_mask) << 8) | ((u >> 16) & u_mask));
    }
}

}  // namespace

TileSteps tile_steps(float t) {
    const float theta = 0.5f * t;
    const float quarter = float(std::numbers::pi / 2);
    return TileSteps{round_fpu(65536.0f * 0.8f * std::cos(theta)), round_fpu(65536.0f * 0.8f * std::sin(theta)),
                       round_fpu(65536.0f * 0.8f * std::cos(theta - quarter)),
                       round_fpu(65536.0f * 0.8f * std::sin(theta - quarter))};
}

namespace {

// Any image number names the tile picture.
constexpr ImageSlot k_images[] = {{-1, NAMES_FILE, false, "the tile picture (N is any number from 0)"}};

zoEFFECT* create_tilezoomer(const char* name) { return new efuTILEZOOMER(name); }

}  // namespace

constinit const Command tilezoomer_commands[] = {end_of_commands()};

constinit const EffectClass tilezoomer_class = {"tilezoomer", "efuTILEZOOMER", PREFIX, EFFECT_PREFIX, ALL_COMMON,
                                            tilezoomer_commands, k_images, 1,
                                            "An endlessly tiled picture that turns steadily; it has no commands of its own.",
                                            create_tilezoomer};

efuTILEZOOMER::efuTILEZOOMER(const char* name) : zoEFFECT(name, &tilezoomer_class) { texture_capable = 1; }

efuTILEZOOMER::~efuTILEZOOMER() { own_deinit(); }

bool efuTILEZOOMER::set_image(std::int32_t number, const char* file) {
    if (number < 0) return false;
    replace_name(image_name, copy_text(file));
    return true;
}

const Command* efuTILEZOOMER::own_commands() { return tilezoomer_commands; }

int efuTILEZOOMER::own_load() {
    if (!image_name) fatal_error(PREFIX, "\nMissing mapfile.");
    // The test keeps a repeated load from requesting a texture that own_deinit would release only
    // once.
    if (!tiles) tiles = g_textures.request_texture(image_name);
    return 0;
}

void efuTILEZOOMER::own_deinit() {
    drawn = false;
    if (tiles) g_textures.release_texture(tiles);
    tiles = nullptr;
    replace_name(image_name, nullptr);
}

void efuTILEZOOMER::draw() {
    // Whole blocks of the target only: 40 x 25 of them in a frame. In output mode 2 the target is
    // the effect's own texture, which a 3D material shows.
    const BumpTarget target = bump_target(*this, output_mode == OUTPUT_TEXTURE);
    if (!tiles || !target.pixels) return;
    const TileSteps s = tile_steps(effect_time);
    // The own texture holds what the last drawing left; the same steps draw the same texels.
    const Drawn now{s.a, s.b, s.c, s.d, target.pixels, target.pitch, target.columns, target.rows, tiles};
    if (output_mode == OUTPUT_TEXTURE && drawn && now == last_drawn) return;
    drawn = output_mode == OUTPUT_TEXTURE;
    last_drawn = now;
    auto* pixels = reinterpret_cast<std::uint8_t*>(target.pixels);
    const std::uint32_t u_mask = tiles->level_masks[0] & 0xFF, v_mask = (tiles->level_masks[0] >> 8) & 0xFF;
    const std::uint8_t* level = tiles->level_memory[0] + tiles->level_offsets[0];
    // Rows in shares on the run's threads, each share its own pixels.
    auto rows = [&](const auto& texel) {
        platform::run_shares(g_raster ? &g_raster->workers() : nullptr, target.rows * 8, [&](int first, int end) {
            draw_tiles(pixels, target.pitch, target.columns, first, end, s, u_mask, v_mask, texel);
        });
    };
    if (tiles->texel_size == 1 && tiles->palettes) {
        std::uint32_t colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = tiles->palettes[i].pixel();
        rows(PaletteTexel{level, colours});
    } else if (tiles->texel_size == 4) {
        rows(ColourTexel{reinterpret_cast<const std::uint32_t*>(level)});
    }
}

// Whole 8 x 8 blocks: every pixel of a target whose sides are multiples of 8.
bool efuTILEZOOMER::covers_target() {
    if (!tiles || !((tiles->texel_size == 1 && tiles->palettes) || tiles->texel_size == 4)) return false;
    const BumpTarget target = bump_target(*this, output_mode == OUTPUT_TEXTURE);
    if (!target.pixels) return false;
    // A texture's rows are 256 texels apart: a wider one is not drawn as a whole.
    if (output_mode == OUTPUT_TEXTURE)
        return texture_width % 8 == 0 && texture_height % 8 == 0 && texture_width <= 256 && texture_height <= 256;
    const zoBITMAP* b = current_target();
    return b->width % 8 == 0 && b->height % 8 == 0;
}
