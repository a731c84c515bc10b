// The iso surface plug-in: a metaball surface drawn in place of a mesh node. The lights that are
// children of the node are the balls; their fields fill a grid over the node's bounding box, and
// marching cubes cuts the surface where the field crosses the threshold.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/geometry.h"
#include "engine3d/math.h"
#include "engine3d/plugin.h"

namespace platform {
class Workers;
}
class zoMESH;
class zoSCENE;
struct zoMATERIAL;

// Render modes of an iso surface: it draws its triangles itself, or they become the node's
// geometry and the node's polygon pass draws them. Any other mode draws as mode 0 whenever the
// node advances the plug-in (mode 2: after the node's pass, which has no geometry left to draw).
enum : std::int32_t { ISO_DRAW = 0, ISO_NODE_GEOMETRY = 1 };

class zoISO : public zoPLUGIN {
public:
    zoISO();
    ~zoISO() override;  // the field; the iso geometry too unless the node owns it
    zoISO(const zoISO&) = delete;
    zoISO& operator=(const zoISO&) = delete;

    bool advance(float time) override;
    void setup(zoSCENE* scene) override;

    // Attaches the plug-in to the node as its render plug-in and builds the grid and the iso
    // geometry. Fatal for a grid without cells, a node without extent along an axis, negative
    // maxima and grids too large to index.
    void iso_init(zoMESH* node, zoMATERIAL* material, std::int32_t mode, std::int32_t max_vertices,
                  std::int32_t max_triangles, std::int32_t nx, std::int32_t ny, std::int32_t nz, float decay,
                  float threshold);

    std::int32_t max_triangles = 0;
    std::int32_t max_vertices = 0;
    std::int32_t cells[3] = {0, 0, 0};
    zoVECTOR3 origin{0, 0, 0};          // minimum corner of the node's box
    zoVECTOR3 cell{0, 0, 0};            // cx, cy, cz
    zoVECTOR3 gradient_scale{0, 0, 0};  // 1 / (2 cx), ...
    zoVECTOR3 inverse_cell{0, 0, 0};    // 1 / cx, ...
    float threshold = 0.0f;
    float decay = 0.0f;
    float time = 0.0f;
    float last_time = -1.0f;
    std::int32_t corner_offsets[8] = {};
    std::int32_t steps[3] = {0, 0, 0};  // 1, nx + 1, (nx + 1)(ny + 1)
    std::uint8_t* inside = nullptr;     // in the scratch area, rebuilt at each advance
    std::int32_t point_count = 0;
    float* field = nullptr;             // owned, one value per grid point
    zoMATERIAL* material = nullptr;
    zoSCENE* scene = nullptr;
    zoMESH* node = nullptr;
    zoGEOMETRY* geometry = nullptr;     // the node's in mode 1, else owned
    float inverse_texture_y = 0.0f;     // kept while the material's texture size y is 0
    // The threads the field and a mode 1 surface are made on in parts: the raster's when null.
    platform::Workers* workers = nullptr;

    // Grid point (i, j, k).
    std::int32_t index(std::int32_t i, std::int32_t j, std::int32_t k) const {
        return i + j * steps[1] + k * steps[2];
    }
    // Scratch bytes an advance needs: the inside marks and the two edge-cache layers.
    std::int64_t scratch_bytes() const;

private:
    // A ball's reach on the grid and its kernel's terms, for one advance.
    struct Ball {
        zoVECTOR3 p{0, 0, 0};  // in grid coordinates
        float s = 0, c1 = 0, c2 = 0, c3 = 0, limit = 0;
        std::int32_t lo[3] = {}, hi[3] = {};
    };
    struct Slab;

    platform::Workers* workers_in_use() const;
    void update_field(const zoMATRIX& inverse_world);
    // Grid point layers k0 .. k1 - 1: decay, balls, inside marks.
    void field_layers(std::int32_t k0, std::int32_t k1);
    bool polygonise_in_slabs(platform::Workers* pool, bool normals, int tex);

    std::vector<Ball> balls_;
    std::vector<Slab> slabs_;
    std::int32_t slab_vertices = 0, slab_triangles = 0;  // room in each slab
};
