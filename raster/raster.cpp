/*
 * Keeps the frame images, depth buffer, target and viewport stacks and render flags, and passes
 * polygons, lines and sprites on to installed callbacks or free drawing functions. Changes of
 * page, layer, target or viewport are published into global state, which draw_target_published
 * copies for the sprite and line drawers. Polygon drawing may be deferred, so direct access to
 * pixels or depth calls finish first. Alongside this, buffers are tracked by address: skipped
 * frames mark what they would have drawn as unknown, and later draws between begin_draw and
 * end_draw spread or lift that mark. flip_pages closes a frame.
 */
#include "raster/raster.h"

#include <algorithm>
#include <cstring>

#include "raster/fog.h"
#include "raster/line_draw.h"
#include "raster/sprite_draw.h"
#include "raster/tables.h"
#include "runtime/clock.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"

TargetState g_target_state;
ViewState g_view_state;
std::uint16_t* g_depth_buffer = nullptr;
std::uint8_t g_shading_mask = 0;
std::uint8_t g_render_state = 0;
std::uint8_t g_filler_options = 0;
float g_pixel_aspect = 1.0f;
zoRASTER* g_raster = nullptr;

namespace {

// Pixel aspect of the display modes; only this column of the mode table is used.
constexpr float k_mode_aspect[4] = {0.8333333f, 1.0f, 1.0f, 0.8333333f};

// The offset of 25600 bytes is 40 rows of 640, so the 128000 bytes of entries end at byte 153600
// of the block.
std::uint16_t* depth_buffer_in(std::uint8_t* memory) {
    return reinterpret_cast<std::uint16_t*>(memory + DEPTH_BUFFER_OFFSET);
}

}  // namespace

// Both bounds are inclusive, hence the + 1: columns 0 to 319 give width 320 and centre_x 159.5,
// midway between pixels 159 and 160. An empty range would make a divisor of the aspects zero.
void Viewport::set(std::int32_t x0_, std::int32_t x1_, std::int32_t y0_, std::int32_t y1_) {
    x0 = x0_;
    x1 = x1_;
    y0 = y0_;
    y1 = y1_;
    width = float(x1 - x0 + 1);
    height = float(y1 - y0 + 1);
    half_width = width * 0.5f;
    centre_x = width * 0.5f - 0.5f + float(x0);
    centre_y = height * 0.5f - 0.5f + float(y0);
    aspect = height / width;
    inv_aspect = width / height;
}

// Returns a snapshot: a later change of target or viewport does not reach it. workers stays null
// unless the caller fills it in.
DrawTarget draw_target_published(float depth_scale) {
    if (g_raster) g_raster->finish();
    DrawTarget t;
    t.pixels = g_target_state.pixels;
    t.pitch = g_target_state.pitch;
    t.width = g_target_state.width;
    t.height = g_target_state.height;
    t.left = g_view_state.left;
    t.top = g_view_state.top;
    t.right = g_view_state.right;
    t.bottom = g_view_state.bottom;
    t.right_inner = g_view_state.right_inner;
    t.bottom_inner = g_view_state.bottom_inner;
    t.edge = g_view_state.edge;
    t.depth = g_depth_buffer;
    t.depth_scale = depth_scale;
    return t;
}

// The flag word starts at 0x49, the shading mask at 3 and the render state at 0.
void zoRASTER::set_default_render_flags() {
    // Zeroed first because set_render_flag touches only the flag it is given. RENDER_FLAG_DEPTH is
    // not set below, so a depth bit from an earlier run would otherwise survive.
    g_render_state = 0;
    g_shading_mask = 0;
    render_flags_ = 0;
    set_render_flag(RENDER_FLAG_SHADING, true);
    set_render_flag(RENDER_FLAG_SPARE_LOW, false);
    set_render_flag(RENDER_FLAG_SPARE_SHADING, false);
    set_render_flag(RENDER_FLAG_SCENE, true);
    set_render_flag(RENDER_FLAG_SPARE_HIGH, false);
    set_render_flag(RENDER_FLAG_SPARE_ON, true);
}

