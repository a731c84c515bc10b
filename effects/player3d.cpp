/*
 * Plays a LightWave scene and extends it with materials from other effects, stencils, hair,
 * metaball surfaces, particles, mirrors and volumetric lights. Commands mostly just record names
 * and numbers in fixed tables, because no scene exists yet when they run. own_preload reads the
 * scene and makes hair and mirrors, own_load adds stencils and iso surfaces and allocates buffers,
 * and own_init connects the other effects and sets the render state; they must run in that order.
 * draw then animates the camera, queues the scene and flushes the queue, or hands the frame to
 * mirror_pass. The scene owns its objects and camera, while the player owns the plug-ins and the
 * copied texts.
 */
#include "effects/player3d.h"

#include <cstring>

#include "effects/registry.h"
#include "engine3d/band_fill.h"
#include "engine3d/engine.h"
#include "engine3d/fog.h"
#include "engine3d/lens_flare.h"
#include "engine3d/material.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "engine3d/volumetric_light.h"
#include "lightwave/hair.h"
#include "lightwave/iso_surface.h"
#include "lightwave/morpher.h"
#include "lightwave/object_import.h"
#include "raster/bitmap.h"
#include "raster/raster.h"
#include "raster/texture_manager.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace {

constexpr const char* PREFIX = "efu3DPLAYER : ";

// Shared by use_zbuffer and set_zclear, which both read the value as "on".
constexpr Param k_flag[] = {int_param("on", "flag", "non-zero turns it on")};
constexpr Param k_lensflares[] = {
    int_param("glow", "lens material", "material number of the glow (add_lensmaterial order, from 0)"),
    int_param("ring", "lens material", "material number of the ring"),
    int_param("first", "flare number", "first flare of the line (add_lensflare order, from 0)"),
    int_param("last", "flare number", "last flare of the line"),
    int_param("radius", "pixels", "radius over which the light's coverage is tested")};
constexpr Param k_scale[] = {float_param("scale", "factor", "scale of the scene's objects as they are read", "1")};
constexpr Param k_material_effect[] = {text_param("material", "material name", "a material of the scene"),
                                        text_param("effect", "effect name", "the effect whose image is the material's colour", NAMES_EFFECT)};
constexpr Param k_stencil[] = {text_param("material", "material name", "a material of the scene"),
                                 text_param("file", "picture file", "the stencil picture", NAMES_FILE)};
constexpr Param k_listfile[] = {text_param("file", "list file", "the plug-in's list file", NAMES_LIST_FILE)};
constexpr Param k_iso[] = {
    int_param("mode", "render mode", "0 the plug-in draws the surface, 1 the node draws it", 0, 1),
    text_param("node", "object name", "the scene object the surface replaces; its child lights are the balls"),
    text_param("material", "material name", "the surface's material"),
    int_param("vertices", "count", "most vertices of the surface", 1, 1000000),
    int_param("triangles", "count", "most triangles of the surface", 1, 1000000),
    int_param("nx", "cells", "grid cells across", 1, 256),
    int_param("ny", "cells", "grid cells up", 1, 256),
    int_param("nz", "cells", "grid cells deep", 1, 256),
    float_param("decay", "factor", "memory of the previous frames' field; 0 clears it"),
    float_param("threshold", "field level", "the level the surface follows")};
constexpr Param k_node[] = {text_param("node", "object name", "a scene object")};
constexpr Param k_hair[] = {
    text_param("node", "object name", "the object the hairs grow from"),
    text_param("points", "object file", "the points the hairs start at", NAMES_FILE),
    text_param("material", "material name", "the hairs' material"),
    float_param("bounds", "factor", "bounding-box factor"),
    float_param("point_scale", "factor", "scale of the point file"),
    float_param("lag", "factor", "how far a hair lags behind its root"),
    int_param("segments", "count", "segments per hair", 1, 1000)};
constexpr Param k_collision[] = {text_param("collision", "object name", "the object the hairs avoid"),
                                  float_param("collision_rate", "factor", "how strongly they avoid it")};
// The collision parameters follow the plain hair ones, so one case in own_command can read both
// commands by name.
constexpr auto k_collision_hair = join_params(k_hair, k_collision);
constexpr Param k_emitter[] = {
    text_param("node", "object name", "the light object that emits; its intensity scales the rate"),
    text_param("images", "list file", "the file naming the particle pictures", NAMES_LIST_FILE),
    float_param("rate", "particles per second", "emission rate"),
    float_param("size_factor", "factor per second", "how a particle's size changes each second", "1"),
    int_param("fade", "flag", "non-zero fades the particles out with age")};
