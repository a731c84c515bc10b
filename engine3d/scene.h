// The scene graph: nodes (objects, meshes, lights, camera, the scene itself), their hierarchy and
// the per-frame update walk.
#pragma once

#include <cstdint>

#include "engine3d/geometry.h"
#include "engine3d/math.h"
#include "engine3d/plugin.h"
#include "raster/fog.h"

class zoFRAMER;
class zoSCENE;
class zoCAMERA;
class zoLIGHT;
struct zoMATERIAL;

// Mesh display flags.
enum : std::int32_t {
    MESH_SKY = 0x01,             // takes the camera's world position every frame
    MESH_HIDDEN = 0x02,
    MESH_BILLBOARD_CYL = 0x04,   // turns about its vertical axis to face the camera
    MESH_BILLBOARD_SPH = 0x08,   // turns to face the camera
    MESH_MORPHED = 0x10,         // normals changed by morph blending: second polygon loop
    MESH_NO_DRAW = 0x20,         // updated and culled but not drawn
};

// Framer kinds, by the node that evaluates.
enum : int { FRAMER_LIGHT = 0, FRAMER_CAMERA = 1, FRAMER_OBJECT = 2, FRAMER_MESH = 3 };

class zoOBJECT : public zoITEM {
public:
    zoMATRIX matrix;         // local placement from the framer, world placement after the update
    zoMATRIX camera_matrix;  // object to camera (meshes); the camera keeps world to camera here
    zoVECTOR3 pivot{0, 0, 0};
    char* name = nullptr;    // owned
    std::int32_t flags = 0;
    std::uint8_t edge_colour[3] = {0, 0, 0};  // red, green, blue
    zoOBJECT* previous_sibling = nullptr;
    zoOBJECT* next_sibling = nullptr;
    zoOBJECT* first_child = nullptr;
    zoOBJECT* parent = nullptr;
    zoSCENE* scene = nullptr;
    zoFRAMER* framer = nullptr;  // owned
    zoPLUGIN* geometry_plugin = nullptr;
    zoPLUGIN* render_plugin = nullptr;

    zoOBJECT();
    ~zoOBJECT() override;  // deletes the framer, the first child and the next sibling
    zoOBJECT(const zoOBJECT&) = delete;
    zoOBJECT& operator=(const zoOBJECT&) = delete;

    void set_name(const char* text);

    virtual void prepare() {}
    virtual void animate(float time);
    virtual void update(zoCAMERA* camera);
    virtual void render_light_map(zoLIGHT* /*light*/) {}
    virtual void clear_vertex_marks();
    virtual zoOBJECT* find(const char* text);

protected:
    // matrix := parent.matrix after matrix.
    void compose_with_parent();
};

class zoMESH : public zoOBJECT {
public:
    zoVECTOR3 box[8];
    float radius = 0.0f;
    std::int32_t clip_class = 0;  // of the last update: 0 outside, 1 inside, 2 partly inside
    zoGEOMETRY* geometry = nullptr;    // owned
    zoGEOMETRY* morph_base = nullptr;  // owned
    zoLIGHT* active_lights = nullptr;

    zoMESH();
    ~zoMESH() override;

    void prepare() override;
    void animate(float time) override;
    void update(zoCAMERA* camera) override;  // transform, light and submit
    void render_light_map(zoLIGHT* light) override;  // into the light's depth map (volumetric_light.cpp)
    void clear_vertex_marks() override;

    // Box corners and radius from the vertices (and the morph target's, when set).
    void compute_bounds(const zoMESH* morph_target = nullptr);
};

enum : std::int32_t { LIGHT_NONE = 0, LIGHT_POINT = 1, LIGHT_DISTANT = 2, LIGHT_SPOT = 3 };
enum : std::int32_t { LIGHT_ON = 0x01, LIGHT_RANGED = 0x04, LIGHT_VOLUMETRIC = 0x2000 };
// The lens flare bits of a light, set by the scene reader, read by the flares.
enum : std::int32_t {
    LIGHT_FLARE = 0x0010,
    LIGHT_FLARE_GLOW = 0x0020,
    LIGHT_FLARE_SECONDARY = 0x0040,
    LIGHT_FLARE_FADE_OFF_SCREEN = 0x0080,
    LIGHT_FLARE_FADE_BEHIND = 0x0100,    // visibility by depth coverage
    LIGHT_FLARE_FADE_DISTANCE = 0x0200,  // intensity x nominal distance / z
    LIGHT_FLARE_FADE_IN_FOG = 0x0400,
    LIGHT_FLARE_THROUGH = 0x0800,        // drawn even where hidden, without the depth test
    LIGHT_FLARE_RING = 0x1000,
};

