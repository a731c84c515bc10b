/*
 * Builds, updates and tears down the scene hierarchy. Nodes are linked by parent, first child and
 * siblings; scene_update stores the time and walks them parents first, so each compose_with_parent
 * finds the parent's matrix already in world space. Lights add themselves to the scene's
 * volumetric list during that walk. Preparation comes before the first frame: it bakes scale and
 * pivot into mesh vertices, creates the particle pool and derives the depth scales from the
 * camera. Deleting the scene releases its hierarchy, materials, particles and fog tables.
 */
#include "engine3d/scene.h"

#include <cmath>
#include <cstring>

#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/fog.h"
#include "engine3d/framer.h"
#include "engine3d/material.h"
#include "raster/raster.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

FogGlobals g_fog;

namespace {

// Only a to z are folded, by subtracting 32 ('a' 97 becomes 'A' 65); other bytes must match
// exactly. A shorter name fails where its terminator meets a character.
bool same_name_ascii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

}  // namespace

// ---- zoOBJECT

zoOBJECT::zoOBJECT() {
    matrix_identity(matrix);
    matrix_identity(camera_matrix);
}

// Deleting a node also deletes its children and the siblings after it. Each sibling is cut from
// the chain first, so its own destructor finds none to follow and recursion grows only with the
// depth of the hierarchy.
zoOBJECT::~zoOBJECT() {
    delete framer;
    // Siblings are deleted one after another rather than by recursion along the chain.
    delete first_child;
    zoOBJECT* sibling = next_sibling;
    next_sibling = nullptr;
    while (sibling) {
        zoOBJECT* after = sibling->next_sibling;
        sibling->next_sibling = nullptr;
        delete sibling;
        sibling = after;
    }
    delete[] name;
}

void zoOBJECT::set_name(const char* text) {
    // The old name is released before the text is copied, so the text must not point into it. Null
    // leaves the node nameless, and find skips such nodes.
    delete[] name;
    name = text ? copy_text(text) : nullptr;
}

void zoOBJECT::compose_with_parent() {
    if (!parent) return;
    // The product needs a third matrix, as matrix_compose may not write over its inputs. With an
    // unrotated parent at (10, 0, 0), a local position (0, 5, 0) becomes (10, 5, 0).
    zoMATRIX world;
    matrix_compose(world, parent->matrix, matrix);
    matrix = world;
}

void zoOBJECT::animate(float time) {
    if (framer) framer->evaluate(time, FRAMER_OBJECT);
}

void zoOBJECT::update(zoCAMERA*) {
    // Without a fresh local matrix the world placement of the last frame stays: composing it
    // with the parent again would move the node once more every frame.
    if (!g_engine->animation) return;
    animate(scene ? scene->time : 0.0f);
    compose_with_parent();
}

// Reaches the subtree and all following siblings, so a call on the head of a chain covers the
// whole chain.
void zoOBJECT::clear_vertex_marks() {
    if (first_child) first_child->clear_vertex_marks();
    if (next_sibling) next_sibling->clear_vertex_marks();
}

zoOBJECT* zoOBJECT::find(const char* text) {
    // Depth first: self, the children, then the following siblings.
    for (zoOBJECT* node = this; node; node = node->next_sibling) {
        if (node->name && same_name_ascii(node->name, text)) return node;
        if (node->first_child)
            if (zoOBJECT* hit = node->first_child->find(text)) return hit;
    }
    return nullptr;
}

// ---- zoMESH

zoMESH::zoMESH() {
    for (zoVECTOR3& c : box) c = {0, 0, 0};
}

zoMESH::~zoMESH() {
    delete geometry;
    delete morph_base;
}

void zoMESH::animate(float time) {
    if (framer) framer->evaluate(time, FRAMER_MESH);
    compose_with_parent();
}

