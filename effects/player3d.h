// The 3D player effect: loads one LightWave scene, redirects materials to other effects'
// output and draws the scene every frame at the effect's own time.
#pragma once

#include <cstdint>

#include "effects/effect.h"
#include "engine3d/math.h"
#include "lightwave/particles.h"

// Declares an effect that holds one scene, its camera and the extras attached to it. Setups sit in
// fixed-size tables inside the object, and a separate counter goes with each kind of setup. Names
// and pointers start null and counters start at zero, so a new player has empty tables. The
// registry reaches the object only through its zoEFFECT base, which is why the hooks are
// overrides.
class zoSCENE;
class zoCAMERA;
class zoMESH;
class zoPLUGIN;

// The registry passes a command's number on unchanged, so renumbering an entry changes which
// command an existing number selects.
enum : std::int32_t {
    CMD_P3D_USE_ZBUFFER = 35,
    CMD_P3D_SET_ZCLEAR = 36,
    CMD_P3D_SET_LENSFLARES = 37,
    CMD_P3D_SET_SCALE = 38,
    CMD_P3D_ASSIGN_MATERIAL = 39,
    CMD_P3D_ASSIGN_STENCIL = 40,
    CMD_P3D_ADD_GMORPHER = 41,
    CMD_P3D_ADD_RPARTICLE = 42,
    CMD_P3D_ADD_ISO = 43,
    CMD_P3D_ADD_MIRROR = 44,
    CMD_P3D_ADD_HAIR = 45,
    CMD_P3D_ADD_SPHERE_EMITTER = 46,
    CMD_P3D_SET_EMITTER_SPEED = 47,
    CMD_P3D_SET_EMITTER_ANGLE = 48,
    CMD_P3D_SET_EMITTER_AGE = 49,
    CMD_P3D_SET_EMITTER_SIZE = 50,
    CMD_P3D_SET_EMITTER_MASS = 51,
    CMD_P3D_SET_EMITTER_FPS = 52,
    CMD_P3D_SET_EMITTER_ANIMTYPE = 53,
    CMD_P3D_SET_EMITTER_SPRTYPE = 54,
    CMD_P3D_SET_MAX_PARTICLES = 55,
    CMD_P3D_SET_GRAVITY = 56,
    CMD_P3D_ADD_FOUNTAIN_EMITTER = 57,
    CMD_P3D_ADD_GENERAL_EMITTER = 58,
    CMD_P3D_ADD_COLLISION_HAIR = 59,
    CMD_P3D_ASSIGN_TEXTURE = 60,
    CMD_P3D_SET_PC_TOLERANCE = 61,
    CMD_P3D_ADD_VOLUMETRIC_LIGHT = 62,
};

constexpr int P3D_MAX_HAIR = 16;
constexpr int P3D_MAX_VOLUMETRIC = 16;
constexpr int P3D_MAX_TEXTURE_ASSIGNMENTS = 32;
// Sizes several tables at once, including the paired name and pointer arrays, whose valid indexes
// are 0 to 63.
constexpr int P3D_MAX_TABLE = 64;

// The strings are raw pointers and the struct has no destructor: copying an entry shares them, and
// destroying one frees nothing.
struct Player3dHair {
    char* node = nullptr;
    char* collision_node = nullptr;
    char* point_file = nullptr;
    char* material = nullptr;
    float bounds_factor = 0, point_scale = 0, lag = 0, collision_rate = 0;
    std::int32_t segments = 0;
    zoPLUGIN* plugin = nullptr;
};

struct Player3dStencil {
    char* material = nullptr;
    char* file = nullptr;
    zoBITMAP* picture = nullptr;
};

struct Player3dTexture {
    char* material = nullptr;
    zoEFFECT* source = nullptr;
    std::int32_t mode = 0;
};

struct Player3dIso {
    char* node = nullptr;
    char* material = nullptr;
    std::int32_t mode = 0, max_vertices = 0, max_triangles = 0, nx = 0, ny = 0, nz = 0;
    float decay = 0, threshold = 0;
    zoPLUGIN* plugin = nullptr;
};

class efu3DPLAYER : public zoEFFECT {
public:
    explicit efu3DPLAYER(const char* name);
    // When the registry destroys all effects, it first clears every effect's list links, so
    // previous, next, parent and child are null here.
    ~efu3DPLAYER() override;

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    bool set_image(std::int32_t number, const char* file) override;
    const Command* own_commands() override;
    int own_preload() override;
    int own_load() override;
    int own_init() override;
    void own_deinit() override;
    void draw() override;

    float time = 0;  // scene frames
    zoSCENE* scene = nullptr;
    zoCAMERA* camera = nullptr;
    char* scene_file = nullptr;  // owned copy
    std::int32_t use_depth = 1;
    std::int32_t clear_depth = 1;
    // With 16 hair entries in use, hair[16] would lie past the end of the table, so capacity has
    // to be checked before an entry is written.
    std::int32_t hair_count = 0;
    std::int32_t material_count = 0;
    std::int32_t stencil_count = 0;
    std::int32_t plugin_count = 0;
    std::int32_t iso_count = 0;
    std::int32_t mirror_count = 0;
    std::int32_t texture_count = 0;
    std::int32_t particle_max = 0;
    float tolerance_x = 16.0f, tolerance_y = 16.0f;
    std::int32_t volumetric_count = 0;
    char* volumetric_names[P3D_MAX_VOLUMETRIC] = {};  // owned copies
    // Null until an emitter is added, and valid only while its plug-in lives.
    zoEMITTER* current_emitter = nullptr;  // the latest added; the plug-in list owns it
    zoVECTOR3 gravity{0, -9.31f, 0};
    float drag = 0.02f;
    Player3dHair hair[P3D_MAX_HAIR];
    Player3dStencil stencils[P3D_MAX_TABLE];
    Player3dTexture textures[P3D_MAX_TEXTURE_ASSIGNMENTS];
    char* material_names[P3D_MAX_TABLE] = {};
    // Runs parallel to material_names. Registered effects belong to the registry, which deletes
    // them in identifier order, so a source with a lower identifier is already gone when this
    // player is destroyed.
    zoEFFECT* material_sources[P3D_MAX_TABLE] = {};
    zoPLUGIN* plugins[P3D_MAX_TABLE] = {};
    Player3dIso isos[P3D_MAX_TABLE];
    char* mirror_names[P3D_MAX_TABLE] = {};
    zoMESH* mirrors[P3D_MAX_TABLE] = {};
    float scale = 1.0f;
    std::int32_t flare_first = -1, flare_last = -1;
    std::int32_t coverage_radius = 0;
    std::int32_t glow_material = -1, ring_material = -1;

private:
    void mirror_pass();
    void build_hair(Player3dHair& h);
    zoEMITTER& emitter();
    // The capacity is a parameter because the tables differ: 16 for hair, 32 for textures, 64 for
    // stencils.
    void room(std::int32_t count, std::int32_t capacity, const char* what);
    void release_setups();
    void add_plugin(zoPLUGIN* plugin);
};

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass player3d_class;
