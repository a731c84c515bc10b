#include "effects/effect.h"

#include <cstring>

#include "effects/registry.h"
#include "engine3d/motion.h"
#include "raster/bitmap.h"
#include "raster/blend.h"
#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "raster/texture_manager.h"
#include "runtime/clock.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/names.h"

float g_effect_time = 0;
float g_effect_time_step = 0;
std::int32_t g_direct_draws = 0;
std::int32_t g_layer_draws = 0;

void effect_reset_frame_counters() {
    g_direct_draws = 0;
    g_layer_draws = 0;
}

namespace {

const char* const PREFIX = "zoEFFECT : ";

constexpr std::int32_t FADE = param_types(PARAM_ENVELOPE, PARAM_INT, PARAM_FLOAT, PARAM_FLOAT);
constexpr std::int32_t INTS = 0;  // any number of integer parameters

}  // namespace

const zoCOMMAND common_commands[COMMON_COMMAND_COUNT] = {
    {"activate", CMD_ACTIVATE, 0, 0},
    {"deactivate", CMD_DEACTIVATE, 0, 0},
    {"top", CMD_TOP, 0, 0},
    {"start", CMD_START, 0, 0},
    {"reset", CMD_RESET, 0, 0},
    {"next_to", CMD_NEXT_TO, 1, param_types(PARAM_TEXT)},
    {"prev_to", CMD_PREV_TO, 1, param_types(PARAM_TEXT)},
    {"child_to", CMD_CHILD_TO, 1, param_types(PARAM_TEXT)},
    {"preload", CMD_PRELOAD, 1, INTS},
    {"load", CMD_LOAD, 1, INTS},
    {"init", CMD_INIT, 1, INTS},
    {"deinit", CMD_DEINIT, 0, 0},
    {"set_alpha", CMD_SET_ALPHA, 1, INTS},
    {"set_beta", CMD_SET_BETA, 1, INTS},
    {"set_gamma", CMD_SET_GAMMA, 1, INTS},
    {"set_delta", CMD_SET_DELTA, 1, INTS},
    {"set_outputmode", CMD_SET_OUTPUTMODE, 1, INTS},
    {"set_texture_size", CMD_SET_TEXTURE_SIZE, 2, INTS},
    {"set_color", CMD_SET_COLOR, 3, INTS},
    {"set_layertype", CMD_SET_LAYERTYPE, 1, INTS},
    {"set_clear", CMD_SET_CLEAR, 1, INTS},
    {"set_layermask", CMD_SET_LAYERMASK, 1, param_types(PARAM_TEXT)},
    {"set_optimize", CMD_SET_OPTIMIZE, 1, INTS},
    {"fade_alpha", CMD_FADE_ALPHA, 4, FADE},
    {"fade_beta", CMD_FADE_BETA, 4, FADE},
    {"fade_gamma", CMD_FADE_GAMMA, 4, FADE},
    {"fade_delta", CMD_FADE_DELTA, 4, FADE},
    {"set_zmotion", CMD_SET_ZMOTION, 4, FADE},
    {"mem_preload", CMD_MEM_PRELOAD, 1, INTS},
    {"mem_load", CMD_MEM_LOAD, 1, INTS},
    {"set_viewport", CMD_SET_VIEWPORT, 4, INTS},
    {"use_viewport", CMD_USE_VIEWPORT, 1, INTS},
};

zoEFFECT::zoEFFECT(const char* effect_name) : name(copy_text(effect_name ? effect_name : "")) {
    id = g_registry.register_effect(this, name);
}

zoEFFECT::~zoEFFECT() {
    // Only the effect's own resources: at static destruction its neighbours may be gone already
    // (the registry detaches every link before it deletes).
    if (state & EFFECT_ACTIVATED) list_unlink(this);
    delete[] mask_file;
    release_outputs();
    delete[] name;
}

void zoEFFECT::effect_error(const char* text1, const char* text2) { fatal_error_ex(PREFIX, text1, text2); }

std::int32_t* zoEFFECT::colour_parameter(int index) {
    switch (index) {
    case 0: return &alpha;
    case 1: return &beta;
    case 2: return &gamma;
    default: return &delta;
    }
}

void zoEFFECT::update_clock() {
    if (!(state & EFFECT_INITIALISED)) start_tick = tick_count;
    elapsed_ticks = std::int32_t(tick_count - start_tick);
    float now = float(elapsed_ticks) / tick_rate;
    g_effect_time = now;
    g_effect_time_step = now - effect_time;
    effect_time = now;
}

