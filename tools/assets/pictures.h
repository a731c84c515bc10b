// The sample production's pictures: backgrounds, textures, maps and masks, all computed from
// formulas and fixed seeds so every run draws the same pixels.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tools/assets/canvas.h"

namespace assets {

inline constexpr int SCREEN_W = 320;
inline constexpr int SCREEN_H = 200;
inline constexpr int TEX = 256;

// ---- backgrounds (320 x 200) ----

// The classic sum of four sines through a warm-to-cool colour ramp.
inline Image plasma(int w, int h, double phase) {
    Image img(w, h, 3);
    const std::vector<RGB> stops = {{20, 0, 60}, {200, 20, 120}, {255, 160, 40}, {250, 250, 200},
                                    {40, 180, 220}, {10, 40, 140}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double u = x / double(w), v = y / double(h);
            double s = std::sin(u * 10 + phase) + std::sin((v * 8 + phase) * 1.3) +
                       std::sin((u * 7 + v * 9) + phase * 0.7) +
                       std::sin(std::sqrt((u - 0.5) * (u - 0.5) * 90 + (v - 0.5) * (v - 0.5) * 60) * 6);
            put(img, x, y, ramp(stops, s / 8 + 0.5));
        }
    return img;
}

// The same plasma as 256 colours: palette indices and a matching palette.
inline Image plasma_indexed(int w, int h) {
    Image img(w, h, 1);
    img.palette.resize(768);
    for (int i = 0; i < 256; ++i) {
        double t = i / 256.0;
        img.palette[std::size_t(i) * 3 + 0] = to_byte(128 + 127 * std::sin(2 * PI * t));
        img.palette[std::size_t(i) * 3 + 1] = to_byte(128 + 127 * std::sin(2 * PI * t + 2.1));
        img.palette[std::size_t(i) * 3 + 2] = to_byte(128 + 127 * std::sin(2 * PI * t + 4.2));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = std::sin(x / 23.0) + std::sin(y / 17.0) + std::sin((x + y) / 31.0) +
                       std::sin(std::hypot(x - w / 2.0, y - h / 2.0) / 13.0);
            img.at(x, y)[0] = std::uint8_t(int((s + 4) * 32) & 0xFF);
        }
    return img;
}

// Dusk sky: vertical gradient, a sun with a halo and a fractal mountain ridge in front.
inline Image sunset(int w, int h) {
    Image img(w, h, 3);
    ValueNoise n(32, 0x51ED);
    const std::vector<RGB> sky = {{10, 10, 50}, {70, 30, 110}, {220, 80, 90}, {255, 190, 90}};
    for (int x = 0; x < w; ++x) {
        double ridge = h * 0.62 + (n.fractal(x / 40.0, 3.5, 5) - 0.5) * h * 0.45;
        double near = h * 0.82 + (n.fractal(x / 25.0 + 11, 7.5, 4) - 0.5) * h * 0.2;
        for (int y = 0; y < h; ++y) {
            double t = std::min(1.0, y / (h * 0.7));
            RGB c = ramp({sky[0], sky[1], sky[2], sky[3], sky[3]}, t * 0.8);
            double d = std::hypot(x - w * 0.62, y - h * 0.55);
            if (d < 22) c = mix(c, {255, 240, 200}, std::min(1.0, (22 - d) / 2));
            c = mix(c, {255, 200, 120}, 0.5 * std::exp(-d / 40));
            if (y > ridge) c = mix({60, 20, 70}, {20, 10, 40}, std::min(1.0, (y - ridge) / 40));
            if (y > near) c = {8, 4, 16};
            put(img, x, y, c);
        }
    }
    return img;
}

// Soft clouds: fractal noise over a blue gradient.
inline Image clouds(int w, int h) {
    Image img(w, h, 3);
    ValueNoise n(16, 0xC10D);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = n.fractal(x / 40.0, y / 28.0, 6);
            double c = std::clamp((v - 0.42) * 2.6, 0.0, 1.0);
            RGB sky = mix({30, 70, 170}, {120, 170, 240}, y / double(h));
            put(img, x, y, mix(sky, {250, 250, 255}, c));
        }
    return img;
}

// Interference of two ring systems, with a colour per ring band.
inline Image rings(int w, int h) {
    Image img(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double a = std::hypot(x - w * 0.3, y - h * 0.4), b = std::hypot(x - w * 0.72, y - h * 0.62);
            double s = 0.5 + 0.25 * std::sin(a / 4.0) + 0.25 * std::sin(b / 5.0);
            double band = std::fmod(a / 48.0, 1.0);
            RGB c = mix({255, 120, 20}, {30, 200, 255}, band);
            put(img, x, y, mix({0, 0, 0}, c, s * s));
        }
    return img;
}

