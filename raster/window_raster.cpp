#include "raster/window_raster.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/headless_console.h"
#include "platform/message_box.h"
#include "platform/sdl_console.h"
#include "platform/tiny_font.h"
#include "platform/timer.h"
#include "runtime/fatal.h"

namespace {

const char* const PREFIX = "zoWINRASTER : ";
constexpr int SURFACE_W = 320, SURFACE_H = 240, IMAGE_ROW = 20;

// One pixel of each depth class from its blue, green and red bytes (channels truncated).
struct Pack8 {
    static constexpr int bytes = 1;
    // A brightness with green counting half and blue and red a quarter each. White gives 127 + 63
    // + 63 = 253, so the sum fits the single byte.
    static std::uint32_t pack(std::uint32_t b, std::uint32_t g, std::uint32_t r) { return (g >> 1) + (b >> 2) + (r >> 2); }
};
struct Pack15 {
    static constexpr int bytes = 2;
    static std::uint32_t pack(std::uint32_t b, std::uint32_t g, std::uint32_t r) {
        // Blue 8, green 128 and red 255 become 1, 16 and 31, packed as 0x7E01. The shifts must
        // agree with the masks in depth_class_format.
        return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    }
};
struct Pack16 {
    static constexpr int bytes = 2;
    static std::uint32_t pack(std::uint32_t b, std::uint32_t g, std::uint32_t r) {
        // Green keeps six bits here, so the same colour of blue 8, green 128 and red 255 packs to
        // 0xFC01.
        return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    }
};
struct Pack24 {
    static constexpr int bytes = 3;
    static std::uint32_t pack(std::uint32_t b, std::uint32_t g, std::uint32_t r) { return b | g << 8 | r << 16; }
};
// The fourth byte is left as it is: the loading picture writes three bytes into 32-bit pixels.
struct Pack32 {
    static constexpr int bytes = 3;
    static std::uint32_t pack(std::uint32_t b, std::uint32_t g, std::uint32_t r) { return b | g << 8 | r << 16; }
};

template <class P>
void store(std::uint8_t* dst, std::uint32_t b, std::uint32_t g, std::uint32_t r) {
    const std::uint32_t v = P::pack(b, g, r);
    // Written byte by byte, low byte first: a 24-bit pixel can start at any address, and a wider
    // store would spill into the next one.
    for (int i = 0; i < P::bytes; ++i) dst[i] = std::uint8_t(v >> (8 * i));
}

// Pixels given as (blue, green, red) byte triples with a stride, into a row of the class.
template <class P>
void convert(const std::uint8_t* src, int src_step, std::uint8_t* dst, int dst_step, int width) {
    // The step is independent of the bytes stored. In the 32-bit class three bytes are written
    // while dst moves on by four.
    for (int x = 0; x < width; ++x, src += src_step, dst += dst_step) store<P>(dst, src[0], src[1], src[2]);
}

using convert_fn = void (*)(const std::uint8_t*, int, std::uint8_t*, int, int);
// The order has to follow the DEPTH_CLASS_ values, since callers index this table directly.
constexpr convert_fn CONVERTERS[DEPTH_CLASSES] = {convert<Pack8>, convert<Pack15>, convert<Pack16>, convert<Pack24>,
                                                  convert<Pack32>};

}  // namespace

// There is no range check; the class must lie between 0 and DEPTH_CLASSES - 1.
int depth_class_bytes(int depth_class) {
    static constexpr int bytes[DEPTH_CLASSES] = {1, 2, 2, 3, 4};
    return bytes[depth_class];
}

// The masks are given as red, green, blue and must describe the same bit positions as the packers.
// The 8-bit class has no masks, and a value outside the list gets the 32-bit format.
platform::DynamicFormat depth_class_format(int depth_class) {
    switch (depth_class) {
    case DEPTH_CLASS_8: return platform::DynamicFormat(8, 0, 0, 0, 0);
    case DEPTH_CLASS_15: return platform::DynamicFormat(15, 0x7C00, 0x3E0, 0x1F, 0);
    case DEPTH_CLASS_16: return platform::DynamicFormat(16, 0xF800, 0x7E0, 0x1F, 0);
    case DEPTH_CLASS_24: return platform::DynamicFormat(24, 0xFF0000, 0xFF00, 0xFF, 0);
    default: return platform::DynamicFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
    }
}

