#include "engine3d/triangle_setup.h"

#include <algorithm>
#include <cmath>

#include "engine3d/engine.h"
#include "engine3d/fillers.h"
#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "raster/raster.h"
#include "raster/sprite_draw.h"
#include "raster/texture_manager.h"
#include "runtime/fatal.h"

bool texture_view(const Texture* texture, TexView& out) {
    if (!texture || texture->level_count < 1) return false;
    out.levels = std::min(texture->level_count, TEXTURE_LEVELS);
    for (int l = 0; l < out.levels; ++l) {
        out.level_texels[l] = texture->level_memory[l] + texture->level_offsets[l];
        out.level_mask[l] = texture->level_masks[l];
    }
    out.palette = reinterpret_cast<const std::uint32_t*>(texture->palettes);
    out.u_scale = texture->u_scale;
    out.v_scale = texture->v_scale;
    out.kind = texture->texel_mode;
    // An indexed texture without its palette has no colours to show.
    return out.kind != TEXEL_INDEX || out.palette;
}

namespace {

// 16.16 from a screen coordinate, held within a range that no arithmetic of the skeleton
// overflows (a corner that far off is far outside every target anyway).
std::int32_t fixed16(float v) { return std::int32_t(std::clamp(v, -16384.0f, 16384.0f) * 65536.0f); }

// The pixels a triangle may touch: the view, the target, and with depth the depth buffer.
FillBounds bounds(bool depth) {
    const ViewState& v = g_view_state;
    FillBounds b{std::max(v.x0, 0), std::max(v.y0, 0), std::min(v.x1, g_target_state.width - 1),
                   std::min(v.y1, g_target_state.height - 1)};
    if (depth) b.x1 = std::min(b.x1, FRAME_WIDTH - 1), b.y1 = std::min(b.y1, FRAME_HEIGHT - 1);
    return b;
}

TexSampler sampler(const TexView& t, int level) {
    TexSampler s;
    s.texels = t.level_texels[level];
    s.u_mask = t.level_mask[level] & 0xFF;
    s.v_mask = (t.level_mask[level] >> 8) & 0xFF;
    s.palette = t.palette;
    return s;
}


// Texture coordinates of one set into the corners: u/z, v/z and 1/z, or affine u, v.
void set_coords(FillCorner* c, const float uv[3][2], const zoVERTEX* const v[3], double su, double sv,
                bool perspective, int au, int av) {
    for (int k = 0; k < 3; ++k) {
        const double w = perspective ? v[k]->inv_z : 1.0;
        c[k].a[au] = uv[k][0] * su * w;
        c[k].a[av] = uv[k][1] * sv * w;
    }
}

// Scaling by a power of two is exact, so the multiply gives the quotient's bits.
double level_scale(float size, int level) {
    constexpr double halvings[TEXTURE_LEVELS] = {1.0, 0.5, 0.25, 0.125, 0.0625};
    return double(size) * 65536.0 * halvings[level];
}

}  // namespace

// Level l is taken from the rounded root of the density r = int(sqrt(density) + 0.5) at 2^l
// <= r: that is density >= (2^l - 1/2)^2, squares that doubles hold exactly.
int mip_level(double density, int levels) {
    constexpr double at_least[TEXTURE_LEVELS] = {0.0, 1.5 * 1.5, 3.5 * 3.5, 7.5 * 7.5, 15.5 * 15.5};
    int level = 0;
    for (int l = 1; l < std::min(levels, TEXTURE_LEVELS); ++l) level += density >= at_least[l];
    return level;
}

