// Materials and the per-frame lighting of polygons and vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/math.h"
#include "raster/bitmap.h"

class zoLIGHT;
class zoMESH;
struct zoPOLY;
struct Texture;
struct zoVERTEX;

// Material flags.
enum : std::uint32_t {
    MAT_DOUBLE_SIDED = 0x20,
    MAT_FEEDBACK = 0x80,         // the previous frame is the texture
    MAT_IMAGE_GENERATOR = 0x100, // the image generator's picture is the texture
};
enum : std::uint32_t { MAT_HAS_STENCIL = 0x01 };  // second-image flags
enum : std::int32_t { MAPPING_PLANAR = 0, MAPPING_CYLINDRICAL = 1, MAPPING_SPHERICAL = 2, MAPPING_TRUV = 3 };

// What a material's redirections read every frame: the texture or the picture an effect draws.
// The effects implement it, so the engine needs nothing else of them.
class MaterialSource {
public:
    virtual Texture* texture_output() = 0;
    virtual zoBITMAP* image_output() = 0;

protected:
    ~MaterialSource() = default;
};

struct zoMATERIAL {
    char* name = nullptr;  // owned
    zoCOLOR colour;        // blue, green, red, spare
    std::uint8_t luminosity_byte = 0;
    std::uint8_t diffuse_byte = 0;  // 0: flat shading evaluates no light
    float luminosity = 0.0f;        // added to every channel, 0 .. 255
    float diffuse = 0.0f;           // multiplies the lights' sum
    std::uint8_t transparency_byte = 0;
    float transparency = 0.0f;
    // Texture projection of the object importer.
    std::int32_t mapping = MAPPING_PLANAR;
    std::int32_t axis = 0;
    float size[3] = {256, 256, 256};
    float centre[3] = {0, 0, 0};
    float wrap_width = 1.0f, wrap_height = 1.0f;
    std::uint32_t second_image_flags = 0;
    std::uint32_t flags = 0;          // MAT_*
    std::uint8_t render_flags = 0;    // RF_* (geometry.h), copied into each polygon
    std::uint8_t shading_flags = 0;   // SHADE_*, copied into each polygon
    MaterialSource* image_generator = nullptr;
    MaterialSource* colour_source = nullptr;
    MaterialSource* reflection_source = nullptr;
    zoBITMAP* stencil = nullptr;
    Texture* colour_texture = nullptr;
    Texture* bump_texture = nullptr;
    Texture* reflection_texture = nullptr;
    // uv side file: one record of three (u, v) pairs per polygon of the object, read once.
    char* truv_file = nullptr;  // owned
    bool truv_loaded = false;
    std::int32_t truv_polygons = 0;
    std::int32_t truv_corners = 0;
    std::vector<float> truv_uvs;            // 6 per polygon
    std::vector<std::int32_t> truv_first;   // index 3k of record k's first pair

    zoMATERIAL() = default;
    ~zoMATERIAL();
    zoMATERIAL(const zoMATERIAL&) = delete;
    zoMATERIAL& operator=(const zoMATERIAL&) = delete;
};

// Redirections set up by the 3D player.
void assign_material(zoMATERIAL* m, MaterialSource* generator);
void assign_texture(zoMATERIAL* m, MaterialSource* source, int mode);

// Whether the light reaches the mesh this frame; also sets its position and direction in the
// mesh's coordinates. inverse_world is the inverse of the mesh's world placement.
bool light_reaches(zoLIGHT* light, const zoMESH* mesh, const zoMATRIX& inverse_world);
// Adds the diffuse contribution (red, green, blue) of every light of the list at point p with
// normal n (mesh coordinates).
void light_add(const zoLIGHT* lights, const zoVECTOR3& p, const zoVECTOR3& n, float sum[3]);
// Flat colour and shading flags of the polygon; corner colours for smooth polygons.
void shade_polygon(zoMESH* mesh, zoPOLY* poly);
