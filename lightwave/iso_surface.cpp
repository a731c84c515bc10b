#include "lightwave/iso_surface.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include "runtime/bit_cast.h"
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "engine3d/transform.h"
#include "lightwave/marching_cubes.h"
#include "platform/workers.h"
#include "raster/raster.h"
#include "runtime/fatal.h"
#include "runtime/temp_area.h"

namespace {

const char* const PREFIX = "zoISO : ";

// Vertex mark: texture coordinates made this advance.
constexpr std::uint8_t VTX_TEXTURED = 0x10;
// The budget is tested after a cube's vertices are made, so up to one cube's worth of vertices
// may lie beyond the maximum; the records have room for them.
constexpr std::int32_t SPARE_VERTICES = 12;

// These values index the texture dimension of VERTEX_MAKERS and of the drawer tables, so their
// order must match the order of the entries there.
enum : int { TEX_NONE = 0, TEX_CYLINDRICAL = 1, TEX_SPHERICAL = 2 };

// Zero in every bit but the sign.
bool zero_bits(float v) { return (bits_as<std::uint32_t>(v) & 0x7FFFFFFFu) == 0; }

// Rounds up to a multiple of 4 so that the 32-bit cache entries can follow the byte marks: 27
// gives 28, and 28 stays 28.
std::int64_t align4(std::int64_t n) { return (n + 3) & ~std::int64_t(3); }

float axis_of(const zoVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

struct Builder;
// The vertex on the edge along `axis` from grid point (i, j, k), whose position is `at`.
using VertexMaker = std::int32_t (*)(Builder& b, std::int32_t i, std::int32_t j, std::int32_t k, int axis,
                                     zoVECTOR3 at);
// The triangles of one cube from its triangle-table row.
using TriangleMaker = void (*)(Builder& b, const std::int8_t* row);

// The state of one advance's polygonisation.
struct Builder {
    zoISO& iso;
    zoGEOMETRY& g;
    zoMATERIAL* material;
    std::int32_t vertices_made = 0;
    std::int32_t triangles_made = 0;
    zoVERTEX* V[12] = {};  // the cube's edge vertices
    // Their numbers in g; in a slab, those of the floor's x and y edges that the slab below makes
    // are -1 - (3 q + axis) for point q of the layer.
    std::int32_t refs[12] = {};
    std::int32_t* triangle_refs = nullptr;  // a slab's triangles, three numbers each
    float wrap_width = 1.0f, wrap_height = 1.0f;
    // Drawing: node to clip space, the camera in node coordinates, camera-matrix rows 0 and 1.
    zoMATRIX clip{};
    zoVECTOR3 eye{0, 0, 0};
    zoVECTOR3 row0{0, 0, 0}, row1{0, 0, 0};
    VertexMaker make_vertex = nullptr;
    TriangleMaker make_triangles = nullptr;
    // The budget: the surface's maxima, or a slab's room.
    std::int32_t max_vertices = 0, max_triangles = 0;
};

// Forward differences of the field; on the upper faces the forward point is off the grid (or in
// the next row or layer), and the backward difference stands in.
zoVECTOR3 gradient(const zoISO& iso, std::int32_t i, std::int32_t j, std::int32_t k) {
    // The scale holds 1 / (2 cell) although a difference spans one cell. The common factor drops
    // out when make_vertex normalises the result; what counts is the ratio between the axes.
    const float* F = iso.field;
    const std::int32_t p = iso.index(i, j, k);
    auto diff = [&](std::int32_t at, int axis) {
        const std::int32_t step = iso.steps[axis];
        return at < iso.cells[axis] ? F[p + step] - F[p] : F[p] - F[p - step];
    };
    return {diff(i, 0) * iso.gradient_scale.x, diff(j, 1) * iso.gradient_scale.y, diff(k, 2) * iso.gradient_scale.z};
}

// Cylindrical or spherical texture coordinates about the node's y axis, without seam correction.
template <int Tex>
void texture_uv(const Builder& b, const zoVECTOR3& p, float& u, float& v) {
    constexpr float TWO_PI = 2.0f * ZO_PI;
    float a;
    // The arctangent covers half a turn, so the sign of x picks the half: x above 0 lands in 0.5
    // to 1, x below 0 in 0 to 0.5. For x = z = 1 it is an eighth of a turn, and a = 0.125 + 0.75 =
    // 0.875. With x = 0 the division is avoided.
    if (p.x > 0.0f)
        a = std::atan(p.z / p.x) / TWO_PI + 0.75f;
    else if (p.x < 0.0f)
        a = std::atan(p.z / p.x) / TWO_PI + 0.25f;
    else
        a = p.z >= 0.0f ? 0.0f : 0.5f;
    u = a * b.wrap_width;
    if constexpr (Tex == TEX_CYLINDRICAL) {
        // Height 0 falls on 0.5: with a texture size of 10, y = 5 gives 0.5 - 5 * 0.1 = 0.
        v = 0.5f - p.y * b.iso.inverse_texture_y;
    } else {
        const float h = b.wrap_height;
        const float r = std::sqrt(p.x * p.x + p.z * p.z);
        // On the axis itself p.y / r cannot be formed, so the values the formula below tends to
        // are written out: h above the origin, 0 below it.
        if (r == 0.0f)
            v = p.y == 0.0f ? 0.5f * h : p.y > 0.0f ? h : 0.0f;
        else
            v = (0.5f + std::atan(p.y / r) / ZO_PI) * h;
    }
}

template <bool Normal, int Tex>
std::int32_t make_vertex(Builder& b, std::int32_t i, std::int32_t j, std::int32_t k, int axis, zoVECTOR3 at) {
    const zoISO& iso = b.iso;
    const std::int32_t p0 = iso.index(i, j, k);
    const float f0 = iso.field[p0], f1 = iso.field[p0 + iso.steps[axis]];
    const float s = (iso.threshold - f0) / (f1 - f0);
    const float shift = s * axis_of(iso.cell, axis);
    if (axis == 0)
        at.x += shift;
    else if (axis == 1)
        at.y += shift;
    else
        at.z += shift;
    const std::int32_t n = b.vertices_made++;
    if (std::size_t(n) == b.g.vertices.size()) b.g.vertices.emplace_back();
    zoVERTEX& v = b.g.vertices[std::size_t(n)];
    v.marks = 0;
    v.position = at;
    if constexpr (Normal) {
        const zoVECTOR3 g0 = gradient(iso, i, j, k);
        const zoVECTOR3 g1 = gradient(iso, i + (axis == 0), j + (axis == 1), k + (axis == 2));
        const zoVECTOR3 normal = g0 + (g1 - g0) * s;
        v.normal = normal * fast_inv_sqrt(dot(normal, normal));
    }
    if constexpr (Tex != TEX_NONE) texture_uv<Tex>(b, at, v.u, v.v);
    return n;
}

// Polygon record n of g with corners c0, c1, c2 and the material's flags.
zoPOLY& set_polygon(zoGEOMETRY& g, std::size_t n, zoMATERIAL* material, zoVERTEX* c0, zoVERTEX* c1, zoVERTEX* c2) {
    zoPOLY& p = g.polygons[n];
    p.corner_count = 3;
    p.corners = &g.corner_store[3 * n];
    p.uvs = &g.uv_store[6 * n];
    p.plane = g.planes.data();
    p.material = material;
    p.corners[0] = c0, p.corners[1] = c1, p.corners[2] = c2;
    p.render = material->render_flags;
    p.shading = material->shading_flags;
    p.cull = 0;
    return p;
}

// The next free polygon record with corners c0, c1, c2 and the material's flags.
zoPOLY& next_polygon(Builder& b, zoVERTEX* c0, zoVERTEX* c1, zoVERTEX* c2) {
    const std::size_t n = std::size_t(b.triangles_made);
    if (n == b.g.polygons.size()) b.g.polygons.emplace_back();
    return set_polygon(b.g, n, b.material, c0, c1, c2);
}

// Texture coordinates of a mode 1 triangle from its corners.
void corner_uvs(zoPOLY& p) {
    for (int c = 0; c < 3; ++c) p.uvs[2 * c] = p.corners[c]->u, p.uvs[2 * c + 1] = p.corners[c]->v;
}

// Mode 1: polygon records for the node's own pass, which culls, lights and clips them.
template <bool Tex>
void fill_triangles(Builder& b, const std::int8_t* row) {
    for (; *row >= 0; row += 3) {
        zoPOLY& p = next_polygon(b, b.V[row[2]], b.V[row[1]], b.V[row[0]]);
        if constexpr (Tex) corner_uvs(p);
        ++b.triangles_made;
    }
}

// Mode 1 in slabs: the corners' numbers, made into records once every slab is done.
void record_triangles(Builder& b, const std::int8_t* row) {
    for (; *row >= 0; row += 3) {
        std::int32_t* t = b.triangle_refs + 3 * std::size_t(b.triangles_made);
        t[0] = b.refs[row[2]], t[1] = b.refs[row[1]], t[2] = b.refs[row[0]];
        ++b.triangles_made;
    }
}

// Maps the camera x and y of the normal from -1..1 to 0..1, with v running downwards: a normal
// with both at 0 gives (0.5, 0.5), one pointing along camera x gives u = 1. The normal must have
// unit length, which is why advance asks for normals when the environment flag is set.
void environment_uv(const Builder& b, zoVERTEX& v) {
    v.u = 0.5f + 0.5f * dot(b.row0, v.normal);
    v.v = 0.5f - 0.5f * dot(b.row1, v.normal);
}

// Every triangle is shaded, flat ones too: their flat colour is written here, from the material
// and the ambient light (the shared plane record has no normal to light).
template <int Tex>
void shading_step(Builder& b, zoPOLY& p) {
    shade_polygon(b.iso.node, &p);
    if constexpr (Tex != TEX_NONE)
        for (int c = 0; c < 3; ++c) {
            zoVERTEX& v = *p.corners[c];
            // Triangles share vertices, so the mark saves repeated work. The vertex makers leave
            // these coordinates out in this mode; they are made here for triangles that got past
            // culling and the outcode test.
            if (!(v.marks & VTX_TEXTURED)) {
                texture_uv<Tex>(b, v.position, v.u, v.v);
                v.marks |= VTX_TEXTURED;
            }
            p.uvs[2 * c] = v.u, p.uvs[2 * c + 1] = v.v;
        }
}

// Mode 0: back faces culled, corners transformed once, then queued or clipped.
template <bool Clipping, bool Env, int Tex>
void draw_triangles(Builder& b, const std::int8_t* row) {
    for (; *row >= 0; row += 3) {
        zoVERTEX* A = b.V[row[0]];
        zoVERTEX* B = b.V[row[1]];
        zoVERTEX* C = b.V[row[2]];
        const zoVECTOR3 pb = B->position;
        // The side of the triangle's plane on which the eye lies. With B at the origin, C at (1,
        // 0, 0) and A at (0, 1, 0) the cross product is (0, 0, 1): an eye at z = 5 gives d = 5 and
        // the triangle stays, an eye at z = -5 gives -5, a back face.
        const float d = dot(cross(C->position - pb, A->position - pb), b.eye - pb);
        std::uint8_t cull = 0;
        // Testing the sign bit makes -0.0 a back face too. A double-sided material keeps the
        // triangle and notes the reversal in its record.
        if (std::signbit(d)) {
            if (!(b.material->flags & MAT_DOUBLE_SIDED)) continue;
            cull = CULL_REVERSE;
        }
        zoPOLY& p = next_polygon(b, C, B, A);
        p.cull = cull;
        if constexpr (!Clipping) {
            for (int c = 0; c < 3; ++c) {
                zoVERTEX& v = *p.corners[c];
                // A corner projected for an earlier triangle keeps its camera position and
                // environment coordinates.
                if (v.marks & VTX_PROJECTED) continue;
                v.camera = b.clip.transform(v.position);
                project_vertex(v);
                if constexpr (Env) environment_uv(b, v);
            }
            ++b.triangles_made;
            shading_step<Tex>(b, p);
            queue_add_polygon(&p);
        } else {
            // The OR is 0 when no corner is outside a plane; the AND keeps a bit when the three
            // corners share an outside plane. Codes 1, 1 and 3 give an AND of 1, codes 1, 2 and 0
            // give an AND of 0 with an OR of 3, which goes to the clipper.
            std::uint8_t all_or = 0, all_and = 0xFF;
            for (int c = 0; c < 3; ++c) {
                zoVERTEX& v = *p.corners[c];
                if (!(v.marks & VTX_TRANSFORMED)) {
                    v.camera = b.clip.transform(v.position);
                    v.clip = clipper_outcode(v.camera);
                    v.marks |= VTX_TRANSFORMED;
                    if constexpr (Env) environment_uv(b, v);
                }
                all_or |= v.clip;
                all_and &= v.clip;
            }
            if (all_or == 0) {
                shading_step<Tex>(b, p);
                // Transforming and projecting have separate marks on this path, because a corner
                // may have been transformed for a triangle that was then dropped.
                for (int c = 0; c < 3; ++c)
                    if (!(p.corners[c]->marks & VTX_PROJECTED)) project_vertex(*p.corners[c]);
                queue_add_polygon(&p);
            } else if (all_and & OUT_PLANES) {
                continue;  // wholly outside one plane: the record is used again
            } else {
                shading_step<Tex>(b, p);
                clip_polygon(&p);
            }
            ++b.triangles_made;
        }
    }
}

constexpr VertexMaker VERTEX_MAKERS[2][3] = {
    {make_vertex<false, TEX_NONE>, make_vertex<false, TEX_CYLINDRICAL>, make_vertex<false, TEX_SPHERICAL>},
    {make_vertex<true, TEX_NONE>, make_vertex<true, TEX_CYLINDRICAL>, make_vertex<true, TEX_SPHERICAL>},
};

template <bool Clipping, bool Env>
constexpr TriangleMaker DRAWERS_BY_TEXTURE[3] = {draw_triangles<Clipping, Env, TEX_NONE>,
                                                 draw_triangles<Clipping, Env, TEX_CYLINDRICAL>,
                                                 draw_triangles<Clipping, Env, TEX_SPHERICAL>};

// The variants are template arguments, so the choice is made once per advance and costs no test
// per triangle.
TriangleMaker drawer(bool clipping, bool env, int tex) {
    if (clipping) return env ? DRAWERS_BY_TEXTURE<true, true>[tex] : DRAWERS_BY_TEXTURE<true, false>[tex];
    return env ? DRAWERS_BY_TEXTURE<false, true>[tex] : DRAWERS_BY_TEXTURE<false, false>[tex];
}

// Bit n set when point n of the `count` (at most 64) points from `from` on is inside.
std::uint64_t inside_bits(const std::uint8_t* marks, std::int32_t from, std::int32_t count) {
    std::uint64_t bits = 0;
    std::int32_t n = 0;
#if defined(__SSE2__)
    for (; n + 16 <= count; n += 16)
        bits |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + from + n))))) << n;