// There is no node and no rate here, so own_command passes a null node and a rate of 0 to the
// emitter.
constexpr Param k_general_emitter[] = {
    text_param("images", "list file", "the file naming the particle pictures", NAMES_LIST_FILE),
    float_param("size_factor", "factor per second", "how a particle's size changes each second", "1"),
    int_param("fade", "flag", "non-zero fades the particles out with age")};
constexpr Param k_speed_range[] = {float_param("min", "units per second", "least speed (times the scale)", "1"),
                                     float_param("max", "units per second", "greatest speed (times the scale)", "1")};
constexpr Param k_angle_range[] = {float_param("min", "degrees", "least angle from the axis", "1"),
                                     float_param("max", "degrees", "greatest angle from the axis", "1")};
constexpr Param k_age_range[] = {float_param("min", "seconds", "shortest lifetime", "1"),
                                   float_param("max", "seconds", "longest lifetime", "1")};
constexpr Param k_size_range[] = {float_param("min", "units", "least size (times the scale)", "1"),
                                    float_param("max", "units", "greatest size (times the scale)", "1")};
constexpr Param k_mass_range[] = {float_param("min", "mass", "least mass", "1"), float_param("max", "mass", "greatest mass", "1")};
constexpr Param k_fps_range[] = {float_param("min", "pictures per second", "slowest animation", "1"),
                                   float_param("max", "pictures per second", "fastest animation", "1")};
constexpr Param k_animtype[] = {int_param("type", "animation type", "how a particle picks its picture", 0, 3, "0")};
constexpr Param k_sprtype[] = {{"type", PARAM_INT, "sprite type", "0 subtracts the particles, any other value adds them", false, 0, 0, "1"}};
constexpr Param k_max_particles[] = {{"count", PARAM_INT, "particles", "the size of the scene's particle pool", true, 0, 10000000}};
constexpr Param k_gravity[] = {float_param("x", "units per second squared", "gravity across", "0"),
                                 float_param("y", "units per second squared", "gravity up", "-9.31"),
                                 float_param("z", "units per second squared", "gravity deep", "0"),
                                 float_param("drag", "factor", "air drag")};
constexpr Param k_texture[] = {text_param("material", "material name", "a material of the scene"),
                                 text_param("effect", "effect name", "the effect whose texture output is used", NAMES_EFFECT),
                                 int_param("mode", "texture mode", "0 colour, any other value reflection")};
constexpr Param k_tolerance[] = {float_param("x", "pixels", "width above which a triangle is split", "16"),
                                   float_param("y", "pixels", "height above which a triangle is split", "16")};
constexpr Param k_light[] = {text_param("light", "light name", "a light of the scene")};

constexpr ImageSlot k_images[] = {{0, NAMES_FILE, false, "the scene file (LightWave scene)"}};

zoEFFECT* create_player(const char* name) { return new efu3DPLAYER(name); }

}  // namespace

