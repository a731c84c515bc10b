/*
 * Packs textures into shared pages and hands them out by name with reference counts. A request
 * first searches the listed spaces by name; on a miss it loads the picture, reserves a block of
 * 16-texel cells for each level and copies the texels in. Pages, spaces and cached bitmaps sit on
 * three intrusive lists, newest first. Spaces point back to their texture, which is how lookup and
 * reset find textures at all. Releasing the last reference returns the cells, but the page itself
 * stays until reset.
 */
#include "raster/texture_manager.h"

#include <cstring>

#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"
#include "runtime/names.h"

zoTEXTUREMANAGER g_textures;

namespace {

const char* const PREFIX = "zoTEXTURE MANAGER : ";

// A null name becomes an empty string, so each copy can be compared and later freed like the
// others. The caller owns the result.
char* copy_name(const char* name) {
    if (!name) name = "";
    auto* s = static_cast<char*>(mem_alloc(std::strlen(name) + 1, MEM_ARRAY));
    std::strcpy(s, name);
    return s;
}

// Smallest l with 2^l >= v: 100 gives 7, 128 gives 7, and 1 or less gives 0. The shift is 64-bit
// so that it cannot overflow.
int ceil_log2(std::int32_t v) {
    int l = 0;
    while (l < 31 && (std::int64_t(1) << l) < v) ++l;
    return l;
}

// Cell (3, 2) is bit 35, that is bit 3 of word 1.
bool cell_used(const TexturePage* p, int x, int y) { return (p->occupancy[(y * 16 + x) >> 5] >> ((y * 16 + x) & 31)) & 1; }
void set_cell(TexturePage* p, int x, int y, bool used) {
    const int bit = y * 16 + x;
    if (used)
        p->occupancy[bit >> 5] |= 1u << (bit & 31);
    else
        p->occupancy[bit >> 5] &= ~(1u << (bit & 31));
}

// Callers keep x + w and y + h within 16; nothing here checks the bounds.
bool block_free(const TexturePage* p, int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (cell_used(p, i, j)) return false;
    return true;
}

// First aligned all-free block of w x h cells, rows outer, columns inner.
bool take_block(TexturePage* p, TextureSpace* s, int w, int h) {
    // A zero size must be refused here, since the loops below step by w and h and would never
    // advance. The free-cell count only rules out hopeless pages early; enough free cells may
    // still be scattered.
    if (p->texel_size != s->texel_size || w == 0 || h == 0 || w * h > p->free_cells) return false;
    // Stepping by the block's own size keeps blocks aligned: a 4 x 2 block is tried at x = 0, 4,
    // 8, 12 and at even y. With power-of-two sizes this limits how far small blocks break up a
    // page.
    for (int y = 0; y + h <= 16; y += h)
        for (int x = 0; x + w <= 16; x += w) {
            if (!block_free(p, x, y, w, h)) continue;
            for (int j = y; j < y + h; ++j)
                for (int i = x; i < x + w; ++i) set_cell(p, i, j, true);
            p->free_cells -= w * h;
            // The cells may hold texels of a released texture. Clearing them here is what lets
            // copy_texels leave the padding untouched.
            const std::size_t ts = std::size_t(p->texel_size);
            for (int row = y * 16; row < (y + h) * 16; ++row)
                std::memset(p->texels + (std::size_t(row) * 256 + std::size_t(x) * 16) * ts, 0, std::size_t(w) * 16 * ts);
            s->page = p;
            s->x = x;
            s->y = y;
            s->w = w;
            s->h = h;
            return true;
        }
    return false;
}

// Level l of the texture from its space record.
void set_level(Texture* t, int l, TextureSpace* s) {
    // Links both ways: the space leads lookups to the texture, and the texture leads
    // release_texture to the space.
    s->texture = t;
    t->level_space[l] = s;
    t->level_memory[l] = s->page->texels;
    // One cell row is 16 rows of 256 texels, hence 4096. Cell (3, 2) with 4-byte texels starts at
    // byte (48 + 8192) * 4 = 32960.
    t->level_offsets[l] = (s->x * 16 + s->y * 4096) * s->texel_size;
    // The mask keeps the row bits above the column bits and wraps both. A block of 4 x 2 cells is
    // 64 x 32 texels and gives 31 * 256 + 63 = 0x1F3F. It works only because block sizes are
    // powers of two.
    t->level_masks[l] = std::uint32_t((s->h * 16 - 1) * 256 + (s->w * 16 - 1));
}
std::uint8_t* texel_row(Texture* t, int l, int v) {
    return t->level_memory[l] + t->level_offsets[l] + std::size_t(v) * 256 * std::size_t(t->texel_size);
}

// Copies the image block of w x h texels at (x0, y0) into level l; texels outside the image stay 0.
void copy_texels(Texture* t, int l, const zoBITMAP& image, int x0, int y0, int w, int h) {
    for (int v = 0; v < h && y0 + v < image.height; ++v) {
        const std::uint8_t* src = image.row(y0 + v);
        std::uint8_t* dst = texel_row(t, l, v);
        for (int u = 0; u < w && x0 + u < image.width; ++u) {
            if (t->texel_size == 1) {
                dst[u] = src[x0 + u];
            } else {
                // The image stores three bytes per pixel and the page four, so the fourth byte is
                // written as 0.
                std::memcpy(dst + 4 * u, src + 3 * (x0 + u), 3);
                dst[4 * u + 3] = 0;
            }
        }
    }
}

void build_palettes(Texture* t, const zoBITMAP& image) {
    // One allocation holds all the palettes end to end; release_texture frees it.
    t->palettes = static_cast<zoCOLOR*>(mem_alloc(TEXTURE_PALETTES * 256 * sizeof(zoCOLOR), MEM_ARRAY));
    for (int i = 0; i < 256; ++i) {
        const auto g = std::uint8_t(i);
        // Grey images, and indexed ones without a palette, get a grey ramp in which the index is
        // the brightness.
        t->palettes[i] = image.type == BMP_GREY8 || !image.palette ? zoCOLOR{g, g, g, 0} : image.palette[i];
        t->palettes[i].a = 0;
    }
    for (int k = 1; k < TEXTURE_PALETTES; ++k)
        for (int i = 0; i < 256; ++i) {
            const zoCOLOR c = t->palettes[i];
            // Palette k is palette 0 times (16 - k) / 16, so palette 0 must be complete first. A
            // channel of 200 becomes 150 in palette 4, and palette 16 is black.
            const int f = 16 - k;
            t->palettes[k * 256 + i] = zoCOLOR{std::uint8_t(c.b * f >> 4), std::uint8_t(c.g * f >> 4), std::uint8_t(c.r * f >> 4), 0};
        }
}

}  // namespace

