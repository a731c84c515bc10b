/*
 * Applies one full-frame operation, chosen by a script command, to the raster's current target.
 * own_command stores the operation and its settings, own_load turns a map picture into the index
 * table that distortion needs, and draw picks the kernel from filter_type, with alpha to delta as
 * strengths. Some operations work in place; others move the raster to its next layer and write
 * there from the old one. prepare_chain, advance and draw must agree on when that move happens:
 * the first two ask advances_layer, while draw repeats its conditions case by case. The generator
 * g_noise is shared state, so advance keeps it moving in unseen frames.
 */
#include "effects/filter.h"

#include <algorithm>
#include <cstring>

#include "effects/filter_kernels.h"
#include "effects/registry.h"
#include "raster/bitmap.h"
#include "raster/bitmap_plugins.h"
#include "raster/image_load.h"
#include "raster/noise.h"
#include "raster/sprite_draw.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/names.h"
#include "runtime/temp_area.h"

namespace {

constexpr const char* PREFIX = "efuFILTER : ";

// What a type command stores, and whether that type writes into the next layer.
struct FilterType {
    std::int32_t code;
    std::int32_t type;
    bool next_layer;
};
// own_command searches this table by code. A type marked true here needs a matching case in
// advances_layer and a next_target call in draw, or the layer count drifts.
constexpr FilterType k_types[] = {
    {CMD_TYPE_NONE, FILTER_NONE, false},           {CMD_TYPE_COLOR, FILTER_COLOR, false},
    {CMD_TYPE_HORBLUR, FILTER_HORBLUR, false},     {CMD_TYPE_MOTBLUR, FILTER_MOTBLUR, false},
    {CMD_TYPE_GAUSBLUR, FILTER_GAUSBLUR, true},    {CMD_TYPE_GAUSCUT, FILTER_GAUSCUT, false},
    {CMD_TYPE_GAUSRAMP, FILTER_GAUSRAMP, false},   {CMD_TYPE_GLOW, FILTER_GLOW, false},
    {CMD_TYPE_DISTORT, FILTER_DISTORT, true},      {CMD_TYPE_PARTICLECUT, FILTER_PARTICLECUT, false},
    {CMD_TYPE_NOISE, FILTER_NOISE, false},         {CMD_TYPE_CLEAR, FILTER_CLEAR, false},
    {CMD_TYPE_MOSAIC, FILTER_MOSAIC, false},       {CMD_TYPE_RGBNOISE, FILTER_RGBNOISE, false},
    {CMD_TYPE_SPHERIZE, FILTER_SPHERIZE, true},    {CMD_TYPE_TWIRL, FILTER_TWIRL, true},
    {CMD_TYPE_SINEWAVE, FILTER_SINEWAVE, true},    {CMD_TYPE_TRIWAVE, FILTER_TRIWAVE, true},
    {CMD_TYPE_SQUAREWAVE, FILTER_SQUAREWAVE, true},
};

using filter_kernels::pixel;

// The filter works on whole frames; anything else pushed as the target would be read past its end.
pixel* frame_pixels(zoBITMAP* b, const char* name) {
    // The pitch is checked as well as the size because a frame is handled as one unbroken run of
    // pixels, as the memcpy in draw does; padding between rows would shift every row after the
    // first.
    if (!b || b->type != BMP_RGBA8888 || b->width != FRAME_WIDTH || b->height != FRAME_HEIGHT ||
        b->pitch != FRAME_PITCH)
        fatal_error_ex(PREFIX, name, "\nTarget is not a 320 x 200 frame.");
    return reinterpret_cast<pixel*>(b->pixels);
}

constexpr Param k_colour[] = {int_param("red", "0-255 level", "red", 0, 255),
                                int_param("green", "0-255 level", "green", 0, 255),
                                int_param("blue", "0-255 level", "blue", 0, 255)};
constexpr Param k_glow[] = {float_param("scale", "factor", "size of the glow image against the frame", "1"),
                              float_param("x", "pixels", "horizontal offset of the glow", "0"),
                              float_param("y", "pixels", "vertical offset of the glow", "0")};
constexpr Param k_distmap[] = {
    text_param("file", "8-bit picture file", "the distortion map: its slopes move the pixels; its first 320 x 200 entries, row by row, whatever its size", NAMES_FILE),
    float_param("factor", "pixels per level", "how far one level of slope moves a pixel", "1")};

}  // namespace