// Copper bars: horizontal colour bars on black, 256 colours (long runs, good for RLE).
inline Image copper_bars(int w, int h) {
    Image img(w, h, 1);
    img.palette.resize(768, 0);
    const std::array<RGB, 4> hues = {RGB{255, 60, 40}, RGB{60, 255, 90}, RGB{70, 110, 255}, RGB{255, 220, 60}};
    for (int bar = 0; bar < 4; ++bar)
        for (int k = 0; k < 32; ++k) {
            double t = std::sin(PI * (k + 0.5) / 32);
            RGB c = mix({0, 0, 0}, hues[std::size_t(bar)], t);
            c = mix(c, {255, 255, 255}, std::pow(t, 8) * 0.7);
            std::size_t i = std::size_t(1 + bar * 32 + k) * 3;
            img.palette[i] = to_byte(c.r);
            img.palette[i + 1] = to_byte(c.g);
            img.palette[i + 2] = to_byte(c.b);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int index = 0;
            for (int bar = 0; bar < 4; ++bar) {
                int top = 18 + bar * 44 + int(6 * std::sin(x / 40.0 + bar));
                if (y >= top && y < top + 32) index = 1 + bar * 32 + (y - top);
            }
            img.at(x, y)[0] = std::uint8_t(index);
        }
    return img;
}

// A checkerboard floor in perspective under a dark sky, 256 colours.
inline Image checker_floor(int w, int h) {
    Image img(w, h, 1);
    img.palette.resize(768, 0);
    for (int i = 0; i < 128; ++i) {  // 0..127 sky shades, 128..191 light tiles, 192..255 dark tiles
        RGB c = mix({0, 0, 20}, {90, 40, 120}, i / 127.0);
        img.palette[std::size_t(i) * 3] = to_byte(c.r);
        img.palette[std::size_t(i) * 3 + 1] = to_byte(c.g);
        img.palette[std::size_t(i) * 3 + 2] = to_byte(c.b);
    }
    for (int i = 0; i < 64; ++i) {
        double f = i / 63.0;
        RGB light = mix({40, 20, 60}, {240, 230, 255}, f), dark = mix({10, 5, 20}, {60, 30, 120}, f);
        for (int k = 0; k < 3; ++k) {
            img.palette[std::size_t(128 + i) * 3 + std::size_t(k)] = to_byte(k == 0 ? light.r : k == 1 ? light.g : light.b);
            img.palette[std::size_t(192 + i) * 3 + std::size_t(k)] = to_byte(k == 0 ? dark.r : k == 1 ? dark.g : dark.b);
        }
    }
    const int horizon = h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int index;
            if (y <= horizon) {
                index = 127 * y / horizon;
            } else {
                double z = 2400.0 / (y - horizon);
                double u = (x - w / 2.0) * z / 160.0;
                int check = (int(std::floor(u / 16)) + int(std::floor(z / 16))) & 1;
                int shade = std::clamp(int(63 - z / 12), 0, 63);
                index = (check ? 128 : 192) + shade;
            }
            img.at(x, y)[0] = std::uint8_t(index);
        }
    return img;
}

// ---- textures (256 x 256, tiling) ----

inline Image lava_texture() {
    Image img(TEX, TEX, 3);
    ValueNoise n(8, 0x1A7A);
    const std::vector<RGB> stops = {{30, 0, 0}, {160, 20, 0}, {255, 120, 0}, {255, 230, 120}, {160, 20, 0}};
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) {
            double v = n.fractal(x / 32.0, y / 32.0, 5);
            double w = n.fractal(x / 32.0 + 3.3, y / 32.0 + 1.7, 3);
            put(img, x, y, ramp(stops, v * 1.4 + w * 0.5));
        }
    return img;
}

inline Image metal_texture() {
    Image img(TEX, TEX, 3);
    ValueNoise n(16, 0x3E7A);
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) {
            double brushed = n.fractal(x / 4.0, y / 64.0, 3);
            double spots = n.fractal(x / 16.0, y / 16.0, 4);
            double v = 0.45 + 0.35 * brushed + 0.25 * (spots - 0.5);
            put(img, x, y, {v * 200, v * 215, v * 235});
        }
    return img;
}