std::int32_t zoEFFECT::execute_command(std::int32_t code, const zoWORD* p) {
    update_clock();
    switch (code) {
    case CMD_ACTIVATE:
        if (state & EFFECT_ACTIVATED) effect_error("Effect already activated", name);
        list_append(this);
        state |= EFFECT_ACTIVATED;
        return 0;
    case CMD_DEACTIVATE:
        if (!(state & EFFECT_ACTIVATED)) effect_error("Effect was not activated", name);
        list_unlink(this);
        state &= std::uint8_t(~EFFECT_ACTIVATED);
        return 0;
    case CMD_TOP:
        if (!(state & EFFECT_ACTIVATED)) effect_error("Effect was not activated", name);
        list_append(this);
        return 0;
    case CMD_PRELOAD:
        if (param_int(p, 0)) return preload_need;
        run_stage(STAGE_PRELOAD);
        return 0;
    case CMD_LOAD:
        if (param_int(p, 0)) return load_need;
        run_stage(STAGE_LOAD);
        return 0;
    case CMD_INIT:
        if (!param_int(p, 0)) run_stage(STAGE_INIT);
        return 0;
    case CMD_DEINIT:
        unload();
        state &= std::uint8_t(~(EFFECT_PRELOADED | EFFECT_LOADED | EFFECT_INITIALISED | EFFECT_ACTIVATED));
        return 0;
    case CMD_FRAME:
        if (!(state & EFFECT_INITIALISED)) run_stage(STAGE_INIT);
        state |= EFFECT_ACTIVATED;
        update_parameters();
        render();
        return 0;
    case CMD_SET_LAYERTYPE:
        layer_type = param_int(p, 0);
        return 0;
    case CMD_SET_CLEAR:
        if (param_int(p, 0))
            state |= EFFECT_CLEAR;
        else
            state &= std::uint8_t(~EFFECT_CLEAR);
        return 0;
    case CMD_SET_ALPHA:
    case CMD_SET_BETA:
    case CMD_SET_GAMMA:
    case CMD_SET_DELTA: {
        int i = code - CMD_SET_ALPHA;
        *colour_parameter(i) = param_int(p, 0);
        animated[i].envelope = nullptr;
        animated[i].noise = 0;
        return 0;
    }
    case CMD_SET_COLOR:
        colour[2] = std::uint8_t(param_int(p, 0));
        colour[1] = std::uint8_t(param_int(p, 1));
        colour[0] = std::uint8_t(param_int(p, 2));
        return 0;
    case CMD_FADE_ALPHA:
    case CMD_FADE_BETA:
    case CMD_FADE_GAMMA:
    case CMD_FADE_DELTA:
    case CMD_SET_ZMOTION: {
        zoANIMATED& a = animated[code == CMD_SET_ZMOTION ? 4 : code - CMD_FADE_ALPHA];
        a.envelope = param_envelope(p, 0);
        a.end_behaviour = param_int(p, 1);
        a.speed = param_float(p, 2);
        a.noise = param_float(p, 3);
        a.fade_start = effect_time;
        return 0;
    }
    case CMD_SET_LAYERMASK:
        delete[] mask_file;
        mask_file = copy_text(param_text(p, 0));
        return 0;
    case CMD_MEM_PRELOAD:
        preload_need = param_int(p, 0);
        return 0;
    case CMD_MEM_LOAD:
        load_need = param_int(p, 0);
        return 0;
    case CMD_START:
        if (!(state & EFFECT_INITIALISED)) run_stage(STAGE_INIT);
        state |= EFFECT_ACTIVATED;
        return 0;
    case CMD_RESET:
        start_tick = tick_count;
        return 0;
    case CMD_NEXT_TO:
        list_insert_after(this, param_text(p, 0));
        return 0;
    case CMD_PREV_TO:
        list_insert_before(this, param_text(p, 0));
        return 0;
    case CMD_CHILD_TO:
        list_make_child(this, param_text(p, 0));
        return 0;
    case CMD_SET_OPTIMIZE:
        keep_children = param_int(p, 0) ? 0 : 1;
        return 0;
    case CMD_SET_OUTPUTMODE: {
        std::int32_t m = param_int(p, 0);
        if (m < 0 || m > 2) effect_error(name, "invalid outputmode.");
        if (m == OUTPUT_TEXTURE && !texture_capable) effect_error(name, " Doesn't support redirection to textures.");
        output_mode = m;
        return 0;
    }
    case CMD_SET_TEXTURE_SIZE:
        texture_width = param_int(p, 0);
        texture_height = param_int(p, 1);
        return 0;
    case CMD_SET_VIEWPORT:
        viewport.set(param_int(p, 0), param_int(p, 2), param_int(p, 1), param_int(p, 3));
        return 0;
    case CMD_USE_VIEWPORT:
        use_viewport = param_int(p, 0) ? 1 : 0;
        return 0;
    default:
        own_command(code, p);
        return 0;
    }
}