constinit const Command player_commands[] = {
    command("use_zbuffer", CMD_P3D_USE_ZBUFFER, k_flag, "Draws with a depth buffer."),
    command("set_zclear", CMD_P3D_SET_ZCLEAR, k_flag, "Clears the depth buffer every frame."),
    command("set_lensflares", CMD_P3D_SET_LENSFLARES, k_lensflares, "Chooses the lens materials and flares of the scene's lights."),
    command("set_scale", CMD_P3D_SET_SCALE, k_scale, "Scales the scene as it is read."),
    command("assign_material", CMD_P3D_ASSIGN_MATERIAL, k_material_effect, "Makes another effect's image the colour of a material."),
    command("assign_stencil", CMD_P3D_ASSIGN_STENCIL, k_stencil, "Gives a material a stencil picture."),
    command("add_gmorpher", CMD_P3D_ADD_GMORPHER, k_listfile, "Adds a morpher plug-in described by its list file."),
    command("add_rparticle", CMD_P3D_ADD_RPARTICLE, k_listfile, "Adds a particle group plug-in described by its list file."),
    command("add_iso", CMD_P3D_ADD_ISO, k_iso, "Replaces an object by a metaball surface."),
    command("add_mirror", CMD_P3D_ADD_MIRROR, k_node, "Makes an object a mirror."),
    command("add_hair", CMD_P3D_ADD_HAIR, k_hair, "Grows hairs from an object."),
    command("add_sphere_emitter", CMD_P3D_ADD_SPHERE_EMITTER, k_emitter, "Adds a particle emitter throwing in every direction; it becomes the current emitter."),
    command("set_emitter_speed", CMD_P3D_SET_EMITTER_SPEED, k_speed_range, "Sets the current emitter's speed range."),
    command("set_emitter_angle", CMD_P3D_SET_EMITTER_ANGLE, k_angle_range, "Sets the current emitter's spread (fountains)."),
    command("set_emitter_age", CMD_P3D_SET_EMITTER_AGE, k_age_range, "Sets the current emitter's lifetime range."),
    command("set_emitter_size", CMD_P3D_SET_EMITTER_SIZE, k_size_range, "Sets the current emitter's size range."),
    command("set_emitter_mass", CMD_P3D_SET_EMITTER_MASS, k_mass_range, "Sets the current emitter's mass range."),
    command("set_emitter_fps", CMD_P3D_SET_EMITTER_FPS, k_fps_range, "Sets the current emitter's animation rate range."),
    command("set_emitter_animtype", CMD_P3D_SET_EMITTER_ANIMTYPE, k_animtype, "Sets how the current emitter's particles pick their pictures."),
    command("set_emitter_sprtype", CMD_P3D_SET_EMITTER_SPRTYPE, k_sprtype, "Sets how the current emitter's particles are blended."),
    command("set_max_particles", CMD_P3D_SET_MAX_PARTICLES, k_max_particles, "Sets the size of the particle pool."),
    command("set_gravity", CMD_P3D_SET_GRAVITY, k_gravity, "Sets the gravity and drag of the particles."),
    command("add_fountain_emitter", CMD_P3D_ADD_FOUNTAIN_EMITTER, k_emitter, "Adds a fountain emitter around the light's axis; it becomes the current emitter."),
    command("add_general_emitter", CMD_P3D_ADD_GENERAL_EMITTER, k_general_emitter, "Adds an emitter without a light; it becomes the current emitter."),
    command("add_collision_hair", CMD_P3D_ADD_COLLISION_HAIR, k_collision_hair, "Grows hairs that avoid another object."),
    command("assign_texture", CMD_P3D_ASSIGN_TEXTURE, k_texture, "Makes another effect's texture output a material's colour or reflection."),
    command("set_pc_tolerance", CMD_P3D_SET_PC_TOLERANCE, k_tolerance, "Sets the size above which triangles are split."),
    command("add_volumetric_light", CMD_P3D_ADD_VOLUMETRIC_LIGHT, k_light, "Draws a light as a volume."),
    end_of_commands(),
};

constinit const EffectClass player3d_class = {"3dplayer", "efu3DPLAYER", PREFIX, EFFECT_PREFIX, ALL_COMMON, player_commands,
                                          k_images, 1,
                                          "Plays a LightWave scene: objects, materials, lights and camera, with "
                                          "lens flares, fog, volumetric lights and plug-ins.", create_player};

namespace {

// The emitter fields the pair commands set, in command code order.
struct EmitterPair {
    float zoEMITTER::*min;
    float zoEMITTER::*max;
    bool length;
};
// The row is found by subtracting the first code of the group, so a new command needs its row at
// the matching place.
const EmitterPair emitter_pairs[] = {
    {&zoEMITTER::speed_min, &zoEMITTER::speed_max, true}, {&zoEMITTER::angle_min, &zoEMITTER::angle_max, false},
    {&zoEMITTER::age_min, &zoEMITTER::age_max, false},    {&zoEMITTER::size_min, &zoEMITTER::size_max, true},
    {&zoEMITTER::mass_min, &zoEMITTER::mass_max, false},  {&zoEMITTER::fps_min, &zoEMITTER::fps_max, false},
};
// Catches a missing or surplus row, but not two rows in the wrong order.
static_assert(sizeof emitter_pairs / sizeof emitter_pairs[0] == CMD_P3D_SET_EMITTER_FPS - CMD_P3D_SET_EMITTER_SPEED + 1);

// Clearing the pointer makes a second call harmless, since delete[] on null does nothing. Null
// entries, such as the collision node of a plain hair, may be passed as well.
void free_text(char*& s) {
    delete[] s;
    s = nullptr;
}

}  // namespace

efu3DPLAYER::efu3DPLAYER(const char* effect_name) : zoEFFECT(effect_name, &player3d_class) {}

// own_deinit leaves the material, texture, mirror and volumetric tables alone, so release_setups
// has to follow it. The scene file name belongs to neither and is freed last.
efu3DPLAYER::~efu3DPLAYER() {
    own_deinit();
    release_setups();
    free_text(scene_file);
}

// Frees only the copied names. The source effects in the same tables were found in the registry
// and are not the player's to delete.
void efu3DPLAYER::release_setups() {
    for (std::int32_t i = 0; i < material_count; ++i) free_text(material_names[i]);
    material_count = 0;
    for (std::int32_t i = 0; i < texture_count; ++i) free_text(textures[i].material);
    texture_count = 0;
    for (std::int32_t i = 0; i < mirror_count; ++i) free_text(mirror_names[i]);
    mirror_count = 0;
    for (std::int32_t i = 0; i < volumetric_count; ++i) free_text(volumetric_names[i]);
    volumetric_count = 0;
}