// The parameter names in these tables are the keys by which own_command reads its arguments, so a
// rename has to be made in both places. The terminator must stay last, as the list carries no
// count.
constinit const Command filter_commands[] = {
    command("type_none", CMD_TYPE_NONE, "No operation."),
    command("type_color", CMD_TYPE_COLOR, k_colour, "Mixes the frame with a colour: the colour shows more as alpha gets smaller (alpha 0 does nothing)."),
    command("type_horblur", CMD_TYPE_HORBLUR, "Horizontal blur of radius alpha (up to 159 pixels)."),
    command("type_motblur", CMD_TYPE_MOTBLUR, "Mixes the previous frame into this one by alpha (128 is the exact average)."),
    command("type_gausblur", CMD_TYPE_GAUSBLUR, "Box blur of radius alpha (up to 99 pixels) into the next layer."),
    command("type_gauscut", CMD_TYPE_GAUSCUT, "Lowers every channel by alpha, then blurs with radius beta (up to 99)."),
    command("type_gausramp", CMD_TYPE_GAUSRAMP, "Channels above alpha become 255, the rest 0, then blurs with radius beta (up to 99)."),
    command("type_glow", CMD_TYPE_GLOW, k_glow, "Adds the previous frame, scaled and offset, with intensity alpha / 255."),
    command("type_distort", CMD_TYPE_DISTORT, "Moves the pixels by the distortion map of set_distmap, into the next layer."),
    command("type_particlecut", CMD_TYPE_PARTICLECUT, k_colour, "Sparkles of the colour on every pixel with a channel at or above alpha."),
    command("type_noise", CMD_TYPE_NOISE, "Adds grey noise of strength alpha / 256."),
    command("type_rgbnoise", CMD_TYPE_RGBNOISE, "Adds noise of strength alpha / 256, independent per channel."),
    command("type_clear", CMD_TYPE_CLEAR, "Clears the frame to black."),
    command("type_mosaic", CMD_TYPE_MOSAIC, "Mosaic of alpha x alpha blocks (alpha 2 or more)."),
    command("type_spherize", CMD_TYPE_SPHERIZE, "Lens bulge of strength alpha / 256, into the next layer."),
    command("type_twirl", CMD_TYPE_TWIRL, "Twirl of angle alpha x 180 / 256 degrees at the centre, into the next layer."),
    command("type_sinewave", CMD_TYPE_SINEWAVE, "Sine displacement: wave length beta pixels, amplitudes alpha x gamma / 255 across and alpha x delta / 255 down."),
    command("type_triwave", CMD_TYPE_TRIWAVE, "Triangle-step displacement, parameters as type_sinewave."),
    command("type_squarewave", CMD_TYPE_SQUAREWAVE, "Square displacement, parameters as type_sinewave."),
    command("set_distmap", CMD_SET_DISTMAP, k_distmap, "Names the distortion map of type_distort (loaded at load)."),
    end_of_commands(),
};

namespace {

// An array needs at least one element, so this holds a dummy; the image count of 0 in filter_class
// keeps it from being counted.
constexpr ImageSlot k_no_images[] = {{0, NAMES_NOTHING, false, nullptr}};

zoEFFECT* create_filter(const char* name) { return new efuFILTER(name); }

}  // namespace

