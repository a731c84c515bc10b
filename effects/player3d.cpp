#include "effects/player3d.h"

#include <cstring>

#include "effects/registry.h"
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

const char* const PREFIX = "efu3DPLAYER : ";

constexpr std::int32_t T = PARAM_TEXT, I = PARAM_INT, F = PARAM_FLOAT;

const zoCOMMAND player_commands[] = {
    {"use_zbuffer", CMD_P3D_USE_ZBUFFER, 1, param_types(I)},
    {"set_zclear", CMD_P3D_SET_ZCLEAR, 1, param_types(I)},
    {"set_lensflares", CMD_P3D_SET_LENSFLARES, 5, param_types(I, I, I, I, I)},
    {"set_scale", CMD_P3D_SET_SCALE, 1, param_types(F)},
    {"assign_material", CMD_P3D_ASSIGN_MATERIAL, 2, param_types(T, T)},
    {"assign_stencil", CMD_P3D_ASSIGN_STENCIL, 2, param_types(T, T)},
    {"add_gmorpher", CMD_P3D_ADD_GMORPHER, 1, param_types(T)},
    {"add_rparticle", CMD_P3D_ADD_RPARTICLE, 1, param_types(T)},
    {"add_iso", CMD_P3D_ADD_ISO, 10, param_types(I, T, T, I, I, I, I, I, F, F)},
    {"add_mirror", CMD_P3D_ADD_MIRROR, 1, param_types(T)},
    {"add_hair", CMD_P3D_ADD_HAIR, 7, param_types(T, T, T, F, F, F, I)},
    {"add_sphere_emitter", CMD_P3D_ADD_SPHERE_EMITTER, 5, param_types(T, T, F, F, I)},
    {"set_emitter_speed", CMD_P3D_SET_EMITTER_SPEED, 2, param_types(F, F)},
    {"set_emitter_angle", CMD_P3D_SET_EMITTER_ANGLE, 2, param_types(F, F)},
    {"set_emitter_age", CMD_P3D_SET_EMITTER_AGE, 2, param_types(F, F)},
    {"set_emitter_size", CMD_P3D_SET_EMITTER_SIZE, 2, param_types(F, F)},
    {"set_emitter_mass", CMD_P3D_SET_EMITTER_MASS, 2, param_types(F, F)},
    {"set_emitter_fps", CMD_P3D_SET_EMITTER_FPS, 2, param_types(F, F)},
    {"set_emitter_animtype", CMD_P3D_SET_EMITTER_ANIMTYPE, 1, param_types(I)},
    {"set_emitter_sprtype", CMD_P3D_SET_EMITTER_SPRTYPE, 1, param_types(I)},
    {"set_max_particles", CMD_P3D_SET_MAX_PARTICLES, 1, param_types(I)},
    {"set_gravity", CMD_P3D_SET_GRAVITY, 4, param_types(F, F, F, F)},
    {"add_fountain_emitter", CMD_P3D_ADD_FOUNTAIN_EMITTER, 5, param_types(T, T, F, F, I)},
    {"add_general_emitter", CMD_P3D_ADD_GENERAL_EMITTER, 3, param_types(T, F, I)},
    {"add_collision_hair", CMD_P3D_ADD_COLLISION_HAIR, 9, param_types(T, T, T, F, F, F, I, T, F)},
    {"assign_texture", CMD_P3D_ASSIGN_TEXTURE, 3, param_types(T, T, I)},
    {"set_pc_tolerance", CMD_P3D_SET_PC_TOLERANCE, 2, param_types(F, F)},
    {"add_volumetric_light", CMD_P3D_ADD_VOLUMETRIC_LIGHT, 1, param_types(T)},
    {nullptr, 0, 0, 0},
};

