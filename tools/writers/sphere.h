// A closed sphere as an object model: a point at each pole, rings of points between, triangle
// fans at the caps and quads between the rings. Rings r and segments s make 2 s (r - 1)
// triangles once the quads are split, from 2 + (r - 1) s points.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "tools/writers/lwob.h"

namespace writers {

inline Model sphere_model(int rings, int segments, double radius, bool double_sided = false) {
    const double pi = 3.14159265358979323846;
    Model m;
    Surface s;
    s.name = "Sphere";
    s.r = 220, s.g = 160, s.b = 90;
    s.smooth = true;
    s.double_sided = double_sided;
    m.surfaces.push_back(s);
    const Vec3 centre{0, 0, 0};
    const std::uint16_t top = m.point({0, radius, 0});
    for (int i = 1; i < rings; ++i) {
        const double a = pi * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double b = 2 * pi * j / segments;
            m.point({radius * std::sin(a) * std::cos(b), radius * std::cos(a), radius * std::sin(a) * std::sin(b)});
        }
    }
    const std::uint16_t bottom = m.point({0, -radius, 0});
    auto at = [&](int ring, int j) { return std::uint16_t(1 + (ring - 1) * segments + (j % segments)); };
    auto outward = [&](std::uint16_t p) { return m.points[p] - centre; };
    for (int j = 0; j < segments; ++j) {
        m.face({top, at(1, j), at(1, j + 1)}, 0, outward(at(1, j)));
        for (int i = 1; i + 1 < rings; ++i)
            m.face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, 0, outward(at(i, j)));
        m.face({bottom, at(rings - 1, j + 1), at(rings - 1, j)}, 0, outward(at(rings - 1, j)));
    }
    return m;
}

}  // namespace writers
