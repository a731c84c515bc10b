/*
 * Prepares what a bump-mapped effect draws with and walks the 8 x 8 blocks of its output.
 * BumpImages keeps three file names and their pictures: set stores a name, load makes one height
 * map and two colour pictures, and setup passes their pixels on, so load has to come before setup.
 * For a frame, bump_target describes the output, bump_grid gets a point array sized to it, and
 * draw_bump_grid draws from both once the caller has filled in the points. round_fpu and
 * grid_coordinate turn floats into integers without undefined conversions.
 */
#include "effects/bump_grid_common.h"

#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>

#include "effects/effect.h"
#include "raster/bitmap.h"
#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "raster/texture_manager.h"
#include "runtime/fatal.h"
#include "runtime/temp_area.h"
#include "runtime/memory.h"

namespace {

constexpr std::int32_t SIDE = 256;

bool eight_bit(const zoBITMAP& b) { return b.type == BMP_GREY8 || b.type == BMP_INDEX8; }

}  // namespace

std::int32_t round_fpu(float value) {
    const float r = std::nearbyint(value);
    // Values out of range (a script's huge ranges) saturate instead of being undefined.
    if (!(r > -2147483648.0f)) return r < 0 ? INT32_MIN : 0;
    if (r >= 2147483648.0f) return INT32_MAX;
    return std::int32_t(r);
}

zoBITMAP* load_bump_map(const char* file, float amount, bool to_grey) {
    // "bumpmap must be 8 bit" then says which picture it means.
    FatalFile reading(file);
    auto* map = new zoBITMAP(BMP_GREY8);
    bitmap_load(map, file, BMP_ALLOC_PLAIN);
    // Without to_grey, a picture that is not 8 bit goes on unchanged, so make_bump_map sees its
    // real type; resampling it here would turn it into grey.
    if (to_grey || (eight_bit(*map) && (map->width != SIDE || map->height != SIDE)))
        resample(map, SIDE, SIDE, BMP_GREY8);
    return make_bump_map(map, amount);
}

zoBITMAP* load_bump_picture(const char* file, bool halve) {
    auto* picture = new zoBITMAP(BMP_RGBA8888);
    bitmap_load(picture, file, BMP_ALLOC_PLAIN);
    resample(picture, SIDE, SIDE, BMP_RGBA8888);
    if (halve) halve_colours(picture);
    return picture;
}

bool BumpImages::set(std::int32_t number, const char* file) {
    if (number < 0 || number > 2) return false;
    // The copy is made before the old name is freed, and the slot owns it from then on.
    replace_name(names[number], copy_text(file));
    return true;
}

void BumpImages::load(const char* prefix, const char* missing, float bump_amount, bool grey_height_map) {
    for (int k = 0; k < 3; ++k) {
        if (!names[k]) fatal_error(prefix, missing);
        delete images[k];
        images[k] = k == 0 ? load_bump_map(names[k], bump_amount, grey_height_map) : load_bump_picture(names[k], true);
    }
}

void BumpImages::release() {
    for (int k = 0; k < 3; ++k) {
        delete images[k];
        images[k] = nullptr;
        replace_name(names[k], nullptr);
    }
}

BumpBlocks BumpImages::setup(std::int32_t pitch) const {
    return bump_setup(images[0]->pixels, images[1]->pixels, images[2]->pixels, pitch);
}

BumpTarget bump_target(zoEFFECT& effect, bool texture_output) {
    BumpTarget t;
    if (texture_output) {
        if (!effect.texture) return t;
        t.pixels = reinterpret_cast<std::uint32_t*>(effect.texture->level_memory[0] + effect.texture->level_offsets[0]);
        t.columns = effect.texture_width / 8;
        t.rows = effect.texture_height / 8;
        t.pitch = SIDE * 4;
        return t;
    }
    zoBITMAP* target = effect.current_target();
    if (!target || target->type != BMP_RGBA8888) return t;
    t.pixels = target->row32(0);
    // Whole blocks only: a width of 324 gives 40 columns and leaves the last 4 pixels undrawn.
    t.columns = target->width / 8;
    t.rows = target->height / 8;
    t.pitch = target->pitch;
    return t;
}

// The result carries 8 zero bits below the whole number: 1.0 gives 0x100 and -1.0 gives
// 0xFFFFFF00. NaN and infinities give 0.
std::uint32_t grid_coordinate(float value) {
    const double r = std::nearbyint(double(value));
    if (!std::isfinite(r)) return 0;
    // Only the low 24 bits survive the shift into the 32-bit coordinate: for whole numbers in
    // 64-bit range those of their two's complement, which is r modulo 2^24.
    if (std::fabs(r) < 9223372036854775808.0) return (std::uint32_t(std::int64_t(r)) & 0xFFFFFFu) << 8;
    double low = std::fmod(r, 16777216.0);
    if (low < 0) low += 16777216.0;
    return std::uint32_t(low) << 8;
}

BumpGrid bump_grid(const BumpTarget& target, std::int32_t skip) {
    BumpGrid g;
    g.columns = target.columns;
    g.rows = target.rows;
    // Neighbouring blocks share corners, so there is one more point than blocks each way, at 8
    // bytes a point: 320 x 200 pixels give 40 x 25 blocks and 41 x 26 x 8 = 8528 bytes. The skip
    // bytes in front of the points stay free for the caller.
    const std::int32_t bytes = (g.columns + 1) * (g.rows + 1) * 8;
    g.points = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(temp_get(skip + bytes)) + skip);
    return g;
}

void draw_bump_grid(const BumpBlocks& blocks, const BumpTarget& target, const BumpGrid& grid, float light_x,
                    float light_y, float step_x, float step_y) {
    if (!target.pixels) return;
    auto* row = reinterpret_cast<std::uint8_t*>(target.pixels);
    for (std::int32_t r = 0; r < target.rows; ++r) {
        // The mask wraps the light into 0 to 255, negative values too: -1 becomes 255 and 256
        // becomes 0.
        const int ly = round_fpu(light_y + float(r) * step_y) & 0xFF;
        auto* block = reinterpret_cast<std::uint32_t*>(row);
        for (std::int32_t c = 0; c < target.columns; ++c) {
            const int lx = round_fpu(light_x + float(c) * step_x) & 0xFF;
            draw_bump_block(blocks, block, lx, ly, grid.at(c, r), grid.at(c, r + 1));
            block += 8;
        }
        row += std::intptr_t(target.pitch) * 8;
    }
}

void LightPath::position(float t, std::int32_t& x, std::int32_t& y) const {
    x = round_fpu(-32.0f + ranges[0] * std::sin(speeds[0] * t) + ranges[1] * std::sin(speeds[1] * t));
    y = round_fpu(28.0f + ranges[2] * std::sin(speeds[2] * t) + ranges[3] * std::sin(speeds[3] * t));
}

void set_light_floats(float (&values)[4], const CommandArgs& args) {
    for (int i = 0; i < 4; ++i) values[i] = args.f_at(i);
}


// Takes ownership of name, which must come from new[] or be null to empty the slot.
void replace_name(char*& slot, char* name) {
    delete[] slot;
    slot = name;
}
