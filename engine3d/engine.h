// The engine front: one object for the program, holding the render queue with its pools, the
// engine-wide settings and the per-frame camera state the pipeline reads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/geometry.h"
#include "engine3d/math.h"

class BandFill;
class zoRASTER;
class zoSCENE;
class zoCAMERA;
class zoPLUGIN;
struct zoLINE;
struct zoPOLY;
struct zoMATERIAL;

constexpr int QUEUE_BUCKETS = 1000;
// The frame pools start with these many records and grow by as many again when a frame needs
// more (powers of two: a record is found by shift and mask).
constexpr int POOL_LINES = 8192;
constexpr int POOL_POLYGONS = 2048;
constexpr int POOL_VERTICES = 2048;
constexpr int POST_DRAW_MAX = 64;
constexpr int LENS_MAX = 128;

// Near and far planes of the frustum clipper.
struct zoCLIPPER {
    zoCAMERA* camera = nullptr;
    float near_z = 1.5f;
    float far_z = 5000.0f;
};

// A pool polygon carries its own room for a triangle's corners and uv pairs.
struct PoolPoly {
    zoPOLY poly;
    zoVERTEX* corners[3];
    float uv[6];
};

struct Flare {
    float red, green, blue;
    float size;
    float position;
    std::int32_t material;
};

class zoENGINE {
public:
    // The scene importer; the LightWave reader registers itself here.
    using scene_reader = zoSCENE* (*)(const char* name, float scale);
    static scene_reader reader;

    explicit zoENGINE(zoRASTER* output);
    ~zoENGINE();
    zoENGINE(const zoENGINE&) = delete;
    zoENGINE& operator=(const zoENGINE&) = delete;

    // Fatal "Unknown scene format" when no reader takes the file. The polygon pool is grown
    // to hold the scene's fans (fan_records), so its frames need no more room.
    zoSCENE* load_scene(const char* name, float scale);
    // Room for n polygon records a frame without taking another chunk.
    void reserve_polygons(std::int64_t n);

    zoRASTER* raster;
    // How queued items reach the output: the polygon entry (fanning, triangle set-up and the
    // fillers), the raster's line entry and its end-of-frame pass (the coloured fog). Null
    // when there is nothing to call; tests put recorders here.
    void (*draw_polygon)(zoPOLY* poly) = nullptr;
    void (*draw_line)(zoLINE* line) = nullptr;
    void (*end_frame)() = nullptr;
    // The flush's triangles in bands on the raster's threads (null without a raster).
    BandFill* bands = nullptr;

    // Render queue.
    std::int32_t mode = 7;
    std::int32_t submode = 0;
    zoITEM* opaque[QUEUE_BUCKETS] = {};
    zoITEM* blended[QUEUE_BUCKETS] = {};
    zoITEM* append_tail[2] = {};  // last item of bucket 0 of each list, for in-order appending

    // Frame pools: a first chunk of POOL_* records each, and the chunks a frame that needed more
    // added, kept from frame to frame.
    zoLINE* lines;
    PoolPoly* polygons;
    zoVERTEX* vertices;
    std::vector<zoLINE*> more_lines;
    std::vector<PoolPoly*> more_polygons;
    std::vector<zoVERTEX*> more_vertices;
    std::int32_t next_line = 0, next_polygon = 0, next_vertex = 0;
    zoPLUGIN* post_draw[POST_DRAW_MAX] = {};
    std::int32_t post_draw_count = 0;

    // Lens-flare tables filled by the script.
    zoMATERIAL* lens_materials[LENS_MAX] = {};
    std::int32_t lens_material_count = 0;
    Flare flares[LENS_MAX] = {};
    std::int32_t flare_count = 0;

    // Settings.
    std::uint8_t flip = 0;              // XORed into every queued polygon's cull flags
    bool animation = true;              // nodes animate during update
    std::uint8_t vertex_mark_mask = 0;  // applied to vertex marks after a mesh is drawn
    std::int32_t threshold_x = 655360;  // large-triangle thresholds, 16.16 pixels
    std::int32_t threshold_y = 655360;
    std::uint32_t triangle_count = 0;   // triangles set up, for statistics

    // Per-frame camera state.
    zoCAMERA* camera = nullptr;
    float depth_scale = 4128768.0f / 5000.0f;  // 0x3F0000 / far
    float bucket_scale = 999.0f / 5000.0f;
    zoMATRIX prescaled_view;                    // view with rows 0 and 1 scaled to clip space
    zoCLIPPER clipper;

    // Frame pools: a record stays where it is until the pools are reset, and a pool that is used
    // up takes another chunk.
    zoPOLY* pool_polygon() {
        PoolPoly& p = next_polygon < POOL_POLYGONS ? polygons[next_polygon] : more_polygon(next_polygon);
        ++next_polygon;
        p.poly.next = nullptr;
        p.poly.corner_count = 3;
        p.poly.cull = p.poly.render = p.poly.spare = p.poly.shading = 0;
        return &p.poly;
    }
    zoVERTEX* pool_vertex() {
        zoVERTEX* v = next_vertex < POOL_VERTICES ? &vertices[next_vertex] : &more_vertex(next_vertex);
        ++next_vertex;
        return v;
    }
    zoLINE* pool_line() {
        zoLINE* l = next_line < POOL_LINES ? &lines[next_line] : &more_line(next_line);
        ++next_line;
        l->next = nullptr;
        return l;
    }
    void reset_pools() { next_line = next_polygon = next_vertex = 0; }

private:
    // Records past the first chunk, the chunk taken when the frame first reaches it.
    PoolPoly& more_polygon(std::int32_t i);
    zoVERTEX& more_vertex(std::int32_t i);
    zoLINE& more_line(std::int32_t i);
};

extern zoENGINE* g_engine;

// The pool polygons a frame takes to fan every polygon of the scene's meshes into triangles.
std::int64_t fan_records(zoSCENE* scene);
