#include "effects/tilezoomer.h"

#include <cmath>
#include <numbers>

#include "effects/bump_grid_common.h"
#include "raster/bitmap.h"
#include "raster/texture_manager.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace {

constexpr const char* PREFIX = "efuTILEZOOMER : ";

// One texel per pixel: an 8-bit texture through its palette 0, a 32-bit one as it is.
struct PaletteTexel {
    const std::uint8_t* texels;
    const zoCOLOR* palette;
    std::uint32_t operator()(unsigned index) const { return palette[texels[index]].pixel(); }
};
struct ColourTexel {
    const std::uint32_t* texels;
    std::uint32_t operator()(unsigned index) const { return texels[index] & 0xFFFFFFu; }
};

template <class Texel>
void draw_tiles(std::uint8_t* frame, std::int32_t pitch, std::int32_t columns, std::int32_t rows,
                const TileSteps& s, std::uint32_t u_mask, std::uint32_t v_mask, const Texel& texel) {
    const std::uint32_t a = std::uint32_t(s.a), b = std::uint32_t(s.b), c = std::uint32_t(s.c), d = std::uint32_t(s.d);
    for (std::int32_t br = 0; br < rows; ++br)
        for (std::int32_t bc = 0; bc < columns; ++bc) {
            std::uint32_t row_u = 8 * a * std::uint32_t(bc) + 8 * c * std::uint32_t(br);
            std::uint32_t row_v = 8 * b * std::uint32_t(bc) + 8 * d * std::uint32_t(br);
            std::uint8_t* line = frame + std::intptr_t(br) * 8 * pitch + std::intptr_t(bc) * 32;
            for (int j = 0; j < 8; ++j) {
                auto* out = reinterpret_cast<std::uint32_t*>(line);
                std::uint32_t u = row_u, v = row_v;
                for (int i = 0; i < 8; ++i) {
                    out[i] = texel((((v >> 16) & v_mask) << 8) | ((u >> 16) & u_mask));
                    u += a;
                    v += b;
                }
                row_u += c;
                row_v += d;
                line += pitch;
            }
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
    if (!tiles) tiles = g_textures.request_texture(image_name);
    return 0;
}

void efuTILEZOOMER::own_deinit() {
    if (tiles) g_textures.release_texture(tiles);
    tiles = nullptr;
    replace_name(image_name, nullptr);
}

void efuTILEZOOMER::draw() {
    // Whole blocks of the target only: 40 x 25 of them in a frame. In output mode 2 the target is
    // the effect's own texture, which a 3D material shows.
    const BumpTarget target = bump_target(*this, output_mode == OUTPUT_TEXTURE);
    if (!tiles || !target.pixels) return;
    auto* pixels = reinterpret_cast<std::uint8_t*>(target.pixels);
    const TileSteps s = tile_steps(effect_time);
    const std::uint32_t u_mask = tiles->level_masks[0] & 0xFF, v_mask = (tiles->level_masks[0] >> 8) & 0xFF;
    const std::uint8_t* level = tiles->level_memory[0] + tiles->level_offsets[0];
    if (tiles->texel_size == 1 && tiles->palettes)
        draw_tiles(pixels, target.pitch, target.columns, target.rows, s, u_mask, v_mask, PaletteTexel{level, tiles->palettes});
    else if (tiles->texel_size == 4)
        draw_tiles(pixels, target.pitch, target.columns, target.rows, s, u_mask, v_mask,
                   ColourTexel{reinterpret_cast<const std::uint32_t*>(level)});
}

// Whole 8 x 8 blocks: every pixel of a target whose sides are multiples of 8.
bool efuTILEZOOMER::covers_target() {
    if (!tiles || !((tiles->texel_size == 1 && tiles->palettes) || tiles->texel_size == 4)) return false;
    const BumpTarget target = bump_target(*this, output_mode == OUTPUT_TEXTURE);
    if (!target.pixels) return false;
    if (output_mode == OUTPUT_TEXTURE) return texture_width % 8 == 0 && texture_height % 8 == 0;
    const zoBITMAP* b = current_target();
    return b->width % 8 == 0 && b->height % 8 == 0;
}
