// Shared harness of the reader fuzz targets. A fatal error of the system is the expected end of
// a bad input: the intercept checks that it is a report of the reader under test (or the memory
// error of an allocation too large for the pool) and jumps back to the harness, which frees what
// the reader left behind (every block of the input, through the allocator of
// lightwave_fuzz_support.h). Any other report, a crash or a sanitizer finding is a fault.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fuzz/lightwave_fuzz_support.h"
#include "raster/bitmap.h"
#include "raster/image_resample.h"
#include "runtime/fatal.h"
#include "runtime/temp_area.h"

namespace fuzz {

inline std::jmp_buf g_jump;
inline const char* g_prefix = nullptr;

// The composed message is the header line, then the prefix and the text.
[[noreturn]] inline void intercept(const char* message) {
    const char* body = std::strchr(message, '\n');
    body = body ? body + 1 : message;
    const bool reader = g_prefix && std::strncmp(body, g_prefix, std::strlen(g_prefix)) == 0;
    const bool memory = *body == '\n' || *body == 0;
    if (!reader && !memory) {
        std::fprintf(stderr, "unexpected fatal report:\n%s", message);
        std::abort();
    }
    std::longjmp(g_jump, 1);
}

// Once per process: the intercept and the player's default temporary area.
inline void setup(const char* prefix) {
    static const bool done = [prefix] {
        g_prefix = prefix;
        fatal_set_intercept(intercept);
        temp_init(2048000);
        return true;
    }();
    (void)done;
}

// Decodes with one reader; a decoded picture is also converted to the frame format, which reads
// every pixel through its type (palettes included).
// What the reader allocated is released after a fatal error too, so that leak detection finds
// only real leaks.
template <class Reader>
int run_image_reader(const std::uint8_t* data, std::size_t size, Reader read) {
    setup("zoBITMAP: ");
    static zoBITMAP bitmap;
    static std::uint32_t counter = 0;
    bitmap.release();
    bitmap.allocation_mode = BMP_ALLOC_PLAIN;
    lwfuzz::g_generation = ++counter;
    if (setjmp(g_jump) == 0) {
        if (read(&bitmap, data, size) && std::int64_t(bitmap.width) * bitmap.height <= (1 << 16))
            resample(&bitmap, 0, 0, BMP_RGBA8888);
        bitmap.release();
        lwfuzz::disown(lwfuzz::g_generation);
    } else {
        lwfuzz::sweep(lwfuzz::g_generation);
        new (&bitmap) zoBITMAP;  // its blocks are gone with the sweep
    }
    lwfuzz::g_generation = 0;
    return 0;
}

}  // namespace fuzz
