// Concave polygons of an object, cut into triangles at load. The renderer fans every polygon
// from its first corner, which is right only for convex ones; a concave polygon (a ring drawn as
// one polygon through a bridge, an L, a star) is cut by ear clipping on its own plane instead.
#pragma once

#include <array>
#include <vector>

#include "engine3d/math.h"

// Whether the polygon through points[corners[0]], points[corners[1]], ... is convex seen on its
// plane. Collinear and repeated corners do not make a polygon concave.
bool polygon_is_convex(const std::vector<zoVECTOR3>& points, const std::vector<int>& corners);

// The triangles of a polygon, each as three of its point numbers in the polygon's own turning
// sense. Corners that add no area (repeated, collinear) give no triangle of their own.
std::vector<std::array<int, 3>> polygon_ears(const std::vector<zoVECTOR3>& points, const std::vector<int>& corners);