#endif
    for (; n < count; ++n) bits |= std::uint64_t(marks[from + n] & 1) << n;
    return bits;
}

// The cubes of layers k0 .. k1 - 1, `area` holding the two edge-cache layers. With `floor_made`
// the x and y edges of layer k0 are the slab below's, referred to by their place. False when the
// budget stopped it; `top` is then the cache layer of k1 (the slab above's floor).
bool polygonise(Builder& b, std::uint8_t* area, std::int32_t k0, std::int32_t k1, bool floor_made,
                const std::int32_t** top = nullptr) {
    zoISO& iso = b.iso;
    const std::int32_t nx = iso.cells[0], ny = iso.cells[1];
    const std::int32_t layer = iso.steps[2], row_step = iso.steps[1];
    const std::uint8_t* marks = iso.inside;
    auto* refs = reinterpret_cast<std::int32_t*>(area);
    std::int32_t* lower_refs = refs;
    std::int32_t* upper_refs = refs + 3 * layer;
    std::uint8_t* lower_made = reinterpret_cast<std::uint8_t*>(refs + 6 * layer);
    std::uint8_t* upper_made = lower_made + layer;
    std::memset(lower_made, 0, std::size_t(2 * layer));
    const zoVECTOR3 c = iso.cell;
    // Summed layer by layer as a whole run of layers does, for the same positions.
    float z = iso.origin.z;
    for (std::int32_t k = 0; k < k0; ++k) z += c.z;
    for (std::int32_t k = k0; k < k1; ++k, z += c.z) {
        std::memset(upper_made, 0, std::size_t(layer));
        const bool floor_edges_made = floor_made && k == k0;
        float y = iso.origin.y;
        for (std::int32_t j = 0; j < ny; ++j, y += c.y) {
            float x = iso.origin.x;
            std::int32_t at = 0;  // the cell x belongs to
            // Up to 63 cells at a time from the inside bits of their four point rows; cells whose
            // eight corners agree have no edge crossing and are passed over.
            for (std::int32_t i0 = 0; i0 < nx; i0 += 63) {
                const std::int32_t cells = nx - i0 < 63 ? nx - i0 : 63;
                const std::int32_t from = iso.index(i0, j, k);
                const std::uint64_t rows[2][2] = {  // [y][z] of the corner
                    {inside_bits(marks, from, cells + 1), inside_bits(marks, from + layer, cells + 1)},
                    {inside_bits(marks, from + row_step, cells + 1), inside_bits(marks, from + row_step + layer, cells + 1)}};
                const std::uint64_t first = rows[0][0];
                const std::uint64_t across = (first ^ rows[1][0]) | (first ^ rows[0][1]) | (first ^ rows[1][1]);
                std::uint64_t crossed = (across | across >> 1 | (first ^ first >> 1)) & ((std::uint64_t(1) << cells) - 1);
                for (; crossed; crossed &= crossed - 1) {
                    const int n = std::countr_zero(crossed);
                    const std::int32_t i = i0 + n;
                    for (; at < i; ++at) x += c.x;
                    unsigned cas = 0;
                    for (int q = 0; q < 8; ++q) {
                        const McCorner& corner = MC_CORNERS[q];
                        cas |= unsigned(rows[corner.y][corner.z] >> (n + corner.x) & 1) << q;
                    }
                    const unsigned mask = mc_edge_table[cas];
                    if (!mask) continue;
                    const float xs[2] = {x, x + c.x}, ys[2] = {y, y + c.y}, zs[2] = {z, z + c.z};
                    for (unsigned cut = mask; cut; cut &= cut - 1) {
                        const int e = std::countr_zero(cut);
                        const McEdge& edge = MC_EDGES[e];
                        const McCorner& lo = MC_CORNERS[edge.lower];
                        const std::int32_t q = (i + lo.x) + (j + lo.y) * row_step;
                        if (floor_edges_made && !lo.z && edge.axis != 2) {
                            b.refs[e] = -1 - (3 * q + edge.axis);
                            b.V[e] = nullptr;
                            continue;
                        }
                        // x and y edges of the upper face belong to the upper layer.
                        std::int32_t* layer_refs = lo.z ? upper_refs : lower_refs;
                        std::uint8_t* made = lo.z ? upper_made : lower_made;
                        const std::uint8_t bit = std::uint8_t(1u << edge.axis);
                        std::int32_t& ref = layer_refs[3 * q + edge.axis];
                        if (!(made[q] & bit)) {
                            ref = b.make_vertex(b, i + lo.x, j + lo.y, k + lo.z, edge.axis, {xs[lo.x], ys[lo.y], zs[lo.z]});
                            made[q] |= bit;
                        }
                        b.refs[e] = ref;
                        b.V[e] = &b.g.vertices[std::size_t(ref)];
                    }
                    if (b.triangles_made > b.max_triangles - MC_MAX_TRIANGLES ||
                        b.vertices_made > b.max_vertices - SPARE_VERTICES)
                        return false;
                    b.make_triangles(b, mc_triangle_table[cas]);
                }
            }
        }
        std::swap(lower_refs, upper_refs);
        std::swap(lower_made, upper_made);
    }
    if (top) *top = lower_refs;
    return true;
}

