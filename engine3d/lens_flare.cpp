/*
 * Turns flaring lights into additive sprites: a glow and a ring at the light, and secondary flares
 * along the line through the screen centre. Setup stores range-checked indices and a coverage
 * scale in the scene; the pass reads them with the engine's flare and material tables. For each
 * light the pass transforms, clips and projects the position, asks the raster how visible it is,
 * and derives size and fade before handing over the sprites. Setup checks against the table counts
 * of that moment, so the engine's tables must be filled first.
 */
#include "engine3d/lens_flare.h"

#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "raster/raster.h"
#include "raster/sprite_draw.h"
#include "raster/texture_manager.h"

namespace {

// LIGHT_FLARE_RING is not in the mask: a light with only the ring flag is skipped, so a ring needs
// one of these three flags as well.
constexpr std::int32_t FLARING = LIGHT_FLARE | LIGHT_FLARE_GLOW | LIGHT_FLARE_SECONDARY;

std::uint8_t low_byte(float v) { return std::uint8_t(std::int32_t(v)); }

// Fills the fields that all three sprite kinds share. Colour, width, height, intensity and flags
// must be set beforehand, because the sprite goes to the raster before this returns.
void put_sprite(zoSPRITE& s, zoMATERIAL* material, float x, float y, float z) {
    // The compiler loads a lens material's picture; one made without it is loaded when first drawn.
    if (!material->colour_texture && material->name) material->colour_texture = g_textures.request_texture(material->name);
    s.bitmap = nullptr;
    s.material = material;
    s.x = x;
    s.y = y;
    s.z = z;
    s.blend = SPRITE_ADD;
    s.scale = 1.0f;
    s.u0 = s.v0 = 0.0f;
    s.u1 = s.v1 = 1.0f;
    if (g_raster) g_raster->draw_sprite(&s);
}

}  // namespace

void scene_set_lens_flares(zoSCENE* scene, std::int32_t glow, std::int32_t ring, std::int32_t first,
                           std::int32_t last, std::int32_t radius) {
    const std::int32_t flares = g_engine ? g_engine->flare_count : 0;
    const std::int32_t materials = g_engine ? g_engine->lens_material_count : 0;
    scene->coverage_radius = radius < 0 ? 0 : radius;
    // An invalid first becomes -1, which turns the pass off. A last beyond the table or before
    // first shrinks the range to one flare: with 8 flares, first 3 and last 9 give 3 to 3.
    scene->flare_first = (first >= 0 && first < flares) ? first : -1;
    scene->flare_last = (last < flares && last >= scene->flare_first) ? last : scene->flare_first;
    // An index out of range keeps the material chosen earlier.
    if (glow >= 0 && glow < materials) scene->glow_material = glow;
    if (ring >= 0 && ring < materials) scene->ring_material = ring;
    // In float: twice a script's huge radius does not fit an int.
    const float side = 1.0f + 2.0f * float(scene->coverage_radius);
    // Radius 2 gives side 5 and scale 1/25, so a coverage count of 10 becomes a visibility of 0.4.
    scene->coverage_scale = 1.0f / (side * side);
}

