#include "engine3d/volumetric_light.h"

#include <algorithm>
#include <cstring>

#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "engine3d/transform.h"
#include "engine3d/triangle_setup.h"
#include "raster/raster.h"

namespace {

// The near distance of the light views.
constexpr float VOLUME_NEAR = 1.0f;
// Depths are stepped as 32-bit signed values by the filler: a corner far beyond the light's
// range stops here instead of leaving the integer range.
constexpr float VOLUME_DEPTH_MAX = 2147418112.0f;  // 0x7FFF0000

// Where points of a light's view land in its map.
struct MapView {
    float centre;
    float scale;
    float depth_scale;
};

MapView map_view(const zoLIGHT& light) {
    const float n = float(light.volume_map_size);
    return {n * 0.5f, n * 0.5f - 0.5f, 4128768.0f / light.outer_range};
}

void project_into_map(zoVERTEX& v, const MapView& view) {
    const float iz = 1.0f / v.camera.z;
    v.sx = view.centre + view.scale * v.camera.x * iz;
    v.sy = view.centre - view.scale * v.camera.y * iz;
    v.inv_z = iz;
    v.depth = std::min(v.camera.z * view.depth_scale, VOLUME_DEPTH_MAX);
    v.marks |= VTX_TRANSFORMED | VTX_PROJECTED;
}

// The raster's second polygon entry; an engine without a raster fills the map itself.
void draw_into_map(zoPOLY* poly) {
    if (g_engine->raster)
        g_engine->raster->draw_polygon_alt(poly);
    else
        engine_draw_polygon_depth(poly);
}

}  // namespace

float volume_projection_scale(float cone_angle) {
    const float t = cone_angle * ZO_PI / 180.0f;
    const float t2 = t * t;
    const float p = 0.9998660f + t2 * (-0.3302995f + t2 * (0.1801410f + t2 * (-0.0851330f + t2 * 0.0208351f)));
    return 1.0f / (t * p);
}

void scene_render_volumes(zoSCENE* scene, zoCAMERA* camera) {
    for (std::int32_t i = 0; i < scene->volumetric_count; ++i) {
        zoLIGHT* light = scene->volumetric[i];
        // The fans of the map's polygons are drawn at once: their pool polygons are given back.
        // Plug-ins advanced for the map queue their post-draw work again; the frame has been
        // flushed already, so those entries would wait into the next frame (and may outlive
        // their plug-in): they go too.
        const std::int32_t pool_used = g_engine->next_polygon;
        const std::int32_t post_draws = g_engine->post_draw_count;
        const std::int32_t n = light->volume_map_size;
        if (!light->volume_map) light->volume_map = new zoBITMAP(n, n, BMP_RGBA8888);
        zoBITMAP& map = *light->volume_map;
        light->volume_projection_scale = volume_projection_scale(light->cone_angle);
        g_engine->clipper.near_z = VOLUME_NEAR;
        matrix_inverse_rigid(light->matrix, light->camera_matrix);
        g_depth_map = {reinterpret_cast<std::uint32_t*>(map.pixels), map.pitch / 4, n};
        for (std::int32_t y = 0; y < n; ++y) std::memset(map.row(y), 0xFF, std::size_t(n) * 4);
        scene_walk(scene, [](zoOBJECT* node, void* l) { node->render_light_map(static_cast<zoLIGHT*>(l)); }, light);
        g_depth_map = {};
        g_engine->next_polygon = pool_used;
        g_engine->post_draw_count = post_draws;
        clipper_set_camera(camera);
    }
}

zoLIGHT::~zoLIGHT() { delete volume_map; }

void zoMESH::render_light_map(zoLIGHT* light) {
    if (flags & MESH_HIDDEN || !geometry) return;
    zoMATRIX view;
    matrix_compose(view, light->camera_matrix, matrix);
    const zoMATRIX m = prescale(view, light->volume_projection_scale, light->volume_projection_scale);
    if (clipper_classify(m, box, 8) == CLASS_OUTSIDE || (flags & MESH_NO_DRAW)) return;
    if (geometry_plugin) geometry_plugin->advance(scene ? scene->time : 0.0f);
    zoMATRIX inverse;
    matrix_inverse_rigid(matrix, inverse);
    const zoVECTOR3 at = inverse.transform(light->world_position);
    if (render_plugin) return;
    const MapView map = map_view(*light);
    for (zoPOLY& p : geometry->polygons) {
        const float d = p.plane[0] * at.x + p.plane[1] * at.y + p.plane[2] * at.z - p.plane[3];
        p.cull = 0;
        if (d < 0.0f) {
            if (!(p.material->flags & MAT_DOUBLE_SIDED)) continue;
            p.cull = CULL_REVERSE;
        }
        p.render = p.material->render_flags;
        const std::uint8_t forced = g_render_state & (RENDER_STATE_SPARE_SHADING | RENDER_STATE_DEPTH);
        p.shading = (p.material->shading_flags | forced) & g_shading_mask;
        std::uint8_t all_or = 0;
        for (int k = 0; k < p.corner_count; ++k) {
            zoVERTEX& v = *p.corners[k];
            if (!(v.marks & VTX_TRANSFORMED)) {
                v.camera = m.transform(v.position);
                v.marks |= VTX_TRANSFORMED;
                v.clip = clipper_outcode(v.camera);
            }
            all_or |= v.clip;
        }
        // Polygons reaching out of the light's view are not clipped: they stay out of the map.
        if (all_or != 0) continue;
        for (int k = 0; k < p.corner_count; ++k)
            if (!(p.corners[k]->marks & VTX_PROJECTED)) project_into_map(*p.corners[k], map);
        draw_into_map(&p);
    }
    for (zoVERTEX& v : geometry->vertices) v.marks &= g_engine->vertex_mark_mask;
}