// A mip atlas of an RGB texture: the base at the left, the levels of half, quarter, ...
// size (down to 16 texels) stacked downward in the column to its right, each the box
// average of the one before.
inline Image mip_atlas(const Image& base) {
    const int w = base.width, h = base.height;
    Image atlas(w + w / 2, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::copy(base.at(x, y), base.at(x, y) + 3, atlas.at(x, y));
    Image level = base;
    int top = 0;
    while (level.width >= 32 && level.height >= 32) {
        Image half(level.width / 2, level.height / 2, 3);
        for (int y = 0; y < half.height; ++y)
            for (int x = 0; x < half.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = level.at(2 * x, 2 * y)[c] + level.at(2 * x + 1, 2 * y)[c] + level.at(2 * x, 2 * y + 1)[c] +
                              level.at(2 * x + 1, 2 * y + 1)[c];
                    half.at(x, y)[c] = std::uint8_t((sum + 2) / 4);
                }
        for (int y = 0; y < half.height; ++y)
            for (int x = 0; x < half.width; ++x) std::copy(half.at(x, y), half.at(x, y) + 3, atlas.at(w + x, top + y));
        top += half.height;
        level = half;
    }
    return atlas;
}

// Palette tile for the tile zoomer (8 bits per texel): a bevelled diamond pattern.
inline Image tile_texture() {
    Image img(TEX, TEX, 1);
    img.palette.resize(768);
    for (int i = 0; i < 256; ++i) {
        RGB c = i < 128 ? mix({10, 20, 60}, {40, 160, 255}, i / 127.0) : mix({255, 200, 60}, {255, 255, 240}, (i - 128) / 127.0);
        img.palette[std::size_t(i) * 3] = to_byte(c.r);
        img.palette[std::size_t(i) * 3 + 1] = to_byte(c.g);
        img.palette[std::size_t(i) * 3 + 2] = to_byte(c.b);
    }
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) {
            int cx = x % 64 - 32, cy = y % 64 - 32;
            int d = std::abs(cx) + std::abs(cy);
            int index;
            if (d < 24) index = 128 + std::clamp(127 - d * 5 + (cx - cy), 0, 127);
            else index = std::clamp((d - 24) * 3 + ((x / 8 + y / 8) & 1) * 20, 0, 127);
            img.at(x, y)[0] = std::uint8_t(index);
        }
    return img;
}

// ---- height, bump and light maps ----

inline Image grey(int w, int h, const std::vector<double>& v) {
    Image img(w, h, 1);
    for (std::size_t i = 0; i < v.size(); ++i) img.pixels[i] = to_byte(v[i] * 255);
    return img;
}

// A grey image carried as a 256-entry grey palette, for formats that store palettes.
inline Image with_grey_palette(Image img) {
    img.palette.resize(768);
    for (int i = 0; i < 768; ++i) img.palette[std::size_t(i)] = std::uint8_t(i / 3);
    return img;
}

// Round blobs on a tiling lattice.
inline Image height_blobs() {
    std::vector<double> v(std::size_t(TEX) * TEX);
    Random r(0xB10B);
    std::vector<std::array<double, 3>> blobs;
    for (int i = 0; i < 40; ++i) blobs.push_back({r.unit() * TEX, r.unit() * TEX, 8 + r.unit() * 22});
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) {
            double s = 0;
            for (const auto& b : blobs) {
                double dx = std::fabs(x - b[0]), dy = std::fabs(y - b[1]);
                dx = std::min(dx, TEX - dx);
                dy = std::min(dy, TEX - dy);
                s = std::max(s, std::max(0.0, 1 - (dx * dx + dy * dy) / (b[2] * b[2])));
            }
            v[std::size_t(y) * TEX + x] = std::sqrt(s);
        }
    return grey(TEX, TEX, v);
}

inline Image height_noise() {
    std::vector<double> v(std::size_t(TEX) * TEX);
    ValueNoise n(8, 0x4E15);
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) v[std::size_t(y) * TEX + x] = n.fractal(x / 32.0, y / 32.0, 6);
    return grey(TEX, TEX, v);
}

// Square cells with rounded bevels, for bump-mapped 3D surfaces.
inline Image height_cells() {
    std::vector<double> v(std::size_t(TEX) * TEX);
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) {
            double dx = std::min(x % 32, 31 - x % 32), dy = std::min(y % 32, 31 - y % 32);
            v[std::size_t(y) * TEX + x] = std::min(1.0, std::min(dx, dy) / 6.0);
        }
    return grey(TEX, TEX, v);
}