// common_set turns each listed code into a bit: CMD_SET_ALPHA is 11, so it sets bit 11 (0x800).
constinit const EffectClass filter_class = {
    "filter", "efuFILTER", PREFIX, PREFIX,
    common_set(CMD_ACTIVATE, CMD_DEACTIVATE, CMD_TOP, CMD_START, CMD_RESET, CMD_NEXT_TO, CMD_PREV_TO, CMD_CHILD_TO,
               CMD_PRELOAD, CMD_INIT, CMD_DEINIT, CMD_SET_ALPHA, CMD_SET_BETA, CMD_SET_GAMMA, CMD_SET_DELTA,
               CMD_SET_OPTIMIZE, CMD_FADE_ALPHA, CMD_FADE_BETA, CMD_FADE_GAMMA, CMD_FADE_DELTA),
    filter_commands, k_no_images, 0,
    "One full-frame operation on what the effects before it drew, its strengths taken from alpha, beta, gamma "
    "and delta so that fades animate them. A filter takes only the common commands listed here.",
    create_filter};

efuFILTER::efuFILTER(const char* name) : zoEFFECT(name, &filter_class) {}

efuFILTER::~efuFILTER() {
    release_map();
    delete[] distmap_name;
}

// Resetting the pointer makes a second call harmless and lets index_map != nullptr serve as the
// test for a loaded map.
void efuFILTER::release_map() {
    if (index_map) mem_free(index_map, MEM_ARRAY);
    index_map = nullptr;
}

const Command* efuFILTER::own_commands() { return filter_commands; }

std::int32_t efuFILTER::own_command(std::int32_t code, const CommandArgs& a) {
    // Only the name and factor are kept here. The factor is worked into the indices by own_load,
    // so a change after loading has no effect until the map is loaded again.
    if (code == CMD_SET_DISTMAP) {
        delete[] distmap_name;
        distmap_name = copy_text(a.text("file"));
        distortion_factor = a.f("factor");
        return 0;
    }
    for (const FilterType& t : k_types) {
        if (t.code != code) continue;
        filter_type = t.type;
        // Follows the type alone, so that query can answer without knowing the current strengths.
        uses_next_layer = t.next_layer ? 1 : 0;
        if (code == CMD_TYPE_COLOR || code == CMD_TYPE_PARTICLECUT) {
            // colour is stored blue, green, red, the reverse of the script's order: red 255, green
            // 128, blue 0 becomes {0, 128, 255}.
            colour[2] = std::uint8_t(a.i("red"));
            colour[1] = std::uint8_t(a.i("green"));
            colour[0] = std::uint8_t(a.i("blue"));
        } else if (code == CMD_TYPE_GLOW) {
            glow_scale = a.f("scale");
            glow_x = a.f("x");
            glow_y = a.f("y");
        }
        return 0;
    }
    return 0;
}

// Answers for the type, not for the current frame: a gausblur at alpha 0 still gives true here,
// while advances_layer gives false.
bool efuFILTER::query() { return uses_next_layer != 0; }

// Tells whether draw would call next_layer with the present values. Each case must mirror the
// condition in draw; spherize and twirl have none there, so they move on even at alpha 0.
bool efuFILTER::advances_layer() const {
    switch (filter_type) {
    case FILTER_GAUSBLUR:
    case FILTER_SINEWAVE:
    case FILTER_TRIWAVE:
    case FILTER_SQUAREWAVE: return alpha > 0;
    case FILTER_SPHERIZE:
    case FILTER_TWIRL: return true;
    case FILTER_DISTORT: return index_map != nullptr;
    default: return false;
    }
}

int efuFILTER::prepare_chain() {
    if (!(state & EFFECT_INITIALISED)) run_stage(STAGE_INIT);
    state |= EFFECT_ACTIVATED;
    // Must come before advances_layer, which tests alpha: a fade that lifts alpha from 0 in this
    // frame already makes a blur take a new layer.
    update_parameters();
    if (g_raster && advances_layer()) g_raster->next_layer();
    // The child's result is dropped. The value returned comes from the end of the next chain,
    // where the last effect reports the layer reached after all the moves before it.
    if (child) child->prepare_chain();
    if (next) return next->prepare_chain();
    return g_raster ? g_raster->get_layer() : 0;
}

