/*
 * Keeps one block from the memory pool as shared scratch space: the first temp_init fixes its size
 * until temp_release, and temp_get hands out that same pointer each time, so a new user overwrites
 * what the last one left.
 */
#include "runtime/temp_area.h"

#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace {

struct zoTEMP {
    void* area = nullptr;
    std::int32_t size = 0;
    bool allocated = false;
};

zoTEMP g_temp;

}  // namespace

void* temp_init(std::int32_t bytes) {
    if (g_temp.allocated) return g_temp.area;
    g_temp.allocated = true;
    if (bytes == 0) bytes = TEMP_DEFAULT_SIZE;
    g_temp.area = mem_alloc(static_cast<std::uint32_t>(bytes), MEM_ARRAY);
    g_temp.size = bytes;
    return g_temp.area;
}

void* temp_get(std::int32_t bytes) {
    // A request before start-up asked for the area gets the default one.
    if (!g_temp.allocated) temp_init(0);
    // The area does not grow: after temp_init(4096) a request for 5000 bytes ends here.
    if (bytes > g_temp.size) fatal_error("zoTEMP : ", "not enough temporarily memory.");
    return g_temp.area;
}

void* temp_area() { return g_temp.area; }
std::int32_t temp_size() { return g_temp.size; }

void temp_release() {
    if (!g_temp.allocated) return;
    g_temp.allocated = false;
    mem_free(g_temp.area, MEM_ARRAY);
    g_temp.area = nullptr;
    g_temp.size = 0;
}
