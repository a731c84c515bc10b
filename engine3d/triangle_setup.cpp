#include "engine3d/triangle_setup.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "engine3d/band_fill.h"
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
// The same for four coordinates (a NaN passes both bounds and converts as one coordinate does).
__m128i fixed16(__m128 v) {
    const __m128 held = _mm_min_ps(_mm_set1_ps(16384.0f), _mm_max_ps(_mm_set1_ps(-16384.0f), v));
    return _mm_cvttps_epi32(_mm_mul_ps(held, _mm_set1_ps(65536.0f)));
}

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


// Two floats as doubles.
__m128d float_pair(const float* f) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)))); }
// One value and a 0.
__m128d one_of_pair(double a) { return _mm_set_sd(a); }

// The corners' attributes are written a pair at a time, as the skeleton reads them: each of its
// loads then takes one store's value.
void set_pair(FillCorner& c, int first, __m128d pair) { _mm_storeu_pd(c.a + first, pair); }

// Texture coordinates of one set per corner: u/z and v/z, or affine u and v.
void texture_coords(__m128d q[3], const float uv[3][2], const zoVERTEX* const v[3], double su, double sv,
                    bool perspective) {
    const __m128d scale = _mm_setr_pd(su, sv);
    for (int k = 0; k < 3; ++k) {
        q[k] = _mm_mul_pd(float_pair(uv[k]), scale);
        if (perspective) q[k] = _mm_mul_pd(q[k], _mm_set1_pd(v[k]->inv_z));
    }
}

// Scaling by a power of two is exact, so the multiply gives the quotient's bits.
constexpr double LEVEL_HALVINGS[TEXTURE_LEVELS] = {1.0, 0.5, 0.25, 0.125, 0.0625};
double level_scale(float size, int level) {
    return double(size) * 65536.0 * LEVEL_HALVINGS[level];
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
    // u and v side by side in two lanes, as are x and y: the operations of the one-lane form in
    // its order, so each lane holds the value it had.
    const __m128d unit = _mm_set1_pd(1.0 / 65536.0);
    auto position = [&](int k) {
        return _mm_mul_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c[k].x))), unit);
    };
    const __m128d p0 = position(0);
    const __m128d e1 = _mm_sub_pd(position(1), p0), e2 = _mm_sub_pd(position(2), p0);  // (ex, ey)
    const __m128d cross = _mm_mul_pd(e1, _mm_shuffle_pd(e2, e2, 1));
    const double det = _mm_cvtsd_f64(_mm_sub_sd(cross, _mm_unpackhi_pd(cross, cross)));
    if (det == 0.0) return tex.levels - 1;
    // (du, dv) of corners 1 and 2 from corner 0, subtracted as floats.
    auto uv_of = [&](int k) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv[k]))); };
    const __m128 uv0 = uv_of(0);
    const __m128d d1 = _mm_cvtps_pd(_mm_sub_ps(uv_of(1), uv0)), d2 = _mm_cvtps_pd(_mm_sub_ps(uv_of(2), uv0));
    const __m128d ex1 = _mm_unpacklo_pd(e1, e1), ey1 = _mm_unpackhi_pd(e1, e1);
    const __m128d ex2 = _mm_unpacklo_pd(e2, e2), ey2 = _mm_unpackhi_pd(e2, e2);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d along_x = _mm_andnot_pd(sign, _mm_sub_pd(_mm_mul_pd(d1, ey2), _mm_mul_pd(d2, ey1)));
    const __m128d along_y = _mm_andnot_pd(sign, _mm_sub_pd(_mm_mul_pd(d2, ex1), _mm_mul_pd(d1, ex2)));
    // The larger of |a / det| and |b / det| is max(|a|, |b|) / |det|, to the last bit: rounding
    // keeps the order of quotients. On a tie or a NaN the lane along x is kept, as std::max does.
    const __m128d larger = _mm_max_pd(along_y, along_x);
    const __m128d scale = _mm_cvtps_pd(_mm_setr_ps(tex.u_scale, tex.v_scale, 0, 0));
    {
        // Without the division: the density is (larger u x su) (larger v x sv) / det^2 within a
        // few units in the last place, so a level whose thresholds all lie farther than 1e-12 of
        // it away is the level the quotients give. Near a threshold, or with an infinity or a
        // NaN, the quotients decide.
        const __m128d p = _mm_mul_pd(larger, scale);
        const double product = _mm_cvtsd_f64(_mm_mul_sd(p, _mm_unpackhi_pd(p, p)));
        const double det2 = det * det;
        if (std::isfinite(product) && std::isfinite(det2)) {
            constexpr double at_least[TEXTURE_LEVELS] = {0.0, 1.5 * 1.5, 3.5 * 3.5, 7.5 * 7.5, 15.5 * 15.5};
            int level = 0;
            bool certain = true;
            for (int l = 1; l < std::min(tex.levels, TEXTURE_LEVELS); ++l) {
                const double bound = at_least[l] * det2;
                level += product >= bound;
                certain &= product > bound * (1 + 1e-12) || product < bound * (1 - 1e-12);
            }
            if (certain) return level;
        }
    }
    const __m128d abs_det = _mm_andnot_pd(sign, _mm_set1_pd(det));
    const __m128d s = _mm_mul_pd(_mm_div_pd(larger, abs_det), scale);
    return mip_level(_mm_cvtsd_f64(_mm_mul_sd(s, _mm_unpackhi_pd(s, s))), tex.levels);
}