int triangle_mip_level(const TexView& tex, const FillCorner* c, const float uv[3][2]) {
    if (tex.levels <= 1) return 0;
    const double x0 = c[0].x / 65536.0, y0 = c[0].y / 65536.0;
    const double ex1 = c[1].x / 65536.0 - x0, ey1 = c[1].y / 65536.0 - y0;
    const double ex2 = c[2].x / 65536.0 - x0, ey2 = c[2].y / 65536.0 - y0;
    const double det = ex1 * ey2 - ex2 * ey1;
    if (det == 0.0) return tex.levels - 1;
    const double du1 = uv[1][0] - uv[0][0], du2 = uv[2][0] - uv[0][0];
    const double dv1 = uv[1][1] - uv[0][1], dv2 = uv[2][1] - uv[0][1];
    // The larger of |a / det| and |b / det| is max(|a|, |b|) / |det|, to the last bit: rounding
    // keeps the order of quotients.
    const double abs_det = std::fabs(det);
    const double su = std::max(std::fabs(du1 * ey2 - du2 * ey1), std::fabs(du2 * ex1 - du1 * ex2)) / abs_det * tex.u_scale;
    const double sv = std::max(std::fabs(dv1 * ey2 - dv2 * ey1), std::fabs(dv2 * ex1 - dv1 * ex2)) / abs_det * tex.v_scale;
    return mip_level(su * sv, tex.levels);
}