// Changes the vertices in place, so it must run once per mesh: a second run would scale and shift
// them again. Scale comes before pivot: x = 4 with scale 2 and pivot 3 gives 5. The morph base
// gets the same treatment to stay in step with the geometry.
void zoMESH::prepare() {
    animate(0.0f);
    const float* s = framer ? framer->scale() : nullptr;
    const float sx = s ? s[0] : 1.0f, sy = s ? s[1] : 1.0f, sz = s ? s[2] : 1.0f;
    for (zoGEOMETRY* g : {geometry, morph_base}) {
        if (!g) continue;
        for (zoVERTEX& v : g->vertices)
            v.position = {v.position.x * sx - pivot.x, v.position.y * sy - pivot.y, v.position.z * sz - pivot.z};
        // The planes move with the vertices; stale plane constants would cull the wrong faces.
        g->compute_planes();
        g->compute_vertex_normals();
    }
    compute_bounds();
}

// The first vertex seeds both extremes, so the box does not stretch to the origin; without
// vertices the box and radius are zero. The radius is measured from the object's origin, not the
// box centre: a farthest vertex at (3, 4, 0) gives 5.
void zoMESH::compute_bounds(const zoMESH* morph_target) {
    zoVECTOR3 lo{0, 0, 0}, hi{0, 0, 0};
    float r2 = 0.0f;
    bool any = false;
    auto take = [&](const zoGEOMETRY* g) {
        if (!g) return;
        for (const zoVERTEX& v : g->vertices) {
            const zoVECTOR3& p = v.position;
            if (!any) lo = hi = p, any = true;
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
            r2 = std::fmax(r2, dot(p, p));
        }
    };
    take(geometry);
    if (morph_target) take(morph_target->geometry);
    // Bits 0, 1 and 2 of the index choose the high x, y and z: corner 5 is (hi.x, lo.y, hi.z).
    for (int i = 0; i < 8; ++i) box[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    radius = std::sqrt(r2);
}

void zoMESH::clear_vertex_marks() {
    if (geometry)
        for (zoVERTEX& v : geometry->vertices) v.marks = 0;
    zoOBJECT::clear_vertex_marks();
}

// ---- zoLIGHT

void zoLIGHT::compute_cone() {
    const float deg = ZO_PI / 180.0f;
    cos_cone = std::cos(cone_angle * deg);
    // A cone of 60 degrees with an edge of 15 gives cosines 0.5 and 0.707 and a scale of about
    // 4.83, so (c - cos_cone) * edge_scale runs from 0 at the rim to 1 at the inner cone.
    cos_inner = std::cos((cone_angle - edge_angle) * deg);
    // A cone without a soft edge has cos inner = cos cone; the edge factor is then never used.
    const float span = cos_inner - cos_cone;
    edge_scale = span != 0.0f ? 1.0f / span : 0.0f;
}

void zoLIGHT::animate(float time) {
    if (!framer) fatal_error(name ? name : "zoLIGHT", " has no keyframer\n");
    framer->evaluate(time, FRAMER_LIGHT);
    compose_with_parent();
    if (intensity != 0.0f)
        light_flags |= LIGHT_ON;
    else
        light_flags &= ~LIGHT_ON;
}

// Unlike plain objects, lights are evaluated even when animation is switched off, so their local
// matrix is fresh before each composition.
void zoLIGHT::update(zoCAMERA* cam) {
    animate(scene ? scene->time : 0.0f);
    world_position = matrix.translation();
    camera_matrix.set_translation(world_position);
    if ((light_flags & LIGHT_VOLUMETRIC) && type == LIGHT_SPOT && cone_angle != 0.0f && cam && scene) {
        // The spot's volume is tested as a pyramid with its tip at the light, widened by a tenth:
        // 30 degrees and range 100 give s = 55.
        const float s = std::sin(cone_angle * ZO_PI / 180.0f) * outer_range * 1.1f;
        const zoVECTOR3 cone[5] = {{0, 0, 0}, {s, s, outer_range}, {-s, s, outer_range}, {s, -s, outer_range},
                                   {-s, -s, outer_range}};
        zoMATRIX to_camera;
        matrix_compose(to_camera, cam->camera_matrix, matrix);
        // Rows 0 and 1 and their translations get the same scaling as the engine's prescaled view;
        // depth stays unscaled.
        for (int c = 0; c < 3; ++c) to_camera.r(0, c) *= cam->x_scale, to_camera.r(1, c) *= cam->y_scale;
        to_camera.m[9] *= cam->x_scale;
        to_camera.m[10] *= cam->y_scale;
        // Lights beyond the list are not drawn as volumes.
        if (clipper_classify(to_camera, cone, 5) != 0 && scene->volumetric_count < SCENE_MAX_VOLUMETRIC)
            scene->volumetric[scene->volumetric_count++] = this;
    }
    if (geometry_plugin) geometry_plugin->advance(scene ? scene->time : 0.0f);
    if (render_plugin) render_plugin->advance(scene ? scene->time : 0.0f);
}

// ---- zoCAMERA

void zoCAMERA::animate(float time) {
    g_engine->camera = this;
    if (framer) framer->evaluate(time, FRAMER_CAMERA);
}

void zoCAMERA::update(zoCAMERA*) {
    // The camera's state is refreshed by its framer. Its children and siblings are reached by the
    // hierarchy walk; updating them here as well would queue their polygons twice, and a polygon
    // linked twice into one bucket would make that bucket's list run in a circle.
}

// Needs the camera's matrix to be current. camera_matrix stays a pure rigid inverse, while the
// prescaled copy includes the projection scales: with both scales 2, a camera-space point (3, 1,
// 10) comes out as (6, 2, 10).
void zoCAMERA::refresh_projection() {
    y_scale = zoom;
    x_scale = g_view_state.aspect * zoom / g_pixel_aspect;
    world_position = matrix.translation();
    matrix_inverse_rigid(matrix, camera_matrix);
    zoMATRIX& pre = g_engine->prescaled_view;
    pre = camera_matrix;
    for (int c = 0; c < 3; ++c) pre.r(0, c) *= x_scale, pre.r(1, c) *= y_scale;
    pre.m[9] *= x_scale;
    pre.m[10] *= y_scale;
}

// Must run again whenever far_z changes, since the bounds, depth scale and bucket scale are all
// derived from it.
void camera_prepare(zoCAMERA* camera) {
    camera->bounds[0] = -camera->far_z;
    camera->bounds[1] = camera->far_z;
    camera->bounds[2] = camera->far_z;
    camera->bounds[3] = -camera->far_z;
    g_engine->depth_scale = 4128768.0f / camera->far_z;
    g_engine->bucket_scale = 999.0f / camera->far_z;
    if (g_engine->raster) g_engine->raster->set_depth_scale(g_engine->depth_scale);
    g_engine->camera = camera;
    clipper_set_camera(camera);
}

// ---- zoSCENE

zoSCENE::~zoSCENE() {
    // Deleting the first item takes the whole top level with it through the sibling chain. The
    // light list and the volumetric list own nothing.
    delete first_item;
    first_item = nullptr;
    for (int i = 0; i < material_count; ++i) delete materials[i];
    delete[] particles;
    fog_release_tables(fog);
}

zoOBJECT* zoSCENE::find(const char* text) { return first_item ? first_item->find(text) : nullptr; }

void zoSCENE::prepare() {
    // The pool is created once, so particle_max must be set beforehand. All particles start on the
    // free list, linked both ways in array order.
    if (particle_max > 0 && !particles) {
        particles = new zoPARTICLE[particle_max]();
        for (int i = 0; i < particle_max; ++i) {
            particles[i].next = i + 1 < particle_max ? &particles[i + 1] : nullptr;
            particles[i].previous = i > 0 ? &particles[i - 1] : nullptr;
        }
        particle_free = particles;
    }
    fog_build_tables(fog);
}

void scene_prepare(zoSCENE* scene) { scene->prepare(); }

void scene_set_max_particles(zoSCENE* scene, std::int32_t n) { scene->particle_max = n; }

// Appending keeps insertion order, which is also the update order among siblings. The node must
// not already belong to a chain.
void scene_add_top_level(zoSCENE* scene, zoOBJECT* node) {
    node->scene = scene;
    if (!scene->first_item) {
        scene->first_item = node;
        return;
    }
    zoOBJECT* last = scene->first_item;
    while (last->next_sibling) last = last->next_sibling;
    last->next_sibling = node;
    node->previous_sibling = last;
}

void add_child(zoOBJECT* parent, zoOBJECT* child) {
    // child->scene is not set here; a node without a scene is animated at time 0.
    child->parent = parent;
    if (!parent->first_child) {
        parent->first_child = child;
        return;
    }
    zoOBJECT* last = parent->first_child;
    while (last->next_sibling) last = last->next_sibling;
    last->next_sibling = child;
    child->previous_sibling = last;
}

// Ranges, colour and world_position must be set first, as the squares, luminance and matrices are
// derived from them. The light joins only the light list; the update walk reaches it through the
// hierarchy.
void scene_attach_light(zoLIGHT* light, zoSCENE* scene) {
    light->scene = scene;
    light->inner_range2 = light->inner_range * light->inner_range;
    light->outer_range2 = light->outer_range * light->outer_range;
    light->next_in_scene = scene->first_light;
    scene->first_light = light;
    // The weights add up to 1: white at 255 gives 255, pure green about 182.
    light->luminance = 0.212671f * light->colour[0] + 0.71516f * light->colour[1] + 0.072169f * light->colour[2];
    matrix_identity(light->matrix);
    matrix_identity(light->camera_matrix);
    light->matrix.set_translation(light->world_position);
    light->camera_matrix.set_translation(light->world_position);
}

// Material names are case-sensitive, unlike node names, and the earliest of several equal names
// wins.
zoMATERIAL* scene_find_material(zoSCENE* scene, const char* text) {
    for (int i = 0; i < scene->material_count; ++i)
        if (std::strcmp(scene->materials[i]->name, text) == 0) return scene->materials[i];
    return nullptr;
}

zoMATERIAL* scene_create_material(zoSCENE* scene, const char* text) {
    if (scene->material_count >= SCENE_MAX_MATERIALS)
        fatal_error_ex("zoSCENE : ", text, "\nToo many materials (at most 512).");
    zoMATERIAL* m = new zoMATERIAL;
    m->name = copy_text(text);
    scene->materials[scene->material_count++] = m;
    return m;
}

void scene_update(zoSCENE* scene, zoCAMERA* camera, float time) {
    // Emptied before the walk, in which lights refill it.
    scene->volumetric_count = 0;
    if (zoLIGHT* w = scene->wind_light) {
        // Wind blows along the light's forward axis. It is read before the walk, so it uses the
        // placement left by the previous update.
        const float k = w->intensity * scene->import_scale;
        scene->wind = {w->matrix.r(0, 2) * k, w->matrix.r(1, 2) * k, w->matrix.r(2, 2) * k};
    }
    scene->time = time;
    scene_walk(scene, [](zoOBJECT* node, void* camera) { node->update(static_cast<zoCAMERA*>(camera)); }, camera);
    if (scene->post_plugin) scene->post_plugin->advance(time);
}

// Walks with an explicit stack of ancestors: when a chain ends, it pops until an ancestor has a
// next sibling. For A with children B and C, followed by D, the order is A, B, C, D. The visitor
// must not delete the node, whose links are read afterwards.
void scene_walk(zoSCENE* scene, void (*visit)(zoOBJECT* node, void* user), void* user) {
    zoOBJECT* stack[SCENE_UPDATE_DEPTH];
    int depth = 0;
    zoOBJECT* node = scene->first_item;
    while (node) {
        visit(node, user);
        if (node->first_child) {
            if (depth == SCENE_UPDATE_DEPTH)
                fatal_error("zoSCENE : ", "\nHierarchy deeper than 128 levels.");
            stack[depth++] = node;
            node = node->first_child;
            continue;
        }
        node = node->next_sibling;
        while (!node && depth > 0) node = stack[--depth]->next_sibling;
    }
}
