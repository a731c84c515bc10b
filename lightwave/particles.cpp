/*
 * Draws sprites for two scene plug-ins, one on the vertices of a mesh and one on particles that
 * move through the scene. Both load their pictures in setup and pass one zoSPRITE per visible
 * point to the raster. The emitter works in two stages: advance emits and simulates when the time
 * is new and queues itself, and post_draw later projects and draws the live list. Emitters of a
 * scene take their particles from its free list, so they share one supply, and a particle is
 * linked either there or in one live list. setup has to run before advance, which relies on the
 * links and images it fills.
 */
#include "lightwave/particles.h"

#include <cmath>
#include <cstring>

#include "engine3d/clip.h"
#include "engine3d/engine.h"
#include "engine3d/render_queue.h"
#include "engine3d/scene.h"
#include "engine3d/transform.h"
#include "lightwave/lws_words.h"
#include "raster/raster.h"
#include "raster/sprite_draw.h"
#include "raster/texture_manager.h"
#include "runtime/clock.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"

namespace {

const char* const GROUP = "zoPARTICLE_GROUP : ";
const char* const EMITTER = "zoEMITTER : ";
constexpr std::int32_t WORD_SIZE = 513;  // 512 characters and the NUL

// u in 0 .. 1 from the program's generator.
float unit() { return float(random_next()) / 32768.0f; }
// The bounds may be equal or reversed; equal ones give exactly lo but still draw a number from the
// generator.
float between(float lo, float hi) { return lo + (hi - lo) * unit(); }

// The sprite drawers read 8-bit pictures through their palette and everything else as frame
// pixels, so other types are fetched again converted.
zoBITMAP* request_image(const char* name) {
    zoBITMAP* b = g_textures.request_bitmap(name, -1);
    if (b->type == BMP_INDEX8 || b->type == BMP_GREY8) return b;
    // The first request is given back before the second, so the caller holds one request per image
    // on either path.
    g_textures.release_bitmap(b);
    return g_textures.request_bitmap(name, BMP_RGBA8888);
}

// Reads image names word by word until the file ends or `capacity` are held.
std::int32_t read_images(FileHandle* f, char* word, zoBITMAP** images, std::int32_t capacity) {
    // The count is tested before the read, so a full array neither overflows nor swallows another
    // word.
    std::int32_t count = 0;
    while (count < capacity && file_read_word(f, word, WORD_SIZE) > 0) images[count++] = request_image(word);
    return count;
}

// Clears the slots and the count as well, so a second call finds nothing to release.
void release_images(zoBITMAP** images, std::int32_t& count) {
    for (std::int32_t i = 0; i < count; ++i) {
        g_textures.release_bitmap(images[i]);
        images[i] = nullptr;
    }
    count = 0;
}

// trunc(x) mod n, in 0 .. n - 1; a value no image index can come from gives 0.
std::int32_t wrap_index(float x, std::int32_t n) {
    // fmod keeps the sign of x, hence the correction below: with n = 3, 7.9 gives 1, and -1.5
    // gives -1 and then 2.
    float m = std::fmod(std::trunc(x), float(n));
    if (m < 0) m += float(n);
    // NaN, which fmod returns for an infinite x or for n = 0, fails both comparisons and ends as 0
    // instead of reaching the cast.
    return m >= 0 && m < float(n) ? std::int32_t(m) : 0;
}

}  // namespace

// ---- zoPARTICLE_GROUP

zoPARTICLE_GROUP::~zoPARTICLE_GROUP() {
    release_images(images, image_count);
    delete[] listfile;
}

void zoPARTICLE_GROUP::set_listfile(const char* name) {
    // A second name is refused, so the copy made here is never replaced and the destructor has
    // exactly one to free.
    if (listfile) fatal_error(GROUP, "\nListfile already defined.");
    listfile = copy_text(name);
}