// The node must not be on a list already, as its links are overwritten. The owner pointer lets a
// walk over the nodes get back to the record.
void zoDLINK_LIST::push_front(zoDLINK* node, void* owner) {
    node->type = owner;
    node->previous = nullptr;
    node->next = first;
    if (first) first->previous = node;
    else last = node;
    first = node;
    ++count;
}

// The node must be on this list. Its links are cleared, so a loop must not step on from it
// afterwards; the record itself is not freed.
void zoDLINK_LIST::unlink(zoDLINK* node) {
    if (node->previous) node->previous->next = node->next;
    else first = node->next;
    if (node->next) node->next->previous = node->previous;
    else last = node->previous;
    node->next = node->previous = nullptr;
    --count;
}

const TexturePage* zoTEXTUREMANAGER::first_page() const {
    return pages_.first ? static_cast<const TexturePage*>(pages_.first->type) : nullptr;
}

// The page goes to the front of the list, so the next allocation tries it before the older ones.
TexturePage* zoTEXTUREMANAGER::new_page(std::int32_t texel_size) {
    auto* p = new TexturePage;
    p->texel_size = texel_size;
    const std::size_t bytes = 65536 * std::size_t(texel_size);
    p->texels = static_cast<std::uint8_t*>(mem_alloc(bytes, MEM_ARRAY));
    std::memset(p->texels, 0, bytes);
    pages_.push_front(&p->link, p);
    return p;
}

