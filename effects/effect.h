// The base of every effect: registration, memory-measured stages, the common script
// commands, envelope-driven parameters, the effect clock and the per-frame drawing protocol.
#pragma once

#include <cstdint>

#include "engine3d/material.h"
#include "raster/raster.h"
#include "runtime/timeline.h"

class zoBITMAP;
struct Texture;
struct motion;

// State bits.
enum : std::uint8_t {
    EFFECT_PRELOADED = 0x01,
    EFFECT_LOADED = 0x02,
    EFFECT_INITIALISED = 0x04,
    EFFECT_CLEAR = 0x08,
    EFFECT_ACTIVATED = 0x10,
};

enum : int { STAGE_PRELOAD = 1, STAGE_LOAD = 2, STAGE_INIT = 4 };
enum : std::int32_t { OUTPUT_FRAME = 0, OUTPUT_IMAGE = 1, OUTPUT_TEXTURE = 2 };
enum : std::int32_t { DRAW_SKIP = 0, DRAW_DIRECT = 1, DRAW_LAYER = 2 };

// Common command codes; 8 is the frame command, which has no name.
enum : std::int32_t {
    CMD_ACTIVATE = 1,
    CMD_DEACTIVATE = 2,
    CMD_TOP = 3,
    CMD_PRELOAD = 4,
    CMD_LOAD = 5,
    CMD_INIT = 6,
    CMD_DEINIT = 7,
    CMD_FRAME = 8,
    CMD_SET_LAYERTYPE = 9,
    CMD_SET_CLEAR = 10,
    CMD_SET_ALPHA = 11,
    CMD_SET_BETA = 12,
    CMD_SET_GAMMA = 13,
    CMD_SET_DELTA = 14,
    CMD_SET_COLOR = 15,
    CMD_FADE_ALPHA = 16,
    CMD_FADE_BETA = 17,
    CMD_FADE_GAMMA = 18,
    CMD_FADE_DELTA = 19,
    CMD_SET_LAYERMASK = 20,
    CMD_SET_ZMOTION = 21,
    CMD_MEM_PRELOAD = 22,
    CMD_MEM_LOAD = 23,
    CMD_START = 24,
    CMD_RESET = 25,
    CMD_NEXT_TO = 26,
    CMD_PREV_TO = 27,
    CMD_CHILD_TO = 28,
    CMD_SET_OPTIMIZE = 29,
    CMD_SET_OUTPUTMODE = 30,
    CMD_SET_TEXTURE_SIZE = 31,
    CMD_SET_VIEWPORT = 32,
    CMD_USE_VIEWPORT = 33,
};

constexpr int COMMON_COMMAND_COUNT = 32;
extern const Command common_commands[COMMON_COMMAND_COUNT];

class zoEFFECT;

// The common commands a class takes, one bit per command code.
constexpr std::uint64_t common_set() { return 0; }
template <class... Rest>
constexpr std::uint64_t common_set(std::int32_t code, Rest... rest) {
    return (std::uint64_t(1) << code) | common_set(rest...);
}
constexpr std::uint64_t ALL_COMMON = ~std::uint64_t(0);

// An image line of a class's set-up section: "imageN = file".
struct ImageSlot {
    std::int32_t number;  // -1: any number from 0
    std::int32_t names;  // NAMES_* of the file
    bool repeatable;     // each line adds one more file
    const char* meaning;
};

// One effect class as the script knows it: its class word, its commands, its image lines and the
// prefixes of its messages.
struct EffectClass {
    const char* word;           // the class word of the demo section
    const char* type_name;      // the class's own name, as its messages show it
    const char* prefix;         // the prefix of the class's own messages
    const char* common_prefix;  // the prefix of the list commands' messages (activate, deactivate, top)
    std::uint64_t common;       // the common commands the class takes (common_set)
    const Command* commands;  // the class's own commands, ended by a null name
    const ImageSlot* images;
    std::int32_t image_count;
    const char* sentence;
    zoEFFECT* (*create)(const char* name);
};

// The prefix of the common commands' messages, for every class but the filter.
constexpr const char* EFFECT_PREFIX = "zoEFFECT : ";

// The base class as the common commands see it when an effect names no class.
extern const EffectClass base_class;