void triangle_fill(zoPOLY* poly, const TriangleMaps& maps) {
    zoENGINE& e = *g_engine;
    ++e.triangle_count;
    if (!g_target_state.pixels) return;
    const bool reversed = poly->cull & CULL_REVERSE;
    const int order[3] = {reversed ? 2 : 0, 1, reversed ? 0 : 2};
    const zoVERTEX* v[3];
    float uv[3][2], env[3][2];
    FillCorner c[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = poly->corners[order[k]];
        uv[k][0] = poly->uvs ? poly->uvs[2 * order[k]] : 0.0f;
        uv[k][1] = poly->uvs ? poly->uvs[2 * order[k] + 1] : 0.0f;
        env[k][0] = v[k]->u, env[k][1] = v[k]->v;
        c[k].x = fixed16(v[k]->sx);
        c[k].y = fixed16(v[k]->sy);
        // Only the attributes the filler is told of are read: the rest stay unset.
        c[k].a[A_Z] = v[k]->depth;
    }
    const float area = float(c[0].x - c[2].x) / 65536.0f * (float(c[1].y - c[2].y) / 65536.0f) -
                       float(c[0].y - c[2].y) / 65536.0f * (float(c[1].x - c[2].x) / 65536.0f);
    if (area == 0.0f) return;

    const zoMATERIAL* m = poly->material;
    std::uint8_t render = poly->render;
    std::uint8_t shading = poly->shading;
    zoCOLOR flat = poly->flat;

    // Corners may lie anywhere in the fixed-point range, so the extent needs 64 bits.
    const std::int64_t w = std::int64_t(std::max({c[0].x, c[1].x, c[2].x})) - std::min({c[0].x, c[1].x, c[2].x});
    const std::int64_t h = std::int64_t(std::max({c[0].y, c[1].y, c[2].y})) - std::min({c[0].y, c[1].y, c[2].y});
    const bool large = w > e.threshold_x || h > e.threshold_y;
    if (!large && (shading & SHADE_SMOOTH) && w < 0x30000 && h < 0x30000) {
        // Too small to show a gradient: one flat colour for this triangle only, so the rest of a
        // fanned polygon keeps its smooth shading.
        shading &= ~SHADE_SMOOTH;
        std::uint8_t avg[3];
        const std::uint8_t mat[3] = {m ? m->colour.r : std::uint8_t(255), m ? m->colour.g : std::uint8_t(255),
                                     m ? m->colour.b : std::uint8_t(255)};
        for (int ch = 0; ch < 3; ++ch) {
            float s = (v[0]->colour[ch] + v[1]->colour[ch] + v[2]->colour[ch]) / (3.0f * 65536.0f);
            if (!(render & RF_MAPS)) s = s * mat[ch] / 255.0f;
            avg[ch] = std::uint8_t(std::clamp(s, 0.0f, 255.0f));
        }
        flat.r = avg[0], flat.g = avg[1], flat.b = avg[2];
    }

    int blend = (render & RF_BLEND) >> 4;
    if (g_filler_options & FILLER_OPTION_BILINEAR) blend |= 8;
    const int mode = (shading & 3) | (g_render_state & (RENDER_STATE_SPARE_SHADING | RENDER_STATE_DEPTH));
    const bool depth = (mode & 8) && g_depth_buffer;
    const int kind = fill_shading_kind(mode);

    // Gradients and steps are all written by the skeleton; the rest has its defaults.
    TriangleState t;
    t.flat = flat.pixel();
    t.pixels = g_target_state.pixels;
    t.pitch = g_target_state.pitch;
    t.depth = g_depth_buffer;
    const FillBounds b = bounds(depth);
    if (b.x1 < b.x0 || b.y1 < b.y0) return;

    if (m && (m->flags & (MAT_IMAGE_GENERATOR | MAT_FEEDBACK))) {
        const zoBITMAP* pic = maps.screen;
        if (!pic || pic->type != BMP_RGBA8888) return;
        t.screen = reinterpret_cast<const std::uint32_t*>(pic->pixels);
        t.screen_w = pic->pitch / 4;
        t.screen_h = pic->height;
        const float (*src)[2] = (render & RF_REFLECTION_MAP) ? env : uv;
        for (int k = 0; k < 3; ++k) {
            c[k].a[A_U] = src[k][0] * (pic->width - 0.5) * 65536.0 * v[k]->inv_z;
            c[k].a[A_V] = src[k][1] * (pic->height - 0.5) * 65536.0 * v[k]->inv_z;
            c[k].a[A_W] = v[k]->inv_z;
        }
        int index = blend & ~4;
        // The second image is mixed in only when it covers the frame.
        const zoBITMAP* second = m->stencil;
        if ((m->second_image_flags & MAT_HAS_STENCIL) && second && second->type == BMP_RGBA8888 &&
            second->width >= FRAME_WIDTH && second->height >= FRAME_HEIGHT && second->pitch == FRAME_PITCH) {
            t.second_image = reinterpret_cast<const std::uint32_t*>(second->pixels);
            index |= 4;
        }
        FillBounds sb = b;
        if (index & 4) sb.x1 = std::min(sb.x1, FRAME_WIDTH - 1), sb.y1 = std::min(sb.y1, FRAME_HEIGHT - 1);
        fill_triangle(t, c, screen_texture_span(depth, index), sb, ATTR_Z | ATTR_UV | ATTR_W);
        return;
    }

    int maps_bits = render & 7;
    // A bump map alone has no colour to show: it draws as the untextured polygon.
    if (maps_bits == RF_BUMP_MAP) maps_bits = 0;
    const TexView* first = nullptr;
    const float (*first_uv)[2] = uv;
    switch (maps_bits) {
    case RF_COLOUR_MAP:
        first = maps.colour;
        break;
    case RF_REFLECTION_MAP:
        first = maps.reflection;
        first_uv = env;
        break;
    case RF_COLOUR_MAP | RF_REFLECTION_MAP:
    case RF_COLOUR_MAP | RF_BUMP_MAP | RF_REFLECTION_MAP: {
        const TexView* col = maps.colour;
        const TexView* ref = maps.reflection;
        const bool bumped = maps_bits & RF_BUMP_MAP;
        if (!col || !ref || col->kind != 0 || ref->kind != 0) return;
        if (bumped && (!maps.bump || maps.bump->kind != 2)) return;
        t.tex[0] = sampler(*col, 0);
        t.tex[1] = sampler(*ref, 0);
        if (bumped) t.bump = sampler(*maps.bump, 0);
        set_coords(c, uv, v, level_scale(col->u_scale, 0), level_scale(col->v_scale, 0), true, A_U, A_V);
        set_coords(c, env, v, level_scale(ref->u_scale, 0), level_scale(ref->v_scale, 0), true, A_U2, A_V2);
        for (int k = 0; k < 3; ++k) c[k].a[A_W] = v[k]->inv_z;
        fill_triangle(t, c, bumped ? bump_environment_span(depth) : colour_reflection_span(depth), b,
                      ATTR_Z | ATTR_UV | ATTR_W | ATTR_UV2);
        return;
    }
    case 0:
        break;
    default:  // colour and bump, bump and reflection: no filler
        return;
    }

    // Untextured, or a map whose texture cannot be read: the polygon's colour.
    if (!first || first->levels < 1 || first->kind == 2) {
        if (kind == FILL_GOURAUD) {
            const std::uint8_t fc[3] = {flat.r, flat.g, flat.b};
            for (int k = 0; k < 3; ++k)
                for (int ch = 0; ch < 3; ++ch) c[k].a[A_R + ch] = double(v[k]->colour[ch]) * fc[ch] / 255.0;
        }
        fill_triangle(t, c, untextured_span(kind, depth, blend), b, ATTR_Z | (kind == FILL_GOURAUD ? ATTR_RGB : 0));
        return;
    }
    const int level = triangle_mip_level(*first, c, first_uv);
    t.tex[0] = sampler(*first, level);
    if (first->kind == 1) blend |= 4;
    set_coords(c, first_uv, v, level_scale(first->u_scale, level), level_scale(first->v_scale, level), large,
               A_U, A_V);
    for (int k = 0; k < 3; ++k) {
        if (large) c[k].a[A_W] = v[k]->inv_z;
        for (int ch = 0; ch < 3; ++ch) c[k].a[A_R + ch] = v[k]->colour[ch];
    }
    fill_triangle(t, c, textured_span(kind, depth, large, blend), b,
                  ATTR_Z | ATTR_UV | (large ? ATTR_W : 0) | (kind == FILL_GOURAUD ? ATTR_RGB : 0));
}