zoRASTER::zoRASTER() {
    set_default_render_flags();
    draw_colour_ = 0;
    for (int layer = 0; layer < RASTER_LAYERS; ++layer) {
        for (int page = 0; page < RASTER_PAGES; ++page) {
            zoBITMAP* b = new zoBITMAP(FRAME_WIDTH, FRAME_HEIGHT, BMP_RGBA8888, BMP_ALLOC_PLAIN);
            std::memset(b->pixels, 0, std::size_t(b->byte_size));
            layers_[page][layer] = b;
        }
    }
    page_ = 0;
    current_layer_ = 0;
    last_presented_ = 0;
    depth_memory_ = static_cast<std::uint8_t*>(mem_alloc(DEPTH_MEMORY_BYTES, MEM_ARRAY));
    // Zero as after a restart; written now, its pages are not first touched inside a frame.
    std::memset(depth_memory_, 0, DEPTH_MEMORY_BYTES);
    g_depth_buffer = depth_buffer_in(depth_memory_);
    override_layer_ = -1;
    tables_init();
}

zoRASTER::~zoRASTER() {
    // Deferred drawing may still write to the images and depth memory freed below.
    finish();
    for (auto& page : layers_)
        for (zoBITMAP*& b : page) {
            delete b;
            b = nullptr;
        }
    // Cleared only while it points into this raster's own block, so a pointer published by another
    // raster is kept.
    if (g_depth_buffer == depth_buffer_in(depth_memory_)) g_depth_buffer = nullptr;
    mem_free(depth_memory_, MEM_ARRAY);
    if (g_raster == this) g_raster = nullptr;
}

bool zoRASTER::choose_mode(std::int32_t& mode, std::int32_t& bits, std::int32_t& windowed, std::int32_t) {
    mode = 1;
    bits = 32;
    windowed = 1;
    return true;
}

void zoRASTER::prepare_mode(std::int32_t, std::int32_t, std::int32_t) {}

// Whoever asks for a target may read or write its pixels.
zoBITMAP* zoRASTER::current_target() {
    // A pushed target wins over the override, and the override over the layer's own image on the
    // current page.
    finish();
    const int layer = current_layer_;
    if (target_count_[layer] > 0) return targets_[layer][target_count_[layer] - 1];
    if (layer == override_layer_) return override_bitmap_;
    return layers_[page_][layer];
}

// flip_pages has already switched pages, so the frame shown last is on the other page, in the
// layer that was current then.
zoBITMAP* zoRASTER::previous_frame() {
    finish();
    zoBITMAP* b = layers_[1 - page_][last_presented_];
    read_pixels(b);
    return b;
}

void zoRASTER::begin_checking() {
    checking_ = true;
    dirty_ = false;
}

// The list holds the unknown buffers, so one that was never tracked counts as known.
bool zoRASTER::knows(const void* buffer) const {
    return std::find(unknown_.begin(), unknown_.end(), buffer) == unknown_.end();
}

void zoRASTER::forget(const void* buffer) {
    if (buffer && knows(buffer)) unknown_.push_back(buffer);
}

void zoRASTER::learn(const void* buffer) {
    unknown_.erase(std::remove(unknown_.begin(), unknown_.end(), buffer), unknown_.end());
}

// -1 stands for never, as frames count from 0 up. The reference points into a vector: a call for
// another buffer may add an entry and invalidate it.
zoRASTER::History& zoRASTER::history_of(const void* buffer) {
    for (History& h : history_)
        if (h.buffer == buffer) return h;
    history_.push_back({buffer, -1, -1, nullptr});
    return history_.back();
}

// Only the earliest skipped frame is kept. The :: selects the global frame counter, not the member
// function of the same name.
void zoRASTER::skipped_drawing(const void* buffer) {
    if (!skipping_ || !buffer) return;
    forget(buffer);
    History& h = history_of(buffer);
    if (h.first_skipped < 0) h.first_skipped = ::frame_count;
}

// Records the frame but leaves the buffer unknown, since its pixels were not really written.
void zoRASTER::skipped_whole(const void* buffer) {
    if (skipping_ && buffer) history_of(buffer).last_whole = ::frame_count;
}