const zoCOMMAND* zoEFFECT::find_command(const char* command) {
    for (const zoCOMMAND& c : common_commands)
        if (name_equal(c.name, command)) return &c;
    if (const zoCOMMAND* own = own_commands())
        for (; own->name; ++own)
            if (name_equal(own->name, command)) return own;
    return nullptr;
}

std::int32_t zoEFFECT::own_command(std::int32_t, const zoWORD*) { return 0; }
bool zoEFFECT::set_image(std::int32_t, const char*) { return false; }
bool zoEFFECT::query() { return false; }
const zoCOMMAND* zoEFFECT::own_commands() { return nullptr; }
int zoEFFECT::own_preload() { return 0; }
int zoEFFECT::own_load() { return 0; }
int zoEFFECT::own_init() { return 0; }
void zoEFFECT::own_deinit() {}
void zoEFFECT::draw() {}

void zoEFFECT::run_stage(int stage) {
    switch (stage) {
    case STAGE_PRELOAD:
        if (!(state & EFFECT_PRELOADED)) {
            std::uint32_t before = mem_free_bytes();
            if (mask_file) load_mask();
            own_preload();
            preload_memory = std::int32_t((std::int64_t(before) - std::int64_t(mem_free_bytes())) / 1024);
            state |= EFFECT_PRELOADED;
        }
        break;
    case STAGE_LOAD:
        if (!(state & EFFECT_LOADED)) {
            std::uint32_t before = mem_free_bytes();
            own_load();
            load_memory = std::int32_t((std::int64_t(before) - std::int64_t(mem_free_bytes())) / 1024);
            state |= EFFECT_LOADED;
        }
        break;
    case STAGE_INIT:
        if (!(state & EFFECT_PRELOADED)) run_stage(STAGE_PRELOAD);
        if (!(state & EFFECT_LOADED)) run_stage(STAGE_LOAD);
        if (!(state & EFFECT_INITIALISED)) {
            own_init();
            state |= EFFECT_INITIALISED;
            start_tick = tick_count;
        }
        break;
    default:
        break;
    }
}

void zoEFFECT::update_parameters() {
    if (last_updated_frame == frame_count) return;
    last_updated_frame = frame_count;
    update_clock();
    std::uint32_t r = random_next() & 0xFFFF;
    float noise = (float(std::int32_t(r)) - 32768.0f) / 65536.0f;
    for (int i = 0; i < 5; ++i) {
        zoANIMATED& a = animated[i];
        if (!a.envelope) continue;
        a.envelope->end_behaviour = a.end_behaviour;
        motion_evaluate(a.envelope, (effect_time - a.fade_start) * a.speed, 1);
        float v = a.envelope->outputs[0];
        if (a.noise != 0.0f) v += noise * a.noise;
        if (i < 4) {
            // Truncated as the frame loop's rounding mode does; the clamp keeps huge values defined.
            *colour_parameter(i) = v >= 255.0f ? 255 : (v > 0.0f ? std::int32_t(v) : 0);
        } else {
            zmotion = v > 0.0f ? (v > 320.0f ? 320.0f : v) : 0.0f;
        }
    }
}

std::int32_t zoEFFECT::draw_mode() const {
    if (layer_type == 0) return DRAW_DIRECT;
    if (layer_type == 1 && alpha == 255) return DRAW_DIRECT;
    if (alpha == 0) return DRAW_SKIP;
    return DRAW_LAYER;
}

void zoEFFECT::unload() {
    if (state & EFFECT_ACTIVATED) {
        list_unlink(this);
        state &= std::uint8_t(~EFFECT_ACTIVATED);
    }
    own_deinit();
    delete[] mask_file;
    mask_file = nullptr;
    release_outputs();
}

// The raster as the drawing protocol sees it. Without a raster (compiling a script, tests of the
// commands) every step is empty and nothing is drawn.
namespace raster_seam {

int get_layer() { return g_raster ? g_raster->get_layer() : 0; }
void next_layer() {
    if (g_raster) g_raster->next_layer();
}
void set_layer(int layer) {
    if (g_raster) g_raster->set_layer(layer);
}
void clear_target() {
    if (g_raster) g_raster->clear_target();
}
zoBITMAP* current_target() { return g_raster ? g_raster->current_target() : nullptr; }
void push_viewport(zoVIEWPORT& viewport) {
    if (g_raster) g_raster->push_viewport(&viewport);
}
void pop_viewport() {
    if (g_raster) g_raster->pop_viewport();
}
void push_target(zoBITMAP* bitmap, int layer) {
    if (g_raster) g_raster->push_target(bitmap, layer);
}
void pop_target(int layer) {
    if (g_raster) g_raster->pop_target(layer);
}

}  // namespace raster_seam

