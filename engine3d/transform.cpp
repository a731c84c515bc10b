/*
 * Takes a mesh from object space to queued or clipped polygons and lines for one camera. The
 * update places the mesh, rejects it by its box, gathers the lights that reach it and then runs
 * the polygon and line loops. Back faces are found with the eye in object space, before their
 * corners are transformed. Vertices are shared between polygons, so marks on them keep the
 * transformation and projection from being repeated, until the end of the update masks those
 * marks.
 */
#include "engine3d/transform.h"

#include <cmath>

#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "raster/raster.h"

zoMATRIX prescale(const zoMATRIX& m, float x_scale, float y_scale) {
    zoMATRIX out = m;
    for (int c = 0; c < 3; ++c) out.r(0, c) *= x_scale, out.r(1, c) *= y_scale;
    out.m[9] *= x_scale;
    out.m[10] *= y_scale;
    return out;
}

namespace {

// With outcode false the mesh is wholly inside the view, and a code of 0 reads as in view on every
// plane.
void transform_vertex(zoVERTEX& v, const zoMATRIX& transform, bool outcode) {
    v.camera = transform.transform(v.position);
    v.marks |= VTX_TRANSFORMED;
    v.clip = outcode ? clipper_outcode(v.camera) : 0;
}

// The polygon loops differ only in the back-face test.
template <bool Morphed>
void polygon_loop(zoMESH* mesh, const zoVECTOR3& eye, const zoMATRIX& transform) {
    const bool inside = mesh->clip_class == CLASS_INSIDE;
    const zoMATRIX& cam = mesh->camera_matrix;
    for (zoPOLY& p : mesh->geometry->polygons) {
        float d;
        if constexpr (Morphed) {
            // The stored plane may be stale after morph blending.
            const zoVECTOR3 p0 = p.corners[0]->position, p1 = p.corners[1]->position, p2 = p.corners[2]->position;
            // Only the sign of d counts, so the normal need not be unit length: corners (1,0,0),
            // (0,0,0), (0,1,0) give normal (0,0,1), and an eye at z = -5 gives d = -5, a back
            // face.
            d = dot(cross(p0 - p1, p2 - p1), eye - p1);
        } else {
            d = p.plane[0] * eye.x + p.plane[1] * eye.y + p.plane[2] * eye.z - p.plane[3];
        }
        p.cull = 0;
        if (std::signbit(d)) {
            if (!(p.material->flags & MAT_DOUBLE_SIDED)) continue;
            // The triangle set-up reads this bit and swaps corners 0 and 2 together with their
            // texture coordinates.
            p.cull = CULL_REVERSE;
        }
        p.render = p.material->render_flags;
        // The raster's published bytes: its shading flag gives the mask (3 or 0), its render
        // state the forced bits.
        const std::uint8_t forced = g_render_state & (RENDER_STATE_SPARE_SHADING | RENDER_STATE_DEPTH);
        p.shading = (p.material->shading_flags | forced) & g_shading_mask;
        // The OR is 0 when no corner is outside; the AND keeps a bit only if all corners share it.
        // Codes 01, 10, 00 give OR 11 and AND 00, so the polygon is clipped, not dropped.
        std::uint8_t all_or = 0, all_and = 0xFF;
        for (int k = 0; k < p.corner_count; ++k) {
            zoVERTEX& v = *p.corners[k];
            if (!(v.marks & VTX_TRANSFORMED)) transform_vertex(v, transform, !inside);
            all_or |= v.clip;
            all_and &= v.clip;
        }
        if (p.render & RF_ENVIRONMENT) {
            for (int k = 0; k < p.corner_count; ++k) {
                zoVERTEX& v = *p.corners[k];
                // For a unit normal the dot product -1 .. 1 maps to 0 .. 1, with v running
                // downwards. The unscaled camera matrix is used, as the view scales would stretch
                // that range.
                v.u = 0.5f + 0.5f * dot(cam.row(0), v.normal);
                v.v = 0.5f - 0.5f * dot(cam.row(1), v.normal);
            }
        }
        if (all_or == 0 || inside) {
            for (int k = 0; k < p.corner_count; ++k)
                if (!(p.corners[k]->marks & VTX_PROJECTED)) project_vertex(*p.corners[k]);
            shade_polygon(mesh, &p);
            queue_add_polygon(&p);
        } else if (!(all_and & OUT_PLANES)) {
            shade_polygon(mesh, &p);
            clip_polygon(&p);
        }
    }
}

void line_loop(zoMESH* mesh, const zoMATRIX& transform) {
    const bool inside = mesh->clip_class == CLASS_INSIDE;
    for (zoLINE& l : mesh->geometry->lines) {
        for (zoVERTEX* v : l.ends)
            if (!(v->marks & VTX_TRANSFORMED)) transform_vertex(*v, transform, !inside);
        submit_line(l, inside);
    }
}

}  // namespace