const Command* efu3DPLAYER::own_commands() { return player_commands; }

bool efu3DPLAYER::set_image(std::int32_t number, const char* file) {
    if (number != 0) return false;
    // The former name is freed first, so the last scene line given wins.
    free_text(scene_file);
    scene_file = copy_text(file);
    return true;
}

// The tables have fixed room; a script that asks for more stops here instead of writing past them.
void efu3DPLAYER::room(std::int32_t count, std::int32_t capacity, const char* what) {
    if (count >= capacity) fatal_error_ex(PREFIX, name, what);
}

// The set_emitter commands act on the emitter added last, so one given before any add command ends
// the run instead of following a null pointer.
zoEMITTER& efu3DPLAYER::emitter() {
    if (!current_emitter) fatal_error_ex(PREFIX, name, "\nNo emitters found.");
    return *current_emitter;
}

// Plug-ins join the list as their commands run, so the list keeps the script's order.
void efu3DPLAYER::add_plugin(zoPLUGIN* plugin) {
    // Hair joins through here as well during own_preload, so morphers, particle groups, emitters
    // and hairs share one limit. The list owns what it holds, and own_deinit deletes it.
    room(plugin_count, P3D_MAX_TABLE, "\nToo many plug-ins.");
    plugins[plugin_count++] = plugin;
}

