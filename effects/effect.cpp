/*
 * Carries an effect from script command to finished pixels. Commands arrive as codes at
 * execute_command, which handles the common ones and passes the rest to own_command. run_stage
 * takes the effect through preload, load and init, and a state bit per stage keeps each from
 * running twice. A frame is the code CMD_FRAME: it updates the faded parameters, renders, and
 * travels on to the child and the next effect by recursion. Effects that feed others are drawn on
 * request by texture_output or image_output, once a frame.
 */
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

// These two describe the effect whose update_clock ran last, not a global time; another effect's
// command overwrites them.
float g_effect_time = 0;
float g_effect_time_step = 0;
std::int32_t g_direct_draws = 0;
std::int32_t g_layer_draws = 0;

// Has to run before each frame: render clears the frame for an effect with EFFECT_CLEAR only while
// g_direct_draws is 0.
void effect_reset_frame_counters() {
    g_direct_draws = 0;
    g_layer_draws = 0;
}

namespace {

constexpr Param k_effect_name[] = {text_param("effect", "effect name", "the effect it is placed beside", NAMES_EFFECT)};
constexpr Param k_stage[] = {int_param("query", "flag", "0 runs the stage now; any other value only asks for the declared need")};
constexpr Param k_init[] = {int_param("query", "flag", "0 runs the stage now; any other value does nothing")};
constexpr Param k_level[] = {int_param("value", "0-255 level", "the new value; a filter reads it as its strength")};
constexpr Param k_output[] = {int_param("mode", "mode", "0 the frame, 1 an image for another effect, 2 a texture", 0, 2, "0")};
constexpr Param k_texture_size[] = {{"width", PARAM_INT, "pixels", "width of the image or texture", false, 0, 0, "64"},
                                      {"height", PARAM_INT, "pixels", "height of the image or texture", false, 0, 0, "64"}};
constexpr Param k_colour[] = {int_param("red", "0-255 level", "red", 0, 255, "0"),
                                int_param("green", "0-255 level", "green", 0, 255, "0"),
                                int_param("blue", "0-255 level", "blue", 0, 255, "0")};
constexpr Param k_layertype[] = {
    int_param("type", "layer type", "0 draw directly; 1 opacity (alpha), 2 add, 3 subtract, 4 mask, 5 offset add, "
              "6 xor, 7 min, 8 max, 9 difference, 10 multiply, 11 colour to luma, 12 luma to colour, 13 or, "
              "14 exclusion, 15 dissolve, 16 noise", 0, 16, "0")};
constexpr Param k_flag_clear[] = {int_param("on", "flag", "non-zero clears the target before the effect draws")};
constexpr Param k_mask[] = {text_param("file", "picture file", "the mask picture, resampled to 320 x 200 grey", NAMES_FILE)};
constexpr Param k_optimize[] = {int_param("on", "flag", "0 keeps drawing the children while the effect is invisible")};
constexpr Param k_fade[] = {
    envelope_param("envelope", "the envelope the value follows from now on"),
    END_PARAM,
    float_param("speed", "envelope frames per second", "how fast the envelope is run through"),
    float_param("noise", "0-255 level", "amplitude of the noise added every frame")};
constexpr Param k_memory[] = {{"need", PARAM_INT, "KB", "the memory the stage needs", false, 0, 0, "0"}};
constexpr Param k_viewport[] = {int_param("x0", "pixels", "left column", 0, 319, "0"),
                                  int_param("y0", "pixels", "top row", 0, 199, "0"),
                                  int_param("x1", "pixels", "right column", 0, 319, "319"),
                                  int_param("y1", "pixels", "bottom row", 0, 199, "199")};
constexpr Param k_use_viewport[] = {int_param("on", "flag", "non-zero draws inside the own viewport")};

}  // namespace