// The emitter fields the pair commands set, in command code order.
struct EmitterPair {
    float zoEMITTER::*min;
    float zoEMITTER::*max;
    bool length;
};
const EmitterPair emitter_pairs[] = {
    {&zoEMITTER::speed_min, &zoEMITTER::speed_max, true}, {&zoEMITTER::angle_min, &zoEMITTER::angle_max, false},
    {&zoEMITTER::age_min, &zoEMITTER::age_max, false},    {&zoEMITTER::size_min, &zoEMITTER::size_max, true},
    {&zoEMITTER::mass_min, &zoEMITTER::mass_max, false},  {&zoEMITTER::fps_min, &zoEMITTER::fps_max, false},
};
static_assert(sizeof emitter_pairs / sizeof emitter_pairs[0] == CMD_P3D_SET_EMITTER_FPS - CMD_P3D_SET_EMITTER_SPEED + 1);

void free_text(char*& s) {
    delete[] s;
    s = nullptr;
}

}  // namespace

efu3DPLAYER::efu3DPLAYER(const char* effect_name) : zoEFFECT(effect_name) {}

efu3DPLAYER::~efu3DPLAYER() {
    own_deinit();
    release_setups();
    free_text(scene_file);
}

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

const zoCOMMAND* efu3DPLAYER::own_commands() { return player_commands; }

bool efu3DPLAYER::set_image(std::int32_t number, const char* file) {
    if (number != 0) return false;
    free_text(scene_file);
    scene_file = copy_text(file);
    return true;
}

// The tables have fixed room; a script that asks for more stops here instead of writing past them.
void efu3DPLAYER::room(std::int32_t count, std::int32_t capacity, const char* what) {
    if (count >= capacity) fatal_error_ex(PREFIX, name, what);
}

zoEMITTER& efu3DPLAYER::emitter() {
    if (!current_emitter) fatal_error_ex(PREFIX, name, "\nNo emitters found.");
    return *current_emitter;
}

// Plug-ins join the list as their commands run, so the list keeps the script's order.
void efu3DPLAYER::add_plugin(zoPLUGIN* plugin) {
    room(plugin_count, P3D_MAX_TABLE, "\nToo many plug-ins.");
    plugins[plugin_count++] = plugin;
}

