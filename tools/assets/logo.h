// The production's logo, drawn from vector shapes: the name in stroked capitals on a ring,
// with a chrome gradient, a dark outline and a glow. The same shapes give the logo picture,
// its opacity map, an embossed height map and the particle map of the sparkles.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tools/assets/canvas.h"

namespace assets {

struct Stroke {
    double x0, y0, x1, y1;
};

struct Letter {
    char c;
    double width;  // in units of the 4 x 6 letter box
    std::vector<Stroke> strokes;
};

// Stroke skeletons of the letters the logo uses (y down, 6 units high).
inline const std::vector<Letter>& logo_letters() {
    static const std::vector<Letter> letters = {
        {'T', 4, {{0, 0, 4, 0}, {2, 0, 2, 6}}},
        {'U', 4, {{0, 0, 0, 5.2}, {0, 5.2, 0.8, 6}, {0.8, 6, 3.2, 6}, {3.2, 6, 4, 5.2}, {4, 5.2, 4, 0}}},
        {'L', 3.6, {{0, 0, 0, 6}, {0, 6, 3.6, 6}}},
        {'V', 4, {{0, 0, 2, 6}, {2, 6, 4, 0}}},
        {'A', 4, {{0, 6, 2, 0}, {2, 0, 4, 6}, {0.9, 3.9, 3.1, 3.9}}},
        {'R', 4, {{0, 6, 0, 0}, {0, 0, 3, 0}, {3, 0, 4, 1}, {4, 1, 4, 2}, {4, 2, 3, 3}, {3, 3, 0, 3}, {2, 3, 4, 6}}},
        {'I', 0, {{0, 0, 0, 6}}},
        {'S', 4, {{4, 0, 1, 0}, {1, 0, 0, 1}, {0, 1, 0, 2}, {0, 2, 1, 3}, {1, 3, 3, 3}, {3, 3, 4, 4},
                  {4, 4, 4, 5}, {4, 5, 3, 6}, {3, 6, 0, 6}}},
    };
    return letters;
}

// A stroke as a quad with square caps half the thickness long.
inline std::vector<Point> thick_segment(Point a, Point b, double thickness) {
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    double ux = dx / len * thickness / 2, uy = dy / len * thickness / 2;
    return {{a.x - ux - uy, a.y - uy + ux}, {b.x + ux - uy, b.y + uy + ux},
            {b.x + ux + uy, b.y + uy - ux}, {a.x - ux + uy, a.y - uy - ux}};
}

// Union of the coverages of separate shapes (each shape alone is filled even-odd).
inline std::vector<double> union_coverage(int w, int h, const std::vector<std::vector<std::vector<Point>>>& shapes) {
    std::vector<double> out(std::size_t(w) * h, 0.0);
    for (const auto& shape : shapes) {
        std::vector<double> c = coverage(w, h, shape);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::max(out[i], c[i]);
    }
    return out;
}

// The word as shapes, each letter box `unit` pixels per unit, centred on (cx, cy).
inline std::vector<std::vector<std::vector<Point>>> word_shapes(const std::string& word, double unit, double cx,
                                                                double cy, double thickness) {
    const double gap = 1.6;
    double total = -gap;
    for (char c : word)
        for (const Letter& l : logo_letters())
            if (l.c == c) total += l.width + gap;
    double x = cx - total * unit / 2, y = cy - 3 * unit;
    std::vector<std::vector<std::vector<Point>>> shapes;
    for (char c : word)
        for (const Letter& l : logo_letters()) {
            if (l.c != c) continue;
            for (const Stroke& s : l.strokes)
                shapes.push_back({thick_segment({x + s.x0 * unit, y + s.y0 * unit}, {x + s.x1 * unit, y + s.y1 * unit},
                                                thickness)});
            x += (l.width + gap) * unit;
        }
    return shapes;
}

struct Logo {
    std::vector<double> letters;  // coverage of the letters
    std::vector<double> emblem;   // coverage of the ring and bars behind them
    int width, height;
};

inline Logo draw_logo(int w, int h) {
    Logo logo{{}, {}, w, h};
    double unit = w / 48.0;
    logo.letters = union_coverage(w, h, word_shapes("TULVARIS", unit, w / 2.0, h / 2.0, unit * 1.1));
    std::vector<std::vector<Point>> emblem;
    ring(emblem, w / 2.0, h / 2.0, h * 0.36, h * 0.42);
    std::vector<std::vector<std::vector<Point>>> parts = {emblem,
                                                           {rectangle(w * 0.04, h * 0.5 + unit * 4.2, w * 0.96, h * 0.5 + unit * 4.9)},
                                                           {rectangle(w * 0.04, h * 0.5 - unit * 4.9, w * 0.96, h * 0.5 - unit * 4.2)}};
    logo.emblem = union_coverage(w, h, parts);
    return logo;
}

// Logo on black as a picture, and its opacity (letters, emblem and glow).
inline void logo_picture(const Logo& logo, Image& picture, Image& opacity) {
    const int w = logo.width, h = logo.height;
    picture = Image(w, h, 3);
    opacity = Image(w, h, 1);
    std::vector<double> glow = blur(logo.letters, w, h, 4);
    std::vector<double> outline = blur(logo.letters, w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::size_t i = std::size_t(y) * w + x;
            double t = (y - h * 0.5) / (h * 0.18);
            RGB chrome = t < 0 ? mix({255, 255, 255}, {90, 140, 255}, std::min(1.0, -t))
                               : mix({255, 250, 220}, {255, 110, 20}, std::min(1.0, t));
            RGB c = mix({0, 0, 0}, {40, 200, 255}, std::min(1.0, glow[i] * 1.6));
            c = mix(c, {160, 40, 200}, logo.emblem[i] * 0.8);
            c = mix(c, {10, 10, 30}, std::min(1.0, outline[i] * 2));
            c = mix(c, chrome, logo.letters[i]);
            put(picture, x, y, c);
            double a = std::max({logo.letters[i], std::min(1.0, outline[i] * 2), logo.emblem[i] * 0.8, glow[i] * 1.2});
            opacity.pixels[i] = to_byte(std::min(1.0, a) * 255);
        }
}

// Embossed height map of the letters, for the bump effects.
inline Image logo_height(int size) {
    Logo logo = draw_logo(size, size);
    std::vector<double> soft = blur(logo.letters, size, size, 2);
    Image img(size, size, 1);
    for (std::size_t i = 0; i < soft.size(); ++i) img.pixels[i] = to_byte((0.15 + 0.8 * soft[i] + 0.05 * logo.emblem[i]) * 255);
    return img;
}

// Points along the letters for the sprite's sparkles: one lit pixel in a sparse grid.
inline Image logo_particles(int w, int h) {
    Logo logo = draw_logo(w, h);
    Image img(w, h, 1);
    for (int y = 0; y < h; y += 2)
        for (int x = (y / 2) % 2; x < w; x += 3)
            if (logo.letters[std::size_t(y) * w + x] > 0.5) img.at(x, y)[0] = 255;
    return img;
}

}  // namespace assets
