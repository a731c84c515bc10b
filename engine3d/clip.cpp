/*
 * Sorts points by the frustum planes they lie outside of, cuts polygons and lines down to the
 * visible part, projects what is left and queues it. The outcode stored in a vertex decides which
 * planes are clipped against, while its camera position gives the place of the cut. New vertices,
 * triangles and lines come from the engine's pools, and running out drops what has not been queued
 * yet. The near and far distances come from the last clipper_set_camera call, so that has to
 * precede any outcode or clipping work.
 */
#include "engine3d/clip.h"

#include <cmath>

#include "engine3d/engine.h"
#include "engine3d/geometry.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "raster/raster.h"

void clipper_set_camera(zoCAMERA* camera) {
    zoCLIPPER& c = g_engine->clipper;
    c.camera = camera;
    // The distances are copied: a later change to the camera's near_z or far_z has no effect on
    // clipping until this is called again.
    c.near_z = camera->near_z;
    c.far_z = camera->far_z;
}

std::uint8_t clipper_outcode(const zoVECTOR3& p) {
    const zoCLIPPER& c = g_engine->clipper;
    std::uint8_t code = 0;
    // Each constant is a plane bit plus OUT_ANY, for example 0x90 = OUT_NEAR | OUT_ANY. The
    // comparisons are strict, so a point exactly on a plane counts as inside.
    if (p.z < c.near_z)
        code = 0x90;
    else if (p.z > c.far_z)
        code = 0xA0;
    // With negative z a point can be beyond both sides at once, and just the first is recorded:
    // (0, 0, -1) with a positive near_z gives 0x95, that is near, right and top.
    if (p.x > p.z)
        code |= 0x84;
    else if (p.x < -p.z)
        code |= 0x88;
    if (p.y > p.z)
        code |= 0x81;
    else if (p.y < -p.z)
        code |= 0x82;
    return code;
}

int clipper_classify(const zoMATRIX& m, const zoVECTOR3* points, int n) {
    // 0xBF holds the six plane bits and OUT_ANY. Without points all_or stays 0 and the result is
    // CLASS_INSIDE.
    std::uint8_t all_or = 0, all_and = 0xBF;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t code = clipper_outcode(m.transform(points[i]));
        all_or |= code;
        all_and &= code;
    }
    if (!(all_or & OUT_ANY)) return CLASS_INSIDE;
    // OUT_ANY is masked off because outside points share it even when they are beyond different
    // planes: 0x84 and 0x88 leave 0x80, which is CLASS_PARTLY. That answer may also be given for a
    // box wholly out of view, if no single plane has all its points outside.
    if (all_and & OUT_PLANES) return CLASS_OUTSIDE;
    return CLASS_PARTLY;
}

void project_vertex(zoVERTEX& v) {
    const ViewState& view = g_view_state;
    // camera.z must not be 0 here. A point with x = z lands half_width right of the centre, on the
    // frustum's edge; y is subtracted because screen rows grow downwards. Clearing clip also
    // removes a plane bit left over from rounding.
    const float iz = 1.0f / v.camera.z;
    v.sx = view.centre_x + view.half_width * v.camera.x * iz;
    v.sy = view.centre_y - view.half_width * view.aspect * v.camera.y * iz;
    v.inv_z = iz;
    v.depth = v.camera.z * g_engine->depth_scale;
    v.marks |= VTX_TRANSFORMED | VTX_PROJECTED;
    v.clip = 0;
}

