// Sprite plug-ins of a 3D scene: particle groups (a sprite at every n-th vertex of a mesh) and
// emitters (particles from the scene's pool under gravity, wind and drag).
#pragma once

#include <cstdint>

#include "engine3d/math.h"
#include "engine3d/plugin.h"

class zoBITMAP;
class zoMESH;
class zoOBJECT;
struct zoPARTICLE;

constexpr int PARTICLE_GROUP_MAX_IMAGES = 64;
constexpr int EMITTER_MAX_IMAGES = 128;

class zoPARTICLE_GROUP : public zoPLUGIN {
public:
    std::int32_t control_mode = 0;
    std::int32_t image_count = 0;
    std::int32_t vertex_step = 1;
    float parameters[3] = {0, 0, 0};  // kept from the listfile, unused
    zoSCENE* scene = nullptr;
    char* listfile = nullptr;  // owned
    zoMESH* parent = nullptr;
    zoBITMAP* images[PARTICLE_GROUP_MAX_IMAGES] = {};

    zoPARTICLE_GROUP() = default;
    ~zoPARTICLE_GROUP() override;  // releases the images
    zoPARTICLE_GROUP(const zoPARTICLE_GROUP&) = delete;
    zoPARTICLE_GROUP& operator=(const zoPARTICLE_GROUP&) = delete;

    void set_listfile(const char* name);
    void setup(zoSCENE* scene) override;  // reads the listfile, becomes the parent's render plug-in
    bool advance(float time) override;    // draws the sprites; false, the mesh is the render mode's
};

enum : std::int32_t { EMITTER_SPHERE = 0, EMITTER_FOUNTAIN = 1, EMITTER_GENERAL = 2 };

class zoEMITTER : public zoPLUGIN {
public:
    float speed_min = 1, speed_max = 1;  // world units per second
    float size_min = 1, size_max = 1;    // world units
    float age_min = 1, age_max = 1;      // seconds
    float mass_min = 1, mass_max = 1;
    float angle_min = 1, angle_max = 1;  // degrees from the fountain's axis
    float fps_min = 1, fps_max = 1;      // images per second
    float emission_rate = 0;             // per second, times the node light's intensity
    float size_factor = 1;               // size multiplier per second
    std::int32_t animation_type = 0;
    std::int32_t sprite_type = 1;        // 0: sprites subtract, else they add
    zoOBJECT* node = nullptr;
    zoSCENE* scene = nullptr;
    zoPARTICLE* first_particle = nullptr;  // live particles, newest first
    char* node_name = nullptr;   // owned; none for the general emitter
    char* image_list = nullptr;  // owned
    std::int32_t image_count = 0;
    std::int32_t fade = 0;
    zoBITMAP* images[EMITTER_MAX_IMAGES] = {};
    std::int32_t live_count = 0;
    std::int32_t kind = EMITTER_SPHERE;
    float last_time = -1;
    float emission_remainder = 0;

    // Sphere and fountain emitters sit on the named node; a general emitter takes no node name
    // (null) and emits only through emit_at.
    zoEMITTER(std::int32_t kind, const char* node_name, const char* image_list,
              float emission_rate, float size_factor, std::int32_t fade);
    ~zoEMITTER() override;  // releases the images; live particles stay with the scene's pool
    zoEMITTER(const zoEMITTER&) = delete;
    zoEMITTER& operator=(const zoEMITTER&) = delete;

    void setup(zoSCENE* scene) override;
    bool advance(float time) override;
    void post_draw() override;

    // General emitter: count particles with random directions at a world position.
    void emit_at(std::int32_t count, const zoVECTOR3& position);

private:
    // The front of the scene's free list moved to the front of the live list; null when empty.
    zoPARTICLE* take_particle();
    void start_particle(zoPARTICLE* p, const zoVECTOR3& position, float dt);
    void sphere_particle(zoPARTICLE* p, const zoVECTOR3& position, float dt);
    void fountain_particle(zoPARTICLE* p, const zoVECTOR3& position, float dt);
    void emit(float dt);
    // Ages, moves and grows the live particles; dead ones go back to the free list.
    void simulate(float dt);
    std::int32_t image_for(const zoPARTICLE& p);
};
