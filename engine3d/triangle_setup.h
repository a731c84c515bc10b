// Triangle set-up: from a queued polygon to a filler. Corner order, 16.16 positions, signed
// area, small and large triangles, blend index, texture sources, and the map set-ups that pick
// the filler table by shading mode.
#pragma once

#include <cstdint>

class zoBITMAP;
struct zoPOLY;
struct Texture;
struct FillCorner;
struct zoMATERIAL;
struct SpriteTexture;

// What the fillers read of a texture record.
struct TexView {
    const std::uint8_t* level_texels[5];  // level memory + level offset
    std::uint32_t level_mask[5];          // low byte u mask, second byte v mask
    std::int32_t levels = 0;
    const std::uint32_t* palette = nullptr;  // palette 0 of 8-bit textures
    float u_scale = 0, v_scale = 0;          // width and height (less a twentieth of a texel)
    std::int32_t kind = 0;                   // 0 8-bit indexed, 1 32-bit, 2 bump offsets
};

// The texture record as the fillers read it; false when there is none to read.
bool texture_view(const Texture* texture, TexView& out);

// The pictures and texture views one triangle draws with.
struct TriangleMaps {
    const TexView* colour = nullptr;
    const TexView* bump = nullptr;
    const TexView* reflection = nullptr;
    const zoBITMAP* screen = nullptr;  // screen-texture materials: the picture
};

// The mip level for a texel density (texels per pixel along u times along v, at level 0), of a
// texture with this many levels.
int mip_level(double density, int levels);
// The mip level for a triangle's texel density on the screen: corners in 16.16, uv in units of
// the texture.
int triangle_mip_level(const TexView& tex, const FillCorner* c, const float uv[3][2]);

// Corners 0, 1, 2 of the polygon, with its material's textures and pictures.
void triangle_setup(zoPOLY* poly);
// What triangle_setup changes besides pixels: the effects that draw the material's textures
// and images draw (for frames nobody sees).
void triangle_setup_state(zoPOLY* poly);
// The same with the maps already resolved.
void triangle_fill(zoPOLY* poly, const TriangleMaps& maps);
// The polygon entry of the engine without an output raster: triangle set-up of corners 0, 1, 2 and then the fan
// (0, j, j + 1) of pool polygons.
void engine_draw_polygon(zoPOLY* poly);

// The depth map a volumetric light's view is drawn into: size x size entries, pitch entries
// per row. Set by the volumetric-light pass before it draws.
struct DepthMap {
    std::uint32_t* base = nullptr;
    std::int32_t pitch = 0;
    std::int32_t size = 0;
};
extern DepthMap g_depth_map;

// Corners 0, 1, 2 of the polygon through the depth-only filler into g_depth_map (the raster's
// second polygon entry fans into this).
void triangle_setup_depth(zoPOLY* poly);
// The second polygon entry without an output raster: every triangle of the polygon through the depth-only filler into
// g_depth_map, keeping the nearer depth per entry.
void engine_draw_polygon_depth(zoPOLY* poly);

// A material's colour texture as sprites read it; false without one (the resolver the engine
// installs in its output raster).
bool material_sprite_texture(const zoMATERIAL* material, SpriteTexture& out);