// Names of scene objects and materials are only copied here and looked up once the scene is
// loaded, so a misspelt one stops the run later, not at its command. Every code returns 1, an
// unknown one too.
std::int32_t efu3DPLAYER::own_command(std::int32_t code, const CommandArgs& a) {
    switch (code) {
    case CMD_P3D_USE_ZBUFFER: use_depth = a.i("on"); break;
    case CMD_P3D_SET_ZCLEAR: clear_depth = a.i("on"); break;
    case CMD_P3D_SET_LENSFLARES:
        glow_material = a.i("glow");
        ring_material = a.i("ring");
        flare_first = a.i("first");
        flare_last = a.i("last");
        coverage_radius = a.i("radius");
        break;
    // Emitter speeds and sizes are multiplied by this value as their commands run, so set_scale
    // has to come before them. Gravity and the scene itself take the scale later.
    case CMD_P3D_SET_SCALE: scale = a.f("scale"); break;
    case CMD_P3D_ASSIGN_MATERIAL: {
        // Unlike the material, the source effect is looked up at once, so it must be registered
        // before this command runs.
        zoEFFECT* source = g_registry.find_effect(a.text("effect"));
        if (!source) fatal_error_ex(name, "Cannot find material source.", a.text("effect"));
        room(material_count, P3D_MAX_TABLE, "\nToo many material assignments.");
        material_names[material_count] = copy_text(a.text("material"));
        // Name and source share one index, so the count may rise only after both are written.
        material_sources[material_count++] = source;
        break;
    }
    case CMD_P3D_ASSIGN_STENCIL: {
        room(stencil_count, P3D_MAX_TABLE, "\nToo many stencils.");
        Player3dStencil& s = stencils[stencil_count++];
        s.material = copy_text(a.text("material"));
        s.file = copy_text(a.text("file"));
        // Stays null until own_load requests the picture; own_deinit tests it to know whether
        // there is one to give back.
        s.picture = nullptr;
        break;
    }
    case CMD_P3D_ADD_GMORPHER: {
        auto* morpher = new zoMORPHER;
        morpher->set_listfile(a.text("file"));
        add_plugin(morpher);
        break;
    }
    case CMD_P3D_ADD_RPARTICLE: {
        auto* group = new zoPARTICLE_GROUP;
        group->set_listfile(a.text("file"));
        add_plugin(group);
        break;
    }
    case CMD_P3D_ADD_ISO: {
        room(iso_count, P3D_MAX_TABLE, "\nToo many iso surfaces.");
        Player3dIso& r = isos[iso_count++];
        r.mode = a.i("mode");
        r.node = copy_text(a.text("node"));
        r.material = copy_text(a.text("material"));
        r.max_vertices = a.i("vertices");
        r.max_triangles = a.i("triangles");
        r.nx = a.i("nx");
        r.ny = a.i("ny");
        r.nz = a.i("nz");
        r.decay = a.f("decay");
        r.threshold = a.f("threshold");
        // The surface itself is made in own_load, when its node and material can be found.
        r.plugin = nullptr;
        break;
    }
    case CMD_P3D_ADD_MIRROR:
        room(mirror_count, P3D_MAX_TABLE, "\nToo many mirrors.");
        mirror_names[mirror_count++] = copy_text(a.text("node"));
        break;
    case CMD_P3D_ADD_HAIR:
    // Both hair commands fill the same record and count against the same limit.
    case CMD_P3D_ADD_COLLISION_HAIR: {
        room(hair_count, P3D_MAX_HAIR, "\nToo many hair objects.");
        Player3dHair& h = hair[hair_count++];
        h.node = copy_text(a.text("node"));
        h.point_file = copy_text(a.text("points"));
        h.material = copy_text(a.text("material"));
        h.bounds_factor = a.f("bounds");
        h.point_scale = a.f("point_scale");
        h.lag = a.f("lag");
        h.segments = a.i("segments");
        const bool collision = code == CMD_P3D_ADD_COLLISION_HAIR;
        h.collision_node = collision ? copy_text(a.text("collision")) : nullptr;
        // A plain hair gets 0, which keeps build_hair from looking for a collision node that has
        // no name.
        h.collision_rate = collision ? a.f("collision_rate") : 0.0f;
        h.plugin = nullptr;
        break;
    }
    case CMD_P3D_ADD_SPHERE_EMITTER:
    case CMD_P3D_ADD_FOUNTAIN_EMITTER:
        // current_emitter only borrows the pointer; the plug-in list owns the emitter. The two
        // kinds differ in nothing but the type passed here.
        current_emitter = new zoEMITTER(code == CMD_P3D_ADD_SPHERE_EMITTER ? EMITTER_SPHERE : EMITTER_FOUNTAIN,
                                        a.text("node"), a.text("images"), a.f("rate"), a.f("size_factor"),
                                        a.i("fade"));
        add_plugin(current_emitter);
        break;
    case CMD_P3D_ADD_GENERAL_EMITTER:
        current_emitter = new zoEMITTER(EMITTER_GENERAL, nullptr, a.text("images"), 0.0f, a.f("size_factor"), a.i("fade"));
        add_plugin(current_emitter);
        break;
    case CMD_P3D_SET_EMITTER_SPEED:
    case CMD_P3D_SET_EMITTER_ANGLE:
    case CMD_P3D_SET_EMITTER_AGE:
    case CMD_P3D_SET_EMITTER_SIZE:
    case CMD_P3D_SET_EMITTER_MASS:
    case CMD_P3D_SET_EMITTER_FPS: {
        zoEMITTER& e = emitter();
        // Speed has index 0 and the picture rate index 5, the last row of the table.
        const EmitterPair& r = emitter_pairs[code - CMD_P3D_SET_EMITTER_SPEED];
        // Lengths take the scale of the moment.
        const float k = r.length ? scale : 1.0f;
        // With a scale of 0.5, a size range of 2 to 4 is stored as 1 to 2, while an age range of 2
        // to 4 stays as it is.
        e.*r.min = a.f("min") * k;
        e.*r.max = a.f("max") * k;
        break;
    }
    case CMD_P3D_SET_EMITTER_ANIMTYPE: emitter().animation_type = a.i("type"); break;
    case CMD_P3D_SET_EMITTER_SPRTYPE: emitter().sprite_type = a.i("type"); break;
    case CMD_P3D_SET_MAX_PARTICLES: particle_max = a.i("count"); break;
    case CMD_P3D_SET_GRAVITY:
        // Kept unscaled here and multiplied by the scale in own_init, so set_gravity may stand
        // before or after set_scale.
        gravity = {a.f("x"), a.f("y"), a.f("z")};
        drag = a.f("drag");
        break;
    case CMD_P3D_ASSIGN_TEXTURE: {
        zoEFFECT* source = g_registry.find_effect(a.text("effect"));
        if (!source) fatal_error_ex(name, "Cannot find texture source.", a.text("effect"));
        room(texture_count, P3D_MAX_TEXTURE_ASSIGNMENTS, "\nToo many texture assignments.");
        Player3dTexture& t = textures[texture_count++];
        // The slot is already counted, and own_init reads name, source and mode from it together.
        t.material = copy_text(a.text("material"));
        t.source = source;
        t.mode = a.i("mode");
        break;
    }
    case CMD_P3D_SET_PC_TOLERANCE:
        tolerance_x = a.f("x");
        tolerance_y = a.f("y");
        break;
    case CMD_P3D_ADD_VOLUMETRIC_LIGHT:
        // Copied: a command's text need not outlive the command.
        room(volumetric_count, P3D_MAX_VOLUMETRIC, "\nToo many volumetric lights.");
        volumetric_names[volumetric_count++] = copy_text(a.text("light"));
        break;
    default: break;
    }
    return 1;
}