// Rounds each side up to a power of two between 16 and 256 texels, then takes the first page of
// the same texel size with room, or a new page. 100 x 40 becomes 128 x 64, or 8 x 4 cells; a side
// of 300 would need 512 and is a fatal error. The texture pointer stays null until set_level.
TextureSpace* zoTEXTUREMANAGER::allocate_space(std::int32_t width, std::int32_t height, std::int32_t texel_size,
                                                 const char* name) {
    int lw = width > 0 ? ceil_log2(width) : 0, lh = height > 0 ? ceil_log2(height) : 0;
    if (lw > 8 || lh > 8) fatal_error(PREFIX, "\nToo big bitmap.");
    if (lw < 4) lw = 4;
    if (lh < 4) lh = 4;
    const int w = (1 << lw) / 16, h = (1 << lh) / 16;

    auto* s = new TextureSpace;
    s->name = copy_name(name);
    s->texel_size = texel_size;
    bool placed = false;
    for (zoDLINK* n = pages_.first; n && !placed; n = n->next) placed = take_block(static_cast<TexturePage*>(n->type), s, w, h);
    if (!placed) placed = take_block(new_page(texel_size), s, w, h);
    if (!placed) fatal_error(PREFIX, "\nTexturemanager couldn't allocate space for texture.");
    spaces_.push_front(&s->link, s);
    return s;
}

// Does not touch the texture, whose level pointers go stale. The texels stay as they are, because
// take_block clears them on reuse, and an emptied page is kept for later textures.
void zoTEXTUREMANAGER::free_space(TextureSpace* s) {
    TexturePage* p = s->page;
    for (int j = s->y; j < s->y + s->h; ++j)
        for (int i = s->x; i < s->x + s->w; ++i) set_cell(p, i, j, false);
    p->free_cells += s->w * s->h;
    spaces_.unlink(&s->link);
    mem_free(s->name, MEM_ARRAY);
    delete s;
}

// Empty names never match, which keeps mip levels and effect textures out of the search. No
// reference is added, so the result lasts only as long as someone else holds one.
Texture* zoTEXTUREMANAGER::find_texture(const char* name) const {
    if (!name || !*name) return nullptr;
    for (zoDLINK* n = spaces_.first; n; n = n->next) {
        const auto* s = static_cast<const TextureSpace*>(n->type);
        if (name_equal(s->name, name)) return s->texture;
    }
    return nullptr;
}

Texture* zoTEXTUREMANAGER::texture_from_bitmap(const zoBITMAP& image, const char* name, bool mip_atlas) {
    auto* t = new Texture;
    t->bitmap_type = image.type;
    switch (image.type) {
    case BMP_GREY8:
    case BMP_INDEX8:
        t->texel_mode = TEXEL_INDEX;
        t->texel_size = 1;
        build_palettes(t, image);
        break;
    case BMP_RGB888:
        t->texel_mode = TEXEL_COLOUR;
        t->texel_size = 4;
        break;
    default: fatal_error(PREFIX, "\nInvalid format in bitmap.");
    }
    // A mip atlas holds the base image in its left two thirds.
    const int w = mip_atlas ? image.width - image.width / 3 : image.width;
    const int h = image.height;
    // Slightly less than the size, so that a coordinate of 1.0 stays in the last texel: a width of
    // 64 scales it to 63.95.
    t->u_scale = float(w) - 0.05f;
    t->v_scale = float(h) - 0.05f;
    set_level(t, 0, allocate_space(w, h, t->texel_size, name));
    copy_texels(t, 0, image, 0, 0, w, h);
    t->level_count = 1;

    if (mip_atlas && w >= 32) {
        // The smaller levels are stacked downwards in the column right of the base. A 384 x 256
        // atlas has a 256 x 256 base and levels of 128, 64, 32 and 16 at x = 256 and y = 0, 128,
        // 192 and 224. The chain ends before a side drops below 16, the size of a cell, or at five
        // levels.
        int m = w / 2, n = h / 2, y = 0;
        while (n >= 16 && t->level_count < TEXTURE_LEVELS) {
            const int l = t->level_count;
            set_level(t, l, allocate_space(m, n, t->texel_size, ""));
            copy_texels(t, l, image, w, y, m, n);
            y += n;
            ++t->level_count;
            if (m < 32) break;
            m /= 2;
            n /= 2;
        }
    }
    t->reference_count = 1;
    return t;
}

