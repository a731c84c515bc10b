// The framebuffer wrappers the window output is written against: a console (the window or the
// full screen), an off-screen surface that is copied onto it, and the small value objects around
// them. Every library failure raises DynamicError; nothing else in the program throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace platform {

class DynamicError {
public:
    explicit DynamicError(const char* message);
    const char* message() const { return text_; }

private:
    char text_[256];
};

// Direct-colour pixel layout.
class DynamicFormat {
public:
    DynamicFormat(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);
    int bits() const { return bits_; }
    int bytes() const { return (bits_ + 7) / 8; }
    std::uint32_t r() const { return r_; }
    std::uint32_t g() const { return g_; }
    std::uint32_t b() const { return b_; }
    std::uint32_t a() const { return a_; }
    // 32 bits with masks 0xFF0000, 0xFF00, 0xFF, 0: the frame layout.
    bool is_frame_layout() const;

private:
    int bits_;
    std::uint32_t r_, g_, b_, a_;
};

class DynamicColor {
public:
    DynamicColor(float r, float g, float b, float a) : r_(r), g_(g), b_(b), a_(a) {}
    // The colour as a pixel of the format (channels truncated).
    std::uint32_t pack(const DynamicFormat& format) const;

private:
    float r_, g_, b_, a_;
};

// Key codes the program compares against (virtual-key numbering).
enum : int {
    KEY_TAB = 0x09,
    KEY_ENTER = 0x0D,
    KEY_ESCAPE = 0x1B,
    KEY_SPACE = 0x20,
    KEY_PAGE_UP = 0x21,
    KEY_PAGE_DOWN = 0x22,
    KEY_HOME = 0x24,
    KEY_LEFT = 0x25,
    KEY_RIGHT = 0x27,
    KEY_F12 = 0x7B,
};

class DynamicKey {
public:
    explicit DynamicKey(int code = 0, bool alt = false, bool shift = false, bool control = false)
        : code_(code), alt_(alt), shift_(shift), control_(control) {}
    int code() const { return code_; }
    bool alt() const { return alt_; }
    bool shift() const { return shift_; }
    bool control() const { return control_; }
    bool operator==(const DynamicKey& o) const = default;

private:
    int code_;
    bool alt_, shift_, control_;
};

struct DynamicMode {
    int width = 0, height = 0, bits = 0;
    bool valid = false;
};

// Largest rectangle of the given aspect centred in a window: where the picture goes.
struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};
Rect letterbox(int window_w, int window_h, int aspect_w = 4, int aspect_h = 3);

// What a console needs from a display: the SDL window, or a memory screen for headless runs.
class ConsoleDevice {
public:
    virtual ~ConsoleDevice() = default;
    // Opens the display; throws DynamicError.
    virtual void open(const char* title, int width, int height, bool windowed, bool vsync) = 0;
    // Scales a 32-bit frame-layout image onto the whole display (nearest neighbour, 4:3 letterbox).
    virtual void copy(const std::uint32_t* pixels, int width, int height, int pitch) = 0;
    virtual void update() = 0;
    // Next key press, if any. Closing the window arrives as Escape.
    virtual bool poll_key(DynamicKey* key) = 0;
    virtual void* window_handle() = 0;
    // What the next update will show, as w x h frame-layout pixels; false when the size differs
    // or the display cannot be read.
    virtual bool read_back(std::uint32_t* pixels, int w, int h) = 0;
    // Size of the display in pixels.
    virtual void size(int* w, int* h) = 0;
    // The size the window system gives the window, where it can be asked; false otherwise.
    virtual bool real_size(int* w, int* h) {
        size(w, h);
        return false;
    }
    // After copy, before update: a w x h picture (0xAARRGGBB, alpha 0 clear) laid unscaled over
    // the top-left corner of the display.
    virtual void overlay(const std::uint32_t* argb, int w, int h) = 0;
};

std::unique_ptr<ConsoleDevice> make_sdl_console_device();

class DynamicConsole {
public:
    // Without a device the SDL display is used.
    explicit DynamicConsole(std::unique_ptr<ConsoleDevice> device = nullptr);
    ~DynamicConsole();

    // "windowed output" asks for a window; "no vsync" turns vertical sync off. Others are ignored.
    void option(const char* text);
    void open(const char* title, int width, int height, const DynamicFormat& format, int pages = 0);
    void update();
    bool key();
    DynamicKey read();
    void* window();
    void overlay(const std::uint32_t* argb, int w, int h) { device_->overlay(argb, w, h); }

    bool is_open() const { return open_; }
    int width() const { return width_; }
    int height() const { return height_; }
    ConsoleDevice& device() { return *device_; }
    const std::array<DynamicMode, 256>& modes() const { return modes_; }

private:
    std::unique_ptr<ConsoleDevice> device_;
    std::array<DynamicMode, 256> modes_{};
    bool windowed_ = false;
    bool vsync_ = true;
    bool open_ = false;
    bool pending_ = false;
    DynamicKey pending_key_;
    int width_ = 0, height_ = 0;
};

// Off-screen image in one of the direct formats (8, 15, 16, 24 or 32 bits).
class DynamicSurface {
public:
    DynamicSurface(int width, int height, const DynamicFormat& format);
    ~DynamicSurface();
    DynamicSurface(const DynamicSurface&) = delete;
    DynamicSurface& operator=(const DynamicSurface&) = delete;

    void* lock();
    void unlock();
    int pitch() const { return pitch_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const DynamicFormat& format() const { return format_; }
    void clear(const DynamicColor& color);
    // Whole surface onto the whole console.
    void copy(DynamicConsole& console);

private:
    int width_, height_, pitch_;
    DynamicFormat format_;
    unsigned char* pixels_;
    std::uint32_t* staging_ = nullptr;  // 32-bit copy for the other formats
    bool locked_ = false;
};

// Expands one row of a surface format into frame-layout pixels (8 bits are grey levels).
void expand_row(const DynamicFormat& format, const unsigned char* src, std::uint32_t* dst, int width);

}  // namespace platform