// The codes serve as bit numbers in EffectClass::common. The codes for alpha, beta, gamma and
// delta must also stay consecutive in that order, for the set commands and for the fades, because
// execute_command computes an index from them.
constinit const Command common_commands[COMMON_COMMAND_COUNT] = {
    command("activate", CMD_ACTIVATE, "Appends the effect to the drawing list: it is drawn every frame from now on, after the effects before it."),
    command("deactivate", CMD_DEACTIVATE, "Takes the effect out of the drawing list."),
    command("top", CMD_TOP, "Moves an active effect to the end of the drawing list, so it is drawn last."),
    command("start", CMD_START, "Prepares the effect and marks it active without putting it in the drawing list (for effects drawn by others)."),
    command("reset", CMD_RESET, "Restarts the effect's own clock at 0."),
    command("next_to", CMD_NEXT_TO, k_effect_name, "Moves the effect in the drawing list to just after the named effect."),
    command("prev_to", CMD_PREV_TO, k_effect_name, "Moves the effect in the drawing list to just before the named effect."),
    command("child_to", CMD_CHILD_TO, k_effect_name, "Makes the effect a child of the named effect: drawn inside its layer, after it."),
    command("preload", CMD_PRELOAD, k_stage, "Runs the effect's preload stage (pictures and tables) now rather than at first use."),
    command("load", CMD_LOAD, k_stage, "Runs the effect's load stage now rather than at first use."),
    command("init", CMD_INIT, k_init, "Runs the effect's preload, load and init stages now; the effect's clock starts at 0."),
    command("deinit", CMD_DEINIT, "Unloads the effect; its stages run again at its next use."),
    command("set_alpha", CMD_SET_ALPHA, k_level, "Sets alpha, the opacity of the effect's layer, and stops its fade."),
    command("set_beta", CMD_SET_BETA, k_level, "Sets beta and stops its fade."),
    command("set_gamma", CMD_SET_GAMMA, k_level, "Sets gamma and stops its fade."),
    command("set_delta", CMD_SET_DELTA, k_level, "Sets delta and stops its fade."),
    command("set_outputmode", CMD_SET_OUTPUTMODE, k_output, "Chooses where the effect draws: the frame, an image or a texture other effects use."),
    command("set_texture_size", CMD_SET_TEXTURE_SIZE, k_texture_size, "Sets the size of the image or texture the effect draws in output modes 1 and 2."),
    command("set_color", CMD_SET_COLOR, k_colour, "Sets the effect's colour (used by the filter's colour types and the sprite's mask type)."),
    command("set_layertype", CMD_SET_LAYERTYPE, k_layertype, "Chooses how the effect's layer is blended onto what was drawn before it."),
    command("set_clear", CMD_SET_CLEAR, k_flag_clear, "Clears the target before the effect draws."),
    command("set_layermask", CMD_SET_LAYERMASK, k_mask, "Names the mask picture of layer type 4 (loaded at preload)."),
    command("set_optimize", CMD_SET_OPTIMIZE, k_optimize, "Decides whether an invisible effect (alpha 0) still draws its children."),
    command("fade_alpha", CMD_FADE_ALPHA, k_fade, "Alpha follows an envelope from now on, truncated to 0-255."),
    command("fade_beta", CMD_FADE_BETA, k_fade, "Beta follows an envelope from now on, truncated to 0-255."),
    command("fade_gamma", CMD_FADE_GAMMA, k_fade, "Gamma follows an envelope from now on, truncated to 0-255."),
    command("fade_delta", CMD_FADE_DELTA, k_fade, "Delta follows an envelope from now on, truncated to 0-255."),
    command("set_zmotion", CMD_SET_ZMOTION, k_fade, "The zoom of the layer mask (layer type 4) follows an envelope, kept in 0-320."),
    command("mem_preload", CMD_MEM_PRELOAD, k_memory, "Declares the memory the preload stage needs."),
    command("mem_load", CMD_MEM_LOAD, k_memory, "Declares the memory the load stage needs."),
    command("set_viewport", CMD_SET_VIEWPORT, k_viewport, "Sets the effect's own viewport, used when use_viewport is on."),
    command("use_viewport", CMD_USE_VIEWPORT, k_use_viewport, "Makes the effect draw inside its own viewport."),
};

// Stands in for effects constructed without a class description. It has no create function and no
// commands of its own.
constinit const EffectClass base_class = {"effect", "zoEFFECT", EFFECT_PREFIX, EFFECT_PREFIX, ALL_COMMON, nullptr, nullptr, 0,
                            "The commands every effect takes.", nullptr};

