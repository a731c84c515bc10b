/*
 * Converts pictures from several direct-colour layouts into one 32-bit layout and passes them to a
 * display device. A caller locks a surface, writes pixels, unlocks it and copies it onto an opened
 * console; clear and copy refuse a locked surface. Pixels already in the frame layout go to the
 * device as they are, others are expanded row by row through a staging buffer. The console stores
 * its options until open hands them over, and holds at most one key fetched ahead of the reader.
 */
#include "platform/dynamic.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace platform {

DynamicError::DynamicError(const char* message) {
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    // Keeping a copy lets the error outlive a source buffer such as SDL's own error text.
    std::strncpy(text_, message ? message : "", sizeof text_ - 1);
    text_[sizeof text_ - 1] = 0;
}

DynamicFormat::DynamicFormat(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
    : bits_(bits), r_(r), g_(g), b_(b), a_(a) {}

bool DynamicFormat::is_frame_layout() const {
    return bits_ == 32 && r_ == 0xFF0000 && g_ == 0xFF00 && b_ == 0xFF && a_ == 0;
}

namespace {

// Channel value 0..1 placed into a mask, truncated.
std::uint32_t place(float v, std::uint32_t mask) {
    // A zero mask has no lowest bit: countr_zero would give 32, and shifting a 32-bit value that
    // far is undefined.
    if (!mask) return 0;
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    // For example 0.5 in mask 0xF800: shift 11, max 31, 15.5 truncated to 15, result 0x7800.
    return std::uint32_t(v * float(max)) << shift;
}

// Mask channel of a pixel widened to 8 bits by repeating its top bits.
std::uint32_t widen(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    std::uint32_t v = (pixel & mask) >> shift;
    if (width >= 8) return v >> (width - 8);
    std::uint32_t out = 0;
    // Repeats the channel until at least 8 bits are filled, then drops the surplus. With 5 bits,
    // 10110 becomes 1011010110, and the shift by 2 leaves 10110101; 31 becomes 255, so full
    // brightness stays full.
    for (int filled = 0; filled < 8; filled += width) out = (out << width) | v;
    return (out >> (((8 + width - 1) / width) * width - 8)) & 0xFF;
}

}  // namespace

std::uint32_t DynamicColor::pack(const DynamicFormat& f) const {
    // An 8-bit pixel is a grey level, so the masks play no part: three channels of 0.5 average to
    // 127.5 and give 127.
    if (f.bits() == 8) return std::uint32_t((r_ + g_ + b_) / 3.0f * 255.0f) & 0xFF;
    return place(r_, f.r()) | place(g_, f.g()) | place(b_, f.b()) | place(a_, f.a());
}

void expand_row(const DynamicFormat& f, const unsigned char* src, std::uint32_t* dst, int width) {
    const int bytes = f.bytes();
    for (int x = 0; x < width; ++x, src += bytes) {
        std::uint32_t p = 0;
        // Assembles the pixel from its low byte up, the order clear writes it in. A 15-bit format
        // takes two bytes here.
        for (int i = 0; i < bytes; ++i) p |= std::uint32_t(src[i]) << (8 * i);
        if (bytes == 1) {
            dst[x] = p << 16 | p << 8 | p;
            continue;
        }
        dst[x] = widen(p, f.r()) << 16 | widen(p, f.g()) << 8 | widen(p, f.b());
    }
}

Rect letterbox(int window_w, int window_h, int aspect_w, int aspect_h) {
    if (window_w <= 0 || window_h <= 0) return {0, 0, 0, 0};
    // Tries the full width first and falls back to the full height. A 1920x1080 window at 4:3
    // would need 1440 rows, so it gets 1080 rows and 1440 columns, starting at x = 240. The
    // products are 64-bit so that they cannot overflow int.
    int w = window_w, h = int(std::int64_t(window_w) * aspect_h / aspect_w);
    if (h > window_h) {
        h = window_h;
        w = int(std::int64_t(window_h) * aspect_w / aspect_h);
    }
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

DynamicConsole::DynamicConsole(std::unique_ptr<ConsoleDevice> device)
    : device_(device ? std::move(device) : make_sdl_console_device()) {}

DynamicConsole::~DynamicConsole() = default;

// Options only set flags that open reads, so they must be given before it.
void DynamicConsole::option(const char* text) {
    if (!text) return;
    if (std::strcmp(text, "windowed output") == 0) windowed_ = true;
    if (std::strcmp(text, "no vsync") == 0) vsync_ = false;
}

void DynamicConsole::open(const char* title, int width, int height, const DynamicFormat&, int) {
    device_->open(title, width, height, windowed_, vsync_);
    width_ = width;
    height_ = height;
    open_ = true;
}

void DynamicConsole::update() {
    if (!open_) throw DynamicError("console is not open");
    device_->update();
}

bool DynamicConsole::key() {
    // A key already fetched stays until read takes it; asking repeatedly neither loses a press nor
    // polls the device again.
    if (!pending_) pending_ = device_->poll_key(&pending_key_);
    return pending_;
}

DynamicKey DynamicConsole::read() {
    // Like the library, reading without a waiting key would block; we answer a null key instead.
    if (!key()) return DynamicKey();
    pending_ = false;
    return pending_key_;
}

void* DynamicConsole::window() { return device_->window_handle(); }

DynamicSurface::DynamicSurface(int width, int height, const DynamicFormat& format)
    : width_(width), height_(height), format_(format) {
    const int bits = format.bits();
    if (width <= 0 || height <= 0) throw DynamicError("invalid surface size");
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        throw DynamicError("unsupported surface format");
    // Rows are packed without padding, so a 24-bit surface 5 pixels wide has a pitch of 15 bytes.
    pitch_ = width * format.bytes();
    // The surface is library memory, kept out of the program's pool like the library's own.
    pixels_ = static_cast<unsigned char*>(std::calloc(std::size_t(pitch_) * height, 1));
    if (!format.is_frame_layout())
        staging_ = static_cast<std::uint32_t*>(std::calloc(std::size_t(width) * height, 4));
    if (!pixels_ || (!format.is_frame_layout() && !staging_)) {
        // The destructor does not run when a constructor throws, so whichever buffer was obtained
        // is released here; free accepts the null one.
        std::free(pixels_);
        std::free(staging_);
        throw DynamicError("out of memory for the surface");
    }
}

DynamicSurface::~DynamicSurface() {
    std::free(pixels_);
    std::free(staging_);
}

void* DynamicSurface::lock() {
    // Locks do not nest: each lock needs its unlock before the next lock, clear or copy.
    if (locked_) throw DynamicError("surface is already locked");
    locked_ = true;
    return pixels_;
}

void DynamicSurface::unlock() {
    if (!locked_) throw DynamicError("surface is not locked");
    locked_ = false;
}

void DynamicSurface::clear(const DynamicColor& color) {
    if (locked_) throw DynamicError("surface is locked");
    const std::uint32_t p = color.pack(format_);
    const int bytes = format_.bytes();
    for (int y = 0; y < height_; ++y) {
        unsigned char* row = pixels_ + std::size_t(y) * pitch_;
        for (int x = 0; x < width_; ++x)
            for (int i = 0; i < bytes; ++i) row[x * bytes + i] = (unsigned char)(p >> (8 * i));
    }
}

void DynamicSurface::copy(DynamicConsole& console) {
    if (locked_) throw DynamicError("surface is locked");
    if (!console.is_open()) throw DynamicError("console is not open");
    if (format_.is_frame_layout()) {
        console.device().copy(reinterpret_cast<const std::uint32_t*>(pixels_), width_, height_, pitch_);
        return;
    }
    for (int y = 0; y < height_; ++y)
        expand_row(format_, pixels_ + std::size_t(y) * pitch_, staging_ + std::size_t(y) * width_, width_);
    // The device takes its pitch in bytes, while staging_ is indexed in pixels, hence the factor
    // 4.
    console.device().copy(staging_, width_, height_, width_ * 4);
}

}  // namespace platform