std::int32_t efu3DPLAYER::own_command(std::int32_t code, const zoWORD* p) {
    switch (code) {
    case CMD_P3D_USE_ZBUFFER: use_depth = param_int(p, 0); break;
    case CMD_P3D_SET_ZCLEAR: clear_depth = param_int(p, 0); break;
    case CMD_P3D_SET_LENSFLARES:
        glow_material = param_int(p, 0);
        ring_material = param_int(p, 1);
        flare_first = param_int(p, 2);
        flare_last = param_int(p, 3);
        coverage_radius = param_int(p, 4);
        break;
    case CMD_P3D_SET_SCALE: scale = param_float(p, 0); break;
    case CMD_P3D_ASSIGN_MATERIAL: {
        zoEFFECT* source = g_registry.find_effect(param_text(p, 1));
        if (!source) fatal_error_ex(name, "Cannot find material source.", param_text(p, 1));
        room(material_count, P3D_MAX_TABLE, "\nToo many material assignments.");
        material_names[material_count] = copy_text(param_text(p, 0));
        material_sources[material_count++] = source;
        break;
    }
    case CMD_P3D_ASSIGN_STENCIL: {
        room(stencil_count, P3D_MAX_TABLE, "\nToo many stencils.");
        zoP3D_STENCIL& s = stencils[stencil_count++];
        s.material = copy_text(param_text(p, 0));
        s.file = copy_text(param_text(p, 1));
        s.picture = nullptr;
        break;
    }
    case CMD_P3D_ADD_GMORPHER: {
        auto* morpher = new zoMORPHER;
        morpher->set_listfile(param_text(p, 0));
        add_plugin(morpher);
        break;
    }
    case CMD_P3D_ADD_RPARTICLE: {
        auto* group = new zoPARTICLE_GROUP;
        group->set_listfile(param_text(p, 0));
        add_plugin(group);
        break;
    }
    case CMD_P3D_ADD_ISO: {
        room(iso_count, P3D_MAX_TABLE, "\nToo many iso surfaces.");
        zoP3D_ISO& r = isos[iso_count++];
        r.mode = param_int(p, 0);
        r.node = copy_text(param_text(p, 1));
        r.material = copy_text(param_text(p, 2));
        r.max_vertices = param_int(p, 3);
        r.max_triangles = param_int(p, 4);
        r.nx = param_int(p, 5);
        r.ny = param_int(p, 6);
        r.nz = param_int(p, 7);
        r.decay = param_float(p, 8);
        r.threshold = param_float(p, 9);
        r.plugin = nullptr;
        break;
    }
    case CMD_P3D_ADD_MIRROR:
        room(mirror_count, P3D_MAX_TABLE, "\nToo many mirrors.");
        mirror_names[mirror_count++] = copy_text(param_text(p, 0));
        break;
    case CMD_P3D_ADD_HAIR:
    case CMD_P3D_ADD_COLLISION_HAIR: {
        room(hair_count, P3D_MAX_HAIR, "\nToo many hair objects.");
        zoP3D_HAIR& h = hair[hair_count++];
        h.node = copy_text(param_text(p, 0));
        h.point_file = copy_text(param_text(p, 1));
        h.material = copy_text(param_text(p, 2));
        h.bounds_factor = param_float(p, 3);
        h.point_scale = param_float(p, 4);
        h.lag = param_float(p, 5);
        h.segments = param_int(p, 6);
        const bool collision = code == CMD_P3D_ADD_COLLISION_HAIR;
        h.collision_node = collision ? copy_text(param_text(p, 7)) : nullptr;
        h.collision_rate = collision ? param_float(p, 8) : 0.0f;
        h.plugin = nullptr;
        break;
    }
    case CMD_P3D_ADD_SPHERE_EMITTER:
    case CMD_P3D_ADD_FOUNTAIN_EMITTER:
        current_emitter = new zoEMITTER(code == CMD_P3D_ADD_SPHERE_EMITTER ? EMITTER_SPHERE : EMITTER_FOUNTAIN,
                                        param_text(p, 0), param_text(p, 1), param_float(p, 2), param_float(p, 3),
                                        param_int(p, 4));
        add_plugin(current_emitter);
        break;
    case CMD_P3D_ADD_GENERAL_EMITTER:
        current_emitter = new zoEMITTER(EMITTER_GENERAL, nullptr, param_text(p, 0), 0.0f, param_float(p, 1), param_int(p, 2));
        add_plugin(current_emitter);
        break;
    case CMD_P3D_SET_EMITTER_SPEED:
    case CMD_P3D_SET_EMITTER_ANGLE:
    case CMD_P3D_SET_EMITTER_AGE:
    case CMD_P3D_SET_EMITTER_SIZE:
    case CMD_P3D_SET_EMITTER_MASS:
    case CMD_P3D_SET_EMITTER_FPS: {
        zoEMITTER& e = emitter();
        const EmitterPair& r = emitter_pairs[code - CMD_P3D_SET_EMITTER_SPEED];
        // Lengths take the scale of the moment.
        const float k = r.length ? scale : 1.0f;
        e.*r.min = param_float(p, 0) * k;
        e.*r.max = param_float(p, 1) * k;
        break;
    }
    case CMD_P3D_SET_EMITTER_ANIMTYPE: emitter().animation_type = param_int(p, 0); break;
    case CMD_P3D_SET_EMITTER_SPRTYPE: emitter().sprite_type = param_int(p, 0); break;
    case CMD_P3D_SET_MAX_PARTICLES: particle_max = param_int(p, 0); break;
    case CMD_P3D_SET_GRAVITY:
        gravity = {param_float(p, 0), param_float(p, 1), param_float(p, 2)};
        drag = param_float(p, 3);
        break;
    case CMD_P3D_ASSIGN_TEXTURE: {
        zoEFFECT* source = g_registry.find_effect(param_text(p, 1));
        if (!source) fatal_error_ex(name, "Cannot find texture source.", param_text(p, 1));
        room(texture_count, P3D_MAX_TEXTURE_ASSIGNMENTS, "\nToo many texture assignments.");
        zoP3D_TEXTURE& t = textures[texture_count++];
        t.material = copy_text(param_text(p, 0));
        t.source = source;
        t.mode = param_int(p, 2);
        break;
    }
    case CMD_P3D_SET_PC_TOLERANCE:
        tolerance_x = param_float(p, 0);
        tolerance_y = param_float(p, 1);
        break;
    case CMD_P3D_ADD_VOLUMETRIC_LIGHT:
        // Copied: a command's text need not outlive the command.
        room(volumetric_count, P3D_MAX_VOLUMETRIC, "\nToo many volumetric lights.");
        volumetric_names[volumetric_count++] = copy_text(param_text(p, 0));
        break;
    default: break;
    }
    return 1;
}