// Turns heights into slopes: each texel is two signed bytes, left minus right neighbour and upper
// minus lower. The raw bytes count as heights, so an index8 palette is ignored.
Texture* zoTEXTUREMANAGER::bump_from_bitmap(const zoBITMAP& image, const char* name) {
    if (image.type != BMP_GREY8 && image.type != BMP_INDEX8) fatal_error(PREFIX, "\nInvalid format for bumpmap.");
    auto* t = new Texture;
    t->bitmap_type = image.type;
    t->texel_mode = TEXEL_BUMP;
    t->texel_size = 2;
    const int W = image.width, H = image.height;
    t->u_scale = float(W) - 0.05f;
    t->v_scale = float(H) - 0.05f;
    set_level(t, 0, allocate_space(W, H, 2, name));
    t->level_count = 1;
    auto clamp = [](int v) { return v < -128 ? -128 : v > 127 ? 127 : v; };
    for (int y = 0; y < H; ++y) {
        // Neighbours wrap round the image so that the bumps tile. Adding H first keeps the
        // remainder non-negative in row 0.
        const std::uint8_t* up = image.row((y + H - 1) % H);
        const std::uint8_t* mid = image.row(y);
        const std::uint8_t* down = image.row((y + 1) % H);
        auto* dst = reinterpret_cast<std::int8_t*>(texel_row(t, 0, y));
        for (int x = 0; x < W; ++x) {
            // Differences span -255..255 and are clamped to a signed byte: 200 - 40 = 160 is
            // stored as 127.
            dst[2 * x] = std::int8_t(clamp(mid[(x + W - 1) % W] - mid[(x + 1) % W]));
            dst[2 * x + 1] = std::int8_t(clamp(up[x] - down[x]));
        }
    }
    t->reference_count = 1;
    return t;
}

Texture* zoTEXTUREMANAGER::request_texture(const char* name) {
    if (Texture* t = find_texture(name)) {
        ++t->reference_count;
        return t;
    }
    // A mip chain lives in a file of the same name ending in "mip".
    const std::size_t len = std::strlen(name);
    bool atlas = false;
    char* mip = copy_name(name);
    if (len >= 4) {
        // The last three characters are replaced, so "wall.bmp" looks for "wall.mip". The texture
        // is still listed under the requested name, which is what the next request searches for.
        std::memcpy(mip + len - 3, "mip", 3);
        atlas = file_exists(mip);
    }
    // "Too big bitmap." and the like then name the picture.
    FatalFile reading(name);
    zoBITMAP image(BMP_RGBA8888);
    bitmap_load(&image, atlas ? mip : name, BMP_ALLOC_PLAIN);
    mem_free(mip, MEM_ARRAY);
    return texture_from_bitmap(image, name, atlas);
}

Texture* zoTEXTUREMANAGER::request_bump(const char* name) {
    if (Texture* t = find_texture(name)) {
        ++t->reference_count;
        return t;
    }
    FatalFile reading(name);
    zoBITMAP image(BMP_RGBA8888);
    bitmap_load(&image, name, BMP_ALLOC_PLAIN);
    return bump_from_bitmap(image, name);
}