void lens_flare_pass(zoSCENE* scene) {
    // Without a flare range the glow and the ring are not drawn either.
    if (scene->flare_first < 0 || !g_engine || !g_raster) return;
    zoCAMERA* cam = scene->camera;
    if (!cam) return;
    zoENGINE& e = *g_engine;
    zoMATRIX m = cam->camera_matrix;
    // The zoom goes into whole rows, translation included, so the outcode test and the projection
    // below both work on scaled coordinates.
    for (int c = 0; c < 3; ++c) m.r(0, c) *= cam->x_scale, m.r(1, c) *= cam->y_scale;
    m.m[9] *= cam->x_scale;
    m.m[10] *= cam->y_scale;
    const ViewState& view = g_view_state;
    const float cx = view.centre_x, cy = view.centre_y;
    for (zoLIGHT* light = scene->first_light; light; light = light->next_in_scene) {
        const std::int32_t lf = light->light_flags;
        if (!(lf & FLARING)) continue;
        const zoVECTOR3 p = m.transform(light->world_position);
        if (clipper_outcode(p) != 0) continue;
        const float sx = cx + view.half_width * p.x / p.z;
        const float sy = cy - view.half_width * view.aspect * p.y / p.z;
        const float z = p.z;
        float intensity = light->flare_intensity;
        float fade = 1.0f - light->flare_dissolve;
        float v;
        int count;
        if (lf & LIGHT_FLARE_FADE_BEHIND) {
            count = g_raster->depth_coverage(sx, sy, z, scene->coverage_radius);
            v = float(count) * scene->coverage_scale;
        } else {
            count = g_raster->depth_visible(sx, sy, z) ? 1 : 0;
            v = float(count);
        }
        // A hidden light goes on only with LIGHT_FLARE_THROUGH; its glow and ring then ignore v
        // and carry the depth-test flag instead.
        if (count == 0 && !(lf & LIGHT_FLARE_THROUGH)) continue;
        if (lf & LIGHT_FLARE_FADE_DISTANCE) intensity = intensity * light->flare_nominal_distance / z;
        if ((lf & LIGHT_FLARE_FADE_IN_FOG) && g_fog.mode != FOG_NONE) fade *= g_fog.start - z * g_fog.slope;
        if (fade <= 0.0f) continue;
        if (fade > 1.0f) fade = 1.0f;
        const float dx = cx - sx, dy = cy - sy;
        const bool through = lf & LIGHT_FLARE_THROUGH;
        const std::int32_t flags =
            through ? (SPRITE_SOLID | SPRITE_SCALE_COVER | SPRITE_DEPTH_TEST) : (SPRITE_SOLID | SPRITE_SCALE_COVER);
        const float glow_intensity = through ? fade : fade * v;
        const float width = view.width;
        if ((lf & LIGHT_FLARE_GLOW) && scene->glow_material >= 0) {
            zoSPRITE s;
            s.colour = zoCOLOR::rgb(low_byte(light->colour[0]), low_byte(light->colour[1]), low_byte(light->colour[2]));
            // The flare intensity sets the size of the glow, but the brightness of the ring.
            s.width = s.height = width * intensity;
            s.intensity = glow_intensity;
            s.flags = flags;
            put_sprite(s, e.lens_materials[scene->glow_material], sx, sy, z);
        }
        if ((lf & LIGHT_FLARE_RING) && scene->ring_material >= 0) {
            zoSPRITE s;
            s.colour = zoCOLOR::rgb(low_byte(light->flare_ring_colour[0]), low_byte(light->flare_ring_colour[1]),
                                    low_byte(light->flare_ring_colour[2]));
            s.width = s.height = width * light->flare_ring_size;
            s.intensity = glow_intensity * intensity;
            s.flags = flags;
            put_sprite(s, e.lens_materials[scene->ring_material], sx, sy, z);
        }
        if ((lf & LIGHT_FLARE_SECONDARY) && count != 0) {
            const float q = intensity * fade * v;
            if (q <= 0.0f) continue;
            for (std::int32_t k = scene->flare_first; k <= scene->flare_last; ++k) {
                const Flare& f = e.flares[k];
                zoSPRITE s;
                const float factor[3] = {f.red, f.green, f.blue};
                std::uint8_t channel[3];
                for (int c = 0; c < 3; ++c) channel[c] = low_byte(light->colour[c] / 255.0f * q * factor[c]);
                s.colour = zoCOLOR::rgb(channel[0], channel[1], channel[2]);
                s.width = s.height = f.size;
                s.intensity = 1.0f;
                s.flags = SPRITE_SOLID;
                // dx runs from the light to the centre, so position 1 lands on the light, 0 on the
                // centre and negative values beyond it. With cx 160 and sx 100, position -0.5
                // gives x 190.
                put_sprite(s, e.lens_materials[f.material], cx - f.position * dx, cy - f.position * dy, z);
            }
        }
    }
}
