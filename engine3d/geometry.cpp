/*
 * Wires polygons to shared arrays of corners, uvs and planes, and derives normals from them.
 * set_polygons needs the vertices in place and computes the planes itself; compute_vertex_normals
 * reads those planes, so after vertices move compute_planes has to run first.
 */
#include "engine3d/geometry.h"

void zoGEOMETRY::set_polygons(const std::vector<std::vector<int>>& corner_lists) {
    std::size_t total = 0;
    for (const auto& c : corner_lists) total += c.size();
    polygons.assign(corner_lists.size(), zoPOLY{});
    // The stores get their full size before pointers into them are taken, since growing them later
    // would leave the polygons pointing at freed memory. For lists of 3 and 4 corners, the second
    // polygon starts at corner 3, uv float 6 and plane float 4.
    corner_store.assign(total, nullptr);
    uv_store.assign(2 * total, 0.0f);
    planes.assign(4 * corner_lists.size(), 0.0f);
    max_corners = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < corner_lists.size(); ++i) {
        zoPOLY& p = polygons[i];
        p.corner_count = std::int32_t(corner_lists[i].size());
        p.corners = &corner_store[at];
        p.uvs = &uv_store[2 * at];
        p.plane = &planes[4 * i];
        for (int k = 0; k < p.corner_count; ++k) p.corners[k] = &vertices[corner_lists[i][k]];
        at += corner_lists[i].size();
        if (p.corner_count > max_corners) max_corners = p.corner_count;
    }
    compute_planes();
}

void zoGEOMETRY::compute_planes() {
    for (zoPOLY& p : polygons) {
        if (p.corner_count < 3) continue;
        const zoVECTOR3 p0 = p.corners[0]->position, p1 = p.corners[1]->position, p2 = p.corners[2]->position;
        zoVECTOR3 n = cross(p0 - p1, p2 - p1);
        const float len2 = dot(n, n);
        // Three corners on one line give a zero normal, which is left at zero, and so d is zero
        // too.
        if (len2 > 0.0f) n = n * fast_inv_sqrt(len2);
        p.plane[0] = n.x, p.plane[1] = n.y, p.plane[2] = n.z;
        // Points p on the plane satisfy dot(n, p) = d: corners (1,0,5), (0,0,5), (0,1,5) give
        // normal (0,0,1) and d 5.
        p.plane[3] = dot(n, p1);
    }
}

void zoGEOMETRY::compute_vertex_normals() {
    std::vector<int> counts(vertices.size(), 0);
    for (zoVERTEX& v : vertices) v.normal = {0, 0, 0};
    for (const zoPOLY& p : polygons) {
        const zoVECTOR3 n{p.plane[0], p.plane[1], p.plane[2]};
        for (int k = 0; k < p.corner_count; ++k) {
            p.corners[k]->normal += n;
            ++counts[p.corners[k] - vertices.data()];
        }
    }
    // Vertices that no polygon uses keep a zero normal. Normals (1,0,0) and (0,1,0) average to
    // (0.5,0.5,0), which is shorter than unit length.
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (counts[i]) vertices[i].normal = vertices[i].normal * (1.0f / float(counts[i]));
}

// A deep copy: the corner, uv and plane pointers lead into the copy's own arrays.
zoGEOMETRY* copy_geometry(const zoGEOMETRY& from) {
    // The member copy still points into the source's arrays; the loops below turn each pointer
    // into an index there and apply it to the copy. Materials stay shared, and the caller owns the
    // result.
    auto* g = new zoGEOMETRY(from);
    for (std::size_t i = 0; i < g->corner_store.size(); ++i)
        g->corner_store[i] = &g->vertices[std::size_t(from.corner_store[i] - from.vertices.data())];
    for (std::size_t k = 0; k < g->polygons.size(); ++k) {
        const zoPOLY& p = from.polygons[k];
        zoPOLY& q = g->polygons[k];
        q.corners = &g->corner_store[std::size_t(p.corners - from.corner_store.data())];
        q.uvs = &g->uv_store[std::size_t(p.uvs - from.uv_store.data())];
        // Relies on plane k belonging to polygon k, as set_polygons lays them out.
        q.plane = &g->planes[4 * k];
    }
    for (std::size_t i = 0; i < g->lines.size(); ++i)
        for (int e = 0; e < 2; ++e)
            g->lines[i].ends[e] = &g->vertices[std::size_t(from.lines[i].ends[e] - from.vertices.data())];
    return g;
}