// Take a buffer first skipped at frame 10 and last whole at 30. A replay from 20 passes the test
// here, because frame 30 is drawn again, and the search moves on to the cause; a replay from 40
// returns true.
bool zoRASTER::unknown_from_before(const void* buffer, std::int32_t frame) const {
    // Along what each drawing read, as far as there are buffers (a cycle ends it).
    for (std::size_t step = 0; buffer && !knows(buffer) && step <= history_.size(); ++step) {
        const History* found = nullptr;
        for (const History& h : history_)
            if (h.buffer == buffer) found = &h;
        if (!found) return false;
        if (found->first_skipped >= 0 && found->first_skipped < frame && found->last_whole < frame) return true;
        buffer = found->cause;
    }
    return false;
}

// Sets dirty_ for the draw under way, which end_draw then passes on to the buffer written. The
// list of reads grows only inside a begin_draw.
void zoRASTER::read_pixels(const void* buffer) {
    if (!checking_ || !buffer) return;
    if (!knows(buffer)) dirty_ = true;
    if (!draw_marks_.empty()) draw_reads_.push_back(buffer);
}

// The mark is the index where this draw's reads start. The enclosing draw's dirty_ is handed back
// to the caller, so an inner draw starts clean and the outer one becomes dirty only through what
// it reads itself.
bool zoRASTER::begin_draw() {
    finish();
    const bool outer = dirty_;
    dirty_ = false;
    draw_marks_.push_back(draw_reads_.size());
    return outer;
}

// The written buffer becomes unknown if anything read was unknown, and known otherwise. Reads stay
// listed until the outermost draw ends, so those of an inner draw also fall within the outer one's
// range.
void zoRASTER::end_draw(const void* written, bool outer) {
    std::size_t from = draw_reads_.size();
    if (!draw_marks_.empty()) {
        from = draw_marks_.back();
        draw_marks_.pop_back();
    }
    if (checking_ && written) {
        if (dirty_)
            forget(written);
        else
            learn(written);
        const auto reads = draw_reads_.begin() + std::ptrdiff_t(from);
        History& h = history_of(written);
        // Drawn without reading itself: it may be whole again from what it read.
        if (std::find(reads, draw_reads_.end(), written) == draw_reads_.end()) h.last_whole = ::frame_count;
        h.cause = nullptr;
        // The first read that is still unknown becomes the cause, the link unknown_from_before
        // follows. A clean draw leaves it null.
        for (auto r = reads; dirty_ && r != draw_reads_.end() && !h.cause; ++r)
            if (!knows(*r)) h.cause = *r;
    }
    if (draw_marks_.empty()) draw_reads_.clear();
    dirty_ = outer;
}

void zoRASTER::wrote_pixels(const void* buffer) {
    if (!checking_ || !buffer) return;
    learn(buffer);
    history_of(buffer).last_whole = ::frame_count;
}

// Returns the layer actually used, so a caller that passed -1 can pop from the same one after the
// current layer has changed. A push on another layer publishes nothing until that layer becomes
// current.
int zoRASTER::push_target(zoBITMAP* bitmap, int layer) {
    layer = layer_or_current(layer);
    targets_[layer][target_count_[layer]++] = bitmap;
    if (layer == current_layer_) apply_target();
    return layer;
}

zoBITMAP* zoRASTER::pop_target(int layer) {
    layer = layer_or_current(layer);
    zoBITMAP* b = targets_[layer][--target_count_[layer]];
    if (layer == current_layer_) apply_target();
    return b;
}

void zoRASTER::next_layer() {
    current_layer_ = (current_layer_ + 1) % RASTER_LAYERS;
    apply_target();
}

int zoRASTER::get_layer() { return current_layer_; }

void zoRASTER::set_layer(int layer) {
    current_layer_ = layer;
    apply_target();
}

// Returns the start of the whole block, not of the entries, which begin DEPTH_BUFFER_OFFSET bytes
// in. This address is also the one under which depth is tracked as known or unknown.
std::uint8_t* zoRASTER::depth_memory() {
    finish();
    return depth_memory_;
}

// Each tracking call acts only in its own mode. With both modes on, skipped_drawing must follow
// wrote_pixels, so that the uncleared buffer ends up unknown.
void zoRASTER::clear_target() {
    zoBITMAP* t = current_target();
    wrote_pixels(t);
    skipped_drawing(t);
    skipped_whole(t);
    if (skipping_) return;
    std::memset(t->pixels, 0, std::size_t(t->height) * std::size_t(t->pitch));
}