int efu3DPLAYER::own_preload() {
    if (!scene_file) fatal_error_ex(PREFIX, name, "\nMissing scenefile");
    scene = g_engine->load_scene(scene_file, scale);
    camera = scene->camera;
    // The hair goes after the plug-ins the commands made, before every set-up.
    for (std::int32_t i = 0; i < hair_count; ++i) build_hair(hair[i]);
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
void efu3DPLAYER::build_hair(zoP3D_HAIR& h) {
    auto* node = dynamic_cast<zoMESH*>(scene->find(h.node));
    if (!node) fatal_error_ex(PREFIX, name, "\nmissing object");
    zoMESH* points = lwo_load(h.point_file, scene, LWO_POINTS, scale);
    if (!points || !points->geometry || points->geometry->vertex_count() == 0)
        fatal_error_ex(name, "No geometry. ", h.node);
    for (zoVERTEX& v : points->geometry->vertices) v.position = v.position * h.point_scale;
    auto* hair_plugin = new zoHAIR;
    add_plugin(h.plugin = hair_plugin);
    zoMATERIAL* material = scene_find_material(scene, h.material);
    if (!material) fatal_error_ex(name, "Cannot find material.", h.material);
    hair_init(hair_plugin, node, points, material, h.bounds_factor, h.segments, h.lag);
    if (h.collision_rate > 1.0f) {
        zoOBJECT* collision = scene->find(h.collision_node);
        if (!collision) fatal_error_ex(PREFIX, "\nmissing object", h.collision_node);
        hair_set_collision(hair_plugin, collision, h.collision_rate);
    }
}

int efu3DPLAYER::own_load() {
    for (std::int32_t i = 0; i < stencil_count; ++i) {
        zoP3D_STENCIL& s = stencils[i];
        zoMATERIAL* m = scene_find_material(scene, s.material);
        if (!m) fatal_error_ex(name, "Cannot find material.", s.material);
        s.picture = g_textures.request_bitmap(s.file, BMP_RGBA8888);
        m->stencil = s.picture;
        m->second_image_flags |= MAT_HAS_STENCIL;
        m->flags = MAT_IMAGE_GENERATOR;
    }
    return 0;
}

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
    for (std::int32_t i = 0; i < iso_count; ++i) {
        zoP3D_ISO& r = isos[i];
        zoMATERIAL* m = scene_find_material(scene, r.material);
        if (!m) fatal_error_ex(name, ": Cannot find material. ", r.material);
        // Only a mesh has the box the surface fills.
        auto* node = dynamic_cast<zoMESH*>(scene->find(r.node));
        if (!node) fatal_error_ex(name, ": missing object. ", r.node);
        auto* iso = new zoISO;
        iso->setup(scene);
        iso->iso_init(node, m, r.mode, r.max_vertices, r.max_triangles, r.nx, r.ny, r.nz, r.decay, r.threshold);
        r.plugin = iso;
    }
    for (std::int32_t i = 0; i < volumetric_count; ++i) {
        auto* light = dynamic_cast<zoLIGHT*>(scene->find(volumetric_names[i]));
        if (!light) fatal_error_ex(name, ": Missing light. ", volumetric_names[i]);
        light->light_flags |= LIGHT_VOLUMETRIC;
    }
    matrix_identity(scene->matrix);
    matrix_identity(scene->camera_matrix);
    scene_set_max_particles(scene, particle_max);
    scene_prepare(scene);
    scene->drag = drag;
    scene->gravity = {gravity.x * scale, gravity.y * scale, gravity.z * scale};
    camera_prepare(camera);
    set_vertex_mark_mask(0);
    queue_set_flip(false);
    set_animation(true);
    queue_set_submode(0);
    if (g_raster) g_raster->set_render_flag(RENDER_FLAG_08, true);
    scene_set_lens_flares(scene, glow_material, ring_material, flare_first, flare_last, coverage_radius);
    return 0;
}