// What make_vertex wrote into a vertex, from a slab's record into the surface's.
void copy_made(const zoVERTEX& from, zoVERTEX& to, bool normal, bool uv) {
    to.marks = from.marks;
    to.position = from.position;
    if (normal) to.normal = from.normal;
    if (uv) to.u = from.u, to.v = from.v;
}

}  // namespace

// One slab of a surface made in parts: its own vertices and triangles, numbered from zero.
struct zoISO::Slab {
    zoGEOMETRY g;
    std::vector<std::int32_t> triangles;
    std::int32_t k0 = 0, k1 = 0;
    std::int32_t vertices_made = 0, triangles_made = 0;
    std::int32_t first_vertex = 0, first_triangle = 0;  // in the surface
    const std::int32_t* top = nullptr;                   // its cache layer of k1
    bool whole = false;                                  // not stopped by the budget
};

// Mode 1 in slabs of layers on the threads, then the records in slab order: the same vertices
// and triangles in the same order as one run over the grid. False (nothing made) where the
// budget would have stopped that run, or the scratch area has no room for every slab.
bool zoISO::polygonise_in_slabs(platform::Workers* pool, bool normals, int tex) {
    if (!pool || pool->threads() == 0) return false;
    platform::Workers& workers = *pool;
    const std::int32_t nz = cells[2];
    // More slabs than parts, taken in turn: the surface may lie in a few of the layers.
    const std::int32_t count = std::min<std::int32_t>(3 * (workers.threads() + 1), nz);
    const std::int64_t layer = std::int64_t(steps[2]);
    const std::int64_t cache_bytes = layer * (2 * 3 * std::int64_t(sizeof(std::int32_t)) + 2);
    const std::int64_t marks_bytes = align4(point_count);
    if (count < 2 || marks_bytes + count * align4(cache_bytes) > temp_size()) return false;
    auto* area = static_cast<std::uint8_t*>(temp_area()) + marks_bytes;
    // Every record a part writes is in place before they start. A slab has room for twice its
    // share of the maxima at first, more once a slab ran out of it.
    if (slab_vertices == 0) {
        slab_vertices = std::min(max_vertices, std::max(64, 2 * max_vertices / count));
        slab_triangles = std::min(max_triangles, std::max(128, 2 * max_triangles / count));
    }
    if (slabs_.size() < std::size_t(count)) slabs_.resize(std::size_t(count));
    for (std::int32_t s = 0; s < count; ++s) {
        Slab& slab = slabs_[std::size_t(s)];
        const platform::Share share = platform::share_of(s, count, nz);
        slab.k0 = share.begin, slab.k1 = share.end;
        slab.g.vertices.clear();
        slab.g.vertices.reserve(std::size_t(slab_vertices + SPARE_VERTICES));
        if (slab.triangles.size() < 3 * std::size_t(slab_triangles)) slab.triangles.resize(3 * std::size_t(slab_triangles));
    }
    const VertexMaker maker = VERTEX_MAKERS[normals][tex];
    std::atomic<std::int32_t> next{0};
    workers.run([&](int, int) {
      for (std::int32_t part; (part = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        Slab& slab = slabs_[std::size_t(part)];
        Builder b{*this, slab.g, material};
        b.make_vertex = maker;
        b.make_triangles = record_triangles;
        b.triangle_refs = slab.triangles.data();
        b.max_vertices = slab_vertices, b.max_triangles = slab_triangles;
        slab.whole = polygonise(b, area + part * align4(cache_bytes), slab.k0, slab.k1, part > 0, &slab.top);
        slab.vertices_made = b.vertices_made;
        slab.triangles_made = b.triangles_made;
      }
    });
    std::int32_t vertices = 0, triangles = 0;
    for (std::int32_t s = 0; s < count; ++s) {
        Slab& slab = slabs_[std::size_t(s)];
        if (!slab.whole) {
            // Out of room short of the maxima: more for the next time.
            slab_vertices = std::min(max_vertices, 2 * slab_vertices);
            slab_triangles = std::min(max_triangles, 2 * slab_triangles);
            return false;
        }
        slab.first_vertex = vertices, slab.first_triangle = triangles;
        vertices += slab.vertices_made, triangles += slab.triangles_made;
    }
    // Within these no cube of the one run reaches the budget's test.
    if (triangles > max_triangles - MC_MAX_TRIANGLES || vertices > max_vertices - SPARE_VERTICES) return false;
    zoGEOMETRY& out = *geometry;
    out.vertices.resize(std::size_t(vertices));
    out.polygons.resize(std::size_t(triangles));
    next = 0;
    workers.run([&](int, int) {
      for (std::int32_t part; (part = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        const Slab& slab = slabs_[std::size_t(part)];
        zoVERTEX* const v = out.vertices.data() + slab.first_vertex;
        for (std::int32_t n = 0; n < slab.vertices_made; ++n)
            copy_made(slab.g.vertices[std::size_t(n)], v[n], normals, tex != TEX_NONE);
        // A floor edge is the vertex the slab below keeps for that place of its top layer. The
        // corners' texture coordinates come from the slabs' records: the surface's vertices are
        // being written by the other parts.
        const Slab* below = part > 0 ? &slabs_[std::size_t(part) - 1] : nullptr;
        const zoVERTEX* made[3];
        auto corner = [&](std::int32_t ref, const zoVERTEX*& record) {
            if (ref >= 0) {
                record = &slab.g.vertices[std::size_t(ref)];
                return v + ref;
            }
            const std::int32_t at = below->top[-1 - ref];
            record = &below->g.vertices[std::size_t(at)];
            return out.vertices.data() + below->first_vertex + at;
        };
        for (std::int32_t t = 0; t < slab.triangles_made; ++t) {
            const std::int32_t* r = &slab.triangles[3 * std::size_t(t)];
            zoVERTEX* const c0 = corner(r[0], made[0]);
            zoVERTEX* const c1 = corner(r[1], made[1]);
            zoVERTEX* const c2 = corner(r[2], made[2]);
            zoPOLY& p = set_polygon(out, std::size_t(slab.first_triangle + t), material, c0, c1, c2);
            if (tex != TEX_NONE)
                for (int c = 0; c < 3; ++c) p.uvs[2 * c] = made[c]->u, p.uvs[2 * c + 1] = made[c]->v;
        }
      }
    });
    return true;
}

// No mode is set before iso_init; the geometry is still null then, so the destructor has nothing
// to delete.
zoISO::zoISO() { render_mode = -1; }

platform::Workers* zoISO::workers_in_use() const {
    if (workers) return workers;
    return g_raster ? &g_raster->workers() : nullptr;
}

zoISO::~zoISO() {
    delete[] field;
    // In mode 1 the geometry went to the node and goes with it.
    if (render_mode != ISO_NODE_GEOMETRY) delete geometry;
}

void zoISO::setup(zoSCENE* s) { scene = s; }

// Uses cells and point_count, so both must be set first. Per grid point of a layer it counts two
// layers of three 4-byte numbers and one made byte for either layer. The 64-bit result lets
// iso_init test it before it is narrowed.
std::int64_t zoISO::scratch_bytes() const {
    const std::int64_t layer = std::int64_t(cells[0] + 1) * (cells[1] + 1);
    return align4(point_count) + layer * (2 * 3 * std::int64_t(sizeof(std::int32_t)) + 2);
}

void zoISO::iso_init(zoMESH* mesh, zoMATERIAL* m, std::int32_t mode, std::int32_t vertices, std::int32_t triangles,
                     std::int32_t nx, std::int32_t ny, std::int32_t nz, float decay_factor, float level) {
    const char* label = mesh->name ? mesh->name : "";
    if (nx < 1 || ny < 1 || nz < 1) fatal_error_ex(PREFIX, label, "\nIso grid needs at least one cell along each axis.");
    if (vertices < 0 || triangles < 0 || vertices > std::numeric_limits<std::int32_t>::max() - SPARE_VERTICES)
        fatal_error_ex(PREFIX, label, "\nIso vertex or triangle maximum out of range.");
    const zoVECTOR3 lo = mesh->box[0], hi = mesh->box[7];
    const zoVECTOR3 extent = hi - lo;
    if (!(extent.x > 0.0f) || !(extent.y > 0.0f) || !(extent.z > 0.0f))
        fatal_error_ex(PREFIX, label, "\nIso object has no extent along an axis.");
    node = mesh;
    material = m;
    render_mode = mode;
    max_vertices = vertices;
    max_triangles = triangles;
    cells[0] = nx, cells[1] = ny, cells[2] = nz;
    // Each factor and product checked in 64 bits: the script's counts go up to the int32 maximum.
    const std::int64_t most = std::numeric_limits<std::int32_t>::max();
    const std::int64_t plane = (std::int64_t(nx) + 1) * (std::int64_t(ny) + 1);
    const std::int64_t points = plane > most ? 0 : plane * (std::int64_t(nz) + 1);
    point_count = points > most ? 0 : std::int32_t(points);
    if (point_count == 0 || scratch_bytes() > std::numeric_limits<std::int32_t>::max())
        fatal_error_ex(PREFIX, label, "\nIso grid too large.");
    mesh->render_plugin = this;
    origin = lo;
    cell = {extent.x / float(nx), extent.y / float(ny), extent.z / float(nz)};
    gradient_scale = {1.0f / (2.0f * cell.x), 1.0f / (2.0f * cell.y), 1.0f / (2.0f * cell.z)};
    inverse_cell = {1.0f / cell.x, 1.0f / cell.y, 1.0f / cell.z};
    threshold = level;
    decay = decay_factor;
    // The node keeps its box and its motion; its own geometry is no longer drawn.
    delete mesh->geometry;
    mesh->geometry = nullptr;
    geometry = new zoGEOMETRY;
    geometry->vertices.reserve(std::size_t(vertices + SPARE_VERTICES));
    geometry->vertices.resize(std::size_t(vertices));
    // Every frame fills up to the maxima; touched once here, the first frame finds the memory there.
    geometry->polygons.resize(std::size_t(triangles));
    geometry->polygons.clear();
    geometry->corner_store.assign(3 * std::size_t(triangles), nullptr);
    geometry->uv_store.assign(6 * std::size_t(triangles), 0.0f);
    geometry->planes.assign(4, 0.0f);
    geometry->max_corners = 3;
    if (mode == ISO_NODE_GEOMETRY) mesh->geometry = geometry;
    steps[0] = 1, steps[1] = nx + 1, steps[2] = (nx + 1) * (ny + 1);
    for (int c = 0; c < 8; ++c)
        corner_offsets[c] = MC_CORNERS[c].x * steps[0] + MC_CORNERS[c].y * steps[1] + MC_CORNERS[c].z * steps[2];
    field = new float[std::size_t(point_count)]();
}

void zoISO::update_field(const zoMATRIX& inverse_world) {
    const float inverse[3] = {inverse_cell.x, inverse_cell.y, inverse_cell.z};
    balls_.clear();
    for (zoOBJECT* child = node->first_child; child; child = child->next_sibling) {
        // Only lights are balls; other children ride along without a field.
        const auto* light = dynamic_cast<const zoLIGHT*>(child);
        if (!light) continue;
        Ball ball;
        ball.p = inverse_world.transform(light->matrix.translation()) - origin;
        const float centre[3] = {ball.p.x, ball.p.y, ball.p.z};
        const float R = light->outer_range, R2 = light->outer_range2, s = light->intensity;
        bool outside = false;
        for (int a = 0; a < 3 && !outside; ++a) {
            // Compared as floats first: a ball far off the grid gives values beyond any index.
            const float l = std::trunc((centre[a] - R) * inverse[a] + 1.0f);
            const float h = std::trunc((centre[a] + R) * inverse[a]);
            outside = !(l <= float(cells[a])) || !(h >= 0.0f);
            if (outside) break;
            ball.lo[a] = l < 0.0f ? 0 : std::int32_t(l);
            ball.hi[a] = h > float(cells[a]) ? cells[a] : std::int32_t(h);
        }
        if (outside || zero_bits(R2)) continue;
        ball.s = s;
        ball.c1 = s * (22.0f / 9.0f) / R2;
        ball.c2 = s * (17.0f / 9.0f) / (R2 * R2);
        ball.c3 = s * (4.0f / 9.0f) / (R2 * R2 * R2);
        ball.limit = 0.999f * R2;
        balls_.push_back(ball);
    }
    // Each grid point takes the decay and then the balls in order, whichever part it is in.
    platform::run_shares(workers_in_use(), cells[2] + 1, [&](int k0, int k1) { field_layers(k0, k1); });
}

void zoISO::field_layers(std::int32_t k0, std::int32_t k1) {
    float* const begin = field + index(0, 0, k0);
    float* const end = field + index(0, 0, k1);
    if (zero_bits(decay))
        std::fill(begin, end, 0.0f);
    else
        for (float* f = begin; f != end; ++f) *f *= decay;
    for (const Ball& ball : balls_) {
        const zoVECTOR3 p = ball.p;
        const float s = ball.s, c1 = ball.c1, c2 = ball.c2, c3 = ball.c3, limit = ball.limit;
        const std::int32_t* lo = ball.lo;
        const std::int32_t* hi = ball.hi;
#if defined(__SSE2__)
        const __m128 v_cx = _mm_set1_ps(cell.x), v_px = _mm_set1_ps(p.x), v_limit = _mm_set1_ps(limit);
        const __m128 v_s = _mm_set1_ps(s), v_c1 = _mm_set1_ps(c1), v_c2 = _mm_set1_ps(c2), v_c3 = _mm_set1_ps(c3);
#endif
        for (std::int32_t k = std::max(lo[2], k0); k <= hi[2] && k < k1; ++k) {
            const float dz = float(k) * cell.z - p.z;
            for (std::int32_t j = lo[1]; j <= hi[1]; ++j) {
                const float dy = float(j) * cell.y - p.y;
                float* row = field + index(0, j, k);
                std::int32_t i = lo[0];
#if defined(__SSE2__)
                // Four points at a time, in the same order of operations; points outside the
                // reach keep their value untouched (adding 0 would turn -0 into +0).
                const __m128 yz = _mm_set1_ps(dy * dy), zz = _mm_set1_ps(dz * dz);
                for (; i + 3 <= hi[0]; i += 4) {
                    const __m128 x = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(i), _mm_set_epi32(3, 2, 1, 0)));
                    const __m128 dx = _mm_sub_ps(_mm_mul_ps(x, v_cx), v_px);
                    const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), yz), zz);
                    const __m128 reach = _mm_cmplt_ps(d2, v_limit);
                    const __m128 d4 = _mm_mul_ps(d2, d2);
                    const __m128 add = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(v_s, _mm_mul_ps(_mm_mul_ps(v_c3, d4), d2)), _mm_mul_ps(v_c2, d4)),
                                                  _mm_mul_ps(v_c1, d2));
                    const __m128 old = _mm_loadu_ps(row + i);
                    _mm_storeu_ps(row + i, _mm_or_ps(_mm_and_ps(reach, _mm_add_ps(old, add)), _mm_andnot_ps(reach, old)));
                }