void zoPARTICLE_GROUP::setup(zoSCENE* s) {
    if (!listfile) fatal_error(GROUP, "\nNo listfile.");
    scene = s;
    FileHandle f;
    file_open(&f, listfile);
    char word[WORD_SIZE];
    // Returns the shared word buffer, so a value must be used before the next call overwrites it.
    // The end of the file is fatal here, while it simply ends the image list further down.
    auto next = [&]() -> const char* {
        if (file_read_word(&f, word, WORD_SIZE) <= 0) fatal_error_ex(GROUP, listfile, "\nInvalid particleinfo.");
        return word;
    };
    // The parent's name stays in word for the lookup and for its error text.
    next();
    // Only a mesh has the vertices the sprites sit on.
    parent = dynamic_cast<zoMESH*>(s->find(word));
    if (!parent) fatal_error_ex(GROUP, word, "\nNo Parent.");
    control_mode = lws_to_integer(next());
    parent->render_plugin = this;
    if (control_mode != 1) fatal_error_ex(GROUP, "\nIllecal controlmode.", listfile);
    render_mode = lws_to_integer(next());
    vertex_step = lws_to_integer(next());
    // The step drives the loop in advance: 0 would never end and a negative one would index before
    // the vertices.
    if (vertex_step < 1) fatal_error_ex(GROUP, listfile, "\nInvalid particleinfo.");
    // These three have to be read even so, or they would be taken for image names.
    for (float& p : parameters) p = lws_to_number(next());
    image_count = read_images(&f, word, images, PARTICLE_GROUP_MAX_IMAGES);
    file_close(&f);
}

bool zoPARTICLE_GROUP::advance(float time) {
    if (image_count == 0) fatal_error(GROUP, "\nNo images.");
    zoCAMERA* cam = g_engine->camera;
    zoGEOMETRY* g = parent ? parent->geometry : nullptr;
    if (!cam || !g) return false;
    // The images run through once in 10 units of time. Time 12.5 with 4 images gives cycle 1.25
    // and a starting phase of 1.
    const float cycle = time * 0.1f;
    float phase = (cycle - std::trunc(cycle)) * float(image_count);
    const zoMATRIX transform = prescale(parent->camera_matrix, cam->x_scale, cam->y_scale);
    const float S = g_view_state.half_width;
    zoSPRITE sprite;
    sprite.blend = SPRITE_ADD;
    for (std::int32_t i = 0; i < g->vertex_count(); i += vertex_step) {
        zoVERTEX& v = g->vertices[std::size_t(i)];
        // The mark says that the camera position and outcode are already filled in, so a vertex
        // that carries it is not transformed again.
        if (!(v.marks & VTX_TRANSFORMED)) {
            v.camera = transform.transform(v.position);
            v.marks |= VTX_TRANSFORMED;
            v.clip = clipper_outcode(v.camera);
        }
        // Such a vertex does not move the phase on either, so the image of a sprite depends on how
        // many were drawn before it.
        if (v.clip != 0) continue;
        project_vertex(v);
        phase += 0.5f;
        // The step of 0.5 is smaller than any image count, so one subtraction is enough. From
        // phase 1 with 4 images the sprites show images 1, 2, 2, 3, 3, 0.
        if (phase >= float(image_count)) phase -= float(image_count);
        // A negative time makes the phase negative; that shows image 0 rather than indexing before
        // the array.
        const std::int32_t image = phase >= 0 && phase < float(image_count) ? std::int32_t(phase) : 0;
        sprite.bitmap = images[image];
        sprite.x = v.sx;
        sprite.y = v.sy;
        sprite.width = sprite.height = 64.0f * S * v.inv_z;
        if (g_engine->raster) g_engine->raster->draw_sprite(&sprite);
    }
    return false;
}

// ---- zoEMITTER

zoEMITTER::zoEMITTER(std::int32_t k, const char* node, const char* list, float rate, float factor, std::int32_t f)
    : emission_rate(rate), size_factor(factor), node_name(copy_text(node)), image_list(copy_text(list)), fade(f),
      kind(k) {}

zoEMITTER::~zoEMITTER() {
    // The scene, destroyed first, has taken back its pool and its plug-in links.
    release_images(images, image_count);
    delete[] node_name;
    delete[] image_list;
}

void zoEMITTER::setup(zoSCENE* s) {
    scene = s;
    // The general emitter takes the scene's single post_plugin place, the others hook onto their
    // node. Only the latter set node, which emit and fountain_particle read without a test.
    if (kind == EMITTER_GENERAL) {
        if (s->post_plugin) fatal_error(EMITTER, "General emitter already exists.");
        s->post_plugin = this;
    } else {
        node = s->find(node_name ? node_name : "");
        if (!node) fatal_error_ex(EMITTER, "Missing object. ", node_name ? node_name : "");
        node->geometry_plugin = this;
    }
    FileHandle f;
    file_open(&f, image_list);
    char word[WORD_SIZE];
    image_count = read_images(&f, word, images, EMITTER_MAX_IMAGES);
    file_close(&f);
    // Without images the modulo in image_for would divide by zero.
    if (image_count == 0) fatal_error_ex(EMITTER, "No images found from ", image_list);
}