// The name is copied, so the caller's text may go away. Registration happens before the derived
// constructor has run; a virtual call made from there would reach the versions of zoEFFECT.
zoEFFECT::zoEFFECT(const char* effect_name, const EffectClass* effect_kind)
    : name(copy_text(effect_name ? effect_name : "")), kind(effect_kind ? effect_kind : &base_class) {
    id = g_registry.register_effect(this, name);
}

// own_deinit is not called, since from here the call would end in the empty version of zoEFFECT.
// Derived classes release what they own through their own members and destructors.
zoEFFECT::~zoEFFECT() {
    // Only the effect's own resources: at static destruction its neighbours may be gone already
    // (the registry detaches every link before it deletes).
    if (state & EFFECT_ACTIVATED) list_unlink(this);
    delete[] mask_file;
    release_outputs();
    delete[] name;
}

void zoEFFECT::effect_error(const char* text1, const char* text2) { fatal_error_ex(base_class.prefix, text1, text2); }

// Index 0 to 2 give alpha, beta and gamma, and any other index gives delta, so callers must keep
// it within 0 to 3.
std::int32_t* zoEFFECT::colour_parameter(int index) {
    switch (index) {
    case 0: return &alpha;
    case 1: return &beta;
    case 2: return &gamma;
    default: return &delta;
    }
}

void zoEFFECT::update_clock() {
    // Until init has run the start is pulled along with the tick counter, so the effect's time
    // stays 0 however long it waits.
    if (!(state & EFFECT_INITIALISED)) start_tick = tick_count;
    elapsed_ticks = std::int32_t(tick_count - start_tick);
    // Seconds: at a tick_rate of 100, 250 elapsed ticks give 2.5.
    float now = float(elapsed_ticks) / tick_rate;
    g_effect_time = now;
    // Taken before effect_time is overwritten, since it is the distance from the previous update.
    g_effect_time_step = now - effect_time;
    effect_time = now;
}

const Command* zoEFFECT::command_of_code(std::int32_t code) {
    for (const Command& c : common_commands)
        if (c.code == code) return &c;
    return find_code_in_table(own_commands(), code);
}