void convert_row(int depth_class, const std::uint8_t* src, std::uint8_t* dst, int width) {
    // 32 bits: the frame layout is the output layout.
    if (depth_class == DEPTH_CLASS_32) {
        // This copies the fourth byte too, unlike the 32-bit packer, which leaves it alone.
        std::memcpy(dst, src, std::size_t(width) * 4);
        return;
    }
    CONVERTERS[depth_class](src, 4, dst, depth_class_bytes(depth_class), width);
}

const std::uint8_t* loading_picture_block() {
    // Static storage starts as zeros, so the leading row stays zero; drawing begins one row
    // further down. The finished block is kept and returned again on later calls.
    static std::uint8_t block[(LOADING_H + 1) * LOADING_ROW_BYTES];
    static bool built = false;
    if (built) return block;
    built = true;
    // A dark blue bar with a lighter frame and the word in 3x letters, shaded top to bottom.
    std::uint8_t* rows = block + LOADING_ROW_BYTES;
    for (int y = 0; y < LOADING_H; ++y)
        for (int x = 0; x < LOADING_W; ++x) {
            std::uint8_t* p = rows + y * LOADING_ROW_BYTES + x * 3;
            const bool frame = x == 0 || y == 0 || x == LOADING_W - 1 || y == LOADING_H - 1;
            p[0] = frame ? 0xC0 : 0x40;
            p[1] = frame ? 0x80 : 0x10;
            p[2] = frame ? 0x60 : 0x10;
        }
    const char* word = "LOADING";
    const int scale = 3;
    const int x0 = (LOADING_W - platform::text_width(word, scale)) / 2;
    const int y0 = (LOADING_H - platform::GLYPH_H * scale) / 2;
    platform::draw_text(word, x0, y0, scale, [&](int x, int y) {
        std::uint8_t* p = rows + y * LOADING_ROW_BYTES + x * 3;
        // Brightness falls by 4 per pixel row from the top of the letters. Ten rows down, shade is
        // 215, giving blue 161, green 215 and red 255, so the letters move from yellow towards
        // orange.
        const int shade = 255 - (y - y0) * 4;
        p[0] = std::uint8_t(shade * 3 / 4);
        p[1] = std::uint8_t(shade);
        p[2] = 0xFF;
    });
    return block;
}

double FramePacer::wait_after(double now) {
    if (period_ <= 0) return 0;
    // A frame within this of its deadline is on time: vsync at the cap itself jitters by that much.
    const double slack = period_ * 0.1;
    if (next_ < 0 || now > next_ + period_) {
        // The first frame, or one far behind: the deadlines start again from here.
        next_ = now + period_;
        return 0;
    }
    const double wait = next_ - now;
    next_ += period_;
    return wait > slack ? wait : 0;
}

zoWINRASTER::zoWINRASTER(std::unique_ptr<platform::ConsoleDevice> device) : console_(std::move(device)) {}

HeadlessRaster::HeadlessRaster() : zoWINRASTER(std::make_unique<platform::HeadlessConsoleDevice>(640, 480, false)) {}

void zoWINRASTER::open(std::int32_t mode, std::int32_t bits, std::int32_t windowed) {
    // This runs before the format is chosen, because the format is taken from output_depth_class_.
    open_view(mode, bits, PREFIX);
    const platform::DynamicFormat format = depth_class_format(output_depth_class_);
    try {
        // The options are handed over before the console is opened with them.
        if (windowed) console_.option("windowed output");
        if (!vsync_) console_.option("no vsync");
        console_.open("Tulvaris", 640, 480, format, 0);
    } catch (const platform::DynamicError&) {
        fatal_error(PREFIX, "could not open videomode!");
    }
    try {
        // The surface shares the console's pixel format and has half its width and height.
        surface_ = std::make_unique<platform::DynamicSurface>(SURFACE_W, SURFACE_H, format);
        // Presenting touches just the image rows, so the bands above and below keep this black.
        surface_->clear(platform::DynamicColor(0, 0, 0, 1.0f));
    } catch (const platform::DynamicError& e) {
        fatal_error(PREFIX, e.message());
    }
    // Set once console and surface both exist; present() and show_loading_picture() rely on it
    // before using either.
    surface_ready_ = true;
    window_handle_ = console_.window();
    // Errors from now on also show in a box on the desktop the window is on.
    if (platform::sdl_console_window() && platform::sdl_console_window() == window_handle_)
        platform::install_fatal_message_box();
    apply_target();
}

