// Marching-cubes tables of the iso surfaces: the corner and edge numbering of a grid cube, the
// edge mask and the triangle list of each of the 256 corner cases, as widely published.
#pragma once

#include <cstdint>

// Corner c lies at offset (x, y, z) from the cube's minimum grid point; its case bit is 1 << c.
struct McCorner {
    std::int8_t x, y, z;
};
inline constexpr McCorner MC_CORNERS[8] = {
    {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0},
};

// Edge e joins corners a and b along axis (0 x, 1 y, 2 z); lower is the end with the smaller
// coordinate along the axis, from which the edge's vertex is computed.
struct McEdge {
    std::int8_t a, b, axis, lower;
};
inline constexpr McEdge MC_EDGES[12] = {
    {0, 1, 0, 0}, {1, 2, 2, 2}, {2, 3, 0, 3}, {3, 0, 2, 3}, {4, 5, 0, 4}, {5, 6, 2, 6},
    {6, 7, 0, 7}, {7, 4, 2, 7}, {0, 4, 1, 0}, {1, 5, 1, 1}, {2, 6, 1, 2}, {3, 7, 1, 3},
};

constexpr int MC_MAX_TRIANGLES = 5;  // per case

// Bit e set when the two corners of edge e lie on different sides in the case.
extern const std::uint16_t mc_edge_table[256];
// Edge-number triples of each case, ended by -1. Seen from the side of the set corners, every
// triangle runs counter-clockwise.
extern const std::int8_t mc_triangle_table[256][16];