namespace {

// The planes in clipping order, each with its outcode bit and signed distance.
struct Plane {
    // distance must be negative exactly where clipper_outcode sets this bit, or the crossing would
    // fall outside the edge.
    std::uint8_t bit;
    float (*distance)(const zoVECTOR3& p, const zoCLIPPER& c);
};
// Near is cut before the four sides: the outcode of a point with negative z names one side of each
// pair at most, and with a positive near_z the near cut has replaced such points by then.
const Plane PLANES[6] = {
    {OUT_FAR, [](const zoVECTOR3& p, const zoCLIPPER& c) { return p.z - c.far_z; }},
    {OUT_NEAR, [](const zoVECTOR3& p, const zoCLIPPER& c) { return p.z - c.near_z; }},
    {OUT_LEFT, [](const zoVECTOR3& p, const zoCLIPPER&) { return p.z + p.x; }},
    {OUT_RIGHT, [](const zoVECTOR3& p, const zoCLIPPER&) { return p.z - p.x; }},
    {OUT_BOTTOM, [](const zoVECTOR3& p, const zoCLIPPER&) { return p.z + p.y; }},
    {OUT_TOP, [](const zoVECTOR3& p, const zoCLIPPER&) { return p.z - p.y; }},
};

// Bits of the planes not yet clipped against, from plane index k on.
std::uint8_t remaining_bits(int k) {
    std::uint8_t bits = 0;
    for (int i = k; i < 6; ++i) bits |= PLANES[i].bit;
    return bits;
}

float crossing(float da, float db) {
    // Gives the fraction of the way from a to b: distances 3 and -1 give 3 / 4 = 0.75. A tiny
    // difference is replaced by 1e-6 with its sign kept, which avoids dividing by zero.
    float den = da - db;
    if (std::fabs(den) <= 1e-6f) den = den < 0.0f ? -1e-6f : 1e-6f;
    return da / den;
}

// A new pool vertex between a and b at s; null when the pool is used up.
zoVERTEX* between(const zoVERTEX& a, const zoVERTEX& b, float s, bool environment) {
    zoVERTEX* v = g_engine->pool_vertex();
    if (!v) return nullptr;
    v->position = a.position + (b.position - a.position) * s;
    v->camera = a.camera + (b.camera - a.camera) * s;
    for (int c = 0; c < 3; ++c) v->colour[c] = a.colour[c] + (b.colour[c] - a.colour[c]) * s;
    if (environment) {
        v->u = a.u + (b.u - a.u) * s;
        v->v = a.v + (b.v - a.v) * s;
    } else {
        v->u = v->v = 0.0f;
    }
    // The normal is copied from a, not interpolated. Leaving VTX_PROJECTED unset makes the callers
    // project the new vertex, and the fresh outcode lets the planes still ahead test it.
    v->normal = a.normal;
    v->marks = VTX_TRANSFORMED;
    v->clip = clipper_outcode(v->camera);
    return v;
}

constexpr int CLIP_MAX = 1030;  // corners a polygon may have, plus one per plane

struct CornerList {
    int n = 0;
    zoVERTEX* v[CLIP_MAX];
    float uv[CLIP_MAX][2];
};

// Clips `in` against plane k into `out`. False when the vertex pool ran out.
bool clip_against(const CornerList& in, CornerList& out, int k, bool environment) {
    const zoCLIPPER& c = g_engine->clipper;
    const Plane& plane = PLANES[k];
    out.n = 0;
    for (int i = 0; i < in.n; ++i) {
        // The last corner pairs with the first to close the outline. Each edge emits its start if
        // inside, then the crossing if its ends differ, which keeps the corner order: a triangle
        // with one corner outside becomes four corners, with two outside it stays three.
        const int j = i + 1 == in.n ? 0 : i + 1;
        const zoVERTEX& a = *in.v[i];
        const zoVERTEX& b = *in.v[j];
        const bool a_in = !(a.clip & plane.bit), b_in = !(b.clip & plane.bit);
        if (a_in) {
            out.v[out.n] = in.v[i];
            out.uv[out.n][0] = in.uv[i][0], out.uv[out.n][1] = in.uv[i][1];
            ++out.n;
        }
        if (a_in != b_in) {
            const float s = crossing(plane.distance(a.camera, c), plane.distance(b.camera, c));
            zoVERTEX* v = between(a, b, s, environment);
            if (!v) return false;
            out.v[out.n] = v;
            out.uv[out.n][0] = in.uv[i][0] + (in.uv[j][0] - in.uv[i][0]) * s;
            out.uv[out.n][1] = in.uv[i][1] + (in.uv[j][1] - in.uv[i][1]) * s;
            ++out.n;
        }
    }
    return true;
}

bool any_outside(const zoVERTEX* const* v, int n, std::uint8_t bits) {
    for (int i = 0; i < n; ++i)
        if (v[i]->clip & bits) return true;
    return false;
}

}  // namespace