namespace {

// Effects rendering into a texture replace the material's texture every frame.
zoBITMAP* material_sources(zoMATERIAL* m) {
    if (m->colour_source) m->colour_texture = m->colour_source->texture_output();
    if (m->reflection_source) m->reflection_texture = m->reflection_source->texture_output();
    if (!(m->flags & MAT_IMAGE_GENERATOR)) return nullptr;
    if (!m->image_generator) fatal_error("zoVESAFILLERS : ", "missing an image generator.");
    return m->image_generator->image_output();
}

}  // namespace

void triangle_setup_state(zoPOLY* poly) {
    if (poly->material) material_sources(poly->material);
}

void triangle_setup(zoPOLY* poly) {
    zoMATERIAL* m = poly->material;
    TriangleMaps maps;
    TexView colour, bump, reflection;
    if (m) {
        zoBITMAP* generated = material_sources(m);
        if (m->flags & MAT_IMAGE_GENERATOR) {
            maps.screen = generated;
        } else if (m->flags & MAT_FEEDBACK) {
            maps.screen = g_engine->raster ? g_engine->raster->previous_frame() : nullptr;
        }
        if (texture_view(m->colour_texture, colour)) maps.colour = &colour;
        if (texture_view(m->bump_texture, bump)) maps.bump = &bump;
        if (texture_view(m->reflection_texture, reflection)) maps.reflection = &reflection;
    }
    triangle_fill(poly, maps);
}

void engine_draw_polygon(zoPOLY* poly) {
    if (poly->corner_count < 3) return;
    fan_polygon(*poly, [] { return g_engine->pool_polygon(); }, [](zoPOLY& p) { triangle_setup(&p); });
}

DepthMap g_depth_map;

void triangle_setup_depth(zoPOLY* poly) {
    if (!g_depth_map.base || g_depth_map.size <= 0) return;
    ++g_engine->triangle_count;
    const bool reversed = poly->cull & CULL_REVERSE;
    FillCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const zoVERTEX* v = poly->corners[reversed ? 2 - k : k];
        c[k].x = fixed16(v->sx);
        c[k].y = fixed16(v->sy);
        c[k].a[A_Z] = v->depth;
    }
    TriangleState t{};
    t.depth_map = g_depth_map.base;
    t.depth_map_pitch = g_depth_map.pitch;
    const int last = g_depth_map.size - 1;
    fill_triangle(t, c, depth_only_span(), {0, 0, last, last}, ATTR_Z);
}

void engine_draw_polygon_depth(zoPOLY* poly) {
    if (poly->corner_count < 3 || !g_depth_map.base || g_depth_map.size <= 0) return;
    fan_polygon(*poly, [] { return g_engine->pool_polygon(); }, [](zoPOLY& p) { triangle_setup_depth(&p); });
}

bool material_sprite_texture(const zoMATERIAL* material, SpriteTexture& out) {
    const Texture* t = material ? material->colour_texture : nullptr;
    if (!sprite_texture_of(t, out)) return false;
    // An indexed texture without its palette has no colours to show.
    return out.palette || (out.type != BMP_INDEX8 && t->texel_mode != TEXEL_INDEX);
}