void zoRASTER::clear_depth() {
    finish();
    wrote_pixels(depth_memory_);
    skipped_drawing(depth_memory_);
    skipped_whole(depth_memory_);
    if (skipping_) return;
    // Bytes of 0xFF make every entry DEPTH_CLEARED. Only the 200 rows of entries are filled; the
    // slack around them keeps its contents.
    std::memset(depth_buffer_in(depth_memory_), 0xFF, std::size_t(FRAME_HEIGHT) * DEPTH_PITCH);
}

void zoRASTER::set_fog(const Fog* fog) { fog_ = fog; }

void zoRASTER::set_render_flag(std::int32_t flag, bool on) {
    if (on)
        render_flags_ |= flag;
    else
        render_flags_ &= ~flag;
    auto state_bit = [on](std::uint8_t bit) {
        g_render_state = static_cast<std::uint8_t>(on ? g_render_state | bit : g_render_state & ~bit);
    };
    // The state bits differ from the flag values: RENDER_FLAG_DEPTH is 0x80 in the word but 0x08
    // in g_render_state. Flags without a case change the word alone.
    switch (flag) {
    case RENDER_FLAG_SHADING: g_shading_mask = on ? 3 : 0; break;
    case RENDER_FLAG_SPARE_SHADING: state_bit(RENDER_STATE_SPARE_SHADING); break;
    case RENDER_FLAG_DEPTH: state_bit(RENDER_STATE_DEPTH); break;
    default: break;
    }
}

// The fan's further triangles come from the engine's frame pool.
void zoRASTER::fan_into(zoPOLY* poly, polygon_filler_fn filler) {
    if (!filler) return;
    if (polygon_fan_)
        polygon_fan_(poly, filler);
    else
        filler(poly);
}

void zoRASTER::draw_polygon(zoPOLY* poly) {
    // The fan still takes its triangles from the frame pool, as a drawn one does.
    if (skipping_) {
        // Tests filler_a_ although polygon_state_ runs, so a skipped frame fans only where a drawn
        // one would.
        if (filler_a_) fan_into(poly, polygon_state_);
        skipped_drawing(current_target());
        skipped_drawing(depth_memory_);
        return;
    }
    // Noted before drawing, so that unknown depth makes the current draw dirty.
    if (g_render_state & RENDER_STATE_DEPTH) read_pixels(depth_memory_);
    fan_into(poly, filler_a_);
    // Texels that are not drawn leave their depth entries too: a polygon drawn from unknown
    // pixels leaves the depth unknown.
    if (checking_ && dirty_ && (g_render_state & RENDER_STATE_DEPTH)) forget(depth_memory_);
}
void zoRASTER::draw_sprite(const zoSPRITE* sprite) {
    finish();
    if (skipping_) {
        skipped_drawing(current_target());
        return;
    }
    if (sprite->flags & SPRITE_DEPTH_TEST) read_pixels(depth_memory_);
    SpriteTexture texture;
    // The material is asked for a texture only when the sprite has no bitmap of its own.
    const bool have = !sprite->bitmap && material_texture_ && material_texture_(sprite->material, texture);
    DrawTarget target = draw_target_published(depth_scale());
    target.workers = &workers();
    ::draw_sprite(*sprite, target, have ? &texture : nullptr);
}
void zoRASTER::draw_line(const zoLINE* line) {
    finish();
    if (skipping_) {
        skipped_drawing(current_target());
        return;
    }
    if (g_render_state & RENDER_STATE_DEPTH) read_pixels(depth_memory_);
    LineEnd a, b;
    std::uint32_t colour = 0;
    if (!line_item_ || !line_item_(line, a, b, colour) || colour == 0) return;
    ::draw_line(draw_target_published(depth_scale()), colour, a, b, (g_render_state & RENDER_STATE_DEPTH) != 0);
}
// The second entry fills the light maps of volumetric lights, rebuilt whole every frame.
void zoRASTER::draw_polygon_alt(zoPOLY* poly) {
    if (!skipping_) fan_into(poly, filler_b_);
}

// Uses the same scale and shift as the line drawer's test: with a scale of 1, a z of 6400 gives
// key 100. The shift is unsigned, so a negative depth becomes a very large key.
std::uint32_t zoRASTER::depth_key(float z) const {
    return static_cast<std::uint32_t>(round_even(z * depth_scale())) >> 6;
}