// Runs before own_load and own_init, which both search the scene made here. Mirrors are resolved
// to meshes now, so that mirror_pass can use the pointers each frame without a search or a check.
int efu3DPLAYER::own_preload() {
    if (!scene_file) fatal_error_ex(PREFIX, name, "\nMissing scenefile");
    scene = g_engine->load_scene(scene_file, scale);
    // Borrowed: the camera goes away with the scene.
    camera = scene->camera;
    // The hair goes after the plug-ins the commands made, before every set-up.
    for (std::int32_t i = 0; i < hair_count; ++i) build_hair(hair[i]);
    // Hair has joined the list by now, so it is set up here together with the others. Iso surfaces
    // are not in the list and get their setup call in own_load.
    for (std::int32_t i = 0; i < plugin_count; ++i) plugins[i]->setup(scene);
    for (std::int32_t i = 0; i < mirror_count; ++i) {
        zoOBJECT* node = scene->find(mirror_names[i]);
        if (!node) fatal_error_ex(name, ": missing object. ", mirror_names[i]);
        mirrors[i] = dynamic_cast<zoMESH*>(node);
        // Only a mesh has a surface to reflect in.
        if (!mirrors[i]) fatal_error_ex(name, ": missing object. ", mirror_names[i]);
    }
    return 0;
}

// The hair replaces its node's mesh; the point file gives the strands' other ends.
void efu3DPLAYER::build_hair(Player3dHair& h) {
    // The cast gives null both for a missing object and for one that is not a mesh, so one test
    // covers the two.
    auto* node = dynamic_cast<zoMESH*>(scene->find(h.node));
    if (!node) fatal_error_ex(PREFIX, name, "\nmissing object");
    zoMESH* points = lwo_load(h.point_file, scene, LWO_POINTS, scale);
    if (!points || !points->geometry || points->geometry->vertex_count() == 0)
        fatal_error_ex(name, "No geometry. ", h.node);
    // The scene's scale has already gone to the loader; point_scale multiplies on top of it. A
    // point at 3 with a point_scale of 2 moves to 6.
    for (zoVERTEX& v : points->geometry->vertices) v.position = v.position * h.point_scale;
    auto* hair_plugin = new zoHAIR;
    // Registered before hair_init, but its setup call comes only after all hairs are built. The
    // record keeps a second pointer that does not own the plug-in.
    add_plugin(h.plugin = hair_plugin);
    zoMATERIAL* material = scene_find_material(scene, h.material);
    if (!material) fatal_error_ex(name, "Cannot find material.", h.material);
    hair_init(hair_plugin, node, points, material, h.bounds_factor, h.segments, h.lag);
    // Collision is set only for a rate above 1. At a rate of 1 or less, add_collision_hair grows
    // the same hair as add_hair, and the collision object's name is not looked up.
    if (h.collision_rate > 1.0f) {
        zoOBJECT* collision = scene->find(h.collision_node);
        if (!collision) fatal_error_ex(PREFIX, "\nmissing object", h.collision_node);
        hair_set_collision(hair_plugin, collision, h.collision_rate);
    }
}

// Does the work that needs the scene and allocates, so that drawing need not. It depends on
// own_preload having set scene.
int efu3DPLAYER::own_load() {
    for (std::int32_t i = 0; i < stencil_count; ++i) {
        Player3dStencil& s = stencils[i];
        zoMATERIAL* m = scene_find_material(scene, s.material);
        if (!m) fatal_error_ex(name, "Cannot find material.", s.material);
        // Shared through the texture manager. The record keeps the pointer so that own_deinit can
        // release it; the material only borrows it.
        s.picture = g_textures.request_bitmap(s.file, BMP_RGBA8888);
        m->stencil = s.picture;
        m->second_image_flags |= MAT_HAS_STENCIL;
        m->flags = MAT_IMAGE_GENERATOR;
    }
    // The surfaces' buffers are made here, before the music starts, not in the first frame.
    for (std::int32_t i = 0; i < iso_count; ++i) {
        Player3dIso& r = isos[i];
        zoMATERIAL* m = scene_find_material(scene, r.material);
        if (!m) fatal_error_ex(name, ": Cannot find material. ", r.material);
        // Only a mesh has the box the surface fills.
        auto* node = dynamic_cast<zoMESH*>(scene->find(r.node));
        if (!node) fatal_error_ex(name, ": missing object. ", r.node);
        auto* iso = new zoISO;
        // This surface is outside the plug-in list, so the loop in own_preload has not set it up.
        // It has to know the scene before iso_init ties it to node and material.
        iso->setup(scene);
        iso->iso_init(node, m, r.mode, r.max_vertices, r.max_triangles, r.nx, r.ny, r.nz, r.decay, r.threshold);
        r.plugin = iso;
    }
    // So are the particle pool and the fog's tables, the fill's threads and their room.
    scene_set_max_particles(scene, particle_max);
    scene_prepare(scene);
    // The band filler is optional; without one there is nothing to prepare.
    if (g_engine && g_engine->bands) g_engine->bands->prepare(BAND_FILL_ROOM);
    return 0;
}

