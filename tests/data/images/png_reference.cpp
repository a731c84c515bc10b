// Prints the reference table of tests/raster/image_png_test.cpp: every non-interlaced PNG given
// on the command line decoded by libpng into the bitmap types' layouts (first pixel in the low
// bits, blue before red, 16-bit samples little-endian), hashed with 64-bit FNV-1a over the rows
// and then the 256 palette entries (blue, green, red, 0) of palette images.
// Build by hand: g++ -O2 png_reference.cpp -lpng -o png_reference
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

static std::uint64_t fnv(std::uint64_t h, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::FILE* f = std::fopen(argv[i], "rb");
        if (!f) continue;
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            std::fclose(f);
            continue;
        }
        png_init_io(png, f);
        png_read_info(png, info);
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
            png_destroy_read_struct(&png, &info, nullptr);
            std::fclose(f);
            continue;
        }
        png_set_packswap(png);
        png_set_bgr(png);
        png_set_swap(png);
        png_read_update_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        const std::size_t rb = png_get_rowbytes(png, info);
        std::vector<unsigned char> rows(rb * h);
        std::vector<png_bytep> ptr(h);
        for (png_uint_32 y = 0; y < h; ++y) ptr[y] = rows.data() + y * rb;
        png_read_image(png, ptr.data());
        std::uint64_t hash = fnv(0xcbf29ce484222325ull, rows.data(), rows.size());
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
            png_colorp pal = nullptr;
            int n = 0;
            png_get_PLTE(png, info, &pal, &n);
            unsigned char entries[1024] = {};
            for (int k = 0; k < n && k < 256; ++k) {
                entries[4 * k] = pal[k].blue;
                entries[4 * k + 1] = pal[k].green;
                entries[4 * k + 2] = pal[k].red;
            }
            hash = fnv(hash, entries, sizeof entries);
        }
        const char* name = std::strrchr(argv[i], '/');
        std::printf("    {\"%s\", %u, %u, 0x%016llxull},\n", name ? name + 1 : argv[i], w, h,
                    static_cast<unsigned long long>(hash));
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
    }
}