// Entries are sign-extended and compared unsigned, so the cleared 0xFFFF is beyond every key.
static inline std::uint32_t widened(std::uint16_t entry) {
    // Entry 100 stays 100, while 0x8000 becomes 0xFFFF8000, above the largest possible key
    // 0x03FFFFFF.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(entry)));
}

// The comparison is strict, so a point exactly at the stored depth is hidden, as is one off the
// frame.
bool zoRASTER::depth_visible(float x, float y, float z) {
    finish();
    read_pixels(depth_memory_);
    const std::int32_t xi = round_even(x), yi = round_even(y);
    const std::uint32_t d = depth_key(z);
    if (xi < 0 || xi >= FRAME_WIDTH || yi < 0 || yi >= FRAME_HEIGHT) return false;
    return widened(depth_buffer_in(depth_memory_)[yi * FRAME_WIDTH + xi]) > d;
}

int zoRASTER::depth_coverage(float x, float y, float z, int r) {
    finish();
    read_pixels(depth_memory_);
    const std::int32_t xi = round_even(x), yi = round_even(y);
    const std::uint32_t d = depth_key(z);
    // 64-bit, because round_even can return the int32 limits and adding r would overflow. The
    // square has 2r + 1 pixels a side: r = 2 gives up to 25, but only 9 around pixel (0, 0), as
    // the part outside is cut off.
    std::int64_t x0 = std::int64_t(xi) - r, x1 = std::int64_t(xi) + r;
    std::int64_t y0 = std::int64_t(yi) - r, y1 = std::int64_t(yi) + r;
    if (x1 < 0 || x0 >= FRAME_WIDTH || y1 < 0 || y0 >= FRAME_HEIGHT) return 0;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > FRAME_WIDTH - 1) x1 = FRAME_WIDTH - 1;
    if (y1 > FRAME_HEIGHT - 1) y1 = FRAME_HEIGHT - 1;
    const std::uint16_t* depth = depth_buffer_in(depth_memory_);
    int count = 0;
    for (std::int64_t yy = y0; yy <= y1; ++yy)
        for (std::int64_t xx = x0; xx <= x1; ++xx) count += widened(depth[yy * FRAME_WIDTH + xx]) > d;
    return count;
}

zoRASTER::tick_fn zoRASTER::tick_hook(int) { return nullptr; }

void zoRASTER::end_frame() {
    finish();
    // Marks the frame's target unknown even if no drawing call touched it.
    if (skipping_) skipped_drawing(current_target());
    if (skipping_ || !fog_ || fog_->mode != FOG_COLOURED || !fog_pass_) return;
    read_pixels(current_target());
    read_pixels(depth_memory_);
    fog_pass_(*fog_, *current_target(), depth_buffer_in(depth_memory_));
}

void zoRASTER::loading_step() {}

void zoRASTER::set_option(int option, int value) {
    if (option == RASTER_OPTION_OUTPUT) {
        option1_ = value < 1 ? 1 : value;
    } else if (option == RASTER_OPTION_BILINEAR) {
        g_filler_options = static_cast<std::uint8_t>(value != 0 ? g_filler_options | FILLER_OPTION_BILINEAR
                                                                : g_filler_options & ~FILLER_OPTION_BILINEAR);
    }
}

// Stores the pointer, not a copy: the viewport must outlive its time on the stack, and later
// changes to it show only when it is applied again.
void zoRASTER::push_viewport(Viewport* viewport) {
    viewports_[viewport_count_++] = viewport;
    apply_viewport(viewport);
}

Viewport* zoRASTER::pop_viewport() {
    Viewport* top = viewports_[--viewport_count_];
    // When the last viewport goes, the published view stays as it was until the next push or
    // apply_target.
    if (viewport_count_ > 0) apply_viewport(viewports_[viewport_count_ - 1]);
    return top;
}

void zoRASTER::set_override(int layer, zoBITMAP* bitmap) {
    override_layer_ = layer;
    override_bitmap_ = bitmap;
    apply_target();
}