// The clock is brought up to date first, so commands such as the fades can use effect_time as the
// present. Apart from the memory needs returned by the preload and load queries, the result is 0;
// what own_command returns is dropped.
std::int32_t zoEFFECT::execute_command(std::int32_t code, const Word* p) {
    update_clock();
    // CMD_FRAME comes from render with null parameters and takes none, so no command description
    // is looked up for it.
    const CommandArgs a(code == CMD_FRAME ? nullptr : command_of_code(code), p);
    switch (code) {
    case CMD_ACTIVATE:
        if (state & EFFECT_ACTIVATED) fatal_error_ex(kind->common_prefix, "Effect already activated", name);
        list_append(this);
        state |= EFFECT_ACTIVATED;
        return 0;
    case CMD_DEACTIVATE:
        if (!(state & EFFECT_ACTIVATED)) fatal_error_ex(kind->common_prefix, "Effect was not activated", name);
        list_unlink(this);
        state &= std::uint8_t(~EFFECT_ACTIVATED);
        return 0;
    case CMD_TOP:
        if (!(state & EFFECT_ACTIVATED)) fatal_error_ex(kind->common_prefix, "Effect was not activated", name);
        // The effect is still in the list here, so this call relies on list_append to take it from
        // its old place.
        list_append(this);
        return 0;
    case CMD_PRELOAD:
        if (a.i("query")) return preload_need;
        run_stage(STAGE_PRELOAD);
        return 0;
    case CMD_LOAD:
        if (a.i("query")) return load_need;
        run_stage(STAGE_LOAD);
        return 0;
    case CMD_INIT:
        if (!a.i("query")) run_stage(STAGE_INIT);
        return 0;
    case CMD_DEINIT:
        unload();
        // Clearing the stage bits is what makes the stages run again at the next use. unload does
        // not touch them.
        state &= std::uint8_t(~(EFFECT_PRELOADED | EFFECT_LOADED | EFFECT_INITIALISED | EFFECT_ACTIVATED));
        return 0;
    case CMD_FRAME:
        // An effect that was never initialised loads here, during its first frame. run_stage sets
        // the start tick afterwards, so its clock still begins near 0.
        if (!(state & EFFECT_INITIALISED)) run_stage(STAGE_INIT);
        state |= EFFECT_ACTIVATED;
        // Must come before render, which chooses the way of drawing from alpha.
        update_parameters();
        render();
        return 0;
    case CMD_SET_LAYERTYPE:
        layer_type = a.i("type");
        return 0;
    case CMD_SET_CLEAR:
        if (a.i("on"))
            state |= EFFECT_CLEAR;
        else
            state &= std::uint8_t(~EFFECT_CLEAR);
        return 0;
    case CMD_SET_ALPHA:
    case CMD_SET_BETA:
    case CMD_SET_GAMMA:
    case CMD_SET_DELTA: {
        int i = code - CMD_SET_ALPHA;
        *colour_parameter(i) = a.i("value");
        // Without this the next update_parameters would overwrite the value just set.
        animated[i].envelope = nullptr;
        animated[i].noise = 0;
        return 0;
    }
    case CMD_SET_COLOR:
        // Stored as blue, green, red, the reverse of the command's order.
        colour[2] = std::uint8_t(a.i("red"));
        colour[1] = std::uint8_t(a.i("green"));
        colour[0] = std::uint8_t(a.i("blue"));
        return 0;
    case CMD_FADE_ALPHA:
    case CMD_FADE_BETA:
    case CMD_FADE_GAMMA:
    case CMD_FADE_DELTA:
    case CMD_SET_ZMOTION: {
        // Entries 0 to 3 animate alpha, beta, gamma and delta; entry 4 is the mask zoom.
        Animated& f = animated[code == CMD_SET_ZMOTION ? 4 : code - CMD_FADE_ALPHA];
        f.envelope = a.envelope("envelope");
        f.end_behaviour = a.i("end");
        f.speed = a.f("speed");
        f.noise = a.f("noise");
        // Envelope time counts from the moment of the command, not from the start of the effect.
        f.fade_start = effect_time;
        return 0;
    }
    case CMD_SET_LAYERMASK:
        // Only the name is kept. The picture is read in the preload stage, so the command has to
        // come before that stage runs.
        delete[] mask_file;
        mask_file = copy_text(a.text("file"));
        return 0;
    case CMD_MEM_PRELOAD:
        preload_need = a.i("need");
        return 0;
    case CMD_MEM_LOAD:
        load_need = a.i("need");
        return 0;
    case CMD_START:
        if (!(state & EFFECT_INITIALISED)) run_stage(STAGE_INIT);
        state |= EFFECT_ACTIVATED;
        return 0;
    case CMD_RESET:
        // Moves the zero point of the clock; effect_time itself follows at the next update_clock.
        start_tick = tick_count;
        return 0;
    case CMD_NEXT_TO:
        list_insert_after(this, a.text("effect"));
        return 0;
    case CMD_PREV_TO:
        list_insert_before(this, a.text("effect"));
        return 0;
    case CMD_CHILD_TO:
        list_make_child(this, a.text("effect"));
        return 0;
    case CMD_SET_OPTIMIZE:
        // The sense is reversed: optimising means that an invisible effect drops its children.
        keep_children = a.i("on") ? 0 : 1;
        return 0;
    case CMD_SET_OUTPUTMODE: {
        std::int32_t m = a.i("mode");
        if (m < 0 || m > 2) effect_error(name, "invalid outputmode.");
        if (m == OUTPUT_TEXTURE && !texture_capable) effect_error(name, " Doesn't support redirection to textures.");
        output_mode = m;
        return 0;
    }
    case CMD_SET_TEXTURE_SIZE:
        texture_width = a.i("width");
        texture_height = a.i("height");
        return 0;
    case CMD_SET_VIEWPORT:
        // The viewport takes both columns before both rows, while the command lists its corners as
        // x, y pairs.
        viewport.set(a.i("x0"), a.i("x1"), a.i("y0"), a.i("y1"));
        return 0;
    case CMD_USE_VIEWPORT:
        use_viewport = a.i("on") ? 1 : 0;
        return 0;
    default:
        own_command(code, a);
        return 0;
    }
}