bool zoEMITTER::advance(float time) {
    // A further call at the same time only queues the drawing again, so particles do not age
    // twice. The step is frame_time, not the difference of the times, and last_time starts at -1
    // so that time 0 counts as new.
    if (time != last_time) {
        if (kind != EMITTER_GENERAL) emit(frame_time);
        simulate(frame_time);
    }
    queue_add_post_draw(this);
    last_time = time;
    return true;
}

zoPARTICLE* zoEMITTER::take_particle() {
    zoPARTICLE* p = scene ? scene->particle_free : nullptr;
    if (!p) return nullptr;
    // The free list must move on before p->next is reused as a link of the live list.
    scene->particle_free = p->next;
    if (p->next) p->next->previous = nullptr;
    p->previous = nullptr;
    p->next = first_particle;
    if (first_particle) first_particle->previous = p;
    first_particle = p;
    ++live_count;
    return p;
}

void zoEMITTER::start_particle(zoPARTICLE* p, const zoVECTOR3& position, float dt) {
    p->mass = between(mass_min, mass_max);
    // A massless particle is left to the drag-free motion: 1/0 would make its velocity undefined.
    p->inv_mass = p->mass != 0 ? 1.0f / p->mass : 0.0f;
    // New particles are simulated in the same advance that emits them. The extra dt makes up for
    // that step: a drawn age of 2 with dt 0.02 starts at 2.02 and stands at 2 afterwards.
    const float age = between(age_min, age_max) + dt;
    p->lifetime = p->remaining = age;
    p->inv_lifetime = age != 0 ? 1.0f / age : 0.0f;  // such a particle dies in its first step
    p->rate = between(fps_min, fps_max);
    p->size = between(size_min, size_max);
    p->position = position;
}

void zoEMITTER::sphere_particle(zoPARTICLE* p, const zoVECTOR3& position, float dt) {
    zoVECTOR3 d;
    d.x = unit() - 0.5f;
    d.y = unit() - 0.5f;
    d.z = unit() - 0.5f;
    float length = std::sqrt(dot(d, d));
    // Three draws of exactly 0.5 leave no direction to normalise. The second try keeps x at 0.001
    // or more, so its length cannot be zero.
    if (length == 0) {
        d.x = unit() + 0.001f;
        d.y = unit() - 0.5f;
        d.z = unit() - 0.5f;
        length = std::sqrt(dot(d, d));
    }
    const float s = between(speed_min, speed_max);
    p->velocity = d * (s / length);
    start_particle(p, position, dt);
}

void zoEMITTER::fountain_particle(zoPARTICLE* p, const zoVECTOR3& position, float dt) {
    const float s = between(speed_min, speed_max);
    const float theta = between(angle_min, angle_max) * ZO_PI / 180.0f;
    const float phi = unit() * 2.0f * ZO_PI;
    // The fountain's axis is the node's local y. Theta 0 gives (0, s, 0), theta 90 lies in the xz
    // plane, and phi turns the direction round the axis.
    const zoVECTOR3 local{std::cos(phi) * std::sin(theta) * s, std::cos(theta) * s, std::sin(phi) * std::sin(theta) * s};
    p->velocity = node->matrix.rotate(local);
    start_particle(p, position, dt);
}

void zoEMITTER::emit(float dt) {
    // Other node kinds have no intensity: they emit at the plain rate.
    const auto* light = dynamic_cast<const zoLIGHT*>(node);
    // The fraction is carried over, so low rates work at short steps: 50 per second at dt 0.03
    // gives 1.5, which emits 1 and keeps 0.5, and the next step reaches 2.
    const float n = dt * emission_rate * (light ? light->intensity : 1.0f) + emission_remainder;
    // Casting a float beyond the integer range is undefined, so the count is capped first.
    const std::int32_t k = n >= 2147483647.0f ? INT32_MAX : std::int32_t(n);
    emission_remainder = n - float(k);
    const zoVECTOR3 at = node->matrix.translation();
    for (std::int32_t i = 0; i < k; ++i) {
        zoPARTICLE* p = take_particle();
        // Particles that find the pool empty are dropped. They have already left the remainder, so
        // they do not burst out later.
        if (!p) break;
        if (kind == EMITTER_FOUNTAIN)
            fountain_particle(p, at, dt);
        else
            sphere_particle(p, at, dt);
    }
}

// Reads no node, so it works for the general emitter, but it needs the scene from setup; without
// one nothing is added.
void zoEMITTER::emit_at(std::int32_t count, const zoVECTOR3& position) {
    for (std::int32_t i = 0; i < count; ++i) {
        zoPARTICLE* p = take_particle();
        if (!p) return;
        sphere_particle(p, position, frame_time);
    }
}