// A light spot: bright centre, soft falloff, tinted.
inline Image light_map(RGB tint, double radius, double highlight) {
    Image img(TEX, TEX, 3);
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) {
            double d = std::hypot(x - 127.5, y - 127.5) / radius;
            double f = std::max(0.0, 1 - d * d);
            double specular = std::pow(f, 8) * highlight;
            put(img, x, y, {tint.r * f + 255 * specular, tint.g * f + 255 * specular, tint.b * f + 255 * specular});
        }
    return img;
}

// ---- distortion maps (grey, 320 x 200): displacement follows the slope of the values ----

inline Image distortion_lens() {
    std::vector<double> v(std::size_t(SCREEN_W) * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            double d = std::hypot((x - 160) / 90.0, (y - 100) / 90.0);
            v[std::size_t(y) * SCREEN_W + x] = d < 1 ? 0.5 + 0.5 * std::sqrt(1 - d * d) : 0.5;
        }
    return grey(SCREEN_W, SCREEN_H, v);
}

inline Image distortion_ripples() {
    std::vector<double> v(std::size_t(SCREEN_W) * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            double d = std::hypot(x - 160, y - 100);
            v[std::size_t(y) * SCREEN_W + x] = 0.5 + 0.45 * std::sin(d / 6.0) * std::exp(-d / 160);
        }
    return grey(SCREEN_W, SCREEN_H, v);
}

// ---- masks (grey, 320 x 200) ----

// A diagonal ramp: a threshold sweeping over it wipes from the top left to the bottom right.
inline Image mask_wipe() {
    std::vector<double> v(std::size_t(SCREEN_W) * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x)
            v[std::size_t(y) * SCREEN_W + x] = std::clamp(1.2 - (x + y * 1.6) / 640.0 * 1.4, 0.0, 1.0);
    return grey(SCREEN_W, SCREEN_H, v);
}

// A round iris, white inside; zooming the mask opens it.
inline Image mask_iris() {
    std::vector<double> v(std::size_t(SCREEN_W) * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            double d = std::hypot(x - 160, (y - 100) * 1.0);
            v[std::size_t(y) * SCREEN_W + x] = std::clamp((40 - d) / 12 + 0.5, 0.0, 1.0);
        }
    return grey(SCREEN_W, SCREEN_H, v);
}

// Vertical blinds: stripes whose width grows to the right.
inline Image mask_blinds() {
    std::vector<double> v(std::size_t(SCREEN_W) * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            double s = 0.5 + 0.5 * std::sin(x / 6.0 + y / 40.0);
            v[std::size_t(y) * SCREEN_W + x] = s;
        }
    return grey(SCREEN_W, SCREEN_H, v);
}

// ---- sprites ----

// A glowing orb on black, for additive sprites; `heat` scales its white-hot core (sparks cool off).
inline Image orb(int size, RGB tint, double heat = 1) {
    Image img(size, size, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x - (size - 1) / 2.0, y - (size - 1) / 2.0) / (size / 2.0);
            double f = std::max(0.0, 1 - d);
            double core = heat * std::pow(f, 6);
            put(img, x, y, {tint.r * f * f + 255 * core, tint.g * f * f + 255 * core, tint.b * f * f + 255 * core});
        }
    return img;
}

// The shine of a particle: a small grey glow (the texture manager takes grey textures).
inline Image shine(int size) {
    std::vector<double> v(std::size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x - (size - 1) / 2.0, y - (size - 1) / 2.0) / (size / 2.0);
            v[std::size_t(y) * size + x] = std::pow(std::max(0.0, 1 - d), 2);
        }
    return grey(size, size, v);
}

// A lens flare's glow: a hot core in a wide soft halo.
inline Image flare_glow(int size) {
    std::vector<double> v(std::size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double f = std::max(0.0, 1 - std::hypot(x - (size - 1) / 2.0, y - (size - 1) / 2.0) / (size / 2.0));
            v[std::size_t(y) * size + x] = 0.45 * f * f + 0.55 * std::pow(f, 10);
        }
    return grey(size, size, v);
}

// A lens flare's ring: a thin bright band at four fifths of the radius, soft on both sides.
inline Image flare_ring(int size) {
    std::vector<double> v(std::size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x - (size - 1) / 2.0, y - (size - 1) / 2.0) / (size / 2.0);
            double band = (d - 0.8) / 0.12;
            v[std::size_t(y) * size + x] = std::exp(-band * band) * 0.9 + std::max(0.0, 0.8 - d) * 0.12;
        }
    return grey(size, size, v);
}

}  // namespace assets