int efuFILTER::own_load() {
    // Having no map is no error at this point; a distort filter without one stops later, in draw
    // or advance.
    if (!distmap_name) return 0;
    FatalFile reading(distmap_name);
    auto* map = new zoBITMAP(BMP_GREY8);
    bitmap_load(map, distmap_name, BMP_ALLOC_PLAIN);
    if (!map->pixels || map->width <= 0 || map->height <= 0) {
        delete map;
        fatal_error(PREFIX, "\nCannot load distortion map\n");
    }
    // The first 64,000 entries of a map of any size are applied to a frame's pixels, so a smaller
    // map would be read past its end.
    constexpr std::int64_t FRAME_PIXELS = std::int64_t(FRAME_WIDTH) * FRAME_HEIGHT;
    // The number of entries counts, not the shape: 256 x 256 gives 65,536 and passes, 320 x 199
    // gives 63,680 and fails. The product is taken in 64 bits so that large sizes cannot overflow.
    if (std::int64_t(map->width) * map->height < FRAME_PIXELS) {
        delete map;
        fatal_error(PREFIX, "\nDistortion map must hold 320 x 200 entries\n");
    }
    // Frees the table of an earlier load, which the assignment below would otherwise leak.
    release_map();
    index_map = make_index_map(map, distortion_factor);
    if (!index_map) fatal_error(PREFIX, "\nCouldn't convert distortion map\n");
    // A map taller than 200 rows names pixels below the frame; they read its last pixel instead.
    for (std::int64_t k = 0; k < FRAME_PIXELS; ++k)
        if (index_map[k] < 0 || index_map[k] >= FRAME_PIXELS) index_map[k] = std::int32_t(FRAME_PIXELS - 1);
    return 0;
}

// The name goes along with the table, so a later load finds nothing to read until set_distmap has
// run again.
void efuFILTER::own_deinit() {
    release_map();
    delete[] distmap_name;
    distmap_name = nullptr;
}

// The noise types draw from the noise generator; the others change nothing but pixels and,
// for the types that write a new image, the layer drawn into next.
void efuFILTER::advance() {
    if (!g_raster) return;
    switch (filter_type) {
    // Drawn in full, since this kernel takes g_noise as well as the pixels and no fixed step count
    // is known here.
    case FILTER_PARTICLECUT: draw(); return;
    case FILTER_NOISE:
    case FILTER_RGBNOISE:
        // One value of the generator a pixel, whatever the pixels hold: the steps alone.
        frame_pixels(g_raster->current_target(), name);
        for (int i = 0; i < filter_kernels::N; ++i) g_noise.step();
        return;
    default: break;
    }
    // Called for its check alone, so that a wrong target stops the program in an unseen frame just
    // as it would in draw.
    frame_pixels(g_raster->current_target(), name);
    if (filter_type == FILTER_DISTORT && !index_map) fatal_error(PREFIX, "\nMissing distortion map");
    if (advances_layer()) {
        g_raster->next_layer();
        frame_pixels(g_raster->current_target(), name);
    }
}

// The types that write a new layer still read the old one, and type none leaves the pixels as they
// were, so they all answer false.
bool efuFILTER::covers_target() { return filter_type == FILTER_CLEAR; }