void zoEMITTER::simulate(float dt) {
    if (!scene) return;
    const zoVECTOR3 g = scene->gravity, w = scene->wind;
    const float c = scene->drag;
    const zoVECTOR3 fall = g * dt;
    const zoVECTOR3 drop = fall * (0.5f * dt * dt);
    // A power of dt makes growth independent of the frame rate: factor 0.5 over two half-second
    // steps is 0.7071 twice, again 0.5.
    const float growth = std::pow(size_factor, dt);
    zoPARTICLE* p = first_particle;
    while (p) {
        // Read first, because a dying particle's next is about to point into the free list.
        zoPARTICLE* after = p->next;
        p->remaining -= dt;
        if (p->remaining <= 0) {
            if (p->previous) p->previous->next = after;
            else first_particle = after;
            if (after) after->previous = p->previous;
            p->previous = nullptr;
            p->next = scene->particle_free;
            if (p->next) p->next->previous = p;
            scene->particle_free = p;
            --live_count;
        } else {
            p->velocity += fall;
            // Moves the velocity toward the wind by the share drag / mass: drag 0.1 and mass 2
            // close 5 percent of the gap in a step. With inv_mass 0 only gravity acts.
            p->velocity += (w - p->velocity) * (c * p->inv_mass);
            p->position += drop + p->velocity * dt;
            p->size *= growth;
        }
        p = after;
    }
}

std::int32_t zoEMITTER::image_for(const zoPARTICLE& p) {
    switch (animation_type) {
    // Loops at the particle's own rate: 1.15 seconds old at 10 images per second is 11.5, which
    // with 4 images gives image 3.
    case 1: return wrap_index((p.lifetime - p.remaining) * p.rate, image_count);
    case 2: return std::int32_t(random_next() % std::uint32_t(image_count));
    case 3: {
        // Plays the images once over the lifetime. With 4 images the factor is 3.5: half way gives
        // 1.75, image 1, and the last image holds for the final seventh.
        const float x = std::trunc((1.0f - p.remaining * p.inv_lifetime) * (float(image_count) - 0.5f));
        if (!(x > 0)) return 0;
        return x >= float(image_count - 1) ? image_count - 1 : std::int32_t(x);
    }
    default: return 0;
    }
}

void zoEMITTER::post_draw() {
    zoCAMERA* cam = scene ? scene->camera : nullptr;
    zoRASTER* raster = g_engine->raster;
    if (!cam || !raster || image_count == 0) return;
    // Only the pictures chosen at random hang on what the depth buffer says, which unseen
    // frames do not keep.
    if (raster->skipping() || (raster->checking() && !raster->knows(raster->depth_memory()))) {
        // image_for draws one random number per visible particle, so without depth values the
        // generator's next state cannot be known.
        if (animation_type == 2 && first_particle) raster->spoil();
        if (raster->skipping()) return;
    }
    const zoMATRIX view = prescale(cam->camera_matrix, cam->x_scale, cam->y_scale);
    const ViewState& vs = g_view_state;
    zoSPRITE sprite;
    sprite.blend = sprite_type != 0 ? SPRITE_ADD : SPRITE_SUBTRACT;
    for (const zoPARTICLE* p = first_particle; p; p = p->next) {
        const zoVECTOR3 c = view.transform(p->position);
        // Must come before the division: with near_z above zero it also keeps 1 / c.z finite.
        if (c.z < cam->near_z || c.z > cam->far_z) continue;
        const float iz = 1.0f / c.z;
        const float sx = vs.centre_x + vs.half_width * c.x * iz;
        const float sy = vs.centre_y - vs.half_width * vs.aspect * c.y * iz;
        // Only the centre is tested here, so a hidden centre drops the whole sprite.
        if (!raster->depth_visible(sx, sy, c.z)) continue;
        float intensity = g_fog.mode != FOG_NONE ? g_fog.start - c.z * g_fog.slope : 1.0f;
        // The share of life left, so a particle dims evenly toward 0 as it dies.
        if (fade != 0) intensity *= p->remaining * p->inv_lifetime;
        sprite.bitmap = images[image_for(*p)];
        sprite.x = sx;
        sprite.y = sy;
        // size is half the sprite's edge: size 2 at depth 40 with half_width 320 gives 32.
        sprite.width = sprite.height = 2.0f * p->size * vs.half_width * iz;
        sprite.intensity = intensity;
        raster->draw_sprite(&sprite);
    }
}
