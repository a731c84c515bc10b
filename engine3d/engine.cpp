/*
 * Connects the renderer to its raster and manages the memory it draws from. The constructor
 * allocates the first chunk of each frame pool and, given a raster, registers the callbacks by
 * which the raster reaches triangle set-up, fog, fanning and line code; the destructor clears
 * callbacks before freeing the pools. Loading a scene counts the extra triangles its polygons fan
 * into and grows the polygon pool ahead of drawing. The drawing hooks reach the engine through
 * g_engine, so it must be set before they run.
 */
#include "engine3d/engine.h"

#include "engine3d/band_fill.h"
#include "engine3d/fog.h"
#include "engine3d/geometry.h"
#include "engine3d/material.h"
#include "engine3d/scene.h"
#include "engine3d/triangle_setup.h"
#include "raster/line_draw.h"
#include "raster/raster.h"
#include "raster/texture_manager.h"
#include "runtime/fatal.h"

zoENGINE* g_engine = nullptr;
zoENGINE::scene_reader zoENGINE::reader = nullptr;

namespace {

// Pool polygons carry their own corner and uv room.
PoolPoly* new_polygon_chunk() {
    auto* chunk = new PoolPoly[POOL_POLYGONS];
    for (int i = 0; i < POOL_POLYGONS; ++i) {
        PoolPoly& p = chunk[i];
        // The pointers lead into the record itself, so a PoolPoly must not be copied or moved: the
        // copy's poly would still use the original's arrays.
        p.poly.corners = p.corners;
        p.poly.uvs = p.uv;
        p.poly.corner_count = 3;
    }
    return chunk;
}

// Polygons go through the raster's fanning into its filler A, the triangle set-up.
void raster_polygon(zoPOLY* poly) { g_engine->raster->draw_polygon(poly); }
void raster_line(zoLINE* line) { g_engine->raster->draw_line(line); }
void raster_end_frame() { g_engine->raster->end_frame(); }

// The raster's fan: the further triangles come from the running engine's frame pool.
void raster_fan(zoPOLY* poly, zoRASTER::polygon_filler_fn filler) {
    fan_polygon(*poly, [] { return g_engine ? g_engine->pool_polygon() : nullptr; }, [filler](zoPOLY& p) { filler(&p); });
}

// A line item as the raster draws it: the screen ends and the material colour after fog.
bool raster_line_item(const zoLINE* line, LineEnd& a, LineEnd& b, std::uint32_t& colour) {
    const zoVERTEX* p = line->ends[0];
    const zoVERTEX* q = line->ends[1];
    colour = line_colour(line->material->colour, g_fog.mode != FOG_NONE, g_fog.start, g_fog.slope, p->camera.z, q->camera.z);
    a = {p->sx, p->sy, p->depth};
    b = {q->sx, q->sy, q->depth};
    return true;
}

}  // namespace

zoENGINE::zoENGINE(zoRASTER* output) : raster(output) {
    lines = new zoLINE[POOL_LINES];
    polygons = new_polygon_chunk();
    vertices = new zoVERTEX[POOL_VERTICES]();
    matrix_identity(prescaled_view);
    // Without a raster this entry stays in place, and draw_line and end_frame remain null.
    draw_polygon = engine_draw_polygon;
    if (raster) {
        bands = new BandFill(raster);
        raster->set_polygon_fillers(triangle_setup, triangle_setup_depth);
        raster->set_polygon_state(triangle_setup_state);
        raster->set_fog_pass(fog_pass);
        raster->set_material_texture(material_sprite_texture);
        raster->set_polygon_fan(raster_fan);
        raster->set_line_item(raster_line_item);
        raster->set_depth_scale(depth_scale);
        draw_polygon = raster_polygon;
        draw_line = raster_line;
        end_frame = raster_end_frame;
    }
}

zoENGINE::~zoENGINE() {
    // The hooks read this engine's pools and camera: the raster must not call them afterwards.
    delete bands;
    // The raster is not deleted here, and it must still be alive when this destructor runs.
    if (raster) {
        raster->set_polygon_fillers(nullptr, nullptr);
        raster->set_polygon_state(nullptr);
        raster->set_fog_pass(nullptr);
        raster->set_material_texture(nullptr);
        raster->set_polygon_fan(nullptr);
        raster->set_line_item(nullptr);
    }
    delete[] lines;
    delete[] polygons;
    delete[] vertices;
    for (zoLINE* c : more_lines) delete[] c;
    for (PoolPoly* c : more_polygons) delete[] c;
    for (zoVERTEX* c : more_vertices) delete[] c;
    // The lens materials the script added, with the pictures the flares loaded.
    for (std::int32_t i = 0; i < lens_material_count; ++i) {
        if (lens_materials[i]->colour_texture) g_textures.release_texture(lens_materials[i]->colour_texture);
        delete lens_materials[i];
    }
}

zoSCENE* zoENGINE::load_scene(const char* name, float scale) {
    zoSCENE* scene = reader ? reader(name, scale) : nullptr;
    if (!scene) fatal_error_ex("zoENGINE : ", name, "\nUnknown scene format");
    reserve_polygons(fan_records(scene));
    return scene;
}

// Polygons of up to three corners add nothing; a larger one adds its corner count minus three, so
// two quads and a pentagon give 1 + 1 + 2 = 4. The total travels through the void pointer because
// the callback captures nothing.
std::int64_t fan_records(zoSCENE* scene) {
    std::int64_t n = 0;
    scene_walk(
        scene,
        [](zoOBJECT* node, void* total) {
            const auto* mesh = dynamic_cast<const zoMESH*>(node);
            if (!mesh || !mesh->geometry) return;
            for (const zoPOLY& p : mesh->geometry->polygons)
                if (p.corner_count > 3) *static_cast<std::int64_t*>(total) += p.corner_count - 3;
        },
        &n);
    return n;
}

// Chunks are added until the capacity reaches n: for 5000 records, 2048 and 4096 fall short, so
// two more chunks bring it to 6144.
void zoENGINE::reserve_polygons(std::int64_t n) {
    while (std::int64_t(1 + more_polygons.size()) * POOL_POLYGONS < n) more_polygons.push_back(new_polygon_chunk());
}

PoolPoly& zoENGINE::more_polygon(std::int32_t i) {
    // i must be at least POOL_POLYGONS, or the unsigned chunk number wraps to a huge value. Record
    // 5000 gives 5000 / 2048 - 1 = chunk 1, slot 904. Growing the vector moves just the chunk
    // pointers, so records already handed out keep their addresses.
    const std::size_t chunk = std::size_t(i) / POOL_POLYGONS - 1;
    while (more_polygons.size() <= chunk) more_polygons.push_back(new_polygon_chunk());
    return more_polygons[chunk][i % POOL_POLYGONS];
}

// Vertices are value-initialised when their chunk is allocated, not when they are reused: after
// reset_pools a vertex still holds its previous contents.
zoVERTEX& zoENGINE::more_vertex(std::int32_t i) {
    const std::size_t chunk = std::size_t(i) / POOL_VERTICES - 1;
    while (more_vertices.size() <= chunk) more_vertices.push_back(new zoVERTEX[POOL_VERTICES]());
    return more_vertices[chunk][i % POOL_VERTICES];
}

zoLINE& zoENGINE::more_line(std::int32_t i) {
    const std::size_t chunk = std::size_t(i) / POOL_LINES - 1;
    while (more_lines.size() <= chunk) more_lines.push_back(new zoLINE[POOL_LINES]);
    return more_lines[chunk][i % POOL_LINES];
}