void triangle_fill(zoPOLY* poly, const TriangleMaps& maps) {
    zoENGINE& e = *g_engine;
    ++e.triangle_count;
    if (!g_target_state.pixels) return;
    const bool reversed = poly->cull & CULL_REVERSE;
    const zoVERTEX* v[3] = {poly->corners[0], poly->corners[1], poly->corners[2]};
    if (reversed) std::swap(v[0], v[2]);
    FillCorner c[3];
    // The 16.16 positions of all three corners at once: (x0, y0, x1, y1) and (x2, y2).
    auto screen = [](const zoVERTEX* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p->sx))); };
    const __m128i f01 = fixed16(_mm_movelh_ps(screen(v[0]), screen(v[1]))), f2 = fixed16(screen(v[2]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&c[0].x), f01);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&c[1].x), _mm_unpackhi_epi64(f01, f01));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&c[2].x), f2);
    // A triangle whose pixel rows (the skeleton's: ceil of its top to ceil of its bottom, this
    // one exclusive) are empty or all outside the bounds draws nothing: dense meshes have many.
    // The bounds here are the widest a triangle's kind can narrow.
    const bool depth_state = (g_render_state & RENDER_STATE_DEPTH) && g_depth_buffer;
    FillBounds b = bounds(depth_state);
    {
        const std::int32_t y0 = c[0].y, y1 = c[1].y, y2 = c[2].y;
        const std::int32_t row = fill_detail::ceil16(std::min({y0, y1, y2})) >> 16;
        const std::int32_t row_end = fill_detail::ceil16(std::max({y0, y1, y2})) >> 16;
        if (row >= row_end || row_end <= b.y0 || row > b.y1 || b.x1 < b.x0 || b.y1 < b.y0) return;
    }
    // Only the attributes the filler is told of are read: the rest stay unset.
    for (int k = 0; k < 3; ++k) set_pair(c[k], A_Z, one_of_pair(v[k]->depth));
    {
        // (x0 - x2, y0 - y2, x1 - x2, y1 - y2) in pixels; the area is the first times the last
        // less the second times the third.
        const __m128 d = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(f01, _mm_unpacklo_epi64(f2, f2))), _mm_set1_ps(1.0f / 65536.0f));
        const __m128 p = _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 1, 2, 3)));
        if (_mm_cvtss_f32(_mm_sub_ss(p, _mm_shuffle_ps(p, p, 1))) == 0.0f) return;
    }

    const zoMATERIAL* m = poly->material;
    std::uint8_t render = poly->render;
    std::uint8_t shading = poly->shading;
    zoCOLOR flat = poly->flat;

    // Extents: the largest less the smallest x and y of the corners (f01 holds corners 0 and 1,
    // f2 corner 2 in its low lanes). Corners lie within +-2^30, or at -2^31 for a NaN, so an
    // extent is below 2^32: exact in 32 unsigned bits.
    std::int64_t w, h;
    {
        auto select = [](__m128i take, __m128i p, __m128i q) { return _mm_or_si128(_mm_and_si128(take, p), _mm_andnot_si128(take, q)); };
        auto larger = [&](__m128i p, __m128i q) { return select(_mm_cmpgt_epi32(p, q), p, q); };
        auto smaller = [&](__m128i p, __m128i q) { return select(_mm_cmpgt_epi32(p, q), q, p); };
        const __m128i f1 = _mm_unpackhi_epi64(f01, f01);
        const __m128i extent = _mm_sub_epi32(larger(larger(f01, f1), f2), smaller(smaller(f01, f1), f2));
        const std::uint64_t wh = std::uint64_t(_mm_cvtsi128_si64(extent));
        w = std::int64_t(wh & 0xFFFFFFFFu), h = std::int64_t(wh >> 32);
    }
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
    const bool depth = depth_state;
    const int kind = fill_shading_kind(mode);

    // Gradients and steps are all written by the skeleton; the rest is set below where the span
    // reads it.
    TriangleState t;
    t.flat = flat.pixel();
    t.pixels = g_target_state.pixels;
    t.pitch = g_target_state.pitch;
    t.depth = g_depth_buffer;

    // Texture coordinates of the polygon and of the environment map, read where a map needs them.
    float uv[3][2], env[3][2];
    auto take_coords = [&](bool polygon = true, bool environment = true) {
        const int order[3] = {reversed ? 2 : 0, 1, reversed ? 0 : 2};
        for (int k = 0; k < 3; ++k) {
            if (polygon) {
                uv[k][0] = poly->uvs ? poly->uvs[2 * order[k]] : 0.0f;
                uv[k][1] = poly->uvs ? poly->uvs[2 * order[k] + 1] : 0.0f;
            }
            if (environment) env[k][0] = v[k]->u, env[k][1] = v[k]->v;
        }
    };
    // Each kind of polygon picks its span, the attributes it reads and sets them in the corners;
    // one skeleton then fills the triangle.
    span_fn span = nullptr;
    unsigned attrs = ATTR_Z;
    if (m && (m->flags & (MAT_IMAGE_GENERATOR | MAT_FEEDBACK))) {
        const zoBITMAP* pic = maps.screen;
        if (!pic || pic->type != BMP_RGBA8888) return;
        t.screen = reinterpret_cast<const std::uint32_t*>(pic->pixels);
        t.screen_w = pic->pitch / 4;
        t.screen_h = pic->height;
        take_coords();
        const float (*src)[2] = (render & RF_REFLECTION_MAP) ? env : uv;
        for (int k = 0; k < 3; ++k) {
            set_pair(c[k], A_U, _mm_setr_pd(src[k][0] * (pic->width - 0.5) * 65536.0 * v[k]->inv_z,
                                            src[k][1] * (pic->height - 0.5) * 65536.0 * v[k]->inv_z));
            set_pair(c[k], A_W, one_of_pair(v[k]->inv_z));
        }
        int index = blend & ~4;
        // The second image is mixed in only when it covers the frame.
        const zoBITMAP* second = m->stencil;
        if ((m->second_image_flags & MAT_HAS_STENCIL) && second && second->type == BMP_RGBA8888 &&
            second->width >= FRAME_WIDTH && second->height >= FRAME_HEIGHT && second->pitch == FRAME_PITCH) {
            t.second_image = reinterpret_cast<const std::uint32_t*>(second->pixels);
            index |= 4;
        }
        if (index & 4) b.x1 = std::min(b.x1, FRAME_WIDTH - 1), b.y1 = std::min(b.y1, FRAME_HEIGHT - 1);
        span = screen_texture_span(depth, index);
        attrs = ATTR_Z | ATTR_UV | ATTR_W;
    } else {
        int maps_bits = render & 7;
        // A bump map alone has no colour to show: it draws as the untextured polygon.
        if (maps_bits == RF_BUMP_MAP) maps_bits = 0;
        const TexView* first = nullptr;
        bool first_env = false;
        switch (maps_bits) {
        case RF_COLOUR_MAP:
            first = maps.colour;
            break;
        case RF_REFLECTION_MAP:
            first = maps.reflection;
            first_env = true;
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
            take_coords();
            __m128d q[3];
            texture_coords(q, uv, v, level_scale(col->u_scale, 0), level_scale(col->v_scale, 0), true);
            for (int k = 0; k < 3; ++k) set_pair(c[k], A_U, q[k]);
            texture_coords(q, env, v, level_scale(ref->u_scale, 0), level_scale(ref->v_scale, 0), true);
            for (int k = 0; k < 3; ++k) {
                set_pair(c[k], A_W, _mm_unpacklo_pd(_mm_set_sd(v[k]->inv_z), q[k]));  // 1/z, u2
                set_pair(c[k], A_V2, _mm_unpackhi_pd(q[k], _mm_setzero_pd()));
            }
            span = bumped ? bump_environment_span(depth) : colour_reflection_span(depth);
            attrs = ATTR_Z | ATTR_UV | ATTR_W | ATTR_UV2;
            break;
        }
        case 0:
            break;
        default:  // colour and bump, bump and reflection: no filler
            return;
        }
        if (!span && (!first || first->levels < 1 || first->kind == 2)) {
            // Untextured, or a map whose texture cannot be read: the polygon's colour.
            if (kind == FILL_GOURAUD) {
                // colour x flat / 255 per channel, two channels a division.
                const __m128d k255 = _mm_set1_pd(255.0), fc_gb = _mm_setr_pd(flat.g, flat.b);
                for (int k = 0; k < 3; ++k) set_pair(c[k], A_G, _mm_div_pd(_mm_mul_pd(float_pair(&v[k]->colour[1]), fc_gb), k255));
                const __m128d r01 = _mm_div_pd(_mm_mul_pd(_mm_setr_pd(v[0]->colour[0], v[1]->colour[0]), _mm_set1_pd(flat.r)), k255);
                set_pair(c[0], A_Z, _mm_setr_pd(v[0]->depth, _mm_cvtsd_f64(r01)));
                set_pair(c[1], A_Z, _mm_setr_pd(v[1]->depth, _mm_cvtsd_f64(_mm_unpackhi_pd(r01, r01))));
                set_pair(c[2], A_Z, _mm_setr_pd(v[2]->depth, double(v[2]->colour[0]) * flat.r / 255.0));
                attrs |= ATTR_RGB;
            }
            span = untextured_span(kind, depth, blend);
        } else if (!span) {
            take_coords(!first_env, first_env);
            const float (*first_uv)[2] = first_env ? env : uv;
            // The coordinates at level 0 while the level is found, then halved for it: scaling
            // by a power of two is exact, so they are what the level's scale gives.
            __m128d q[3];
            texture_coords(q, first_uv, v, level_scale(first->u_scale, 0), level_scale(first->v_scale, 0), large);
            const int level = triangle_mip_level(*first, c, first_uv);
            t.tex[0] = sampler(*first, level);
            if (first->kind == 1) blend |= 4;
            const __m128d halving = _mm_set1_pd(LEVEL_HALVINGS[level]);
            for (int k = 0; k < 3; ++k) set_pair(c[k], A_U, _mm_mul_pd(q[k], halving));
            attrs |= ATTR_UV;
            if (large) {
                for (int k = 0; k < 3; ++k) set_pair(c[k], A_W, one_of_pair(v[k]->inv_z));
                attrs |= ATTR_W;
            }
            if (kind == FILL_GOURAUD) {
                for (int k = 0; k < 3; ++k) {
                    set_pair(c[k], A_Z, _mm_setr_pd(v[k]->depth, v[k]->colour[0]));
                    set_pair(c[k], A_G, float_pair(&v[k]->colour[1]));
                }
                attrs |= ATTR_RGB;
            }
            span = textured_span(kind, depth, large, blend);
        }
    }
    // In a flush with threads the triangle is planned and handed to them.
    if (BandFill* bands = e.bands; bands && bands->deferring() && bands->takes(t, maps, m)) {
        FillPlan plan;
        if (plan_triangle(plan, t, c, span, b, attrs)) bands->publish(plan, t);
        return;
    }
    fill_triangle(t, c, span, b, attrs);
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
    // Each triangle of the fan is set up by itself, so size class, mip level and flat averaging
    // can differ within one polygon.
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
    // Testing the map here as well avoids taking pool polygons for a fan that could not be drawn.
    if (poly->corner_count < 3 || !g_depth_map.base || g_depth_map.size <= 0) return;
    fan_polygon(*poly, [] { return g_engine->pool_polygon(); }, [](zoPOLY& p) { triangle_setup_depth(&p); });
}

bool material_sprite_texture(const zoMATERIAL* material, SpriteTexture& out) {
    const Texture* t = material ? material->colour_texture : nullptr;
    if (!sprite_texture_of(t, out)) return false;
    // An indexed texture without its palette has no colours to show.
    return out.palette || (out.type != BMP_INDEX8 && t->texel_mode != TEXEL_INDEX);
}
