// A font picture as the text writer reads it: the glyphs its first row delimits and what keeps
// it from being read as the author meant.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/font.h"
#include "raster/bitmap.h"
#include "raster/image_decode.h"
#include "raster/image_resample.h"
#include "runtime/fatal.h"
#include "tools/writers/pictures.h"

namespace font {

struct CheckReport {
    int width = 0, height = 0;
    std::size_t temp_needed = 0;  // bytes of the player's temporary area its load takes
    int glyphs = 0;
    std::vector<std::string> faults;
    std::vector<int> widths;  // of the glyphs found, in glyph order
};

inline std::string glyph_name(int k) {
    const char c = FONT_CHARACTERS[k];
    return c == ' ' ? std::string("space") : std::string("'") + c + "'";
}

// The picture is decoded by the player's readers (a picture they refuse ends the program with
// their message) and converted as the text writer converts it.
inline CheckReport check_font(const std::uint8_t* data, std::size_t size) {
    // Room for the inflated rows of any PNG, beside the pool (touched only as far as the rows reach).
    const std::size_t work_size = std::size_t(1) << 28;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> work(static_cast<std::uint8_t*>(std::malloc(work_size)), &std::free);
    if (!work) fatal_category(FATAL_ALLOCATION, nullptr);
    zoBITMAP b;
    image_decode(&b, data, size, BMP_ALLOC_PLAIN, work.get(), work_size);
    CheckReport r;
    const bool png = size > 4 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
    r.temp_needed = writers::player_temp_needed(size, png, b.height, b.row_bytes);
    if (r.temp_needed > writers::PLAYER_TEMP_BYTES)
        r.faults.push_back("loading it takes " + std::to_string(r.temp_needed) +
                           " bytes of temporary area, more than the player's " +
                           std::to_string(writers::PLAYER_TEMP_BYTES) + ": make it smaller");
    resample(&b, 0, 0, BMP_RGBA8888);
    r.width = b.width;
    r.height = b.height;
    Font f;
    r.glyphs = font_layout(f, b);
    for (int k = 0; k < r.glyphs; ++k) r.widths.push_back(f.width[k]);

    const std::uint32_t* row = b.row32(0);
    int markers = 0;
    for (int x = 0; x < b.width; ++x) {
        const std::uint32_t p = row[x];
        if (p == FONT_MARKER) {
            ++markers;
            continue;
        }
        const int red = int(p >> 16 & 0xFF), green = int(p >> 8 & 0xFF), blue = int(p & 0xFF), alpha = int(p >> 24);
        if (red >= 200 && green <= 40 && blue <= 40) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "column %d of the first row is red (%d, %d, %d, alpha %d) but not the marker: only red 255, "
                          "green 0, blue 0 without alpha marks a glyph's end",
                          x, red, green, blue, alpha);
            r.faults.push_back(text);
        }
    }
    if (r.glyphs < FONT_GLYPHS) {
        std::string missing;
        for (int k = r.glyphs; k < FONT_GLYPHS; ++k) {
            if (!missing.empty()) missing += ' ';
            missing += glyph_name(k);
        }
        r.faults.push_back(std::to_string(r.glyphs) + " of " + std::to_string(FONT_GLYPHS) +
                           " glyphs: no glyph for " + missing);
    } else if (markers > FONT_GLYPHS) {
        r.faults.push_back(std::to_string(markers - FONT_GLYPHS) + " markers after the last glyph: what follows is never drawn");
    }
    for (int k = 0; k < r.glyphs; ++k) {
        if (FONT_CHARACTERS[k] == ' ') continue;
        bool ink = false;
        for (int y = 0; y < b.height && !ink; ++y)
            for (int i = 0; i < f.width[k] && !ink; ++i) {
                const std::uint32_t p = b.row32(y)[f.start[k] + i];
                ink = p != 0 && !(y == 0 && p == FONT_MARKER);
            }
        if (!ink) r.faults.push_back("glyph " + glyph_name(k) + " is empty: it draws nothing");
    }
    return r;
}

inline void print_report(std::FILE* out, const char* name, const CheckReport& r) {
    std::fprintf(out, "%s: %d x %d, %d glyphs\n", name, r.width, r.height, r.glyphs);
    for (const std::string& f : r.faults) std::fprintf(out, "  fault: %s\n", f.c_str());
}

}  // namespace font
