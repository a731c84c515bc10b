// The memory pool: one block from the system, managed first-fit with 32-byte headers. When a
// request finds no room the block grows in place (where the system allows), so large scenes
// are not bounded by the size the pool started with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : int { MEM_OBJECT = 0, MEM_ARRAY = 1 };

// What the pool needs from the system. alloc must return zero-filled memory or null. grow
// lengthens a block in place to `bytes`, the new part zero-filled, or says it cannot; without it
// the pool keeps the size it started with.
struct SystemMemory {
    void* (*alloc)(std::size_t bytes);
    void (*release)(void* block);
    void (*sleep_ms)(unsigned ms);
    bool (*grow)(void* block, std::size_t bytes) = nullptr;
};

class MemoryPool {
public:
    static constexpr std::uint32_t GUARD = 0xF748239F;
    static constexpr unsigned HEADER = 32;
    // The most a pool grows to: block links are 32-bit offsets.
    static constexpr std::uint32_t MAX_SIZE = 0x80000000u;
    // Growth comes in steps of at least this, so a scene's many allocations grow the pool rarely.
    static constexpr std::uint32_t GROWTH_STEP = 8u << 20;

    explicit MemoryPool(const SystemMemory* system = nullptr);

    void init(std::uint32_t kb);
    void* alloc(std::size_t bytes, int kind);
    void free(void* data, int kind);
    void release();
    void trace(std::FILE* out) const;

    bool initialised() const { return initialised_; }
    std::uint32_t free_bytes() const { return free_bytes_; }
    std::uint32_t pool_size() const { return pool_size_; }
    // Offset of the highest allocated end from the first block.
    std::uint32_t peak() const { return peak_; }
    // True when p points into the pool's blocks.
    bool owns(const void* p) const;
    // Whether alloc(bytes) would be served now, from a free block or by growing the pool.
    bool would_fit(std::size_t bytes) const;
    // Brings the margin bytes of the pool past its peak into memory (they stay zero), so that
    // the next allocations' first touches cost no page faults.
    void prefault(std::uint32_t margin) const;

    // Walks the block list; for tests and the trace.
    struct Stats {
        unsigned blocks, used;
        std::uint32_t largest_free;
    };
    Stats stats() const;

private:
    struct Header;
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    Header* at(std::uint32_t offset) const;
    static void check_layout();
    std::uint32_t offset_of(const Header* h) const;
    void absorb_next(Header* h);
    Header* find_free(std::uint32_t rounded) const;
    void link_free(Header* h, std::uint32_t previous, std::uint32_t next);
    void unlink_free(Header* h);
    void insert_free(Header* h);
    bool grow(std::uint32_t rounded);

    const SystemMemory* system_;
    [[noreturn]] void out_of_pool(std::size_t bytes) const;

    bool initialised_ = false;
    void* pool_block_ = nullptr;
    unsigned char* first_ = nullptr;
    std::uint32_t pool_size_ = 0;
    std::uint32_t rover_ = NONE;
    std::uint32_t free_bytes_ = 0;
    std::uint32_t peak_ = 0;
};

// The program's pool.
MemoryPool& mem_pool();

void mem_init(std::uint32_t kb);
void* mem_alloc(std::size_t bytes, int kind);
void mem_free(void* data, int kind);
std::uint32_t mem_free_bytes();
// Whether mem_alloc(bytes) would find room now (instead of ending in the pool's fatal error).
bool mem_would_fit(std::size_t bytes);
// The margin bytes of the pool past its peak brought into memory (MemoryPool::prefault).
void mem_prefault(std::uint32_t margin);
void mem_release();

// A copy of a text in memory of its own (delete[] it); null for null.
char* copy_text(const char* text);
void mem_trace();
// Remembers the span of a pool returned to the system, so late deletes of its objects are ignored.
void mem_retire_range(const void* begin, std::size_t bytes);

// The request of the demo object at start-up and of an allocation that comes first.
constexpr std::uint32_t MEM_DEMO_KB = 81920;
constexpr std::uint32_t MEM_DEFAULT_KB = 28000;
