// The texture manager: textures placed in 256 x 256 texel pages on a 16-texel grid so the span
// fillers address texels with masks and one row pitch, shared by name with reference counts; and
// a cache of shared bitmaps for effects.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"

// Intrusive doubly linked lists; nodes go in at the front.
struct zoDLINK {
    zoDLINK* next = nullptr;
    zoDLINK* previous = nullptr;
    void* type = nullptr;  // the record that holds the node
};
struct zoDLINK_LIST {
    zoDLINK* first = nullptr;
    zoDLINK* last = nullptr;
    std::int32_t count = 0;

    void push_front(zoDLINK* node, void* owner);
    void unlink(zoDLINK* node);
};

enum : std::int32_t { TEXEL_INDEX = 0, TEXEL_COLOUR = 1, TEXEL_BUMP = 2 };
constexpr int TEXTURE_LEVELS = 5;
constexpr int TEXTURE_PALETTES = 17;

struct TexturePage {
    zoDLINK link;
    std::uint32_t occupancy[8] = {};  // cell (x, y) is bit y * 16 + x; set = used
    std::uint8_t* texels = nullptr;   // 65,536 texels
    std::int32_t texel_size = 0;
    std::int32_t free_cells = 256;
};

struct Texture;

struct TextureSpace {
    zoDLINK link;
    Texture* texture = nullptr;
    TexturePage* page = nullptr;
    char* name = nullptr;  // empty for mip levels and effect textures
    std::int32_t x = 0, y = 0, w = 0, h = 0;  // in cells
    std::int32_t texel_size = 0;
};

// What users hold and the fillers sample: texel (u, v) of level l is at
// level_memory[l] + level_offsets[l] + (((v << 8) | u) & level_masks[l]) * texel_size.
struct Texture {
    std::uint8_t* level_memory[TEXTURE_LEVELS] = {};
    zoCOLOR* palettes = nullptr;  // 8-bit textures: palette 0 and 16 darker ones, 256 entries each
    float u_scale = 0, v_scale = 0;
    std::uint32_t level_masks[TEXTURE_LEVELS] = {};
    std::int32_t level_offsets[TEXTURE_LEVELS] = {};
    std::int32_t level_count = 0;
    std::int8_t bitmap_type = 0;
    std::int32_t texel_mode = TEXEL_INDEX;
    std::int32_t texel_size = 1;
    std::int32_t reference_count = 0;
    TextureSpace* level_space[TEXTURE_LEVELS] = {};
};

struct zoBMPINFO {
    zoDLINK link;
    zoBITMAP* bitmap = nullptr;
    char* name = nullptr;
    std::int32_t count = 0;
};

class zoTEXTUREMANAGER {
public:
    zoTEXTUREMANAGER() = default;
    zoTEXTUREMANAGER(const zoTEXTUREMANAGER&) = delete;
    zoTEXTUREMANAGER& operator=(const zoTEXTUREMANAGER&) = delete;

    Texture* request_texture(const char* name);
    Texture* request_bump(const char* name);
    Texture* create_target_texture(std::int32_t width, std::int32_t height, std::int32_t bytes, const char* name);
    void release_texture(Texture* texture);

    zoBITMAP* request_bitmap(const char* name, int type);
    void release_bitmap(zoBITMAP* bitmap);

    // Placement of a w x h texel block; the record is listed, the caller fills in its texture.
    TextureSpace* allocate_space(std::int32_t width, std::int32_t height, std::int32_t texel_size, const char* name);

    // The texture of a loaded image (grey8, index8 or rgb888), as request_texture builds it; with
    // `mip_atlas` the image holds the smaller levels right of the base image.
    Texture* texture_from_bitmap(const zoBITMAP& image, const char* name, bool mip_atlas);
    // The bump texture of a loaded grey8 or index8 image.
    Texture* bump_from_bitmap(const zoBITMAP& image, const char* name);

    std::int32_t page_count() const { return pages_.count; }
    std::int32_t space_count() const { return spaces_.count; }
    std::int32_t bitmap_count() const { return bitmaps_.count; }
    const TexturePage* first_page() const;

    // Frees everything; the program's own manager never does, its pages live until the end.
    void reset();
    // The texture made under this name, if any (no reference is taken).
    Texture* find_texture(const char* name) const;

private:
    TexturePage* new_page(std::int32_t texel_size);
    void free_space(TextureSpace* space);

    zoDLINK_LIST pages_;
    zoDLINK_LIST spaces_;
    zoDLINK_LIST bitmaps_;
};

// The program's texture manager.
extern zoTEXTUREMANAGER g_textures;
