// A console without a display: the picture lands in a memory screen and keys are injected.
// Used by headless runs and by tests that look at what the window would show.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/dynamic.h"

namespace platform {

// Nearest-neighbour scaling of a 32-bit image into rect of a 32-bit screen; the rest of the
// screen is painted black.
void scale_nearest(const std::uint32_t* src, int src_w, int src_h, int src_pitch, std::uint32_t* dst, int dst_w,
                   int dst_h, int dst_pitch, Rect rect);

class HeadlessConsoleDevice : public ConsoleDevice {
public:
    // The memory screen's size; a full-screen open takes this size too (the "desktop"). Without
    // keep the pictures go nowhere: a headless run pays for no screen it never looks at.
    explicit HeadlessConsoleDevice(int screen_w = 640, int screen_h = 480, bool keep = true);

    void open(const char* title, int width, int height, bool windowed, bool vsync) override;
    void copy(const std::uint32_t* pixels, int width, int height, int pitch) override;
    void update() override;
    bool poll_key(DynamicKey* key) override;
    void* window_handle() override { return this; }
    bool read_back(std::uint32_t* pixels, int w, int h) override;
    void overlay(const std::uint32_t* argb, int w, int h) override;
    void size(int* w, int* h) override {
        *w = screen_w_;
        *h = screen_h_;
    }

    // Test controls.
    void push_key(const DynamicKey& key) { keys_.push_back(key); }
    void close_window() { keys_.push_back(DynamicKey(KEY_ESCAPE)); }
    void resize(int w, int h);
    void fail_next_open(const char* message) { fail_message_ = message; }

    // What was shown by the last update.
    const std::vector<std::uint32_t>& shown() const { return shown_; }
    std::uint32_t shown_pixel(int x, int y) const { return shown_[std::size_t(y) * screen_w_ + x]; }
    int screen_w() const { return screen_w_; }
    int screen_h() const { return screen_h_; }
    int updates() const { return updates_; }
    bool windowed() const { return windowed_; }
    bool vsync() const { return vsync_; }

private:
    int screen_w_, screen_h_;
    std::vector<std::uint32_t> back_, shown_;
    std::deque<DynamicKey> keys_;
    const char* fail_message_ = nullptr;
    bool keep_;
    bool opened_ = false, windowed_ = false, vsync_ = true;
    int updates_ = 0;
};

}  // namespace platform
