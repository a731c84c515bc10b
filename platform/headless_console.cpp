/*
 * Stands in for a window with two memory pictures: copy scales a frame into the back one, overlay
 * blends over it, and update publishes it as the shown one. Keys come from a queue instead of a
 * keyboard. Calls follow the order open, copy, overlay, update, and without keep open allocates no
 * pictures.
 */
#include "platform/headless_console.h"

#include <algorithm>

namespace platform {

void scale_nearest(const std::uint32_t* src, int src_w, int src_h, int src_pitch, std::uint32_t* dst, int dst_w,
                   int dst_h, int dst_pitch, Rect r) {
    for (int y = 0; y < dst_h; ++y) {
        std::uint32_t* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(dst) +
                                                              std::size_t(y) * dst_pitch);
        // An empty rectangle lets no row past this test, so the division by r.h below never sees
        // 0.
        if (y < r.y || y >= r.y + r.h) {
            std::fill(row, row + dst_w, 0u);
            continue;
        }
        // Rounds down, which keeps the last row in range: 480 rows shown on 960 give 959 * 480 /
        // 960 = 479. The product is 64 bits wide so that it cannot overflow. Pitches are in bytes.
        const int sy = int(std::int64_t(y - r.y) * src_h / r.h);
        const std::uint32_t* srow = reinterpret_cast<const std::uint32_t*>(
            reinterpret_cast<const unsigned char*>(src) + std::size_t(sy) * src_pitch);
        for (int x = 0; x < dst_w; ++x)
            row[x] = (x < r.x || x >= r.x + r.w) ? 0u : srow[std::int64_t(x - r.x) * src_w / r.w];
    }
}

HeadlessConsoleDevice::HeadlessConsoleDevice(int screen_w, int screen_h, bool keep)
    : screen_w_(screen_w), screen_h_(screen_h), keep_(keep) {}

void HeadlessConsoleDevice::open(const char*, int width, int height, bool windowed, bool vsync) {
    // An injected failure fires once and before anything changes, so the next open can succeed.
    if (fail_message_) {
        const char* m = fail_message_;
        fail_message_ = nullptr;
        throw DynamicError(m);
    }
    if (windowed) {
        screen_w_ = width;
        screen_h_ = height;
    }
    windowed_ = windowed;
    vsync_ = vsync;
    if (keep_) {
        back_.assign(std::size_t(screen_w_) * screen_h_, 0);
        // Gives shown_pixel a black picture to read before the first update.
        shown_ = back_;
    }
    opened_ = true;
}

void HeadlessConsoleDevice::resize(int w, int h) {
    screen_w_ = w;
    screen_h_ = h;
    back_.assign(std::size_t(w) * h, 0);
}

void HeadlessConsoleDevice::copy(const std::uint32_t* pixels, int width, int height, int pitch) {
    if (!opened_) throw DynamicError("console is not open");
    if (!keep_) return;
    scale_nearest(pixels, width, height, pitch, back_.data(), screen_w_, screen_h_, screen_w_ * 4,
                  letterbox(screen_w_, screen_h_));
}

void HeadlessConsoleDevice::update() {
    // A copy and not a swap, so read_back still finds the picture afterwards.
    if (keep_) shown_ = back_;
    ++updates_;
}

bool HeadlessConsoleDevice::read_back(std::uint32_t* pixels, int w, int h) {
    if (w != screen_w_ || h != screen_h_ || back_.empty()) return false;
    std::copy(back_.begin(), back_.end(), pixels);
    return true;
}

bool HeadlessConsoleDevice::poll_key(DynamicKey* key) {
    if (keys_.empty()) return false;
    *key = keys_.front();
    keys_.pop_front();
    return true;
}

}  // namespace platform

namespace platform {

void HeadlessConsoleDevice::overlay(const std::uint32_t* argb, int w, int h) {
    if (back_.empty()) return;
    for (int y = 0; y < h && y < screen_h_; ++y)
        for (int x = 0; x < w && x < screen_w_; ++x) {
            const std::uint32_t s = argb[std::size_t(y) * w + x], a = s >> 24;
            if (!a) continue;
            std::uint32_t& d = back_[std::size_t(y) * screen_w_ + x];
            std::uint32_t out = 0;
            for (int c = 0; c < 24; c += 8) {
                // Alpha 128 with 200 over 100 gives (200 * 128 + 100 * 127) / 255 = 150. The top
                // byte of the result stays 0, as in the frame layout.
                const std::uint32_t sc = (s >> c) & 0xFF, dc = (d >> c) & 0xFF;
                out |= ((sc * a + dc * (255 - a)) / 255) << c;
            }
            d = out;
        }
}

}  // namespace platform
