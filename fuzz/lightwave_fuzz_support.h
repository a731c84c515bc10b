// What the LightWave fuzz programs share: fatal errors return to the fuzzer instead of ending the
// process, and every block allocated during one input is released when that input ends in one.
// The list is locked: libFuzzer's -jobs runs its children from threads that allocate too. With a
// pool limit, an input's blocks may not add up to more than the player's pool holds: that fails
// with the pool's fatal error, as it would there.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "engine3d/engine.h"
#include "engine3d/math.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/temp_area.h"

namespace lwfuzz {

// Header in front of every block; blocks of the running input carry its generation.
struct Block {
    Block* previous;
    Block* next;
    void* raw;
    std::uint32_t generation;
    std::uint32_t size;  // of blocks counted against the pool limit
};
static_assert(sizeof(Block) == 32);

inline Block g_blocks{&g_blocks, &g_blocks, nullptr, 0, 0};
inline std::uint32_t g_generation = 0;  // 0 outside an input
inline std::jmp_buf g_return;
// Recursive: a sanitizer report from inside the list allocates on the same thread.
inline std::recursive_mutex g_lock;
inline std::size_t g_pool_limit = 0;  // 0: none
inline std::size_t g_pool_used = 0;   // by the running input

inline void* allocate(std::size_t n, std::size_t align) {
    std::size_t counted = 0;
    if (g_pool_limit && g_generation) {
        if (n >= g_pool_limit - g_pool_used) fatal_category(FATAL_ALLOCATION, nullptr);
        counted = n;
    }
    const std::size_t head = align > sizeof(Block) ? align : sizeof(Block);
    void* raw = nullptr;
    if (posix_memalign(&raw, align > alignof(std::max_align_t) ? align : alignof(std::max_align_t), head + n) != 0)
        std::abort();
    auto* b = reinterpret_cast<Block*>(static_cast<char*>(raw) + head - sizeof(Block));
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    b->raw = raw;
    b->generation = g_generation;
    b->size = std::uint32_t(counted);
    g_pool_used += counted;
    b->next = g_blocks.next;
    b->previous = &g_blocks;
    g_blocks.next->previous = b;
    g_blocks.next = b;
    return static_cast<char*>(raw) + head;
}

// Unlinked blocks point at themselves, so that dropping one later changes nothing else.
inline void drop(Block* b) {
    if (b->size && b->generation == g_generation) g_pool_used -= b->size;
    b->previous->next = b->next;
    b->next->previous = b->previous;
    std::free(b->raw);
}

// After an input that ended normally: the list lets go of what it left, so that a block nothing
// else points to is the leak the leak checker reports, with the place it was allocated.
inline void disown(std::uint32_t generation) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (Block* b = g_blocks.next; b != &g_blocks;) {
        Block* next = b->next;
        if (b->generation == generation) {
            b->previous->next = b->next;
            b->next->previous = b->previous;
            b->previous = b->next = b;
        }
        b = next;
    }
}

inline void release(void* p) {
    if (!p) return;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    drop(reinterpret_cast<Block*>(p) - 1);
}

inline void sweep(std::uint32_t generation) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (Block* b = g_blocks.next; b != &g_blocks;) {
        Block* next = b->next;
        if (b->generation == generation) drop(b);
        b = next;
    }
}

// In place of the report: a rejected input is the expected end, and millions of reports would
// only fill the log.
[[noreturn]] inline void back_to_fuzzer(const char*) { std::longjmp(g_return, 1); }

inline void setup() {
    fast_math_init();
    fs_init(nullptr);
    g_engine = new zoENGINE(nullptr);
    // Made here, outside every input, so that no sweep releases it under its users.
    temp_init(0);
    fatal_set_intercept(back_to_fuzzer);
}

// Runs one input; a fatal error ends it cleanly, with whatever it had allocated released, and
// what a normal end left behind is open to the leak checker.
template <typename F>
void run(F&& body) {
    static std::uint32_t counter = 0;
    g_generation = ++counter;
    if (setjmp(g_return) == 0) {
        body();
        disown(g_generation);
    } else {
        sweep(g_generation);
    }
    g_generation = 0;
}

}  // namespace lwfuzz

// The allocator of the fuzz programs (the pool's operators are left out of fuzzing builds).
void* operator new(std::size_t n) { return lwfuzz::allocate(n, 16); }
void* operator new[](std::size_t n) { return lwfuzz::allocate(n, 16); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return lwfuzz::allocate(n, 16); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return lwfuzz::allocate(n, 16); }
void* operator new(std::size_t n, std::align_val_t a) { return lwfuzz::allocate(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return lwfuzz::allocate(n, std::size_t(a)); }
void operator delete(void* p) noexcept { lwfuzz::release(p); }
void operator delete[](void* p) noexcept { lwfuzz::release(p); }
void operator delete(void* p, std::size_t) noexcept { lwfuzz::release(p); }
void operator delete[](void* p, std::size_t) noexcept { lwfuzz::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { lwfuzz::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { lwfuzz::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { lwfuzz::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { lwfuzz::release(p); }