// Connects the materials with the effects that feed them and puts the shared render state into a
// known condition. It comes after own_load, which has already made the particle pool and the fog
// tables.
int efu3DPLAYER::own_init() {
    for (std::int32_t i = 0; i < material_count; ++i) {
        zoMATERIAL* m = scene_find_material(scene, material_names[i]);
        if (!m) fatal_error_ex(name, "Cannot find material.", material_names[i]);
        assign_material(m, material_sources[i]);
    }
    for (std::int32_t i = 0; i < texture_count; ++i) {
        zoMATERIAL* m = scene_find_material(scene, textures[i].material);
        if (!m) fatal_error_ex(name, "Cannot find material.", textures[i].material);
        assign_texture(m, textures[i].source, textures[i].mode);
    }
    for (std::int32_t i = 0; i < volumetric_count; ++i) {
        auto* light = dynamic_cast<zoLIGHT*>(scene->find(volumetric_names[i]));
        if (!light) fatal_error_ex(name, ": Missing light. ", volumetric_names[i]);
        // Only this bit is added, so the light keeps its other properties and goes on lighting the
        // scene.
        light->light_flags |= LIGHT_VOLUMETRIC;
    }
    matrix_identity(scene->matrix);
    matrix_identity(scene->camera_matrix);
    // Made when the player loaded; a pool of another size asked for since then is made anew (no
    // frame has run, so it holds no particles yet).
    if (scene->particles && scene->particle_max != particle_max) {
        delete[] scene->particles;
        // The free list runs through the pool just deleted, so both pointers are cleared. With
        // particles null, the call below can make a pool of the new size.
        scene->particles = scene->particle_free = nullptr;
    }
    scene_set_max_particles(scene, particle_max);
    scene_prepare(scene);
    scene->drag = drag;
    // Lengths shrink with the scene, and so must the acceleration: the default of -9.31 becomes
    // -4.655 at a scale of 0.5.
    scene->gravity = {gravity.x * scale, gravity.y * scale, gravity.z * scale};
    camera_prepare(camera);
    // The mark mask, the flip and the submode belong to the renderer, not to this scene. They are
    // set to the values that an ordinary pass expects and that mirror_pass returns to.
    set_vertex_mark_mask(0);
    queue_set_flip(false);
    set_animation(true);
    queue_set_submode(0);
    if (g_raster) g_raster->set_render_flag(RENDER_FLAG_SCENE, true);
    scene_set_lens_flares(scene, glow_material, ring_material, flare_first, flare_last, coverage_radius);
    return 0;
}

// Releases what was built on the scene, and the scene first. The tables of hairs, iso surfaces,
// stencils and plug-ins are emptied along with it, while the names kept for release_setups stay.
void efu3DPLAYER::own_deinit() {
    delete scene;
    scene = nullptr;
    camera = nullptr;
    for (std::int32_t i = 0; i < hair_count; ++i) {
        Player3dHair& h = hair[i];
        // Only the second pointer is dropped here. The hair itself is in the plug-in list and is
        // deleted in the loop below; deleting it here too would free it twice.
        h.plugin = nullptr;
        free_text(h.node);
        free_text(h.collision_node);
        free_text(h.point_file);
        free_text(h.material);
    }
    for (std::int32_t i = 0; i < iso_count; ++i) {
        // After the scene: in mode 1 the node owns the iso geometry.
        delete isos[i].plugin;
        isos[i].plugin = nullptr;
        free_text(isos[i].node);
        free_text(isos[i].material);
    }
    for (std::int32_t i = 0; i < stencil_count; ++i) {
        Player3dStencil& s = stencils[i];
        // The picture is given back, not deleted, as others may hold it. It is null when own_load
        // has not run.
        if (s.picture) g_textures.release_bitmap(s.picture);
        s.picture = nullptr;
        free_text(s.material);
        free_text(s.file);
    }
    for (std::int32_t i = 0; i < plugin_count; ++i) {
        delete plugins[i];
        plugins[i] = nullptr;
    }
    // The meshes belonged to the scene and are already gone.
    for (zoMESH*& m : mirrors) m = nullptr;
    plugin_count = hair_count = iso_count = stencil_count = 0;
    // The emitter was deleted with the plug-ins, so a later set_emitter command must find null and
    // stop instead of writing into freed memory.
    current_emitter = nullptr;
}

