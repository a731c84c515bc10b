// The raster: frame images in layers and pages, target and viewport stacks, the depth
// buffer, render flags, and the drawing interface that effects and the 3D renderer call.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/workers.h"
#include "raster/bitmap.h"

struct zoPOLY;
struct zoLINE;
struct LineEnd;
struct zoSPRITE;
struct Fog;
struct zoMATERIAL;
struct SpriteTexture;

constexpr std::int32_t FRAME_WIDTH = 320;
constexpr std::int32_t FRAME_HEIGHT = 200;
constexpr std::int32_t FRAME_PITCH = FRAME_WIDTH * 4;
constexpr int RASTER_LAYERS = 4;
constexpr int RASTER_PAGES = 2;
constexpr int RASTER_STACK_DEPTH = 63;

// The depth buffer lives inside a larger block with slack before and after it.
constexpr std::uint32_t DEPTH_MEMORY_BYTES = 307200;
constexpr std::uint32_t DEPTH_BUFFER_OFFSET = 25600;
constexpr std::int32_t DEPTH_PITCH = FRAME_WIDTH * 2;
constexpr std::uint16_t DEPTH_CLEARED = 0xFFFF;

// Render flag values. Three drive the published bytes; the others are kept in the flag word
// only, for whoever reads the word back, and no drawing path looks at them.
enum : std::int32_t {
    RENDER_FLAG_SHADING = 0x01,        // on: shading mask 3; off: every polygon drawn unlit
    RENDER_FLAG_SPARE_LOW = 0x02,      // word only, off by default
    RENDER_FLAG_SPARE_SHADING = 0x04,  // forces shading-mode bit 2, which no filler choice reads
    RENDER_FLAG_SCENE = 0x08,          // word only, on by default; each 3D player turns it on
    RENDER_FLAG_SPARE_HIGH = 0x20,     // word only, off by default
    RENDER_FLAG_SPARE_ON = 0x40,       // word only, on by default
    RENDER_FLAG_DEPTH = 0x80,          // depth-buffered fillers and depth-tested lines
};
// The published render state bits: forced into every triangle's shading mode; the depth bit
// also picks the depth-tested line.
enum : std::uint8_t { RENDER_STATE_SPARE_SHADING = 0x04, RENDER_STATE_DEPTH = 0x08 };
enum : std::uint8_t { FILLER_OPTION_BILINEAR = 0x08 };
// The options set_option takes: the output's integer option (kept, never below 1), and bilinear
// filtering in the fillers (FILLER_OPTION_BILINEAR). Other numbers do nothing.
enum : int { RASTER_OPTION_OUTPUT = 1, RASTER_OPTION_BILINEAR = 3 };

