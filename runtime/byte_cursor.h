// A bounded little-endian cursor over bytes in memory, shared by every file reader.
// Reads past the end return zeros and set `failed`; the reader checks it and reports the
// fault in its own words. Nothing here ever reads outside [begin, end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteCursor {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* cur = nullptr;
    const std::uint8_t* end = nullptr;
    bool failed = false;

    ByteCursor() = default;
    ByteCursor(const void* data, std::size_t size)
        : begin(static_cast<const std::uint8_t*>(data)), cur(begin), end(begin + size) {}

    std::size_t size() const { return std::size_t(end - begin); }
    std::size_t offset() const { return std::size_t(cur - begin); }
    std::size_t remaining() const { return std::size_t(end - cur); }
    bool at_end() const { return cur >= end; }
    bool has(std::size_t n) const { return n <= remaining(); }

    // Moves to an absolute offset; an offset past the end fails and leaves the cursor at the end.
    bool seek(std::size_t off) {
        if (off > size()) {
            failed = true;
            cur = end;
            return false;
        }
        cur = begin + off;
        return true;
    }
    bool skip(std::size_t n) {
        if (!has(n)) {
            failed = true;
            cur = end;
            return false;
        }
        cur += n;
        return true;
    }
    // Pointer to the next n bytes and advances past them; null when fewer remain.
    const std::uint8_t* take(std::size_t n) {
        if (!has(n)) {
            failed = true;
            cur = end;
            return nullptr;
        }
        const std::uint8_t* p = cur;
        cur += n;
        return p;
    }
    bool read(void* dst, std::size_t n) {
        const std::uint8_t* p = take(n);
        if (!p) {
            std::memset(dst, 0, n);
            return false;
        }
        std::memcpy(dst, p, n);
        return true;
    }

    std::uint8_t u8() {
        const std::uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    std::uint16_t u16() {
        const std::uint8_t* p = take(2);
        return p ? std::uint16_t(p[0] | p[1] << 8) : 0;
    }
    std::uint32_t u32() {
        const std::uint8_t* p = take(4);
        return p ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                       std::uint32_t(p[3]) << 24
                 : 0;
    }
    std::int16_t i16() { return std::int16_t(u16()); }
    std::int32_t i32() { return std::int32_t(u32()); }
    float f32() {
        std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Big-endian forms for IFF and PNG.
    std::uint16_t u16be() {
        const std::uint8_t* p = take(2);
        return p ? std::uint16_t(p[0] << 8 | p[1]) : 0;
    }
    std::uint32_t u32be() {
        const std::uint8_t* p = take(4);
        return p ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                       std::uint32_t(p[3])
                 : 0;
    }
    float f32be() {
        std::uint32_t bits = u32be();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};