void efu3DPLAYER::own_deinit() {
    delete scene;
    scene = nullptr;
    camera = nullptr;
    for (std::int32_t i = 0; i < hair_count; ++i) {
        zoP3D_HAIR& h = hair[i];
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
        zoP3D_STENCIL& s = stencils[i];
        if (s.picture) g_textures.release_bitmap(s.picture);
        s.picture = nullptr;
        free_text(s.material);
        free_text(s.file);
    }
    for (std::int32_t i = 0; i < plugin_count; ++i) {
        delete plugins[i];
        plugins[i] = nullptr;
    }
    for (zoMESH*& m : mirrors) m = nullptr;
    plugin_count = hair_count = iso_count = stencil_count = 0;
    current_emitter = nullptr;
}

void efu3DPLAYER::draw() {
    zoENGINE& e = *g_engine;
    e.threshold_x = std::int32_t(tolerance_x * 65536.0f);
    e.threshold_y = std::int32_t(tolerance_y * 65536.0f);
    time = scene->fps * effect_time;
    if (g_raster) g_raster->set_render_flag(RENDER_FLAG_DEPTH, use_depth != 0);
    queue_set_mode(use_depth != 0 ? QUEUE_DEPTH : QUEUE_PAINTER);
    fog_step(scene);
    camera_prepare(camera);
    camera->animate(time);
    if (mirror_count != 0) {
        mirror_pass();
        return;
    }
    scene_update(scene, camera, time);
    if (use_depth != 0 && clear_depth != 0 && g_raster) g_raster->clear_depth();
    queue_flush();
    // The volumes queue nothing; a second flush would run the coloured fog pass over the frame
    // again, fogging it twice and the blended surfaces too.
    scene_render_volumes(scene, camera);
    lens_flare_pass(scene);
}

// The scene reflected in the world plane y = 0 behind the mirror surfaces.
void efu3DPLAYER::mirror_pass() {
    for (std::int32_t i = 0; i < mirror_count; ++i) {
        mirrors[i]->flags |= MESH_NO_DRAW;
        mirrors[i]->flags &= ~MESH_HIDDEN;
    }
    set_vertex_mark_mask(4);
    scene_update(scene, camera, time);
    if (use_depth != 0 && clear_depth != 0 && g_raster) g_raster->clear_depth();
    queue_flush();
    std::int32_t in_view = 0;
    for (std::int32_t i = 0; i < mirror_count; ++i) {
        if (mirrors[i]->clip_class != 0) ++in_view;
        mirrors[i]->flags |= MESH_HIDDEN;
        mirrors[i]->flags &= ~MESH_NO_DRAW;
    }
    if (in_view == 0) {
        set_vertex_mark_mask(0);
        queue_set_flip(false);
        if (scene->first_item) scene->first_item->clear_vertex_marks();
        return;
    }
    camera->world_position.y = -camera->world_position.y;
    for (int row = 0; row < 3; ++row) camera->camera_matrix.r(row, 1) = -camera->camera_matrix.r(row, 1);
    set_vertex_mark_mask(0);
    queue_set_flip(true);
    scene_update(scene, camera, time);
    queue_set_flip(false);
    camera->animate(time);
    for (std::int32_t i = 0; i < mirror_count; ++i) {
        if (mirrors[i]->clip_class == 0) continue;
        mirrors[i]->flags &= ~MESH_HIDDEN;
        mirrors[i]->update(camera);
    }
    queue_flush();
}