// Round to nearest with halves to even, independent of the floating-point rounding mode;
// values beyond the int32 range saturate.
inline std::int32_t round_even(double v) {
    double r = std::floor(v + 0.5);
    // An odd whole r: below 2^53 its integer's low bit, beyond every double is even.
    if (r - v == 0.5 && std::fabs(r) < 9007199254740992.0 && (std::int64_t(r) & 1) != 0) r -= 1.0;
    if (!(r > -2147483648.0)) return INT32_MIN;
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

// A viewport: inclusive pixel bounds and the values derived from them.
struct Viewport {
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    float width = 0, height = 0;
    float half_width = 0;
    float centre_x = 0, centre_y = 0;
    float aspect = 0;      // height / width
    float inv_aspect = 0;  // width / height

    Viewport() = default;
    Viewport(std::int32_t x0_, std::int32_t x1_, std::int32_t y0_, std::int32_t y1_) { set(x0_, x1_, y0_, y1_); }
    void set(std::int32_t x0_, std::int32_t x1_, std::int32_t y0_, std::int32_t y1_);
};

// What the inner loops know about the bitmap they draw into.
struct TargetState {
    std::int32_t width = 0, height = 0;
    std::int32_t pitch = 0;  // bytes
    std::uint8_t* pixels = nullptr;
    std::int32_t half_pitch = 0;
};

// What projection, clipping and the 2D drawers know about the view.
struct ViewState {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width = 0, height = 0, half_width = 0;
    float centre_x = 0, centre_y = 0;
    float aspect = 0, inv_aspect = 0;
    float left = 0, right = 0, top = 0, bottom = 0;
    float right_inner = 0, bottom_inner = 0;  // right - 1.04, bottom - 1.04: the line clip bounds
    float edge = 0;                           // 0.52, added to line coordinates
};

// Published state, read by the span fillers, sprite and line drawers.
extern TargetState g_target_state;
extern ViewState g_view_state;
extern std::uint16_t* g_depth_buffer;  // 320 x 200 entries, DEPTH_PITCH bytes per row
extern std::uint8_t g_shading_mask;    // 3 with RENDER_FLAG_SHADING, else 0
extern std::uint8_t g_render_state;    // RENDER_STATE_* bits
extern std::uint8_t g_filler_options;  // FILLER_OPTION_* bits
extern float g_pixel_aspect;           // of the display mode, read by the camera

// The frame, view bounds and depth buffer the sprite and line drawers work against.
struct DrawTarget {
    std::uint8_t* pixels = nullptr;
    std::int32_t pitch = 0;  // bytes between rows
    std::int32_t width = 0, height = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
    float right_inner = 0, bottom_inner = 0;  // line clip bounds
    float edge = 0.52f;                       // added to line coordinates
    const std::uint16_t* depth = nullptr;     // 320 x 200 entries
    float depth_scale = 0;                    // K of the current camera
    platform::Workers* workers = nullptr;     // large sprites draw their rows in shares on these
};

// The published target, view state and depth buffer.
DrawTarget draw_target_published(float depth_scale);

// Fanning of polygons with more than three corners into triangles 0, i, i + 1. The first
// triangle is the filler's own business: it draws corners 0, 1, 2 of the polygon it is given.
// Poly needs corner_count, corners (vertex pointers) and uvs (two floats per corner), and
// fan_copy_attributes(Poly& to, const Poly& from) for the rest (flags, material, plane).
// take() returns a pool record with room for three corners and three uv pairs, or null when
// the pool is used up: the rest of the fan is then dropped.
template <class Poly, class Take, class Fill>
void fan_polygon(Poly& poly, Take&& take, Fill&& fill) {
    fill(poly);
    for (int i = 2; i <= poly.corner_count - 2; ++i) {
        Poly* t = take();
        if (!t) return;
        t->corner_count = 3;
        const int from[3] = {0, i, i + 1};
        for (int k = 0; k < 3; ++k) {
            t->corners[k] = poly.corners[from[k]];
            t->uvs[2 * k] = poly.uvs[2 * from[k]];
            t->uvs[2 * k + 1] = poly.uvs[2 * from[k] + 1];
        }
        fan_copy_attributes(*t, poly);
        fill(*t);
    }
}

// Drawing that other threads carry out after its call returned (the 3D engine's triangles,
// filled in bands): the raster finishes it before anything else touches pixels or depth.
class DeferredDrawing {
public:
    // Returns when all of it is drawn and no thread is left drawing.
    virtual void finish() = 0;

protected:
    ~DeferredDrawing() = default;
};

class zoRASTER {
public:
    using tick_fn = void (*)();
    // The coloured depth fog pass, installed by the 3D engine: end_frame calls it when the fog
    // record set for the frame has mode 1.
    using fog_pass_fn = void (*)(const Fog& fog, zoBITMAP& target, std::uint16_t* depth);
    // Triangle set-up and fillers of the 3D engine: draw corners 0, 1, 2 of the polygon.
    using polygon_filler_fn = void (*)(zoPOLY* poly);
    // The colour texture of a material as sprites read it, installed with the texture manager.
    using material_texture_fn = bool (*)(const zoMATERIAL* material, SpriteTexture& out);
    // The 3D engine's fanning of a polygon into triangles for a filler, from its frame pool.
    using polygon_fan_fn = void (*)(zoPOLY* poly, polygon_filler_fn filler);
    // The 3D engine's reading of a line item: its two ends on screen and its colour after fog
    // (0: nothing to draw); false when there is nothing to read.
    using line_item_fn = bool (*)(const zoLINE* line, LineEnd& a, LineEnd& b, std::uint32_t& colour);

    zoRASTER();
    virtual ~zoRASTER();
    zoRASTER(const zoRASTER&) = delete;
    zoRASTER& operator=(const zoRASTER&) = delete;

    virtual bool choose_mode(std::int32_t& mode, std::int32_t& bits, std::int32_t& windowed, std::int32_t flag);
    virtual void prepare_mode(std::int32_t mode, std::int32_t bits, std::int32_t windowed);
    virtual void open(std::int32_t mode, std::int32_t bits, std::int32_t windowed) = 0;
    virtual zoBITMAP* current_target();
    virtual zoBITMAP* previous_frame();
    virtual int push_target(zoBITMAP* bitmap, int layer = -1);
    virtual zoBITMAP* pop_target(int layer = -1);
    virtual void next_layer();
    virtual int get_layer();
    virtual void set_layer(int layer);
    virtual std::uint8_t* depth_memory();
    virtual void present() = 0;
    // Everything present does for the frames that follow, without showing the frame: a run that
    // replays frames to reach a start point.
    void present_hidden() { flip_pages(); }
    // Frames that nobody will see: the effects keep every state a frame changes (clocks, the
    // random generators, particles, layers chosen) while the raster's drawing calls, clears and
    // the fog pass leave the pixels alone.
    void set_skipping(bool on) { skipping_ = on; }
    bool skipping() const { return skipping_; }
    // A skipped frame would have drawn into buffer (a frame layer, an effect's image or
    // texture, the depth memory): it is unknown from now on.
    void skipped_drawing(const void* buffer);
    // The frames drawn after skipped ones: an unknown buffer becomes known again when something
    // draws it whole, or draws it from known pixels alone. A frame shown unknown, or state that
    // hangs on unknown pixels, spoils the run, which then has to be drawn again from the start.
    void begin_checking();
    void end_checking() { checking_ = false; }
    bool checking() const { return checking_; }
    bool knows(const void* buffer) const;
    // A draw reads buffer (a frame layer, an effect's image or texture, the depth memory).
    void read_pixels(const void* buffer);
    // Around one draw that writes written: begin_draw returns what end_draw needs to go on with
    // the draw around it (draws nest: an effect asks another for its image).
    bool begin_draw();
    void end_draw(const void* written, bool outer);
    // buffer is drawn whole from nothing (cleared).
    void wrote_pixels(const void* buffer);
    void spoil(const void* by = nullptr) {
        if (!spoiled_) spoiled_by_ = by;
        spoiled_ = true;
    }
    bool spoiled() const { return spoiled_; }
    // The buffer whose unknown pixels the frame shown hung on; null when the run was spoiled
    // otherwise.
    const void* spoiled_by() const { return spoiled_by_; }
    // A skipped frame wrote buffer whole, or may have: cleared, drawn over all of it, or made
    // from other buffers.
    void skipped_whole(const void* buffer);
    // Whether a replay that draws from frame on leaves buffer unknown too: a skipped frame before
    // frame drew into it, and nothing since (up to now) can have drawn it whole again (a layer
    // never cleared carries its history back to where it began), or its last drawing read such
    // a buffer.
    bool unknown_from_before(const void* buffer, std::int32_t frame) const;
    // Back to the state of a raster just constructed and opened, for a run that starts over in
    // the same window: frames black, first page, no frame counted, stacks empty.
    void restart();
    virtual void clear_target();
    virtual void clear_depth();
    virtual void set_fog(const Fog* fog);
    virtual void set_render_flag(std::int32_t flag, bool on);
    virtual void draw_polygon(zoPOLY* poly);
    virtual void draw_sprite(const zoSPRITE* sprite);
    virtual void draw_line(const zoLINE* line);
    virtual void draw_polygon_alt(zoPOLY* poly);
    virtual bool depth_visible(float x, float y, float z);
    virtual int depth_coverage(float x, float y, float z, int r);
    virtual tick_fn tick_hook(int flag);
    virtual void end_frame();
    virtual void show_loading_picture(const char* text, int steps) = 0;
    virtual void loading_step();
    virtual void set_option(int option, int value);
    virtual bool escape_pressed() = 0;

    void push_viewport(Viewport* viewport);
    Viewport* pop_viewport();

    // A bitmap that stands in for a layer's frame image while no target is pushed on it.
    void set_override(int layer, zoBITMAP* bitmap);
    // Depth scale K of the depth tests and sprites: the engine sets its current camera's.
    void set_depth_scale(float k) { depth_scale_ = k; }
    float depth_scale() const { return depth_scale_; }
    void set_fog_pass(fog_pass_fn pass) { fog_pass_ = pass; }
    void set_material_texture(material_texture_fn fn) { material_texture_ = fn; }
    // Without a fan only the first triangle of a polygon is drawn; without a line reader no line.
    void set_polygon_fan(polygon_fan_fn fan) { polygon_fan_ = fan; }
    void set_line_item(line_item_fn fn) { line_item_ = fn; }
    // What a polygon's drawing does besides pixels (the material's effect-drawn textures),
    // run for skipped frames in place of filler A.
    void set_polygon_state(polygon_filler_fn fn) { polygon_state_ = fn; }
    // Filler A serves draw_polygon, filler B draw_polygon_alt.
    void set_polygon_fillers(polygon_filler_fn a, polygon_filler_fn b) {
        filler_a_ = a;
        filler_b_ = b;
    }

    zoBITMAP* layer_bitmap(int page, int layer) {
        finish();
        return layers_[page][layer];
    }
    int page() const { return page_; }
    int last_presented_layer() const { return last_presented_; }
    std::int32_t frame_count() const { return frame_count_; }
    std::int32_t render_flags() const { return render_flags_; }
    std::int32_t option1() const { return option1_; }
    std::uint32_t draw_colour() const { return draw_colour_; }
    int target_count(int layer) const { return target_count_[layer]; }
    int viewport_count() const { return viewport_count_; }
    const Viewport& default_viewport() const { return default_viewport_; }
    const Fog* fog() const { return fog_; }
    // The run's threads for work split in parts (fills in bands, passes over rows). A job
    // for them waits for deferred drawing, which keeps them busy until it is finished.
    platform::Workers& workers() {
        finish();
        return lent_workers_ ? *lent_workers_ : workers_;
    }
    // Other threads in place of the run's own until given null (tests: exactly n of them).
    void lend_workers(platform::Workers* workers) {
        finish();
        lent_workers_ = workers;
    }

    // Deferred drawing under way (null: none); the entries that read or write pixels or depth
    // finish it first. finish() does nothing without any.
    void defer(DeferredDrawing* drawing) { deferred_ = drawing; }
    void finish() {
        if (DeferredDrawing* d = deferred_) {
            deferred_ = nullptr;
            d->finish();
        }
    }

protected:
    void apply_target();
    void apply_viewport(const Viewport* viewport);
    // The common first steps of open: output depth class, mode, default viewport. Ends with
    // prefix + "Screen depth is not supported.\n" for a depth the output has no converter for.
    void open_view(std::int32_t mode, std::int32_t bits, const char* prefix);
    // The common end of present: count the frame, switch pages, back to layer 0.
    void flip_pages();

    std::int32_t output_depth_class_ = 0;
    std::int32_t mode_index_ = 0;

private:
    void set_default_render_flags();
    platform::Workers workers_;
    platform::Workers* lent_workers_ = nullptr;
    DeferredDrawing* deferred_ = nullptr;
    std::int32_t frame_count_ = 0;
    std::int32_t render_flags_ = 0;
    std::uint32_t draw_colour_ = 0;
    int page_ = 0;
    int last_presented_ = 0;
    int current_layer_ = 0;
    zoBITMAP* layers_[RASTER_PAGES][RASTER_LAYERS] = {};
    Viewport default_viewport_{0, 319, 0, 199};
    Viewport* viewports_[RASTER_STACK_DEPTH] = {};
    int viewport_count_ = 0;
    zoBITMAP* targets_[RASTER_LAYERS][RASTER_STACK_DEPTH] = {};
    int target_count_[RASTER_LAYERS] = {};
    std::uint8_t* depth_memory_ = nullptr;
    const Fog* fog_ = nullptr;
    std::int32_t option1_ = 3;
    int override_layer_ = -1;
    zoBITMAP* override_bitmap_ = nullptr;
    float depth_scale_ = 0.0f;
    fog_pass_fn fog_pass_ = nullptr;
    material_texture_fn material_texture_ = nullptr;
    polygon_fan_fn polygon_fan_ = nullptr;
    line_item_fn line_item_ = nullptr;
    polygon_filler_fn filler_a_ = nullptr;
    polygon_filler_fn filler_b_ = nullptr;
    polygon_filler_fn polygon_state_ = nullptr;
    bool skipping_ = false;
    bool checking_ = false;
    bool spoiled_ = false;
    bool dirty_ = false;
    const void* spoiled_by_ = nullptr;
    std::vector<const void*> unknown_;
    // Per buffer drawn into: the first frame (of the run's count) a skipped frame drew into it,
    // the last frame it was (or may have been) drawn whole, and the unknown buffer its last
    // drawing read.
    struct History {
        const void* buffer;
        std::int32_t first_skipped, last_whole;
        const void* cause;
    };
    std::vector<History> history_;
    // What the draws under way (begin_draw .. end_draw) have read, and where each began.
    std::vector<const void*> draw_reads_;
    std::vector<std::size_t> draw_marks_;
    History& history_of(const void* buffer);

    void forget(const void* buffer);
    void learn(const void* buffer);

    int layer_or_current(int layer) const { return layer < 0 ? current_layer_ : layer; }
    void fan_into(zoPOLY* poly, polygon_filler_fn filler);
    std::uint32_t depth_key(float z) const;
};

// The one raster of the run.
extern zoRASTER* g_raster;