zoBITMAP* zoEFFECT::layer_source() { return raster_seam::current_target(); }
zoBITMAP* zoEFFECT::current_target() { return raster_seam::current_target(); }

void zoEFFECT::render() {
    if (use_viewport) raster_seam::push_viewport(viewport);
    mode = draw_mode();
    const bool skip = mode == DRAW_SKIP && (!child || !keep_children);
    if (!skip && child) {
        drew_directly = 1;
        switch (mode) {
        case DRAW_DIRECT:
            if (g_direct_draws == 0 && (state & EFFECT_CLEAR)) raster_seam::clear_target();
            ++g_direct_draws;
            draw();
            child->execute_command(CMD_FRAME, nullptr);
            break;
        case DRAW_LAYER:
            saved_layer = raster_seam::get_layer();
            raster_seam::next_layer();
            if (state & EFFECT_CLEAR) raster_seam::clear_target();
            draw();
            ++g_layer_draws;
            child->execute_command(CMD_FRAME, nullptr);
            compose();
            break;
        default:  // invisible, but its children are kept
            saved_layer = raster_seam::get_layer();
            raster_seam::next_layer();
            raster_seam::clear_target();
            ++g_direct_draws;
            child->execute_command(CMD_FRAME, nullptr);
            compose();
            break;
        }
    } else if (!skip) {
        if (mode == DRAW_DIRECT) {
            if (g_direct_draws == 0 && (state & EFFECT_CLEAR)) raster_seam::clear_target();
            ++g_direct_draws;
            drew_directly = 1;
            draw();
        } else {
            saved_layer = raster_seam::get_layer();
            raster_seam::next_layer();
            if (state & EFFECT_CLEAR) raster_seam::clear_target();
            drew_directly = 0;
            draw();
            ++g_layer_draws;
            compose();
        }
    }
    if (use_viewport) raster_seam::pop_viewport();
    if (next) next->execute_command(CMD_FRAME, nullptr);
}

void zoEFFECT::compose() {
    zoBITMAP* source = layer_source();
    raster_seam::set_layer(saved_layer);
    zoBITMAP* destination = current_target();
    if (layer_type == 4 && !mask) effect_error("missing mask", name);
    if (!source || !destination || !g_blend) return;
    blend_layer(*g_blend, layer_type, *destination, *source, alpha, beta, mask, zmotion, name);
}

zoTEXTURE* zoEFFECT::texture_output() {
    if (output_mode != OUTPUT_TEXTURE) effect_error(name, " No redirection to texture.");
    if (!texture) texture = g_textures.create_target_texture(texture_width, texture_height, 4, name);
    if (last_supplied_frame != frame_count) {
        last_supplied_frame = frame_count;
        // A consumer may ask before the effect ever ran: draw from loaded images, not from none.
        if (!(state & EFFECT_INITIALISED)) run_stage(STAGE_INIT);
        draw();
    }
    return texture;
}

zoBITMAP* zoEFFECT::image_output() {
    if (output_mode != OUTPUT_IMAGE) effect_error(name, "Not expected to supply textureimages.");
    if (!image) image = new zoBITMAP(texture_width, texture_height, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    if (last_supplied_frame != frame_count) {
        last_supplied_frame = frame_count;
        int saved = raster_seam::get_layer();
        raster_seam::next_layer();
        int layer = prepare_chain();
        raster_seam::set_layer(layer);
        raster_seam::push_target(image, layer);
        render();
        raster_seam::pop_target(layer);
        raster_seam::set_layer(saved);
    }
    return image;
}

int zoEFFECT::prepare_chain() {
    if (!(state & EFFECT_INITIALISED)) run_stage(STAGE_INIT);
    state |= EFFECT_ACTIVATED;
    update_parameters();
    if (child) child->prepare_chain();
    if (next) return next->prepare_chain();
    return raster_seam::get_layer();
}

void zoEFFECT::load_mask() {
    delete mask;
    mask = new zoBITMAP(BMP_GREY8);
    bitmap_load(mask, mask_file);
    resample(mask, 320, 200, BMP_GREY8);
}

void zoEFFECT::release_outputs() {
    delete mask;
    mask = nullptr;
    delete image;
    image = nullptr;
    if (texture) g_textures.release_texture(texture);
    texture = nullptr;
}
