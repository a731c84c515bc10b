/*
 * Checks how the texture manager packs images into pages, shares them by name and converts their
 * texels. Images are bitmaps filled in memory, BMP files written under the build directory, or
 * corpus files. The tests then read the Texture's levels, masks and palettes directly and follow
 * the manager's counts of pages, spaces and bitmaps. The file system is started before each test,
 * and the manager is emptied before it is shut down. Refused input ends the process, so those
 * cases run as death tests that match the exit code and message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "image_test_support.h"
#include "raster/texture_manager.h"
#include "runtime/filesystem.h"

namespace {

namespace fs = std::filesystem;

// An 8-bit BMP of w x h (w a multiple of 4) with pixel (x, y) = value(x, y); palette entry i is
// (i, 2i, 3i).
template <class Fn>
std::string write_bmp8(const std::string& file, int w, int h, Fn value) {
    std::vector<std::uint8_t> rows;
    // BMP stores its rows from the bottom up, so the last image row is pushed first. Rows are
    // padded to four bytes in the file, and a width that is a multiple of 4 needs no padding.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) rows.push_back(std::uint8_t(value(x, y)));
    const fs::path dir = fs::path(TULVARIS_BINARY_DIR) / "texture_test";
    fs::create_directories(dir);
    const std::string path = (dir / file).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(make_bmp(8, w, h, 0, rows).data()),
                                                std::streamsize(make_bmp(8, w, h, 0, rows).size()));
    return path;
}

class Textures : public testing::Test {
protected:
    void SetUp() override { fs_init(nullptr); }
    void TearDown() override {
        m.reset();
        fs_shutdown();
    }
    static void fill(zoBITMAP& b, int value) { std::memset(b.pixels, value, std::size_t(b.byte_size)); }
    // Finds a texel as the manager's users must: v in the high byte and u in the low byte, since
    // page rows are 256 texels long, then masked to the level's size. In a 32 x 32 level u = 33
    // wraps to 1.
    std::uint8_t* texel(Texture* t, int level, int u, int v) {
        return t->level_memory[level] + t->level_offsets[level] +
               std::size_t((((std::uint32_t(v) << 8) | std::uint32_t(u)) & t->level_masks[level])) * std::size_t(t->texel_size);
    }
    zoTEXTUREMANAGER m;
};

TEST_F(Textures, SizesRoundUpToPowersOfTwoOnTheCellGrid) {
    zoBITMAP b(100, 60, BMP_GREY8);
    Texture* t = m.texture_from_bitmap(b, "a", false);
    // 100 x 60 rounds up to 128 x 64, which is 8 x 4 cells of 16 texels, or 32 of the page's 256
    // cells.
    EXPECT_EQ(t->level_space[0]->w, 8);
    EXPECT_EQ(t->level_space[0]->h, 4);
    // The scale follows the image and not its rounded space: 100 - 0.05 keeps u = 1 inside the
    // last image column.
    EXPECT_FLOAT_EQ(t->u_scale, 99.95f);
    EXPECT_FLOAT_EQ(t->v_scale, 59.95f);
    EXPECT_EQ(t->level_masks[0], 63u * 256 + 127);
    EXPECT_EQ(t->texel_mode, TEXEL_INDEX);
    EXPECT_EQ(m.first_page()->free_cells, 256 - 32);
    EXPECT_EXIT(m.texture_from_bitmap(zoBITMAP(512, 16, BMP_GREY8), "big", false), testing::ExitedWithCode(255),
                "zoTEXTURE MANAGER : \nToo big bitmap.");
}

TEST_F(Textures, PlacementFillsPagesInOrder) {
    TextureSpace* big = m.allocate_space(32, 32, 1, "");
    TextureSpace* small = m.allocate_space(16, 16, 1, "");
    EXPECT_EQ(small->page, big->page);
    // Positions count cells. The 32 x 32 space holds columns 0 and 1 of the first two rows, so the
    // next one fits at column 2.
    EXPECT_EQ(small->x, 2);
    EXPECT_EQ(small->y, 0);
    m.reset();

    // Each 128 x 128 space takes 8 x 8 = 64 cells, so four of them fill a page exactly and the
    // fifth needs a new one.
    for (int i = 0; i < 4; ++i) m.allocate_space(128, 128, 4, "");
    EXPECT_EQ(m.page_count(), 1);
    EXPECT_EQ(m.first_page()->free_cells, 0);
    TextureSpace* fifth = m.allocate_space(128, 128, 4, "");
    EXPECT_EQ(m.page_count(), 2);
    // A new page goes to the front of the list.
    EXPECT_EQ(fifth->page, m.first_page());
    // A different texel size never shares a page.
    TextureSpace* other = m.allocate_space(16, 16, 2, "");
    EXPECT_EQ(m.page_count(), 3);
    EXPECT_EQ(other->page->texel_size, 2);
}

TEST_F(Textures, SharedByNameUntilTheLastRelease) {
    const std::string path = write_bmp8("shared.bmp", 32, 16, [](int x, int y) { return x + y; });
    Texture* a = m.request_texture(path.c_str());
    std::string upper = path;
    // Only the last ten characters, the file name itself, are turned to capitals; the directories
    // keep their case.
    for (char& c : upper) c = (c >= 'a' && c <= 'z' && &c > &upper[upper.size() - 11]) ? char(c - 32) : c;
    Texture* b = m.request_texture(upper.c_str());  // names compare without regard to case
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->reference_count, 2);
    m.release_texture(a);
    EXPECT_EQ(m.space_count(), 1);
    // a and b are one texture with two references, so releasing a twice gives back both. Only the
    // second release frees the cells.
    m.release_texture(a);
    EXPECT_EQ(m.space_count(), 0);
    EXPECT_EQ(m.first_page()->free_cells, 256);
    EXPECT_EQ(m.page_count(), 1);  // pages stay
}

TEST_F(Textures, TexelsAndDarkerPalettes) {
    const std::string path = write_bmp8("pal.bmp", 20, 18, [](int x, int y) { return (x * 7 + y) & 0xFF; });
    Texture* t = m.request_texture(path.c_str());
    EXPECT_EQ(t->bitmap_type, BMP_INDEX8);
    // The value at (3, 2) is 3 * 7 + 2 = 23.
    EXPECT_EQ(*texel(t, 0, 3, 2), 23);
    EXPECT_EQ(*texel(t, 0, 19, 17), 150);
    EXPECT_EQ(*texel(t, 0, 25, 0), 0);  // beyond the image inside its 32 x 32 space
    const zoCOLOR c = t->palettes[100];  // palette entry 100 = (100, 200, 300 & 0xFF)
    EXPECT_EQ(c.b, 100);
    EXPECT_EQ(c.g, 200);
    // Palette n starts at 256 * n and is darkened to (16 - n) / 16: step 4 gives 200 * 12 / 16 =
    // 150, and step 16 is black.
    EXPECT_EQ(t->palettes[256 * 4 + 100].g, 200 * 12 >> 4);
    EXPECT_EQ(t->palettes[256 * 16 + 100].g, 0);

    zoBITMAP g(16, 16, BMP_GREY8);
    fill(g, 9);
    Texture* gt = m.texture_from_bitmap(g, "g", false);
    EXPECT_EQ(gt->palettes[77].r, 77);
    EXPECT_EQ(gt->palettes[256 + 160].r, 150);

    zoBITMAP rgb(16, 16, BMP_RGB888);
    fill(rgb, 0);
    // The source has three bytes per pixel, so pixel 4 starts at byte 12. The stored texel has
    // four bytes, the last one zero, and needs no palette.
    rgb.row(5)[3 * 4] = 1;
    rgb.row(5)[3 * 4 + 1] = 2;
    rgb.row(5)[3 * 4 + 2] = 3;
    Texture* ct = m.texture_from_bitmap(rgb, "c", false);
    EXPECT_EQ(ct->texel_size, 4);
    EXPECT_EQ(ct->palettes, nullptr);
    EXPECT_EQ(0, std::memcmp(texel(ct, 0, 4, 5), "\x01\x02\x03\x00", 4));
}

TEST_F(Textures, MipAtlasLevels) {
    // A 384 x 256 atlas: the 256 x 256 base and levels of 128, 64, 32 and 16 stacked at x = 256.
    auto value = [](int x, int y) { return (x * 3 + y * 5) & 0xFF; };
    write_bmp8("wall.mip", 384, 256, value);
    // The file written is wall.mip, but the request names wall.bmp: the manager has to find the
    // atlas from the image's name.
    const std::string name = (fs::path(TULVARIS_BINARY_DIR) / "texture_test" / "wall.bmp").string();
    Texture* t = m.request_texture(name.c_str());
    ASSERT_EQ(t->level_count, 5);
    EXPECT_FLOAT_EQ(t->u_scale, 255.95f);
    const int y0[5] = {0, 0, 128, 192, 224}, size[5] = {256, 128, 64, 32, 16};
    for (int l = 0; l < 5; ++l) {
        // Multiplying by 257 puts size - 1 in both bytes, limiting u and v alike: 128 gives
        // 0x7F7F.
        EXPECT_EQ(t->level_masks[l], std::uint32_t((size[l] - 1) * 257)) << l;
        const int x0 = l == 0 ? 0 : 256;
        for (int v = 0; v < size[l]; v += 7)
            for (int u = 0; u < size[l]; u += 5) ASSERT_EQ(*texel(t, l, u, v), value(x0 + u, y0[l] + v)) << l;
    }
    // The levels carry no name: only the base is found again.
    EXPECT_EQ(m.request_texture(name.c_str()), t);
    // Two requests were made, so two releases are needed. The second must free the spaces of the
    // smaller levels along with the base.
    m.release_texture(t);
    m.release_texture(t);
    EXPECT_EQ(m.space_count(), 0);
}

TEST_F(Textures, BumpGradientsWrapAtTheBorders) {
    zoBITMAP flat(32, 16, BMP_GREY8);
    fill(flat, 40);
    Texture* t = m.bump_from_bitmap(flat, "flat");
    EXPECT_EQ(t->texel_size, 2);
    EXPECT_EQ(t->texel_mode, TEXEL_BUMP);
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 32; ++u) ASSERT_TRUE(texel(t, 0, u, v)[0] == 0 && texel(t, 0, u, v)[1] == 0);

    zoBITMAP spot(32, 16, BMP_GREY8);
    fill(spot, 0);
    spot.row(5)[5] = 90;
    spot.row(0)[31] = 200;  // beyond the clamp, and next to the wrapping borders
    t = m.bump_from_bitmap(spot, "spot");
    // The first byte of a bump texel is the left neighbour minus the right, the second the one
    // above minus the one below. They are signed, hence the cast before widening to int.
    auto dx = [&](int u, int v) { return int(std::int8_t(texel(t, 0, u, v)[0])); };
    auto dy = [&](int u, int v) { return int(std::int8_t(texel(t, 0, u, v)[1])); };
    EXPECT_EQ(dx(6, 5), 90);
    EXPECT_EQ(dx(4, 5), -90);
    EXPECT_EQ(dy(5, 6), 90);
    EXPECT_EQ(dy(5, 4), -90);
    // 200 - 0 does not fit a signed byte and is held at 127; with the sign turned, the next two
    // stop at -128.
    EXPECT_EQ(dx(0, 0), 127);   // left of column 0 is column 31
    EXPECT_EQ(dx(30, 0), -128);
    EXPECT_EQ(dy(31, 15), -128);  // below row 15 is row 0
}

TEST_F(Textures, TargetTextures) {
    Texture* a = m.create_target_texture(64, 64, 4, "out");
    Texture* b = m.create_target_texture(64, 64, 4, "out");
    // Target textures are not shared: the same name gives a new texture each time.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->texel_mode, TEXEL_COLOUR);
    // The texel size alone chooses the mode: 4 bytes is colour, 2 bump and 1 index. Any other size
    // is refused.
    EXPECT_EQ(m.create_target_texture(16, 16, 2, "b")->texel_mode, TEXEL_BUMP);
    EXPECT_EQ(m.create_target_texture(16, 16, 1, "i")->texel_mode, TEXEL_INDEX);
    EXPECT_FLOAT_EQ(a->v_scale, 63.95f);
    EXPECT_EXIT(m.create_target_texture(16, 16, 3, "x"), testing::ExitedWithCode(255),
                "zoTEXTURE MANAGER : Invalid depth for texture.");
}

TEST_F(Textures, RefusedImageTypes) {
    const std::string rgba = corpus("png/basn6a08.png");
    // The message is matched as a regular expression, so the full stops are escaped and .* takes
    // the directory. The exit happens in a child process, leaving this one's manager as it was.
    EXPECT_EXIT(m.request_texture(rgba.c_str()), testing::ExitedWithCode(255),
                "zoTEXTURE MANAGER : \nInvalid format in bitmap\\.\nwhile reading .*basn6a08\\.png\n$");
    const std::string rgb = corpus("misc/sample.png");
    EXPECT_EXIT(m.request_bump(rgb.c_str()), testing::ExitedWithCode(255),
                "zoTEXTURE MANAGER : \nInvalid format for bumpmap\\.\nwhile reading .*sample\\.png\n$");
}

TEST_F(Textures, SharedBitmaps) {
    const std::string path = corpus("misc/sample.png");
    zoBITMAP* a = m.request_bitmap(path.c_str(), -1);
    // A type of -1 takes the file's own type, here RGB888, so asking for that type by name finds
    // the same bitmap. RGBA8888 needs a converted copy with its own entry and count.
    zoBITMAP* b = m.request_bitmap(path.c_str(), BMP_RGB888);
    EXPECT_EQ(a, b);
    zoBITMAP* c = m.request_bitmap(path.c_str(), BMP_RGBA8888);
    EXPECT_NE(a, c);
    EXPECT_EQ(c->type, BMP_RGBA8888);
    EXPECT_EQ(m.bitmap_count(), 2);
    m.release_bitmap(a);
    m.release_bitmap(c);
    // The copy had a single reference and is gone, while the first bitmap is still held through b.
    EXPECT_EQ(m.bitmap_count(), 1);
    m.release_bitmap(b);
    EXPECT_EQ(m.bitmap_count(), 0);
}

}  // namespace
