// The text writer's font: proportional capitals from a 7-row glyph table, drawn twice the size
// with a gradient, a dark outline (readable on bright pictures) and a drop shadow into one
// band; a pure red pixel in the first row closes every glyph.
#pragma once

#include <string>
#include <vector>

#include "tools/assets/canvas.h"
#include "tools/writers/font_band.h"

namespace assets {

struct Glyph {
    char c;
    const char* rows[7];
};

inline const std::vector<Glyph>& glyph_table() {
    static const std::vector<Glyph> glyphs = {
        {'a', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'b', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'c', {".####", "#....", "#....", "#....", "#....", "#....", ".####"}},
        {'d', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
        {'e', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'f', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {'g', {".####", "#....", "#....", "#.###", "#...#", "#...#", ".###."}},
        {'h', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'i', {"#", "#", "#", "#", "#", "#", "#"}},
        {'j', {"....#", "....#", "....#", "....#", "#...#", "#...#", ".###."}},
        {'k', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'l', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'m', {"#.....#", "##...##", "#.#.#.#", "#..#..#", "#.....#", "#.....#", "#.....#"}},
        {'n', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
        {'o', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'p', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
        {'r', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'s', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {'t', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'u', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'v', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
        {'w', {"#.....#", "#.....#", "#.....#", "#..#..#", "#.#.#.#", "##...##", "#.....#"}},
        {'x', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
        {'y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
        {'z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
        {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {'1', {".#", "##", ".#", ".#", ".#", ".#", ".#"}},
        {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
        {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
        {'4', {"#...#", "#...#", "#...#", "#####", "....#", "....#", "....#"}},
        {'5', {"#####", "#....", "#....", "####.", "....#", "....#", "####."}},
        {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
        {'7', {"#####", "....#", "...#.", "..#..", "..#..", "..#..", "..#.."}},
        {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
        {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
        {':', {".", "#", ".", ".", ".", "#", "."}},
        {'.', {".", ".", ".", ".", ".", ".", "#"}},
        {' ', {"...", "...", "...", "...", "...", "...", "..."}},
    };
    return glyphs;
}

inline constexpr int FONT_SCALE = 2;
inline constexpr int FONT_HEIGHT = 7 * FONT_SCALE + 3;  // a clear first row, outline, glyph, outline

inline int glyph_columns(const Glyph& g) { return int(std::string(g.rows[0]).size()); }

// Width of glyph g in the band: outline, the scaled glyph, outline and shadow, one column of space.
inline int glyph_band_width(const Glyph& g) { return glyph_columns(g) * FONT_SCALE + 3; }

// The font band: 39 glyphs in glyph order, each followed by its marker column. Transparent
// pixels are black, so the reader's "0 is transparent" holds after conversion.
inline Image font_band() {
    std::vector<Image> cells;
    for (const Glyph& g : glyph_table()) {
        const int cols = glyph_columns(g);
        auto lit = [&](int gx, int gy) {
            return gx >= 0 && gy >= 0 && gx < cols * FONT_SCALE && gy < 7 * FONT_SCALE &&
                   g.rows[gy / FONT_SCALE][gx / FONT_SCALE] == '#';
        };
        auto near = [&](int gx, int gy) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (lit(gx + dx, gy + dy)) return true;
            return false;
        };
        Image cell(glyph_band_width(g), FONT_HEIGHT, 3);
        for (int y = 1; y < FONT_HEIGHT; ++y)
            for (int x = 0; x < cell.width; ++x) {
                int gx = x - 1, gy = y - 2;
                if (lit(gx, gy)) {
                    double t = gy / double(7 * FONT_SCALE - 1);
                    RGB c = t < 0.5 ? mix({255, 255, 210}, {255, 200, 60}, t * 2) : mix({255, 200, 60}, {230, 90, 20}, t * 2 - 1);
                    if (!lit(gx - 1, gy) || !lit(gx, gy - 1)) c = mix(c, {255, 255, 255}, 0.5);  // lit edge
                    put(cell, x, y, c);
                } else if (near(gx, gy)) {
                    put(cell, x, y, {40, 16, 60});  // outline and shadow: dark but never 0
                }
            }
        cells.push_back(std::move(cell));
    }
    return band_from_glyphs(cells);
}

}  // namespace assets
