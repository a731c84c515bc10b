/*
 * Decides which lights touch a mesh and computes polygon and vertex colours from them. The reach
 * test stores the light's position and direction in mesh coordinates on the light itself, and the
 * summing code reads them from there. A mesh must therefore be shaded before the same light is
 * tested against another mesh. Shading then takes one of three paths: the plain material colour,
 * one lit colour per polygon, or one per corner, with black-fog darkening applied to the lit
 * results.
 */
#include "engine3d/material.h"

#include <algorithm>
#include <cmath>

#include "engine3d/geometry.h"
#include "engine3d/scene.h"

// Only the two strings are owned, and they must come from new[]. Textures, stencil and sources are
// left to their owners.
zoMATERIAL::~zoMATERIAL() {
    delete[] name;
    delete[] truv_file;
}

void assign_material(zoMATERIAL* m, MaterialSource* generator) {
    // This assignment replaces the whole flag word, so flags set earlier, such as
    // MAT_DOUBLE_SIDED, are gone.
    m->flags = MAT_IMAGE_GENERATOR;
    m->image_generator = generator;
}

void assign_texture(zoMATERIAL* m, MaterialSource* source, int mode) {
    if (mode == 0)
        m->colour_source = source;
    else
        m->reflection_source = source;
}

// An unlit or typeless light returns before its mesh coordinates are updated, and a point light
// leaves object_direction untouched.
bool light_reaches(zoLIGHT* light, const zoMESH* mesh, const zoMATRIX& inverse_world) {
    if (!(light->light_flags & LIGHT_ON) || light->type == LIGHT_NONE) return false;
    const zoVECTOR3 L = inverse_world.transform(light->world_position);
    light->object_position = L;
    const float r = mesh->radius;
    const float l2 = dot(L, L);
    const bool ranged = light->light_flags & LIGHT_RANGED;
    if (light->type == LIGHT_POINT)
        return !(ranged && l2 >= light->outer_range2 && std::sqrt(l2) - r >= light->outer_range);
    const zoVECTOR3 D = inverse_world.rotate(light->matrix.column(2));
    light->object_direction = D;
    if (light->type == LIGHT_DISTANT) return true;
    // A spot nearer than about 1.41 radii is accepted whatever its direction. The cone itself is
    // not tested here but per point in light_add.
    if (l2 < 2.0f * r * r) return true;
    if (dot(L, D) > 0.0f) return false;  // points away from the mesh origin
    if (ranged && l2 >= light->outer_range2 && std::sqrt(l2) - r >= light->outer_range) return false;
    return true;
}

namespace {

// Smooth fall-off between the inner and the outer range; 0 beyond the outer range.
float range_factor(const zoLIGHT* l, float s) {
    if (s > l->outer_range2) return 0.0f;
    if (s <= l->inner_range2) return 1.0f;
    // Past both tests s lies above inner_range2 and at most at outer_range2, so the divisor is
    // positive. Ranges 10 and 20 with s 250 give f = 150/300 = 0.5 and a factor of 0.5.
    const float f = (l->outer_range2 - s) / (l->outer_range2 - l->inner_range2);
    return f * f * (3.0f - 2.0f * f);
}

// Darkening by black fog at camera depth z; applies to the three channels.
void darken(float c[3], float z) {
    // Purely a multiplication, so it serves both the 0 .. 255 flat colours and the corner colours
    // scaled by 65536.
    if (!g_fog.darkening) return;
    const float f = g_fog.start - z * g_fog.slope;
    if (f < 0.0f) {
        c[0] = c[1] = c[2] = 0.0f;
    } else if (f < 1.0f) {
        c[0] *= f, c[1] *= f, c[2] *= f;
    }
}

}  // namespace

// Adds to sum without clearing it, so the caller must initialise it. A normal shorter than unit
// length, as vertex normals can be, dims the result in proportion.
void light_add(const zoLIGHT* lights, const zoVECTOR3& p, const zoVECTOR3& n, float sum[3]) {
    for (const zoLIGHT* l = lights; l; l = l->next_active()) {
        const bool ranged = l->light_flags & LIGHT_RANGED;
        float k;  // the light's weight before intensity and colour
        switch (l->type) {
        case LIGHT_POINT: {
            const zoVECTOR3 V = l->object_position - p;
            const float d = dot(V, n);
            if (!(d >= 0.0f)) continue;
            const float s = dot(V, V);
            // Dividing by the distance leaves the cosine: V (0, 3, 4) and n (0, 0, 1) give d 4, s
            // 25 and k about 0.8.
            k = d * fast_inv_sqrt(s);
            if (ranged) k *= range_factor(l, s);
            break;
        }
        case LIGHT_DISTANT: {
            if (ranged) continue;
            const float d = -dot(l->object_direction, n);
            if (!(d >= 0.0f)) continue;
            k = d;
            break;
        }
        case LIGHT_SPOT: {
            const zoVECTOR3 V = p - l->object_position;
            const float vd = dot(V, l->object_direction);
            float d = -dot(V, n);
            if (!(vd >= 0.0f) || !(d >= 0.0f)) continue;
            const float s = dot(V, V);
            const float inv = fast_inv_sqrt(s);
            const float a = vd * inv;
            if (!(a >= l->cos_cone)) continue;
            // Between the inner angle and the rim the light ramps down, reaching 0 where a equals
            // cos_cone.
            if (a < l->cos_inner) d = d * (a - l->cos_cone) * l->edge_scale;
            k = d * inv;
            if (ranged) k *= range_factor(l, s);
            break;
        }
        default:
            continue;
        }
        const float w = k * l->intensity;
        sum[0] += w * l->colour[0];
        sum[1] += w * l->colour[1];
        sum[2] += w * l->colour[2];
    }
}