void zoRASTER::apply_target() {
    const zoBITMAP* t = current_target();
    g_target_state.width = t->width;
    g_target_state.height = t->height;
    g_target_state.pitch = t->pitch;
    g_target_state.pixels = t->pixels;
    g_target_state.half_pitch = t->pitch / 2;
    // Without a viewport the view follows the target's size; otherwise the top viewport stays in
    // force whatever the target.
    if (viewport_count_ == 0) apply_viewport(nullptr);
}

void zoRASTER::apply_viewport(const Viewport* viewport) {
    ViewState& v = g_view_state;
    if (viewport) {
        v.x0 = viewport->x0;
        v.y0 = viewport->y0;
        v.x1 = viewport->x1;
        v.y1 = viewport->y1;
        v.width = viewport->width;
        v.height = viewport->height;
        v.half_width = viewport->half_width;
        v.centre_x = viewport->centre_x;
        v.centre_y = viewport->centre_y;
        v.aspect = viewport->aspect;
        v.inv_aspect = viewport->inv_aspect;
    } else {
        const zoBITMAP* t = current_target();
        v.x0 = 0;
        v.y0 = 0;
        v.x1 = t->width - 1;
        v.y1 = t->height - 1;
        v.width = float(t->width);
        v.height = float(t->height);
        v.half_width = v.width * 0.5f;
        v.centre_x = v.width * 0.5f - 0.5f;
        v.centre_y = v.height * 0.5f - 0.5f;
        v.aspect = v.height / v.width;
        v.inv_aspect = v.width / v.height;
    }
    v.left = v.centre_x - v.half_width;
    v.right = v.centre_x + v.half_width;
    v.top = v.centre_y - v.height * 0.5f;
    v.bottom = v.centre_y + v.height * 0.5f;
    // For a view 320 pixels wide, right is 319.5 and right_inner 318.46. A clipped line coordinate
    // thus lies in column 318 at most, leaving room for the neighbouring pixel an anti-aliased
    // line also writes.
    v.right_inner = v.right - 1.04f;
    v.bottom_inner = v.bottom - 1.04f;
    v.edge = 0.52f;
}

void zoRASTER::open_view(std::int32_t mode, std::int32_t bits, const char* prefix) {
    switch (bits) {
    case 8: output_depth_class_ = 0; break;
    case 15: output_depth_class_ = 1; break;
    case 16: output_depth_class_ = 2; break;
    case 24: output_depth_class_ = 3; break;
    case 32: output_depth_class_ = 4; break;
    default: fatal_error(prefix, "Screen depth is not supported.\n");
    }
    mode_index_ = mode;
    // A mode outside 0 to 3 keeps the previous aspect.
    if (mode >= 0 && mode < 4) g_pixel_aspect = k_mode_aspect[mode];
    default_viewport_.set(0, 319, 0, 199);
    push_viewport(&default_viewport_);
}

void zoRASTER::restart() {
    // Other threads must be done before the images and depth are zeroed. Installed callbacks, the
    // depth scale and the display mode are kept.
    finish();
    set_default_render_flags();
    draw_colour_ = 0;
    for (auto& page : layers_)
        for (zoBITMAP* b : page) std::memset(b->pixels, 0, std::size_t(b->byte_size));
    page_ = 0;
    current_layer_ = 0;
    last_presented_ = 0;
    frame_count_ = 0;
    for (int& n : target_count_) n = 0;
    std::memset(depth_memory_, 0, DEPTH_MEMORY_BYTES);
    g_depth_buffer = depth_buffer_in(depth_memory_);
    override_layer_ = -1;
    override_bitmap_ = nullptr;
    fog_ = nullptr;
    option1_ = 3;
    viewport_count_ = 0;
    default_viewport_.set(0, 319, 0, 199);
    // Pushed before apply_target, which would publish the whole target as the view if the stack
    // were empty.
    push_viewport(&default_viewport_);
    apply_target();
    skipping_ = false;
    checking_ = false;
    spoiled_ = false;
    spoiled_by_ = nullptr;
    dirty_ = false;
    unknown_.clear();
    history_.clear();
    draw_reads_.clear();
    draw_marks_.clear();
}

void zoRASTER::flip_pages() {
    ++frame_count_;
    page_ = 1 - page_;
    // Must be saved before the layer is reset, as previous_frame looks it up. apply_target comes
    // last, to publish layer 0 of the new page.
    last_presented_ = current_layer_;
    current_layer_ = 0;
    apply_target();
}