#endif
                for (; i <= hi[0]; ++i) {
                    const float dx = float(i) * cell.x - p.x;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    if (!(d2 < limit)) continue;
                    const float d4 = d2 * d2;
                    row[i] += s - c3 * d4 * d2 + c2 * d4 - c1 * d2;
                }
            }
        }
    }
    // Bit patterns compared as unsigned integers: negative fields under a negative threshold
    // mirror positive ones, and a negative value is never below a positive threshold.
    const std::uint32_t level = bits_as<std::uint32_t>(threshold);
    std::int32_t n = index(0, 0, k0);
    const std::int32_t last = index(0, 0, k1);
#if defined(__SSE2__)
    // Unsigned comparisons as signed ones of the values with their top bit flipped.
    const __m128i flip = _mm_set1_epi32(std::int32_t(0x80000000u));
    const __m128i bound = _mm_xor_si128(_mm_set1_epi32(std::int32_t(level)), flip);
    auto below = [&](std::int32_t at) {
        const __m128i bits = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(field + at)), flip);
        return _mm_cmplt_epi32(bits, bound);
    };
    for (; n + 16 <= last; n += 16) {
        const __m128i lo = _mm_packs_epi32(below(n), below(n + 4)), hi = _mm_packs_epi32(below(n + 8), below(n + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inside + n), _mm_packs_epi16(lo, hi));
    }
