// Pictures of the asset generator while they are drawn: a deterministic random source and a
// few drawing primitives on the tools' images.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/writers/bytes.h"
#include "tools/writers/image.h"

namespace assets {

// The images, byte buffers and file writers are the tools' shared ones.
using namespace writers;

inline constexpr double PI = 3.14159265358979323846;

struct RGB {
    double r = 0, g = 0, b = 0;
};

inline std::uint8_t to_byte(double v) {
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return std::uint8_t(v + 0.5);
}

inline RGB mix(RGB a, RGB b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A colour ramp through evenly spaced stops; t wraps into 0..1.
inline RGB ramp(const std::vector<RGB>& stops, double t) {
    t -= std::floor(t);
    double p = t * double(stops.size());
    int i = int(p) % int(stops.size());
    int j = (i + 1) % int(stops.size());
    double f = p - std::floor(p);
    f = f * f * (3 - 2 * f);
    return mix(stops[std::size_t(i)], stops[std::size_t(j)], f);
}

inline void put(Image& img, int x, int y, RGB c) {
    std::uint8_t* p = img.at(x, y);
    p[0] = to_byte(c.r);
    p[1] = to_byte(c.g);
    p[2] = to_byte(c.b);
}

// The same generator as the player's: state * 1103515245 + 12345, 15 bits out.
struct Random {
    std::uint32_t state;
    explicit Random(std::uint32_t seed) : state(seed) {}
    int next() {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) & 0x7FFF);
    }
    double unit() { return next() / 32768.0; }
};

// Lattice value noise with smooth interpolation; period wraps the lattice so maps tile.
struct ValueNoise {
    int period;
    std::vector<double> lattice;

    ValueNoise(int period_, std::uint32_t seed) : period(period_), lattice(std::size_t(period_) * period_) {
        Random r(seed);
        for (double& v : lattice) v = r.unit();
    }
    double at(double x, double y) const {
        int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        double fx = x - x0, fy = y - y0;
        fx = fx * fx * (3 - 2 * fx);
        fy = fy * fy * (3 - 2 * fy);
        auto v = [&](int i, int j) {
            i = ((i % period) + period) % period;
            j = ((j % period) + period) % period;
            return lattice[std::size_t(j) * period + i];
        };
        double a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * fx;
        double b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * fx;
        return a + (b - a) * fy;
    }
    // Fractal sum of octaves, 0..1; x and y in lattice cells of the first octave.
    double fractal(double x, double y, int octaves) const {
        double sum = 0, amp = 0.5, norm = 0;
        for (int o = 0; o < octaves; ++o) {
            sum += at(x, y) * amp;
            norm += amp;
            x *= 2;
            y *= 2;
            amp *= 0.5;
        }
        return sum / norm;
    }
};

struct Point {
    double x, y;
};

// Coverage (0..1) of a set of closed polygons under the even-odd rule, sampled 4 x 4 per
// pixel, so the logo's edges come out smooth.
inline std::vector<double> coverage(int w, int h, const std::vector<std::vector<Point>>& polys) {
    constexpr int S = 4;
    std::vector<double> cov(std::size_t(w) * h, 0.0);
    std::vector<double> xs;
    for (int sy = 0; sy < h * S; ++sy) {
        double y = (sy + 0.5) / S;
        xs.clear();
        for (const auto& poly : polys) {
            for (std::size_t i = 0; i < poly.size(); ++i) {
                Point a = poly[i], b = poly[(i + 1) % poly.size()];
                if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y))
                    xs.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
            }
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            int from = std::max(0, int(std::ceil(xs[i] * S - 0.5)));
            int to = std::min(w * S - 1, int(std::floor(xs[i + 1] * S - 0.5)));
            for (int sx = from; sx <= to; ++sx) cov[std::size_t(sy / S) * w + sx / S] += 1.0 / (S * S);
        }
    }
    return cov;
}

// A box blur of a coverage map, used for glows and soft shadows.
inline std::vector<double> blur(const std::vector<double>& src, int w, int h, int radius) {
    std::vector<double> tmp(src.size()), out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = -radius; k <= radius; ++k) s += src[std::size_t(y) * w + std::clamp(x + k, 0, w - 1)];
            tmp[std::size_t(y) * w + x] = s / (2 * radius + 1);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = -radius; k <= radius; ++k) s += tmp[std::size_t(std::clamp(y + k, 0, h - 1)) * w + x];
            out[std::size_t(y) * w + x] = s / (2 * radius + 1);
        }
    return out;
}

inline std::vector<Point> rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A closed ring (annulus) as two polygons; even-odd filling leaves the hole.
inline void ring(std::vector<std::vector<Point>>& out, double cx, double cy, double r0, double r1) {
    for (double r : {r1, r0}) {
        std::vector<Point> c;
        for (int i = 0; i < 64; ++i) {
            double a = 2 * PI * i / 64;
            c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        out.push_back(c);
    }
}

}  // namespace assets