void submit_line(zoLINE& l, bool inside) {
    const std::uint8_t all_or = l.ends[0]->clip | l.ends[1]->clip;
    const std::uint8_t all_and = l.ends[0]->clip & l.ends[1]->clip;
    if (all_or == 0 || inside) {
        for (zoVERTEX* v : l.ends)
            if (!(v->marks & VTX_PROJECTED)) project_vertex(*v);
        queue_add_line(&l);
    } else if (!(all_and & OUT_PLANES)) {
        // As for polygons, only ends outside one and the same plane drop the line: a line
        // whose ends lie outside different planes may still cross the view.
        clip_line(&l);
    }
}

void mesh_polygon_pass(zoMESH* mesh, const zoVECTOR3& eye, const zoMATRIX& transform) {
    zoGEOMETRY* g = mesh->geometry;
    if (!g) return;
    if (!g->polygons.empty()) {
        if (mesh->flags & MESH_MORPHED)
            polygon_loop<true>(mesh, eye, transform);
        else
            polygon_loop<false>(mesh, eye, transform);
    }
    if (!g->lines.empty()) line_loop(mesh, transform);
}

void zoMESH::update(zoCAMERA* cam) {
    zoENGINE& e = *g_engine;
    e.camera = cam;
    if (flags & MESH_HIDDEN || !cam) return;  // nothing is seen without a camera
    if (e.animation) animate(scene ? scene->time : 0.0f);
    if (flags & MESH_SKY) matrix.set_translation(cam->world_position);
    if (flags & (MESH_BILLBOARD_CYL | MESH_BILLBOARD_SPH)) {
        const zoVECTOR3 at = cam->world_position;
        // A cylindrical billboard aims at the camera's x and z but at its own height, so it turns
        // without tilting: at height 2 under a camera at 9, the target's y is 2.
        const zoVECTOR3 target = (flags & MESH_BILLBOARD_CYL) ? zoVECTOR3{at.x, matrix.m[10], at.z} : at;
        matrix_look_at_roll(matrix, target, 0.0f);
        matrix_transpose_rotation(matrix);
    }
    matrix_compose(camera_matrix, cam->camera_matrix, matrix);
    const zoMATRIX transform = prescale(camera_matrix, cam->x_scale, cam->y_scale);
    clip_class = clipper_classify(transform, box, 8);
    if (clip_class == CLASS_OUTSIDE) return;
    if (flags & MESH_NO_DRAW) return;
    const float time = scene ? scene->time : 0.0f;
    if (geometry_plugin) geometry_plugin->advance(time);
    zoMATRIX inverse;
    matrix_inverse_rigid(matrix, inverse);
    // The rigid inverse holds only while the mesh matrix is rotation and translation without
    // scale.
    const zoVECTOR3 eye = inverse.transform(cam->world_position);
    active_lights = nullptr;
    for (zoLIGHT* l = scene ? scene->first_light : nullptr; l; l = l->next_in_scene) {
        if (!(l->light_flags & LIGHT_ON)) continue;
        if (light_reaches(l, this, inverse)) {
            // The list is threaded through the lights themselves, so it holds only until the next
            // mesh builds its own.
            l->next = active_lights;
            active_lights = l;
        }
    }
    // Mode 0 replaces the polygon pass, 1 runs before it and 2 after it; any other value leaves
    // the pass alone.
    const int mode = render_plugin ? render_plugin->render_mode : -1;
    if (mode == 0 || mode == 1) render_plugin->advance(time);
    if (mode != 0) mesh_polygon_pass(this, eye, transform);
    if (mode == 2) render_plugin->advance(time);
    // This must follow the pass and the plugin: a vertex still marked as transformed would keep
    // its old camera position in the next update.
    if (geometry)
        for (zoVERTEX& v : geometry->vertices) v.marks &= e.vertex_mark_mask;
}