namespace {

// Lights the polygon once, at the average of its corners with the plane normal. It needs at least
// one corner and current camera depths.
void shade_flat(zoMESH* mesh, zoPOLY* poly) {
    const zoMATERIAL* m = poly->material;
    const float* ambient = mesh->scene ? mesh->scene->ambient : nullptr;
    float sum[3] = {0, 0, 0};
    if (m->diffuse_byte != 0) {
        zoVECTOR3 centre{0, 0, 0};
        for (int k = 0; k < poly->corner_count; ++k) centre += poly->corners[k]->position;
        centre = centre * (1.0f / float(poly->corner_count));
        light_add(mesh->active_lights, centre, {poly->plane[0], poly->plane[1], poly->plane[2]}, sum);
        for (float& c : sum) c *= m->diffuse;
    }
    const std::uint8_t colour[3] = {m->colour.r, m->colour.g, m->colour.b};
    for (int c = 0; c < 3; ++c) {
        sum[c] += (ambient ? ambient[c] : 0.0f) + m->luminosity;
        // Mapped polygons keep the bare light level. Otherwise it is scaled by the material: light
        // 128 on channel 200 gives 100.
        if (!(poly->render & RF_MAPS)) sum[c] = sum[c] * colour[c] / 255.0f;
    }
    float z = 0.0f;
    for (int k = 0; k < poly->corner_count; ++k) z += poly->corners[k]->camera.z;
    darken(sum, z / float(poly->corner_count));
    std::uint8_t out[3];
    for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(std::clamp(sum[c], 0.0f, 255.0f));
    poly->flat.r = out[0], poly->flat.g = out[1], poly->flat.b = out[2];
    if (out[0] == 255 && out[1] == 255 && out[2] == 255) {
        // Full white needs no modulation, and full black needs no maps. The bits are cleared on
        // the polygon itself, so they must be set again before it can be lit anew.
        poly->shading &= ~SHADE_LIT;
    } else if (out[0] == 0 && out[1] == 0 && out[2] == 0) {
        poly->shading &= ~SHADE_LIT;
        poly->render &= ~RF_MAPS;
    }
}

void shade_corner(zoMESH* mesh, const zoMATERIAL* m, zoVERTEX& v) {
    const float* ambient = mesh->scene ? mesh->scene->ambient : nullptr;
    float light[3] = {0, 0, 0};
    light_add(mesh->active_lights, v.position, v.normal, light);
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = ((ambient ? ambient[i] : 0.0f) + m->luminosity) * 65536.0f + light[i] * m->diffuse * 65536.0f;
    darken(c, v.camera.z);
    int clamped = 0;
    for (int i = 0; i < 3; ++i) {
        // Saturation is counted after the fog, and the vertex is marked only when all three
        // channels reach the limit.
        if (c[i] >= 255.0f * 65536.0f) c[i] = 255.0f * 65536.0f, ++clamped;
        if (c[i] < 0.0f) c[i] = 0.0f;
        v.colour[i] = c[i];
    }
    v.marks |= VTX_LIT;
    if (clamped == 3)
        v.marks |= VTX_SATURATED;
    else
        v.marks &= ~VTX_SATURATED;
}

}  // namespace

void shade_polygon(zoMESH* mesh, zoPOLY* poly) {
    const zoMATERIAL* m = poly->material;
    poly->flat.b = m->colour.b, poly->flat.g = m->colour.g, poly->flat.r = m->colour.r;
    if (!(poly->shading & (SHADE_LIT | SHADE_SMOOTH))) return;
    if (!(poly->shading & SHADE_SMOOTH)) {
        shade_flat(mesh, poly);
        return;
    }
    bool all_saturated = true;
    for (int k = 0; k < poly->corner_count; ++k) {
        zoVERTEX& v = *poly->corners[k];
        // A shared corner is computed once and keeps the result of the first polygon's material
        // until VTX_LIT is cleared.
        if (!(v.marks & VTX_LIT)) shade_corner(mesh, m, v);
        all_saturated = all_saturated && (v.marks & VTX_SATURATED);
    }
    if (all_saturated) poly->shading &= ~(SHADE_LIT | SHADE_SMOOTH);
}
