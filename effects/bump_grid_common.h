// What the bump effects (forcefield, twist, bump grid, bump force) share: loading their three or
// four 256 x 256 images, the output they draw into, the grid of texture coordinates one point per
// 8 x 8 block, the light path on summed sines and the walk over the blocks.
#pragma once

#include <cstdint>

#include "effects/effect.h"
#include "raster/bitmap_plugins.h"
#include "runtime/timeline.h"

class zoBITMAP;
class zoEFFECT;

// Loads a height map and makes its bump map. Maps that are not 256 x 256 are resampled to that
// size first, since the block renderer addresses them with 8-bit wrapping coordinates; with
// `to_grey` every map is converted to 256 x 256 grey8, otherwise the map keeps its type (and an
// image that is not 8-bit is refused by make_bump_map).
zoBITMAP* load_bump_map(const char* file, float amount, bool to_grey);
// Loads a picture as a 256 x 256 rgba8888 bitmap, halved when asked.
zoBITMAP* load_bump_picture(const char* file, bool halve);

// The height map, texture and light map of the twist, bump grid and bump force, by their image
// numbers 0, 1 and 2.
struct BumpImages {
    char* names[3] = {};
    zoBITMAP* images[3] = {};  // 0 the bump map, 1 and 2 rgba8888 256 x 256, halved

    BumpImages() = default;
    BumpImages(const BumpImages&) = delete;
    BumpImages& operator=(const BumpImages&) = delete;
    ~BumpImages() { release(); }

    // False for numbers other than 0 to 2.
    bool set(std::int32_t number, const char* file);
    // A missing name ends the run with prefix and message.
    void load(const char* prefix, const char* missing, float bump_amount, bool grey_height_map);
    bool loaded() const { return images[0] && images[1] && images[2]; }
    // Destroys the images and forgets the names.
    void release();
    BumpBlocks setup(std::int32_t pitch) const;
};

// Where one frame of blocks goes: `columns` x `rows` blocks of 8 x 8 pixels.
struct BumpTarget {
    std::uint32_t* pixels = nullptr;
    std::int32_t columns = 0, rows = 0;
    std::int32_t pitch = 0;  // bytes
};
// The texture of an effect in output mode 2 (row pitch 1,024), or else the raster's current
// target. Blocks cover only whole 8 x 8 cells of the target; null pixels when there is none.
BumpTarget bump_target(zoEFFECT& effect, bool texture_output);

// One grid coordinate from its value in units of 1/65,536 texel: rounded to the nearest integer
// (halves to even), then given 24 fractional bits; the texel part wraps at 256.
std::uint32_t grid_coordinate(float value);

// (columns + 1) x (rows + 1) grid points, each a (u, v) pair of grid coordinates.
struct BumpGrid {
    std::uint32_t* points = nullptr;
    std::int32_t columns = 0, rows = 0;

    std::uint32_t* at(std::int32_t c, std::int32_t r) const {
        return points + 2 * (std::intptr_t(r) * (columns + 1) + c);
    }
};

// The grid for a target, `skip` bytes into the temporary work area.
BumpGrid bump_grid(const BumpTarget& target, std::int32_t skip);

// Fills every grid point (c, r) from texel(c, r, u, v), which gives u and v in 1/65,536 texels.
template <class Texel>
void fill_bump_grid(const BumpGrid& grid, Texel&& texel) {
    for (std::int32_t r = 0; r <= grid.rows; ++r)
        for (std::int32_t c = 0; c <= grid.columns; ++c) {
            float u = 0, v = 0;
            texel(c, r, u, v);
            std::uint32_t* p = grid.at(c, r);
            p[0] = grid_coordinate(u);
            p[1] = grid_coordinate(v);
        }
}

// Draws every block of the target. The light map position of block (c, r) is
// (round(light_x + c x step_x), round(light_y + r x step_y)) modulo 256.
void draw_bump_grid(const BumpBlocks& blocks, const BumpTarget& target, const BumpGrid& grid, float light_x,
                    float light_y, float step_x, float step_y);

// The wandering light of the twist, bump grid and bump force: two summed sines per axis
// around (-32, 28).
struct LightPath {
    float speeds[4] = {};  // S1 ... S4
    float ranges[4] = {};  // R1 ... R4

    // Light x and y at time t, rounded.
    void position(float t, std::int32_t& x, std::int32_t& y) const;
};
void set_light_floats(float (&values)[4], const CommandArgs& args);

// Parameter rows the bump family shares.
inline constexpr Param k_bump_amount[] = {float_param("amount", "factor", "height of the bumps made from the height map (used at load)", "1")};
inline constexpr Param k_bump_origin[] = {int_param("x", "pixels", "centre column"), int_param("y", "pixels", "centre row")};
inline constexpr Param k_light_speeds[] = {
    float_param("s1", "radians per second", "first x wave of the light"), float_param("s2", "radians per second", "second x wave"),
    float_param("s3", "radians per second", "first y wave"), float_param("s4", "radians per second", "second y wave")};
inline constexpr Param k_light_ranges[] = {
    float_param("r1", "pixels", "reach of the first x wave"), float_param("r2", "pixels", "reach of the second x wave"),
    float_param("r3", "pixels", "reach of the first y wave"), float_param("r4", "pixels", "reach of the second y wave")};
inline constexpr Param k_time_offset[] = {float_param("offset", "seconds", "added to the effect's clock", "0")};
inline constexpr ImageSlot k_bump_images[] = {
    {0, NAMES_FILE, false, "the height map, 8-bit grey or palette (resampled to 256 x 256)"},
    {1, NAMES_FILE, false, "the texture (256 x 256)"},
    {2, NAMES_FILE, false, "the light map (256 x 256)"},
};
inline constexpr const char* LIGHT_SPEEDS_SENTENCE = "Sets the speeds of the light's path: x = -32 + r1 sin(s1 t) + r2 sin(s2 t), y = 28 + r3 sin(s3 t) + r4 sin(s4 t).";
inline constexpr const char* LIGHT_RANGES_SENTENCE = "Sets the reaches of the light's path (see set_lightspeeds).";

// Rounded as the floating-point unit rounds in its current mode (to nearest, halves to even, by
// default); NaN gives 0. Not the raster's round_even, which ignores the mode.
std::int32_t round_fpu(float value);

// A file name an effect keeps: replaces the old one (both owned, new[]).
void replace_name(char*& slot, char* name);