void clip_polygon(zoPOLY* poly) {
    if (poly->corner_count < 3 || poly->corner_count > CLIP_MAX - 6) return;  // larger polygons are dropped
    const bool environment = poly->render & RF_ENVIRONMENT;
    // The two lists swap roles after each cut. They hold pointers, so clipping leaves the poly's
    // own corners unchanged, though a surviving corner is projected in place later. Each corner
    // needs its camera position and outcode set beforehand.
    CornerList lists[2];
    CornerList* cur = &lists[0];
    CornerList* other = &lists[1];
    cur->n = poly->corner_count;
    for (int i = 0; i < poly->corner_count; ++i) {
        cur->v[i] = poly->corners[i];
        cur->uv[i][0] = poly->uvs ? poly->uvs[2 * i] : 0.0f;
        cur->uv[i][1] = poly->uvs ? poly->uvs[2 * i + 1] : 0.0f;
    }
    for (int k = 0; k < 6 && cur->n >= 3; ++k) {
        // A corner made on an earlier plane may carry that plane's bit by rounding: only the
        // planes still ahead count.
        if (!any_outside(cur->v, cur->n, remaining_bits(k))) break;
        if (!any_outside(cur->v, cur->n, PLANES[k].bit)) continue;
        if (!clip_against(*cur, *other, k, environment)) return;
        std::swap(cur, other);
    }
    // A polygon wholly outside one plane ends up here with no corners.
    if (cur->n < 3) return;
    for (int i = 0; i < cur->n; ++i)
        if (!(cur->v[i]->marks & VTX_PROJECTED)) project_vertex(*cur->v[i]);
    // The fan needs a convex outline: five corners give (0,1,2), (0,2,3) and (0,3,4). If the
    // polygon pool runs out midway, the triangles already queued stay.
    for (int j = 1; j + 1 < cur->n; ++j) {
        zoPOLY* t = g_engine->pool_polygon();
        if (!t) return;
        const int idx[3] = {0, j, j + 1};
        for (int c = 0; c < 3; ++c) {
            t->corners[c] = cur->v[idx[c]];
            t->uvs[2 * c] = cur->uv[idx[c]][0];
            t->uvs[2 * c + 1] = cur->uv[idx[c]][1];
        }
        t->render = poly->render;
        t->shading = poly->shading;
        t->cull = poly->cull;
        t->material = poly->material;
        t->plane = poly->plane;
        t->flat = poly->flat;
        queue_add_polygon(t);
    }
}

void clip_line(zoLINE* line) {
    zoVERTEX* a = line->ends[0];
    zoVERTEX* b = line->ends[1];
    // a and b are local, so replacing an outside end leaves the input line as it was. The fraction
    // runs from a to b whichever end is outside.
    for (int k = 0; k < 6; ++k) {
        const std::uint8_t bit = PLANES[k].bit;
        const bool a_out = a->clip & bit, b_out = b->clip & bit;
        if (a_out && b_out) return;
        if (!a_out && !b_out) continue;
        const zoCLIPPER& c = g_engine->clipper;
        const float s = crossing(PLANES[k].distance(a->camera, c), PLANES[k].distance(b->camera, c));
        zoVERTEX* v = between(*a, *b, s, false);
        if (!v) return;
        (a_out ? a : b) = v;
    }
    for (zoVERTEX* v : {a, b})
        if (!(v->marks & VTX_PROJECTED)) project_vertex(*v);
    zoLINE* out = g_engine->pool_line();
    if (!out) return;
    out->ends[0] = a;
    out->ends[1] = b;
    out->material = line->material;
    queue_add_line(out);
}
