// Checks on the shape of imported geometry.
#pragma once

#include <cmath>

#include "engine3d/geometry.h"
#include "engine3d/math.h"

// Enclosed volume by the divergence theorem over the reader's face normals (the normal decides
// the side, whatever the corner order): positive when every face looks outwards.
inline double signed_volume(const zoGEOMETRY& g) {
    double v = 0;
    for (const zoPOLY& p : g.polygons)
        for (int j = 1; j + 1 < p.corner_count; ++j) {
            const zoVECTOR3 a = p.corners[0]->position, b = p.corners[j]->position, c = p.corners[j + 1]->position;
            const zoVECTOR3 n = cross(b - a, c - a);
            const zoVECTOR3 face{p.plane[0], p.plane[1], p.plane[2]};
            v += std::sqrt(double(dot(n, n))) * double(dot(face, a)) / std::sqrt(double(dot(face, face))) / 6.0;
        }
    return v;
}
