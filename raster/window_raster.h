// The raster made visible: each presented frame goes, converted to the output depth, into rows
// 20..219 of a 320 x 240 surface that is scaled onto the window or the full screen.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dynamic.h"
#include "raster/raster.h"

// Output depth classes: 8, 15, 16, 24 and 32 bits.
enum : int { DEPTH_CLASS_8 = 0, DEPTH_CLASS_15 = 1, DEPTH_CLASS_16 = 2, DEPTH_CLASS_24 = 3, DEPTH_CLASS_32 = 4 };
constexpr int DEPTH_CLASSES = 5;

// Bytes one pixel takes in a depth class.
int depth_class_bytes(int depth_class);
// The surface format that matches a depth class.
platform::DynamicFormat depth_class_format(int depth_class);
// Converts width frame pixels (blue, green, red, fourth byte) into the class's pixels.
void convert_row(int depth_class, const std::uint8_t* src, std::uint8_t* dst, int width);

// The built-in loading banner: 258 x 25 pixels, 3 bytes each (blue, green, red), rows of 774
// bytes, after one leading row that is not shown.
constexpr int LOADING_W = 258, LOADING_H = 25, LOADING_ROW_BYTES = LOADING_W * 3;
const std::uint8_t* loading_picture_block();

// Keeps real-time presents at most cap a second: the productions move things a fixed amount per
// frame and were made for 60. Deadlines advance by whole periods, so a display whose rate is not a
// multiple of the cap still averages the cap; a display at or below the cap never waits.
class FramePacer {
public:
    explicit FramePacer(int cap = 0) { set_cap(cap); }
    void set_cap(int cap) {
        period_ = cap > 0 ? 1.0 / cap : 0;
        next_ = -1;
    }
    // Seconds to wait after a present at time now (seconds on any steady clock).
    double wait_after(double now);

private:
    double period_ = 0;
    double next_ = -1;
};

class zoWINRASTER : public zoRASTER {
public:
    using frame_sink_fn = void (*)(const zoBITMAP& frame, std::int32_t frame_number, void* user);

    // Without a device the SDL display is used.
    explicit zoWINRASTER(std::unique_ptr<platform::ConsoleDevice> device = nullptr);

    void open(std::int32_t mode, std::int32_t bits, std::int32_t windowed) override;
    void present() override;
    void show_loading_picture(const char* text, int steps) override;
    bool escape_pressed() override;

    // Before open: present without waiting for the vertical retrace.
    void set_vsync(bool on) { vsync_ = on; }
    // Presents per second at most; 0: as fast as the display takes them.
    void set_frame_cap(int per_second) { pacer_.set_cap(per_second); }
    // The native window, for the sound start-up.
    void* window_handle() const { return window_handle_; }
    // F12 was read since the last call (escape_pressed reads the keys).
    bool screenshot_requested();
    // A sink that sees every presented frame, as it is presented (captures, tests).
    void set_frame_sink(frame_sink_fn sink, void* user) {
        sink_ = sink;
        sink_user_ = user;
    }
    bool opened() const { return surface_ready_; }
    // The next of the playing keys read since (Space, Tab, Left, Right, Page Up, Page Down,
    // Home), 0 when none is waiting.
    int next_play_key();
    // A picture laid over the scaled frame at every present (0xAARRGGBB, w x h window pixels);
    // none when w or h is 0. Captures never see it.
    void set_overlay(const std::uint32_t* argb, int w, int h);
    // Shows the frame shown last again, with the overlay as it is now: nothing is counted.
    void show_again();

    platform::DynamicConsole& console() { return console_; }
    platform::DynamicSurface* surface() { return surface_.get(); }
    const char* loading_text() const { return loading_text_; }
    int loading_steps() const { return loading_steps_; }

private:
    platform::DynamicConsole console_;
    std::unique_ptr<platform::DynamicSurface> surface_;
    bool surface_ready_ = false;
    bool vsync_ = true;
    bool screenshot_ = false;
    FramePacer pacer_;
    static constexpr int PLAY_KEYS = 16;
    int play_keys_[PLAY_KEYS] = {};
    int play_key_count_ = 0;
    std::unique_ptr<std::uint32_t[]> overlay_;
    int overlay_w_ = 0, overlay_h_ = 0;
    void* window_handle_ = nullptr;
    const char* loading_text_ = nullptr;
    int loading_steps_ = 0;
    frame_sink_fn sink_ = nullptr;
    void* sink_user_ = nullptr;
};

// The window raster on the headless screen, which keeps no pictures: everything but a display,
// for the tests and for headless and capture runs.
class HeadlessRaster : public zoWINRASTER {
public:
    HeadlessRaster();
};