class zoLIGHT : public zoOBJECT {
public:
    std::int32_t type = LIGHT_NONE;
    zoLIGHT* next_in_scene = nullptr;
    zoVECTOR3 world_position{0, 0, 0};
    zoVECTOR3 object_position{0, 0, 0};
    zoVECTOR3 object_direction{0, 0, 1};
    float colour[3] = {0, 0, 0};  // red, green, blue in 0 .. 255
    float luminance = 0.0f;
    float flare_ring_colour[3] = {0, 0, 0};
    float inner_range = 0.0f;
    float outer_range = 1.0f;
    float inner_range2 = 0.0f, outer_range2 = 1.0f;
    float intensity = 1.0f;
    float flare_intensity = 1.0f;
    float flare_dissolve = 0.0f;
    float flare_nominal_distance = 1.0f;
    float flare_ring_size = 0.0f;
    float cone_angle = 0.0f;  // degrees
    float edge_angle = 0.0f;  // degrees
    float cos_cone = 1.0f;
    float cos_inner = 1.0f;
    float edge_scale = 0.0f;
    std::int32_t light_flags = 0;
    std::int32_t volume_map_size = 16;
    zoBITMAP* volume_map = nullptr;  // owned, n x n entries of 32 bits
    float volume_projection_scale = 0.0f;

    ~zoLIGHT() override;  // the volume map (volumetric_light.cpp)

    // The active-light link of a mesh reuses the queue link.
    zoLIGHT* next_active() const { return static_cast<zoLIGHT*>(next); }

    void animate(float time) override;
    void update(zoCAMERA* camera) override;
    // cos cone, cos inner and edge scale from the two angles.
    void compute_cone();
};

class zoCAMERA : public zoOBJECT {
public:
    zoVECTOR3 world_position{0, 0, 0};
    float near_z = 1.5f;
    float far_z = 5000.0f;
    float bounds[4] = {-5000.0f, 5000.0f, 5000.0f, -5000.0f};
    float x_scale = 1.0f, y_scale = 1.0f;
    float zoom = 1.0f;
    float fov = 76.36364f;  // degrees

    void animate(float time) override;
    void update(zoCAMERA* camera) override;  // nothing: the walk reaches children and siblings
    // Scales, world position, view matrix and the pre-scaled view from the current matrix and zoom.
    void refresh_projection();
};

// What the fog step publishes each frame; the shading darkens by f(z) = start - z x slope.
struct FogGlobals {
    std::int32_t mode = FOG_NONE;
    std::int32_t darkening = 0;
    float start = 1.0f;
    float slope = 0.0f;
};
extern FogGlobals g_fog;

constexpr int SCENE_MAX_MATERIALS = 512;
constexpr int SCENE_MAX_VOLUMETRIC = 64;
constexpr int SCENE_UPDATE_DEPTH = 128;

class zoSCENE : public zoOBJECT {
public:
    zoOBJECT* first_item = nullptr;
    zoLIGHT* first_light = nullptr;
    zoCAMERA* camera = nullptr;
    float ambient[3] = {0, 0, 0};
    zoLIGHT* volumetric[SCENE_MAX_VOLUMETRIC] = {};
    std::int32_t volumetric_count = 0;
    Fog fog;
    float fps = 60.0f;
    zoVECTOR3 gravity{0, 0, 0};
    zoVECTOR3 wind{0, 0, 0};
    float drag = 0.0f;
    zoPLUGIN* post_plugin = nullptr;
    float import_scale = 1.0f;
    zoLIGHT* wind_light = nullptr;
    zoMATERIAL* materials[SCENE_MAX_MATERIALS] = {};
    std::int32_t material_count = 0;
    float time = 0.0f;
    // Lens-flare settings.
    std::int32_t coverage_radius = 0;
    float coverage_scale = 1.0f;
    std::int32_t glow_material = -1, ring_material = -1;
    std::int32_t flare_first = -1, flare_last = -1;
    std::int32_t particle_max = 0;
    zoPARTICLE* particle_free = nullptr;
    zoPARTICLE* particles = nullptr;

    zoSCENE() = default;
    ~zoSCENE() override;  // the hierarchy, the materials and the particle pool

    void prepare() override;  // particle pool and fog tables
    zoOBJECT* find(const char* text) override;
};

void scene_add_top_level(zoSCENE* scene, zoOBJECT* node);
void add_child(zoOBJECT* parent, zoOBJECT* child);
void scene_attach_light(zoLIGHT* light, zoSCENE* scene);
zoMATERIAL* scene_find_material(zoSCENE* scene, const char* text);
zoMATERIAL* scene_create_material(zoSCENE* scene, const char* text);
void scene_set_max_particles(zoSCENE* scene, std::int32_t n);
void scene_prepare(zoSCENE* scene);
void scene_update(zoSCENE* scene, zoCAMERA* camera, float time);
// Every node from the scene's first, depth first in pre-order (children before the following
// siblings); a hierarchy deeper than 128 levels is fatal.
void scene_walk(zoSCENE* scene, void (*visit)(zoOBJECT* node, void* user), void* user);
void camera_prepare(zoCAMERA* camera);