// Makes a single blank level to be drawn into. No palettes are built, so the pointer stays null
// even for one-byte texels.
Texture* zoTEXTUREMANAGER::create_target_texture(std::int32_t width, std::int32_t height, std::int32_t bytes,
                                                   const char*) {
    std::int32_t mode;
    switch (bytes) {
    case 1: mode = TEXEL_INDEX; break;
    case 2: mode = TEXEL_BUMP; break;
    case 4: mode = TEXEL_COLOUR; break;
    default: fatal_error(PREFIX, "Invalid depth for texture.");
    }
    auto* t = new Texture;
    t->texel_mode = mode;
    t->texel_size = bytes;
    t->bitmap_type = bytes == 4 ? BMP_RGBA8888 : bytes == 2 ? BMP_GREY16 : BMP_GREY8;
    t->u_scale = float(width) - 0.05f;
    t->v_scale = float(height) - 0.05f;
    // Effect textures are never shared, so their space carries no name.
    set_level(t, 0, allocate_space(width, height, bytes, ""));
    t->level_count = 1;
    t->reference_count = 1;
    return t;
}

// Null is accepted. Only the last release frees the levels and palettes; earlier ones just lower
// the count.
void zoTEXTUREMANAGER::release_texture(Texture* t) {
    if (!t || --t->reference_count > 0) return;
    for (int l = 0; l < t->level_count; ++l) free_space(t->level_space[l]);
    if (t->palettes) mem_free(t->palettes, MEM_ARRAY);
    delete t;
}

// A type of -1 accepts a cached bitmap of any type; otherwise the same name can be cached once per
// type. All holders share one bitmap, so a change to its pixels is seen by each of them.
zoBITMAP* zoTEXTUREMANAGER::request_bitmap(const char* name, int type) {
    for (zoDLINK* n = bitmaps_.first; n; n = n->next) {
        auto* e = static_cast<zoBMPINFO*>(n->type);
        if (name_equal(e->name, name) && (type == -1 || e->bitmap->type == type)) {
            ++e->count;
            return e->bitmap;
        }
    }
    auto* b = new zoBITMAP(BMP_RGBA8888);
    bitmap_load(b, name, BMP_ALLOC_PLAIN);
    if (type != -1) resample(b, 0, 0, type);
    auto* e = new zoBMPINFO;
    e->bitmap = b;
    e->name = copy_name(name);
    e->count = 1;
    bitmaps_.push_front(&e->link, e);
    return b;
}

// Finds the entry by pointer; a bitmap that is not in the cache is ignored.
void zoTEXTUREMANAGER::release_bitmap(zoBITMAP* b) {
    for (zoDLINK* n = bitmaps_.first; n; n = n->next) {
        auto* e = static_cast<zoBMPINFO*>(n->type);
        if (e->bitmap != b) continue;
        if (--e->count > 0) return;
        // The node lies inside the entry, so it has to leave the list before the entry is deleted.
        bitmaps_.unlink(&e->link);
        mem_free(e->name, MEM_ARRAY);
        delete e->bitmap;
        delete e;
        return;
    }
}

void zoTEXTUREMANAGER::reset() {
    // Textures are found through their space records; each is deleted with its last level.
    while (spaces_.first) {
        Texture* t = static_cast<TextureSpace*>(spaces_.first->type)->texture;
        // A space taken straight from allocate_space may have no texture yet and is freed alone.
        if (!t) {
            free_space(static_cast<TextureSpace*>(spaces_.first->type));
            continue;
        }
        // Forcing the count to 1 makes this release the last one whatever users still hold, so
        // their pointers become invalid.
        t->reference_count = 1;
        release_texture(t);
    }
    while (bitmaps_.first) {
        auto* e = static_cast<zoBMPINFO*>(bitmaps_.first->type);
        e->count = 1;
        release_bitmap(e->bitmap);
    }
    // Pages go last, because free_space still writes to their occupancy bits.
    while (pages_.first) {
        auto* p = static_cast<TexturePage*>(pages_.first->type);
        pages_.unlink(&p->link);
        mem_free(p->texels, MEM_ARRAY);
        delete p;
    }
}
