// The geometry records of a mesh and of the per-frame render pools: vertices, polygons, lines,
// particles, and the queue link they share with the scene nodes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/math.h"
#include "raster/bitmap.h"

struct zoMATERIAL;

// Everything the render queue can hold; `next` links the items of one depth bucket.
class zoITEM {
public:
    zoITEM* next = nullptr;

    virtual ~zoITEM() = default;
    virtual void draw() {}
    // Whether draw() does nothing but hand triangles to the fillers (which may fill them later).
    virtual bool fills_only() const { return false; }
};

// Vertex marks: what has been done to the vertex this frame.
enum : std::uint8_t {
    VTX_TRANSFORMED = 0x01,
    VTX_PROJECTED = 0x02,
    VTX_LIT = 0x04,
    VTX_SATURATED = 0x08,
};

struct zoVERTEX {
    std::uint8_t clip;    // outcode
    std::uint8_t marks;   // VTX_*
    zoVECTOR3 position;   // object coordinates
    zoVECTOR3 camera;     // clip-space position after transformation
    float sx, sy;         // screen position
    float inv_z;          // 1/z
    float u, v;           // environment-map coordinates
    float colour[3];      // lit red, green, blue in 0 .. 255 x 65536
    float depth;          // z x depth scale
    zoVECTOR3 normal;     // average of the adjacent polygon normals, not renormalised
};

// Cull flags of a polygon.
enum : std::uint8_t { CULL_REVERSE = 0x08 };
// Render flags (from the material).
enum : std::uint8_t {
    RF_COLOUR_MAP = 0x01,
    RF_BUMP_MAP = 0x02,
    RF_REFLECTION_MAP = 0x04,
    RF_MAPS = 0x0F,
    RF_ADDITIVE = 0x10,
    RF_TRANSPARENT = 0x20,
    RF_BLEND = 0x30,
    RF_ENVIRONMENT = 0x40,
};
// Shading flags.
enum : std::uint8_t { SHADE_LIT = 0x01, SHADE_SMOOTH = 0x02 };

struct zoPOLY : zoITEM {
    std::uint8_t cull = 0;
    std::uint8_t render = 0;
    std::uint8_t spare = 0;
    std::uint8_t shading = 0;
    std::int32_t corner_count = 0;
    zoVERTEX** corners = nullptr;
    float* uvs = nullptr;  // u, v per corner
    float* plane = nullptr;  // nx, ny, nz, d
    zoMATERIAL* material = nullptr;
    zoCOLOR flat;  // colour for flat filling, written by the shading step

    void draw() override;  // hands the polygon to the output raster
    bool fills_only() const override { return true; }
};

// What a fanned triangle takes over from its polygon besides corners and uv pairs.
inline void fan_copy_attributes(zoPOLY& to, const zoPOLY& from) {
    to.cull = from.cull;
    to.render = from.render;
    to.shading = from.shading;
    to.plane = from.plane;
    to.material = from.material;
    to.flat = from.flat;
}

struct zoLINE : zoITEM {
    zoVERTEX* ends[2] = {nullptr, nullptr};
    zoMATERIAL* material = nullptr;

    void draw() override;  // hands the line to the output raster
};

// A particle of a scene's pool.
struct zoPARTICLE {
    zoPARTICLE* next;
    zoPARTICLE* previous;
    zoVECTOR3 position;
    zoVECTOR3 velocity;
    float lifetime;        // initial
    float remaining;
    float inv_lifetime;
    float rate;            // animation frames per second
    float mass;
    float inv_mass;
    float size;
};

// A mesh's geometry as the object importer fills it. The polygons' corner and uv arrays point
// into corner_store and uv_store; vertices must not be resized after the polygons are wired.
struct zoGEOMETRY {
    std::int32_t max_corners = 0;
    std::vector<zoVERTEX> vertices;
    std::vector<zoPOLY> polygons;
    std::vector<float> planes;  // 4 floats per polygon: nx, ny, nz, d
    std::vector<zoLINE> lines;
    std::vector<zoVERTEX*> corner_store;
    std::vector<float> uv_store;

    std::int32_t vertex_count() const { return std::int32_t(vertices.size()); }
    std::int32_t polygon_count() const { return std::int32_t(polygons.size()); }
    std::int32_t plane_count() const { return std::int32_t(planes.size() / 4); }
    std::int32_t line_count() const { return std::int32_t(lines.size()); }

    // Builds the polygon records from corner index lists (material and uv set by the caller
    // afterwards), one plane per polygon from its first three corners.
    void set_polygons(const std::vector<std::vector<int>>& corner_lists);
    // Plane of every polygon from its first three corners: normal (P0 - P1) x (P2 - P1), brought to
    // unit length by the table inverse square root.
    void compute_planes();
    // Vertex normal := sum of the adjacent polygons' normals / their count, not renormalised.
    void compute_vertex_normals();
};

// A deep copy: the corner, uv and plane pointers lead into the copy's own arrays.
zoGEOMETRY* copy_geometry(const zoGEOMETRY& from);