// Common commands are tried first, so one of them hides an own command of the same name, unless
// the class has its bit clear. The own table is walked until an entry with a null name.
const Command* zoEFFECT::find_command(const char* command) {
    for (const Command& c : common_commands)
        if ((kind->common >> c.code & 1) && name_equal(c.name, command)) return &c;
    if (const Command* own = own_commands())
        for (; own->name; ++own)
            if (name_equal(own->name, command)) return own;
    return nullptr;
}

std::int32_t zoEFFECT::own_command(std::int32_t, const CommandArgs&) { return 0; }
bool zoEFFECT::set_image(std::int32_t, const char*) { return false; }
bool zoEFFECT::query() { return false; }
const Command* zoEFFECT::own_commands() { return nullptr; }
int zoEFFECT::own_preload() { return 0; }
int zoEFFECT::own_load() { return 0; }
int zoEFFECT::own_init() { return 0; }
void zoEFFECT::own_deinit() {}
void zoEFFECT::draw() {}
// Called in place of draw when drawing is skipped. An effect that carries state from frame to
// frame keeps it right by drawing anyway; one whose picture follows from the time alone can
// override this with nothing.
void zoEFFECT::advance() { draw(); }
// False is the cautious answer: the old pixels then count as read by the drawing. Override it only
// for an effect that replaces the whole target.
bool zoEFFECT::covers_target() { return false; }

// Wraps draw in the raster's bookkeeping. When the raster skips, advance runs instead and the
// places the drawing would have changed are reported; when it checks, the drawing is bracketed by
// begin_draw and end_draw; otherwise draw runs alone.
void zoEFFECT::draw_step() {
    zoRASTER* r = g_raster;
    if (r && r->skipping()) {
        // Where the drawing would have gone: the target, the next layer of a filter, the own
        // outputs.
        const void* before = r->current_target();
        r->skipped_drawing(before);
        if (covers_target()) r->skipped_whole(before);
        advance();
        r->skipped_drawing(r->current_target());
        if (r->current_target() != before) r->skipped_whole(r->current_target());
        for (const void* own : {static_cast<const void*>(texture), static_cast<const void*>(image)}) {
            r->skipped_drawing(own);
            r->skipped_whole(own);
        }
        return;
    }
    if (!r || !r->checking()) {
        draw();
        return;
    }
    const bool outer = r->begin_draw();
    // An effect that leaves part of the target uncovered lets older pixels show through, so its
    // result depends on them.
    if (!covers_target()) r->read_pixels(r->current_target());
    draw();
    // A filter may have moved on to the next layer: that is what it wrote.
    r->end_draw(r->current_target(), outer);
}

// Each stage runs once until its bit is cleared. Init pulls in the two stages before it, but
// asking for load alone does not run preload. The results of the own_ methods are not looked at.
void zoEFFECT::run_stage(int stage) {
    switch (stage) {
    case STAGE_PRELOAD:
        if (!(state & EFFECT_PRELOADED)) {
            std::uint32_t before = mem_free_bytes();
            // Loaded after the first measurement, so the mask counts towards preload_memory.
            if (mask_file) load_mask();
            own_preload();
            // In KB, rounded towards zero: 5,000,000 bytes free before and 4,900,000 after give
            // 97. The 64-bit difference lets a stage that frees more than it takes give a negative
            // number.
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
            // Set after own_init, so the time spent loading does not count as effect time.
            start_tick = tick_count;
        }
        break;
    default:
        break;
    }
}

