// The sprite effect: one picture drawn as a screen-aligned rectangle at an animated position
// and scale, optionally wandering with fade-outs, optionally shedding a cloud of glowing
// particles from the lit pixels of a particle map.
#pragma once

#include <cstdint>

#include "effects/effect.h"
#include "raster/sprite_draw.h"

class zoVIDEO;
struct zoMATERIAL;

enum : std::int32_t {
    CMD_SPRITE_SET_FPS = 35,
    CMD_SPRITE_SET_BILINEAR = 36,
    CMD_SPRITE_TYPE_SUB = 37,
    CMD_SPRITE_TYPE_ADD = 38,
    CMD_SPRITE_TYPE_OPA = 39,
    CMD_SPRITE_TYPE_MASK = 40,
    CMD_SPRITE_SET_OFFSET = 41,
    CMD_SPRITE_SET_XMOTION = 42,
    CMD_SPRITE_SET_YMOTION = 43,
    CMD_SPRITE_SET_ZMOTION = 44,
    CMD_SPRITE_SET_PARTICLES = 45,
    CMD_SPRITE_SET_RND_OFFSET = 46,
};

struct SpriteParticle {
    float x = 0, y = 0;  // emission point, relative to the sprite centre
    float energy = 0;
    float birth = 0;  // effect time
    float decay = 0;
    std::int32_t alive = 0;
    std::uint8_t colour[3] = {};  // red, green, blue
};

// One motion channel: an envelope read at round((t - start) * rate) frames.
struct SpriteMotion {
    motion* envelope = nullptr;
    std::int32_t end_behaviour = 0;
    float rate = 0;
    float start = 0;
};

enum : std::int32_t { WANDER_START = 0, WANDER_HOLD = 1, WANDER_FADE = 2 };

class efuSPRITE : public zoEFFECT {
public:
    explicit efuSPRITE(const char* name);
    ~efuSPRITE() override;

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    bool set_image(std::int32_t number, const char* file) override;
    const Command* own_commands() override;
    int own_preload() override;
    int own_load() override;
    int own_init() override;
    void own_deinit() override;
    void draw() override;
    void render() override;

    zoMATERIAL* shine = nullptr;
    zoBITMAP* particle_map = nullptr;
    zoBITMAP* sprite_bitmap = nullptr;
    zoVIDEO* video = nullptr;
    zoEFFECT* source = nullptr;
    float* points = nullptr;  // x, y pairs
    std::int32_t point_count = 0;
    SpriteParticle* particles = nullptr;
    std::int32_t particle_slots = 0;  // records allocated by the last load
    std::int32_t max_particles = 256;
    zoSPRITE record;
    char* image_names[3] = {};  // picture, particle map, shine file
    SpriteMotion motions[3];  // x, y, z
    float X = 0, Y = 0, Z = 0;
    std::uint8_t wander_on = 0;
    std::int32_t wander_phase = WANDER_START;
    float wander_command_time = 0, wander_end_time = 0;
    float phase_start = 0, phase_end = 0;
    float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    float hold_min = 0, hold_max = 0, fade_min = 0, fade_max = 0;
    float frame_rate = 0;
    std::int32_t filter_mode = 0;
    std::int32_t blend_type = CMD_SPRITE_TYPE_ADD;
    float offset[3] = {};

private:
    void wander(float t);
    void new_position();
    zoBITMAP* picture(float t);
    void draw_particles(float t);
    void release_all();
};

// r() of the sprite: the shared generator scaled to 0 <= r < 1.
float sprite_random();

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass sprite_class;
