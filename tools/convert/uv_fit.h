// Whether an image map of the object reader reproduces a surface's uv coordinates. The planar
// map along axis X takes u from z and v from -y, along Y u from x and v from -z, along Z u from x
// and v from -y, each as (coordinate - centre) / size + 0.5.
#pragma once

#include <cmath>
#include <vector>

#include "tools/writers/lwob.h"

namespace convert {

inline constexpr double PI_ = 3.14159265358979323846;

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
        for (const UvSample& s : samples)
            cu.push_back(coord(s.p, from[axis][0])), cv.push_back(coord(s.p, from[axis][1]));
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

// The object reader's angles of a direction (a, b, c) about the map axis.
inline double map_heading(double a, double c) {
    if (a == 0 && c == 0) return 0;
    if (c == 0) return a >= 0 ? -PI_ / 2 : PI_ / 2;
    return c > 0 ? -std::atan(a / c) : PI_ - std::atan(a / c);
}
inline double map_pitch(double a, double b, double c) {
    if (a == 0 && c == 0) return b == 0 ? 0 : b > 0 ? PI_ / 2 : -PI_ / 2;
    return std::atan(b / std::sqrt(a * a + c * c));
}

// Distance of two u (or v) values on a texture that repeats.
inline double wrapped_distance(double x, double y) {
    const double d = std::fabs(x - y);
    return std::fabs(d - std::round(d));
}

// Whether a cylindrical or spherical map about the centre of the samples' bounds, along X, Y or
// Z and wrapped one to four times each way, reproduces the uv coordinates (up to whole turns of
// the texture, which a repeating texture does not show). Corners on the axis say nothing of u.
inline bool fit_round(const std::vector<UvSample>& samples, writers::SurfaceMap& map) {
    if (samples.size() < 3) return false;
    writers::Vec3 lo = samples[0].p, hi = samples[0].p;
    for (const UvSample& s : samples) {
        lo = {std::fmin(lo.x, s.p.x), std::fmin(lo.y, s.p.y), std::fmin(lo.z, s.p.z)};
        hi = {std::fmax(hi.x, s.p.x), std::fmax(hi.y, s.p.y), std::fmax(hi.z, s.p.z)};
    }
    const writers::Vec3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const double extent = std::fmax(hi.x - lo.x, std::fmax(hi.y - lo.y, hi.z - lo.z));
    for (const bool spherical : {true, false})
        for (int axis = 0; axis < 3; ++axis)
            for (int wrap_w = 1; wrap_w <= 4; ++wrap_w)
                for (int wrap_h = 1; wrap_h <= (spherical ? 4 : 1); ++wrap_h) {
                    std::vector<double> along, v;
                    bool fits = true;
                    for (const UvSample& s : samples) {
                        const writers::Vec3 d = s.p - centre;
                        double a, b, c;
                        if (axis == 0)
                            a = d.z, b = d.x, c = -d.y;
                        else if (axis == 1)
                            a = -d.x, b = d.y, c = d.z;
                        else
                            a = -d.x, b = d.z, c = -d.y;
                        const double u = (1 - map_heading(a, c) / (2 * PI_)) * wrap_w;
                        if (std::sqrt(a * a + c * c) > 1e-4 * extent && wrapped_distance(u, s.u) > 2e-3) {
                            fits = false;
                            break;
                        }
                        if (spherical) {
                            const double pv = (0.5 - map_pitch(a, b, c) / PI_) * wrap_h;
                            if (wrapped_distance(pv, s.v) > 2e-3) {
                                fits = false;
                                break;
                            }
                        } else {
                            along.push_back(axis == 0 ? d.x : axis == 1 ? d.y : d.z);
                            v.push_back(s.v);
                        }
                    }
                    if (!fits) continue;
                    double size[3] = {extent, extent, extent};
                    if (!spherical) {
                        // v = -along / size + 0.5, the centre already taken off.
                        double av, bv;
                        if (!fit_line(along, v, av, bv) || std::fabs(bv - 0.5) > 1e-3) continue;
                        size[axis] = -1 / av;
                    }
                    map.type = spherical ? "Spherical Image Map" : "Cylindrical Image Map";
                    map.axis = axis;
                    map.size = {size[0], size[1], size[2]};
                    map.centre = centre;
                    map.wrap_width = wrap_w;
                    map.wrap_height = wrap_h;
                    return true;
                }
    return false;
}

}  // namespace convert
