#include "lightwave/polygon_split.h"

#include <cmath>
#include <numbers>

namespace {

struct Point2 {
    double x, y;
};

double turn(const Point2& a, const Point2& b, const Point2& c) {
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

bool same(const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; }

// The polygon on its plane: the axis along which its (Newell) normal is largest is dropped and the
// other two are kept in the order that makes the polygon turn counter-clockwise.
struct Flat {
    std::vector<Point2> at;
    double tolerance = 0;  // below this a turn counts as none: a millionth of the size, squared
};

Flat flatten(const std::vector<zoVECTOR3>& points, const std::vector<int>& corners) {
    const std::size_t n = corners.size();
    double normal[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const zoVECTOR3& p = points[std::size_t(corners[i])];
        const zoVECTOR3& q = points[std::size_t(corners[(i + 1) % n])];
        normal[0] += (double(p.y) - q.y) * (double(p.z) + q.z);
        normal[1] += (double(p.z) - q.z) * (double(p.x) + q.x);
        normal[2] += (double(p.x) - q.x) * (double(p.y) + q.y);
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
    const double flip = normal[axis] < 0 ? -1.0 : 1.0;
    Flat f;
    f.at.reserve(n);
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    for (int c : corners) {
        const zoVECTOR3& p = points[std::size_t(c)];
        const double xyz[3] = {p.x, p.y, p.z};
        const Point2 q{flip * xyz[(axis + 1) % 3], xyz[(axis + 2) % 3]};
        f.at.push_back(q);
        low[0] = std::fmin(low[0], q.x), low[1] = std::fmin(low[1], q.y);
        high[0] = std::fmax(high[0], q.x), high[1] = std::fmax(high[1], q.y);
    }
    const double size = std::fmax(high[0] - low[0], high[1] - low[1]);
    f.tolerance = size * size * 1e-12;
    return f;
}

// Inside or on the edges of the counter-clockwise triangle abc.
bool inside(const Point2& p, const Point2& a, const Point2& b, const Point2& c, double tolerance) {
    return turn(a, b, p) >= -tolerance && turn(b, c, p) >= -tolerance && turn(c, a, p) >= -tolerance;
}

}  // namespace

bool polygon_is_convex(const std::vector<zoVECTOR3>& points, const std::vector<int>& corners) {
    if (corners.size() <= 3) return true;
    const Flat f = flatten(points, corners);
    // Repeated corners give no edge.
    std::vector<Point2> ring;
    for (const Point2& p : f.at)
        if (ring.empty() || !same(ring.back(), p)) ring.push_back(p);
    while (ring.size() > 1 && same(ring.back(), ring.front())) ring.pop_back();
    const std::size_t n = ring.size();
    if (n <= 3) return true;
    // Every corner turns left or not at all, and the turns make one round: a star turns left at
    // every corner too, but twice round.
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = ring[(i + n - 1) % n];
        const Point2& b = ring[i];
        const Point2& c = ring[(i + 1) % n];
        const double t = turn(a, b, c);
        if (t < -f.tolerance) return false;
        const double along = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
        total += std::atan2(t, along);
    }
    return std::fabs(total - 2 * std::numbers::pi) < 1e-6;
}

std::vector<std::array<int, 3>> polygon_ears(const std::vector<zoVECTOR3>& points, const std::vector<int>& corners) {
    std::vector<std::array<int, 3>> out;
    if (corners.size() < 3) return out;
    const Flat f = flatten(points, corners);
    const double eps = f.tolerance;
    std::vector<std::size_t> left(corners.size());
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
    std::size_t k = 0;
    auto emit = [&](std::size_t a, std::size_t b, std::size_t c) {
        out.push_back({corners[a], corners[b], corners[c]});
    };
    while (left.size() > 3) {
        const std::size_t m = left.size();
        bool cut = false;
        // Once round from where the last ear was cut.
        for (std::size_t tries = 0; tries < m && !cut; ++tries, k = (k + 1) % m) {
            const std::size_t ia = left[(k + m - 1) % m], ib = left[k], ic = left[(k + 1) % m];
            const Point2 &a = f.at[ia], &b = f.at[ib], &c = f.at[ic];
            const double t = turn(a, b, c);
            if (std::fabs(t) <= eps) {
                // No area: a repeated or collinear corner, or a spike; it goes without a triangle.
                left.erase(left.begin() + std::ptrdiff_t(k));
                cut = true;
                break;
            }
            if (t < 0) continue;
            // An ear holds no other corner; corners at the ear's own points (the two ends of a
            // bridge into a hole) do not count.
            bool clear = true;
            for (std::size_t j = 0; j < m && clear; ++j) {
                const std::size_t ip = left[j];
                if (ip == ia || ip == ib || ip == ic) continue;
                const Point2& p = f.at[ip];
                if (same(p, a) || same(p, b) || same(p, c)) continue;
                if (inside(p, a, b, c, eps)) clear = false;
            }
            if (!clear) continue;
            emit(ia, ib, ic);
            left.erase(left.begin() + std::ptrdiff_t(k));
            cut = true;
            break;
        }
        if (k >= left.size()) k = 0;
        if (!cut) {
            // Only a polygon that crosses itself has no ear: the rest is fanned as it would have been.
            for (std::size_t i = 1; i + 1 < left.size(); ++i) emit(left[0], left[i], left[i + 1]);
            return out;
        }
    }
    if (turn(f.at[left[0]], f.at[left[1]], f.at[left[2]]) > eps) emit(left[0], left[1], left[2]);
    return out;
}