void efuFILTER::draw() {
    if (!g_raster) return;
    namespace k = filter_kernels;
    // Taken before any next_layer call: t stays the source image while next_target returns the
    // destination. Fetched afterwards, it would point at the output.
    pixel* t = frame_pixels(g_raster->current_target(), name);
    // The image after next_layer, for the types that write a new one.
    auto next_target = [this] {
        g_raster->next_layer();
        return frame_pixels(g_raster->current_target(), name);
    };
    switch (filter_type) {
    case FILTER_COLOR:
        if (alpha > 0) k::colour_overlay(t, alpha, colour);
        break;
    case FILTER_HORBLUR:
        // A blur of radius 159 spans 2 x 159 + 1 = 319 pixels, just inside a 320 pixel row, so
        // alpha 255 is cut to 159.
        if (alpha > 0) k::horizontal_blur(t, std::min(alpha, 159));
        break;
    case FILTER_MOTBLUR:
        if (alpha > 0) k::motion_blur(t, frame_pixels(g_raster->previous_frame(), name), alpha);
        break;
    case FILTER_GAUSBLUR:
        // At alpha 0 the layer is not changed either, so the current image simply stays the target
        // for the next effect.
        if (alpha > 0) {
            pixel* out = next_target();
            k::box_blur(out, t, std::min(alpha, 99));
        }
        break;
    case FILTER_GAUSCUT:
    case FILTER_GAUSRAMP:
        // With beta at 0 the whole operation is skipped, the threshold step included, not just the
        // blur.
        if (beta > 0 && alpha <= 255) {
            auto* work = static_cast<pixel*>(temp_get(std::int32_t(sizeof(pixel) * k::N)));
            if (filter_type == FILTER_GAUSCUT)
                k::threshold_cut_blur(t, work, alpha, std::min(beta, 99));
            else
                k::threshold_ramp_blur(t, work, alpha, std::min(beta, 99));
        }
        break;
    case FILTER_GLOW:
        if (alpha > 0) {
            zoSPRITE s;
            s.bitmap = g_raster->previous_frame();
            // 159.5 and 99.5 are the midpoints of columns 0 to 319 and rows 0 to 199, so zero
            // offsets keep the glow centred on the frame.
            s.x = 159.5f + glow_x;
            s.y = 99.5f + glow_y;
            s.width = 320.0f;
            s.height = 200.0f;
            s.scale = glow_scale;
            s.blend = SPRITE_ADD;
            s.flags = 0;
            // Maps alpha to a fraction: 255 gives 1.0 and 51 gives 0.2.
            s.intensity = float(alpha) / 255.0f;
            g_raster->draw_sprite(&s);
        }
        break;
    case FILTER_DISTORT: {
        if (!index_map) fatal_error(PREFIX, "\nMissing distortion map");
        pixel* out = next_target();
        // own_load has forced every index into 0 to 63,999, so the cast to unsigned changes no
        // value and the kernel stays within the source frame.
        k::distort(out, t, reinterpret_cast<const std::uint32_t*>(index_map));
        break;
    }
    case FILTER_PARTICLECUT: k::particle_cut(t, alpha, colour, g_noise); break;
    case FILTER_NOISE:
    case FILTER_RGBNOISE: k::add_noise(t, alpha, filter_type == FILTER_RGBNOISE, g_noise); break;
    case FILTER_CLEAR: k::clear(t); break;
    case FILTER_MOSAIC:
        // Blocks of one pixel would change nothing, and 0 is no usable block size.
        if (alpha >= 2) k::mosaic(t, alpha);
        break;
    case FILTER_SPHERIZE:
    case FILTER_TWIRL: {
        k::WarpGrid grid;
        if (filter_type == FILTER_SPHERIZE)
            k::spherize_grid(grid, alpha);
        else
            k::twirl_grid(grid, alpha);
        pixel* out = next_target();
        k::warp(out, t, grid);
        break;
    }
    case FILTER_SINEWAVE:
    case FILTER_TRIWAVE:
    case FILTER_SQUAREWAVE:
        if (alpha > 0) {
            const k::WaveKind kind = filter_type == FILTER_SINEWAVE  ? k::WAVE_SINE
                                       : filter_type == FILTER_TRIWAVE ? k::WAVE_TRIANGLE
                                                                       : k::WAVE_SQUARE;
            k::Wave w;
            // The layer moves before wave_setup is tried because advances_layer looks at alpha
            // alone. When the setup fails the new layer must still receive the picture, hence the
            // copy.
            pixel* out = next_target();
            // A wave length of 0 or less has no step: the image goes over unchanged.
            if (k::wave_setup(w, kind, alpha, beta, gamma, delta))
                k::wave(out, t, w);
            else
                std::memcpy(out, t, sizeof(pixel) * k::N);
        }
        break;
    default:  // none, and type 2
        break;
    }
}