#endif
    for (; n < last; ++n) inside[n] = bits_as<std::uint32_t>(field[n]) < level ? 0xFF : 0;
}

bool zoISO::advance(float t) {
    time = t;
    if (t == last_time) return true;
    node->flags |= MESH_MORPHED;  // back faces from the corner positions: the plane is shared
    inside = static_cast<std::uint8_t*>(temp_get(point_count));
    zoMATRIX inverse;
    matrix_inverse_rigid(node->matrix, inverse);
    update_field(inverse);
    last_time = t;

    Builder b{*this, *geometry, material};
    b.max_vertices = max_vertices, b.max_triangles = max_triangles;
    const zoMATERIAL& m = *material;
    const bool normals = (m.render_flags & RF_ENVIRONMENT) || (m.shading_flags & SHADE_SMOOTH);
    int tex = TEX_NONE;
    if (m.render_flags & (RF_COLOUR_MAP | RF_BUMP_MAP)) {
        tex = m.mapping == MAPPING_SPHERICAL ? TEX_SPHERICAL : TEX_CYLINDRICAL;
        b.wrap_width = m.wrap_width;
        b.wrap_height = m.wrap_height;
        if (m.size[1] != 0.0f) inverse_texture_y = 1.0f / m.size[1];
    }
    if (render_mode == ISO_NODE_GEOMETRY) {
        if (polygonise_in_slabs(workers_in_use(), normals, tex)) return true;
        b.make_vertex = VERTEX_MAKERS[normals][tex];
        b.make_triangles = tex != TEX_NONE ? fill_triangles<true> : fill_triangles<false>;
    } else {
        const zoCAMERA* cam = g_engine->camera;
        b.make_vertex = VERTEX_MAKERS[normals][TEX_NONE];
        b.make_triangles = drawer(node->clip_class != CLASS_INSIDE, m.render_flags & RF_ENVIRONMENT, tex);
        b.clip = prescale(node->camera_matrix, cam->x_scale, cam->y_scale);
        b.eye = inverse.transform(cam->world_position);
        b.row0 = node->camera_matrix.row(0);
        b.row1 = node->camera_matrix.row(1);
    }
    // The marks stay at the start of the area; the two cache layers follow them.
    auto* area = static_cast<std::uint8_t*>(temp_get(std::int32_t(scratch_bytes())));
    polygonise(b, area + align4(point_count), 0, cells[2], false);
    geometry->vertices.resize(std::size_t(b.vertices_made));
    geometry->polygons.resize(std::size_t(b.triangles_made));
    return true;
}