// The engine and the raster are shared, so every frame sets the split thresholds and the depth
// mode again. Everything visible passes through the queue before the volumes and flares go on top.
void efu3DPLAYER::draw() {
    zoENGINE& e = *g_engine;
    // The thresholds carry 16 fraction bits: the default tolerance of 16 pixels becomes 1048576.
    e.threshold_x = std::int32_t(tolerance_x * 65536.0f);
    e.threshold_y = std::int32_t(tolerance_y * 65536.0f);
    // Scene time is counted in frames: 2 seconds at 25 frames per second is frame 50.
    time = scene->fps * effect_time;
    if (g_raster) g_raster->set_render_flag(RENDER_FLAG_DEPTH, use_depth != 0);
    // The queue has to agree with the depth flag set above. Without a depth buffer the painter's
    // order decides what covers what.
    queue_set_mode(use_depth != 0 ? QUEUE_DEPTH : QUEUE_PAINTER);
    fog_step(scene);
    camera_prepare(camera);
    // The camera has to reach this frame's position before scene_update uses it to place and queue
    // the objects.
    camera->animate(time);
    // With any mirror in the scene the frame ends in mirror_pass, so the volume and lens flare
    // passes below do not run.
    if (mirror_count != 0) {
        mirror_pass();
        return;
    }
    scene_update(scene, camera, time);
    // scene_update only fills the queue, and the flush draws it, so clearing between the two is
    // early enough. With clearing turned off, the depth values of the frame before stay.
    if (use_depth != 0 && clear_depth != 0 && g_raster) g_raster->clear_depth();
    queue_flush();
    // The volumes queue nothing; a second flush would run the coloured fog pass over the frame
    // again, fogging it twice and the blended surfaces too.
    scene_render_volumes(scene, camera);
    // Comes last, so that the flares lie over the finished picture.
    lens_flare_pass(scene);
}

// The scene reflected in the world plane y = 0 behind the mirror surfaces.
void efu3DPLAYER::mirror_pass() {
    for (std::int32_t i = 0; i < mirror_count; ++i) {
        // The mirrors take part in this first update, which finds out whether they are in view,
        // but their surfaces are not drawn yet.
        mirrors[i]->flags |= MESH_NO_DRAW;
        mirrors[i]->flags &= ~MESH_HIDDEN;
    }
    set_vertex_mark_mask(4);
    scene_update(scene, camera, time);
    if (use_depth != 0 && clear_depth != 0 && g_raster) g_raster->clear_depth();
    queue_flush();
    std::int32_t in_view = 0;
    for (std::int32_t i = 0; i < mirror_count; ++i) {
        // A clip class of 0 means that the mirror is out of view.
        if (mirrors[i]->clip_class != 0) ++in_view;
        // Takes the mirrors out of the coming reflected update; the last loop brings back those in
        // view.
        mirrors[i]->flags |= MESH_HIDDEN;
        mirrors[i]->flags &= ~MESH_NO_DRAW;
    }
    // With no mirror in view there is nothing to reflect, so the second update is saved. The marks
    // left by the first round are cleared here, as no later step of this frame would do it.
    if (in_view == 0) {
        set_vertex_mark_mask(0);
        queue_set_flip(false);
        if (scene->first_item) scene->first_item->clear_vertex_marks();
        return;
    }
    // Reflecting the camera does the same as reflecting every object. With the camera at y = 3 and
    // a point at y = 2, the height difference becomes 2 + 3 = 5, and the negated matrix column
    // turns it into -5. That is what the real camera would see of a point at y = -2.
    camera->world_position.y = -camera->world_position.y;
    for (int row = 0; row < 3; ++row) camera->camera_matrix.r(row, 1) = -camera->camera_matrix.r(row, 1);
    set_vertex_mark_mask(0);
    // A reflection reverses the winding of each triangle. Without the flip, front faces would be
    // taken for back faces. It must cover this update only.
    queue_set_flip(true);
    scene_update(scene, camera, time);
    queue_set_flip(false);
    // Computes the camera afresh from its animation, which undoes the reflection above. The
    // mirrors have to be updated after this, as they stand in the real view and not in the
    // reflected one.
    camera->animate(time);
    for (std::int32_t i = 0; i < mirror_count; ++i) {
        // Still the result of the first round, taken with the real camera.
        if (mirrors[i]->clip_class == 0) continue;
        mirrors[i]->flags &= ~MESH_HIDDEN;
        mirrors[i]->update(camera);
    }
    // One flush draws the reflected objects and the mirror surfaces together. The depth buffer is
    // not cleared again, so what the first round drew in front of a mirror still counts when depth
    // is in use.
    queue_flush();
}