// Published by the effect clock: the time of the effect updated last and its step.
extern float g_effect_time;
extern float g_effect_time_step;
// Effects drawn directly and through layers in the current frame.
extern std::int32_t g_direct_draws;
extern std::int32_t g_layer_draws;
void effect_reset_frame_counters();

// The parameter of an effect that an envelope can drive.
struct Animated {
    motion* envelope = nullptr;
    std::int32_t end_behaviour = 0;
    float speed = 0;
    float noise = 0;
    float fade_start = 0;
};

class zoEFFECT : public MaterialSource {
public:
    explicit zoEFFECT(const char* name, const EffectClass* kind = nullptr);
    virtual ~zoEFFECT();
    zoEFFECT(const zoEFFECT&) = delete;
    zoEFFECT& operator=(const zoEFFECT&) = delete;

    virtual std::int32_t execute_command(std::int32_t code, const Word* params);
    virtual const Command* find_command(const char* name);
    virtual std::int32_t own_command(std::int32_t code, const CommandArgs& args);
    virtual bool set_image(std::int32_t number, const char* file);
    virtual zoBITMAP* layer_source();
    virtual bool query();
    Texture* texture_output() override;
    zoBITMAP* image_output() override;
    virtual int prepare_chain();
    virtual const Command* own_commands();
    virtual int own_preload();
    virtual int own_load();
    virtual int own_init();
    virtual void own_deinit();
    virtual void draw();
    // draw() in a frame nobody sees: every state draw() changes, changed the same way, without
    // the pixels. The base draws (always right); a class overrides it only where its drawing
    // is pixels alone.
    virtual void advance();
    // Whether draw() writes every pixel of its target (in output mode 2: of its texture)
    // without reading any of them, so that what was there before does not matter.
    virtual bool covers_target();
    // draw(), advance() or draw() with its pixels accounted, as the raster's frame asks.
    void draw_step();
    virtual void run_stage(int stage);
    virtual void render();
    virtual void compose();
    virtual void update_parameters();
    virtual zoBITMAP* current_target();
    virtual void unload();

    // The descriptor of a command code: the common table, then the class's own.
    const Command* command_of_code(std::int32_t code);
    // The effect clock: start tick, elapsed ticks and effect time, published globally.
    void update_clock();
    std::int32_t draw_mode() const;
    bool has_state(std::uint8_t bits) const { return (state & bits) == bits; }

    char* name;  // owned copy of the script's name
    const EffectClass* kind;
    std::int32_t preload_memory = 0;  // KB actually used
    std::int32_t load_memory = 0;
    std::uint8_t state = 0;
    std::int32_t id = 0;
    std::int32_t preload_need = 0;  // KB declared
    std::int32_t load_need = 0;
    std::int32_t layer_type = 0;
    std::int32_t output_mode = OUTPUT_FRAME;
    std::int32_t texture_capable = 0;
    std::int32_t texture_width = 64, texture_height = 64;
    Texture* texture = nullptr;
    std::uint8_t drew_directly = 0;
    std::uint8_t keep_children = 0;
    std::int32_t mode = DRAW_SKIP;
    std::int32_t saved_layer = 0;
    std::int32_t last_updated_frame = -1;
    std::int32_t last_supplied_frame = -1;
    zoBITMAP* image = nullptr;
    zoBITMAP* mask = nullptr;
    char* mask_file = nullptr;
    // alpha, beta, gamma, delta, then zmotion.
    Animated animated[5];
    std::int32_t alpha = 255, beta = 0, gamma = 0, delta = 0;
    Viewport viewport{0, 319, 0, 199};
    std::uint8_t use_viewport = 0;
    std::uint8_t colour[3] = {};  // blue, green, red
    float zmotion = 1.0f;
    std::uint32_t start_tick = 0;
    std::int32_t elapsed_ticks = 0;
    float effect_time = 0;

    zoEFFECT* previous = nullptr;
    zoEFFECT* next = nullptr;
    zoEFFECT* parent = nullptr;
    zoEFFECT* child = nullptr;

protected:
    std::int32_t* colour_parameter(int index);
    void load_mask();
    void release_outputs();
    [[noreturn]] void effect_error(const char* text1, const char* text2);
};
