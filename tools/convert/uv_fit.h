// Whether a planar image map of the object reader reproduces a surface's uv coordinates: the
// reader's planar map along axis X takes u from z and v from -y, along Y u from x and v from -z,
// along Z u from x and v from -y, each as (coordinate - centre) / size + 0.5.
#pragma once

#include <cmath>
#include <vector>

#include "tools/writers/lwob.h"

namespace convert {

struct UvSample {
    writers::Vec3 p;
    float u, v;
};

// Least squares t = a * c + b; false when c does not vary or a sample lies off the line.
inline bool fit_line(const std::vector<double>& c, const std::vector<double>& t, double& a, double& b) {
    const double n = double(c.size());
    double sc = 0, st = 0, scc = 0, sct = 0;
    for (std::size_t i = 0; i < c.size(); ++i) sc += c[i], st += t[i], scc += c[i] * c[i], sct += c[i] * t[i];
    const double d = n * scc - sc * sc;
    if (n < 3 || std::fabs(d) <= 1e-12 * std::max(1.0, n * scc)) return false;
    a = (n * sct - sc * st) / d;
    b = (st - a * sc) / n;
    if (a == 0) return false;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (std::fabs(a * c[i] + b - t[i]) > 1e-3) return false;
    return true;
}

inline bool fit_planar(const std::vector<UvSample>& samples, writers::SurfaceMap& map) {
    auto coord = [](const writers::Vec3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    // For each map axis: the point axes that give u and v.
    const int from[3][2] = {{2, 1}, {0, 2}, {0, 1}};
    std::vector<double> u, v;
    for (const UvSample& s : samples) u.push_back(s.u), v.push_back(s.v);
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> cu, cv;
        for (const UvSample& s : samples) cu.push_back(coord(s.p, from[axis][0])), cv.push_back(coord(s.p, from[axis][1]));
        double au, bu, av, bv;
        if (!fit_line(cu, u, au, bu) || !fit_line(cv, v, av, bv)) continue;
        const double su = 1 / au, cu0 = (0.5 - bu) * su;
        const double sv = -1 / av, cv0 = (bv - 0.5) * sv;
        double size[3] = {1, 1, 1}, centre[3] = {0, 0, 0};
        size[from[axis][0]] = su, centre[from[axis][0]] = cu0;
        size[from[axis][1]] = sv, centre[from[axis][1]] = cv0;
        map.type = "Planar Image Map";
        map.axis = axis;
        map.size = {size[0], size[1], size[2]};
        map.centre = {centre[0], centre[1], centre[2]};
        return true;
    }
    return false;
}

}  // namespace convert