void zoEFFECT::update_parameters() {
    // An effect can be reached more than once in a frame, by prepare_chain and again by CMD_FRAME.
    // The second visit must not draw another random number or move the values.
    if (last_updated_frame == frame_count) return;
    last_updated_frame = frame_count;
    update_clock();
    // Drawn whether or not anything fades, so the random sequence does not depend on running
    // envelopes.
    std::uint32_t r = random_next() & 0xFFFF;
    // From -0.5 to just under 0.5, so a noise of 10 shifts a value by at most 5 either way. The
    // five parameters share this one number and waver together.
    float noise = (float(std::int32_t(r)) - 32768.0f) / 65536.0f;
    for (int i = 0; i < 5; ++i) {
        Animated& a = animated[i];
        if (!a.envelope) continue;
        // Written before each evaluation, because the setting belongs to the fade while the
        // envelope may be shared with other fades.
        a.envelope->end_behaviour = a.end_behaviour;
        // The position is in envelope frames: a fade begun at 2 seconds with speed 30 stands at
        // frame 45 when the clock shows 3.5.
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

// The order of the tests matters. Layer type 0 is drawn directly even with alpha 0. Opacity at 255
// would replace what lies below, so it saves the layer too. Other types with alpha 0 are skipped,
// and what remains, such as type 2 at 255, goes through a layer.
std::int32_t zoEFFECT::draw_mode() const {
    if (layer_type == 0) return DRAW_DIRECT;
    if (layer_type == 1 && alpha == 255) return DRAW_DIRECT;
    if (alpha == 0) return DRAW_SKIP;
    return DRAW_LAYER;
}

// Works on an effect in any stage. The own resources go through own_deinit, then the mask name and
// the outputs; pointers are nulled so that the destructor can follow.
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
void push_viewport(Viewport& viewport) {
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

// compose must ask for this while the effect's layer is still current, since the answer changes
// with the layer.
zoBITMAP* zoEFFECT::layer_source() { return raster_seam::current_target(); }
zoBITMAP* zoEFFECT::current_target() { return raster_seam::current_target(); }

// Draws the effect, then its children, then hands the frame to the next effect. Children draw into
// the same target as their parent, so in layer mode parent and children are blended down together.
// An effect that is skipped still passes the frame on, or the rest of the list would vanish.
void zoEFFECT::render() {
    if (use_viewport) raster_seam::push_viewport(viewport);
    mode = draw_mode();
    // An invisible effect is left out entirely unless it has a child and set_optimize 0 asked to
    // keep it.
    const bool skip = mode == DRAW_SKIP && (!child || !keep_children);
    if (!skip && child) {
        drew_directly = 1;
        switch (mode) {
        case DRAW_DIRECT:
            // Only the first direct drawing of a frame may clear, otherwise it would wipe out the
            // effects drawn before it.
            if (g_direct_draws == 0 && (state & EFFECT_CLEAR)) raster_seam::clear_target();
            ++g_direct_draws;
            draw_step();
            child->execute_command(CMD_FRAME, nullptr);
            break;
        case DRAW_LAYER:
            // Must be read before next_layer: compose returns to this layer to blend onto it.
            saved_layer = raster_seam::get_layer();
            raster_seam::next_layer();
            // No look at the counter here, as the layer holds nothing that earlier effects put
            // into the frame. Without EFFECT_CLEAR the layer's previous contents stay under the
            // drawing.
            if (state & EFFECT_CLEAR) raster_seam::clear_target();
            draw_step();
            ++g_layer_draws;
            // The child passes the frame to its own next effect, so the whole row of children is
            // finished before compose runs.
            child->execute_command(CMD_FRAME, nullptr);
            compose();
            break;
        default:  // invisible, but its children are kept
            saved_layer = raster_seam::get_layer();
            raster_seam::next_layer();
            // Cleared regardless of EFFECT_CLEAR, because this effect draws nothing of its own
            // that could cover old contents.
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
            draw_step();
        } else {
            saved_layer = raster_seam::get_layer();
            raster_seam::next_layer();
            if (state & EFFECT_CLEAR) raster_seam::clear_target();
            drew_directly = 0;
            draw_step();
            ++g_layer_draws;
            compose();
        }
    }
    // Taken off before the next effect runs: the viewport applies to this effect and its children,
    // not to its neighbours.
    if (use_viewport) raster_seam::pop_viewport();
    if (next) next->execute_command(CMD_FRAME, nullptr);
}

// Blends the finished layer onto the one that was current before it. The source has to be fetched
// before set_layer, after which current_target names the destination. Without a raster both are
// null and nothing happens.
void zoEFFECT::compose() {
    zoBITMAP* source = layer_source();
    raster_seam::set_layer(saved_layer);
    zoBITMAP* destination = current_target();
    if (layer_type == 4 && !mask) effect_error("missing mask", name);
    if (!source || !destination || !g_blend) return;
    // Composing reads what it composes onto: never a whole drawing.
    if (g_raster) g_raster->skipped_drawing(destination);
    // Dissolve and noise draw from the noise generator as they blend; the rest is pixels alone.
    if (g_raster && g_raster->skipping() && layer_type != 15 && layer_type != 16) return;
    // The result of begin_draw is handed back to end_draw, which pairs the two calls when drawings
    // are nested.
    const bool outer = g_raster && g_raster->begin_draw();
    if (g_raster) {
        g_raster->read_pixels(source);
        g_raster->read_pixels(destination);
    }
    blend_layer(*g_blend, layer_type, *destination, *source, alpha, beta, mask, zmotion, name);
    if (g_raster) g_raster->end_draw(destination, outer);
}

// Draws the effect into its texture at the first request of a frame; later requests in that frame
// get the same texture. It calls draw directly, so layers, children and the own viewport play no
// part, unlike in image_output.
Texture* zoEFFECT::texture_output() {
    if (output_mode != OUTPUT_TEXTURE) effect_error(name, " No redirection to texture.");
    // Made at the first request, so a texture size set later has no effect until the outputs are
    // released.
    if (!texture) texture = g_textures.create_target_texture(texture_width, texture_height, 4, name);
    if (last_supplied_frame != frame_count) {
        // Marked before drawing, so a request that comes back to this effect while it draws gets
        // the texture instead of recursing without end.
        last_supplied_frame = frame_count;
        // A consumer may ask before the effect ever ran: draw from loaded images, not from none.
        if (!(state & EFFECT_INITIALISED)) run_stage(STAGE_INIT);
        zoRASTER* r = g_raster;
        if (r && r->skipping()) {
            r->skipped_drawing(texture);
            r->skipped_whole(texture);
            advance();
        } else {
            const bool outer = r && r->begin_draw();
            if (r && !covers_target()) r->read_pixels(texture);
            draw();
            if (r) r->end_draw(texture, outer);
        }
    }
    // The one who asked reads it.
    if (g_raster) g_raster->read_pixels(texture);
    return texture;
}

// Renders the effect with its children and the effects after it into an image, once a frame. The
// work is done on a further layer whose target is exchanged for the image, and the asker's layer
// is restored at the end.
zoBITMAP* zoEFFECT::image_output() {
    if (output_mode != OUTPUT_IMAGE) effect_error(name, "Not expected to supply textureimages.");
    if (!image) image = new zoBITMAP(texture_width, texture_height, BMP_RGBA8888, BMP_ALLOC_PLAIN);
    if (last_supplied_frame != frame_count) {
        last_supplied_frame = frame_count;
        int saved = raster_seam::get_layer();
        raster_seam::next_layer();
        // Runs before the image becomes the target, so loading and parameter updates for the chain
        // are done by the time render starts.
        int layer = prepare_chain();
        raster_seam::set_layer(layer);
        raster_seam::push_target(image, layer);
        render();
        raster_seam::pop_target(layer);
        raster_seam::set_layer(saved);
    }
    // The one who asked reads it.
    if (g_raster) g_raster->read_pixels(image);
    return image;
}

// Initialises and updates this effect, then its children, then the effects after it. The result is
// the layer current once the last of that row is ready; what the children return is ignored,
// because they are drawn within their parent.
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
    // Comes after loading because the file may have any size or type, while the blend is given a
    // 320 x 200 grey mask.
    resample(mask, 320, 200, BMP_GREY8);
}

// Can be called repeatedly, as the pointers end up null. The texture goes back to g_textures,
// which created it, while mask and image are owned here and deleted.
void zoEFFECT::release_outputs() {
    delete mask;
    mask = nullptr;
    delete image;
    image = nullptr;
    if (texture) g_textures.release_texture(texture);
    texture = nullptr;
}