void zoWINRASTER::present() {
    // The frame shown is the current target at the moment of the call.
    if (sink_) sink_(*current_target(), frame_count(), sink_user_);
    if (surface_ready_) {
        const zoBITMAP* frame = current_target();
        const int rows = std::min<int>(FRAME_HEIGHT, frame->height);
        const int width = std::min<int>(FRAME_WIDTH, frame->width);
        try {
            std::uint8_t* dst = static_cast<std::uint8_t*>(surface_->lock());
            const int pitch = surface_->pitch();
            // Row 20 at every depth: a fixed byte offset would only be row 20 at 32 bits, and at
            // 8 bits the 200 rows would run past the surface.
            dst += IMAGE_ROW * pitch;
            const std::uint8_t* src = frame->pixels;
            for (int y = 0; y < rows; ++y, dst += pitch, src += frame->pitch)
                convert_row(output_depth_class_, src, dst, width);
            surface_->unlock();
        } catch (const platform::DynamicError& e) {
            fatal_error(PREFIX, e.message());
        }
        show_again();
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        if (const double wait = pacer_.wait_after(now); wait > 0)
            platform::sleep_seconds(wait);
    }
    flip_pages();
}

void zoWINRASTER::show_loading_picture(const char* text, int steps) {
    // Only the pointer is kept, so the text must outlive its use through loading_text().
    loading_text_ = text;
    loading_steps_ = steps;
    if (!surface_ready_) return;
    try {
        std::uint8_t* base = static_cast<std::uint8_t*>(surface_->lock());
        const int pitch = surface_->pitch();
        const int bytes = depth_class_bytes(output_depth_class_);
        const std::uint8_t* picture = loading_picture_block() + LOADING_ROW_BYTES;  // first row skipped
        // The banner has 3-byte pixels, so it goes through the table with a step of 3 instead of
        // convert_row, which expects 4. Starting at column 31 centres it: 31 + 258 + 31 = 320.
        for (int r = 0; r < LOADING_H; ++r)
            CONVERTERS[output_depth_class_](picture + r * LOADING_ROW_BYTES, 3, base + (98 + r) * pitch + 31 * bytes,
                                            bytes, LOADING_W);
        surface_->unlock();
        surface_->copy(console_);
        console_.update();
    } catch (const platform::DynamicError& e) {
        fatal_error(PREFIX, e.message());
    }
}

bool zoWINRASTER::escape_pressed() {
    if (!console_.key()) return false;
    const platform::DynamicKey key = console_.read();
    // F12 is kept for the screenshot and the playing keys for the frame loop; every other key
    // that is not Escape is dropped.
    if (key == platform::DynamicKey(platform::KEY_F12)) screenshot_ = true;
    switch (key.code()) {
    case platform::KEY_SPACE:
    case platform::KEY_TAB:
    case platform::KEY_LEFT:
    case platform::KEY_RIGHT:
    case platform::KEY_PAGE_UP:
    case platform::KEY_PAGE_DOWN:
    case platform::KEY_HOME:
        if (play_key_count_ < PLAY_KEYS) play_keys_[play_key_count_++] = key.code();
        break;
    default: break;
    }
    return key == platform::DynamicKey(platform::KEY_ESCAPE, false, false, false);
}

int zoWINRASTER::next_play_key() {
    if (!play_key_count_) return 0;
    const int k = play_keys_[0];
    for (int i = 1; i < play_key_count_; ++i) play_keys_[i - 1] = play_keys_[i];
    --play_key_count_;
    return k;
}

void zoWINRASTER::set_overlay(const std::uint32_t* argb, int w, int h) {
    if (!argb || w <= 0 || h <= 0) {
        overlay_.reset();
        overlay_w_ = overlay_h_ = 0;
        return;
    }
    if (w != overlay_w_ || h != overlay_h_) overlay_ = std::make_unique<std::uint32_t[]>(std::size_t(w) * h);
    std::copy(argb, argb + std::size_t(w) * h, overlay_.get());
    overlay_w_ = w;
    overlay_h_ = h;
}

void zoWINRASTER::show_again() {
    if (!surface_ready_) return;
    try {
        surface_->copy(console_);
        if (overlay_) console_.overlay(overlay_.get(), overlay_w_, overlay_h_);
        console_.update();
    } catch (const platform::DynamicError& e) {
        fatal_error(PREFIX, e.message());
    }
}

bool zoWINRASTER::screenshot_requested() {
    const bool r = screenshot_;
    // Cleared on reading, so one press of F12 is reported once even if the caller asks again.
    screenshot_ = false;
    return r;
}
