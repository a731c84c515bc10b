#include "runtime/memory.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "runtime/fatal.h"

// Block headers are 32 bytes: links are 32-bit offsets from the first block rather than
// pointers, which keeps the header size and the pool arithmetic the same on 64 bits. A free
// block has no source; its slot links the free blocks in address order instead, so a search
// passes over free blocks only and still takes the first that fits.
struct MemoryPool::Header {
    std::int32_t line;
    std::uint8_t kind;
    std::uint8_t in_use;
    std::uint8_t reserved;
    std::uint8_t split;
    union {
        const char* source;
        std::uint64_t source_slot;  // eight bytes where pointers have four (WebAssembly)
        struct {
            std::uint32_t previous, next;
        } free_link;
    };
    std::uint32_t previous;
    std::uint32_t next;
    std::uint32_t size;
    std::uint32_t guard;
};


namespace {

void system_sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

#ifdef __EMSCRIPTEN__
// The browser's heap has no reservations: the pool keeps its first size.
void* system_alloc(std::size_t bytes) { return std::calloc(1, bytes); }
void system_release(void* block) { std::free(block); }

const SystemMemory g_system{system_alloc, system_release, system_sleep};
#else
// A block is the start of a reservation of address space big enough for the largest pool; only
// the part in use is accessible (and counted by the system), so a pool grows where it lies and
// every block in it stays put. The page before the block records the reservation.
struct Reservation {
    std::size_t reserved;    // bytes of address space, the record's page included
    std::size_t accessible;  // bytes from the start made readable and writable
};

std::size_t page_size() {
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return page;
}
std::size_t whole_pages(std::size_t bytes) { return (bytes + page_size() - 1) & ~(page_size() - 1); }
Reservation* reservation_of(void* block) {
    return reinterpret_cast<Reservation*>(static_cast<unsigned char*>(block) - page_size());
}

void* system_alloc(std::size_t bytes) {
    const std::size_t page = page_size();
    const std::size_t accessible = page + whole_pages(bytes);
    std::size_t reserved = std::max(accessible, page + std::size_t(MemoryPool::MAX_SIZE) + 64 * 1024);
    void* base = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        // Address space is limited here: the block alone, without room to grow.
        reserved = accessible;
        base = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return nullptr;
    }
    if (mprotect(base, accessible, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, reserved);
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    // Large pages where the system offers them: a production's pictures and tables fill the
    // pool with a fault every 2 MB instead of every 4 KB, and the frames miss the TLB less.
    madvise(base, reserved, MADV_HUGEPAGE);
#endif
    auto* r = static_cast<Reservation*>(base);
    r->reserved = reserved;
    r->accessible = accessible;
    return static_cast<unsigned char*>(base) + page;
}

void system_release(void* block) {
    Reservation* r = reservation_of(block);
    munmap(r, r->reserved);
}

bool system_grow(void* block, std::size_t bytes) {
    Reservation* r = reservation_of(block);
    const std::size_t accessible = page_size() + whole_pages(bytes);
    if (accessible <= r->accessible) return true;
    if (accessible > r->reserved) return false;
    auto* base = reinterpret_cast<unsigned char*>(r);
    if (mprotect(base + r->accessible, accessible - r->accessible, PROT_READ | PROT_WRITE) != 0) return false;
    r->accessible = accessible;
    return true;
}

const SystemMemory g_system{system_alloc, system_release, system_sleep, system_grow};
#endif

constexpr std::uint32_t MIN_KB = 5000;
constexpr std::uint32_t PROBE_STEP_KB = 100;
constexpr std::uint32_t LEFT_TO_SYSTEM_KB = 2500;

}  // namespace

MemoryPool::MemoryPool(const SystemMemory* system) : system_(system ? system : &g_system) {}

MemoryPool::Header* MemoryPool::at(std::uint32_t offset) const {
    return offset == NONE ? nullptr : reinterpret_cast<Header*>(first_ + offset);
}

std::uint32_t MemoryPool::offset_of(const Header* h) const {
    return h ? static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(h) - first_) : NONE;
}

bool MemoryPool::owns(const void* p) const {
    if (!initialised_) return false;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto f = reinterpret_cast<std::uintptr_t>(first_);
    return a >= f && a - f <= pool_size_;
}

void MemoryPool::init(std::uint32_t kb) {
    if (initialised_) return;
    std::uint32_t got = kb;
    void* probe = nullptr;
    while (std::uint64_t(got) * 1024 + 32 > std::uint64_t(MIN_KB) * 1024 + 32) {
        probe = system_->alloc(std::size_t(got) * 1024 + 32);
        if (probe) break;
        got -= PROBE_STEP_KB;
    }
    if (got < MIN_KB) {
        std::fputs("unable to allocate enough memory to run demo.", stdout);
        std::fflush(stdout);
        std::_Exit(255);
    }
    if (got != kb) {
        std::printf("Warning: only %uKB of memory was allocated.\n", got);
        std::fputs("This may cause several slowdowns...\n", stdout);
        std::fflush(stdout);
        system_->sleep_ms(2000);
    }
    if (probe) system_->release(probe);
    got -= LEFT_TO_SYSTEM_KB;
    pool_block_ = system_->alloc(std::size_t(got) * 1024 + 32);
    if (!pool_block_) fatal_category(FATAL_MEMORY, "Cannot allocate initialmemory.");
    initialised_ = true;
    pool_size_ = got * 1024;

    auto start = reinterpret_cast<std::uintptr_t>(pool_block_);
    first_ = reinterpret_cast<unsigned char*>((start + 32) & ~std::uintptr_t(31));
    Header* h = reinterpret_cast<Header*>(first_);
    std::memset(h, 0, sizeof *h);
    h->kind = MEM_ARRAY;
    h->previous = NONE;
    h->next = NONE;
    h->size = pool_size_ - 64;
    h->guard = GUARD;
    h->free_link = {NONE, NONE};
    rover_ = 0;
    free_bytes_ = pool_size_ - 64;
    peak_ = 0;
}

// The allocation failure's message has no text of its own; the request is said on the console
// first, so a production that asks too much can be told from a fault.
[[noreturn]] void MemoryPool::out_of_pool(std::size_t bytes) const {
    std::fprintf(stderr, "memory pool: no room for %zu bytes (%u of %u bytes free)\n", bytes,
                 unsigned(free_bytes_ <= pool_size_ ? free_bytes_ : 0), unsigned(pool_size_));
    fatal_category(FATAL_ALLOCATION, nullptr);
}

// The rover heads the list of free blocks.
MemoryPool::Header* MemoryPool::find_free(std::uint32_t rounded) const {
    Header* h = at(rover_);
    while (h && h->size < rounded) h = at(h->free_link.next);
    return h;
}

void MemoryPool::link_free(Header* h, std::uint32_t previous, std::uint32_t next) {
    h->free_link.previous = previous;
    h->free_link.next = next;
    const std::uint32_t off = offset_of(h);
    if (previous == NONE)
        rover_ = off;
    else
        at(previous)->free_link.next = off;
    if (next != NONE) at(next)->free_link.previous = off;
}

void MemoryPool::unlink_free(Header* h) {
    const std::uint32_t previous = h->free_link.previous, next = h->free_link.next;
    if (previous == NONE)
        rover_ = next;
    else
        at(previous)->free_link.next = next;
    if (next != NONE) at(next)->free_link.previous = previous;
    h->source_slot = 0;
}

// Puts a free block without free neighbours into the list. Its predecessor is the nearest free
// block below it: sought along the list from the rover and back through the blocks below at
// once, whichever reaches it first.
void MemoryPool::insert_free(Header* h) {
    const std::uint32_t off = offset_of(h);
    if (rover_ == NONE || rover_ > off) {
        link_free(h, NONE, rover_);
        return;
    }
    std::uint32_t along = rover_;
    Header* back = at(h->previous);
    for (;;) {
        const std::uint32_t after = at(along)->free_link.next;
        if (after == NONE || after > off) break;
        along = after;
        if (back && !back->in_use) {
            along = offset_of(back);
            break;
        }
        if (back) back = at(back->previous);
    }
    link_free(h, along, at(along)->free_link.next);
}

// Lengthens the pool at its end by at least what the request lacks: the last block takes the
// new room when it is free, otherwise a new free block follows it. False when the system gives
// no more.
bool MemoryPool::grow(std::uint32_t rounded) {
    if (!system_->grow) return false;
    Header* last = at(rover_ != NONE ? rover_ : 0);
    while (last->next != NONE) last = at(last->next);
    const bool free_tail = !last->in_use;
    const std::uint64_t need = free_tail ? std::uint64_t(rounded) - last->size : std::uint64_t(rounded) + HEADER;
    std::uint64_t step = std::max<std::uint64_t>(need, std::max<std::uint64_t>(GROWTH_STEP, pool_size_ / 2));
    step = (step + 0xFFFF) & ~std::uint64_t(0xFFFF);
    if (pool_size_ + step > MAX_SIZE) step = (need + 1023) & ~std::uint64_t(1023);
    if (pool_size_ + step > MAX_SIZE) return false;
    if (!system_->grow(pool_block_, std::size_t(pool_size_ + step) + 32)) return false;

    const auto added = static_cast<std::uint32_t>(step);
    Header* room = last;
    if (free_tail) {
        last->size += added;
    } else {
        const std::uint32_t off = offset_of(last) + HEADER + last->size;
        room = at(off);
        std::memset(room, 0, sizeof *room);
        room->kind = MEM_ARRAY;
        room->previous = offset_of(last);
        room->next = NONE;
        room->size = added - HEADER;
        room->guard = GUARD;
        last->next = off;
    }
    pool_size_ += added;
    free_bytes_ += added;
    if (!free_tail) insert_free(room);
    return true;
}

bool MemoryPool::would_fit(std::size_t bytes) const {
    if (bytes >= MAX_SIZE) return false;
    const std::uint32_t rounded = static_cast<std::uint32_t>(bytes + 32) & ~31u;
    const bool growable = system_->grow && std::uint64_t(pool_size_) + rounded + HEADER <= MAX_SIZE;
    if (!initialised_) return bytes < std::size_t(MEM_DEFAULT_KB) * 1024 || growable;
    return (bytes < pool_size_ && find_free(rounded)) || growable;
}

void* MemoryPool::alloc(std::size_t bytes, int kind) {
    if (!initialised_) init(MEM_DEFAULT_KB);
    if (bytes >= MAX_SIZE) out_of_pool(bytes);
    const std::uint32_t rounded = static_cast<std::uint32_t>(bytes + 32) & ~31u;

    Header* h = find_free(rounded);
    if (!h) {
        if (!grow(rounded)) out_of_pool(bytes);
        h = find_free(rounded);
    }

    const std::uint32_t off = offset_of(h);
    if (h->size - rounded > 64) {
        const std::uint32_t split_off = off + HEADER + rounded;
        Header* s = at(split_off);
        std::memset(s, 0, sizeof *s);
        s->kind = MEM_ARRAY;
        s->size = h->size - rounded - HEADER;
        s->next = h->next;
        s->previous = off;
        s->guard = GUARD;
        if (Header* n = at(h->next)) n->previous = split_off;
        h->next = split_off;
        h->size = rounded;
        h->split = 1;
        // The rest takes the block's place among the free ones.
        link_free(s, h->free_link.previous, h->free_link.next);
    } else {
        h->split = 0;
        unlink_free(h);
    }

    free_bytes_ -= h->size + HEADER;
    if (off + rounded > peak_) peak_ = off + rounded;

    h->in_use = 1;
    h->kind = static_cast<std::uint8_t>(kind);
    h->line = 0;
    h->source_slot = 0;  // no source: the free links go
    return reinterpret_cast<unsigned char*>(h) + HEADER;
}

void MemoryPool::absorb_next(Header* h) {
    Header* n = at(h->next);
    h->size += n->size + HEADER;
    h->next = n->next;
    if (Header* after = at(n->next)) after->previous = offset_of(h);
    n->previous = NONE;
    n->next = NONE;
    n->size = 0;
    n->guard = 0;
    n->source_slot = 0;
}

void MemoryPool::free(void* data, int) {
    if (!data || !initialised_) return;
    auto p = reinterpret_cast<std::uintptr_t>(data);
    auto f = reinterpret_cast<std::uintptr_t>(first_);
    if (p - f > pool_size_ || p - f < HEADER)
        fatal_category(FATAL_MEMORY, "Trying to deallocate invalid memory area.");

    Header* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(data) - HEADER);
    // Without its guard the "header" is data, and its source pointer could lead anywhere.
    if (h->guard != GUARD) fatal_category(FATAL_MEMORY, "Trying to delete deallocated memory.");
    // A free block records no source or line.
    if (!h->in_use) fatal_category(FATAL_MEMORY, "Trying to delete deallocated memory.", 0, nullptr);

    h->in_use = 0;
    h->line = 0;
    free_bytes_ += h->size + HEADER;

    bool listed = false;
    if (Header* n = at(h->next); n && !n->in_use) {
        if (n->guard != GUARD) fatal_category(FATAL_MEMORY, "Corrupted memory.");
        // The block takes the place of the free one it absorbs.
        link_free(h, n->free_link.previous, n->free_link.next);
        listed = true;
        absorb_next(h);
    }
    if (Header* prev = at(h->previous); prev && !prev->in_use) {
        if (prev->guard != GUARD) fatal_category(FATAL_MEMORY, "Corrupted memory.");
        if (listed) unlink_free(h);
        absorb_next(prev);
        return;
    }
    if (!listed) insert_free(h);
}

void MemoryPool::release() {
    if (!initialised_) return;
    // The program's pool is released as the program ends, while objects of static lifetime that
    // live in it are still being destroyed: their memory stays readable (and their deletes do
    // nothing) until the process is gone.
    if (this == &mem_pool())
        mem_retire_range(first_, pool_size_);
    else
        system_->release(pool_block_);
    pool_block_ = nullptr;
    first_ = nullptr;
    initialised_ = false;
    rover_ = NONE;
}

MemoryPool::Stats MemoryPool::stats() const {
    Stats s{0, 0, 0};
    if (!initialised_) return s;
    for (const Header* h = at(0); h; h = at(h->next)) {
        ++s.blocks;
        if (h->in_use) ++s.used;
        else if (h->size > s.largest_free) s.largest_free = h->size;
        if (h->next != NONE && h->next > pool_size_) break;
    }
    return s;
}

void MemoryPool::trace(std::FILE* out) const {
    std::fputs("Tracing memory.\n", out);
    if (initialised_) {
        // The last block's missing successor is not a corruption; a link outside the pool is,
        // and the walk stops there rather than follow it.
        for (const Header* h = at(0); h; h = at(h->next)) {
            if (h->next != NONE && h->next > pool_size_) {
                const char* source = h->in_use && h->source ? h->source : "";
                std::fprintf(out, "corrupted memory block!\n%s %d\n", source, h->in_use ? h->line : 0);
                break;
            }
        }
    }
    const Stats s = stats();
    std::fprintf(out, "total blocks: %u\n", s.blocks);
    std::fprintf(out, "used blocks:  %u\n", s.used);
    std::fprintf(out, "largest free: %u\n", s.largest_free);
    std::fprintf(out, "free memory: %u\n", free_bytes_);
    std::fprintf(out, "memory peak: %u\n", peak_);
    std::fflush(out);
}

void MemoryPool::prefault(std::uint32_t margin) const {
#ifdef MADV_POPULATE_WRITE
    if (!initialised_) return;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(first_);
    const std::uintptr_t begin = start + peak_;
    const std::uintptr_t end = start + std::min<std::uint64_t>(pool_size_, std::uint64_t(peak_) + margin);
    // Whole pages inside the pool's block only; a kernel without the advice leaves the touches
    // to whoever comes first.
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1), to = end & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)margin;
#endif
}

MemoryPool& mem_pool() {
    // Constructed on first use so allocations during static initialisation find it.
    static MemoryPool pool;
    return pool;
}

#ifdef TULVARIS_SYSTEM_HEAP
// Sanitizer builds (the fuzz targets): every block comes from the system allocator, so that the
// address sanitizer sees each one's bounds; a request the pool of the player could never meet
// fails as it would there. Through operator new, so a fuzz program that replaces it (to release
// what an input left behind when a fatal error ended it) sees these blocks too.
void mem_init(std::uint32_t) {}
void* mem_alloc(std::size_t bytes, int) {
    if (bytes >= std::size_t(MEM_DEMO_KB) * 1024) fatal_category(FATAL_ALLOCATION, nullptr);
    void* p = ::operator new(bytes ? bytes : 1, std::nothrow);
    if (!p) fatal_category(FATAL_ALLOCATION, nullptr);
    return p;
}
void mem_free(void* data, int) { ::operator delete(data); }
std::uint32_t mem_free_bytes() { return MEM_DEMO_KB * 1024; }
bool mem_would_fit(std::size_t bytes) { return bytes < std::size_t(MEM_DEMO_KB) * 1024; }
void mem_prefault(std::uint32_t) {}
#else
void mem_init(std::uint32_t kb) { mem_pool().init(kb); }
void* mem_alloc(std::size_t bytes, int kind) { return mem_pool().alloc(bytes, kind); }
void mem_free(void* data, int kind) { mem_pool().free(data, kind); }
std::uint32_t mem_free_bytes() { return mem_pool().free_bytes(); }
bool mem_would_fit(std::size_t bytes) { return mem_pool().would_fit(bytes); }
void mem_prefault(std::uint32_t margin) { mem_pool().prefault(margin); }
#endif
void mem_release() { mem_pool().release(); }

char* copy_text(const char* text) {
    if (!text) return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* out = new char[n];
    std::memcpy(out, text, n);
    return out;
}
void mem_trace() { mem_pool().trace(stdout); }

// All of the program's objects and containers live in the pool. The pool is single-threaded:
// threads that libraries start for themselves (graphics drivers compiling shaders, for one)
// get their memory from the system allocator instead, and a pool block they release is handed
// back to the pool's own thread, which returns it at its next allocation or release.
namespace {

std::atomic<bool> g_owner_known{false};
pthread_t g_owner;

bool on_pool_thread() {
    if (!g_owner_known.load(std::memory_order_acquire)) {
        // The first allocation of the process comes from static initialisation on the main thread.
        g_owner = pthread_self();
        g_owner_known.store(true, std::memory_order_release);
        return true;
    }
    return pthread_equal(g_owner, pthread_self()) != 0;
}

// Pool blocks released by other threads, linked through their first word.
std::atomic<void*> g_deferred{nullptr};

void drain_deferred() {
    void* p = g_deferred.exchange(nullptr, std::memory_order_acquire);
    while (p) {
        void* next = *static_cast<void**>(p);
        mem_free(p, MEM_OBJECT);
        p = next;
    }
}

// Blocks of pools already returned to the system; deleting them later is a no-op.
struct Range {
    std::uintptr_t begin = 0, end = 0;
};
Range g_retired[8];
unsigned g_retired_count = 0;

bool in_retired_pool(const void* p) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    for (unsigned i = 0; i < g_retired_count && i < 8; ++i)
        if (a >= g_retired[i].begin && a < g_retired[i].end) return true;
    return false;
}

void* pool_new(std::size_t n, int kind) {
    if (!on_pool_thread()) {
        void* p = std::malloc(n ? n : 1);
        if (!p) std::abort();
        return p;
    }
    if (g_deferred.load(std::memory_order_relaxed)) drain_deferred();
    return mem_alloc(n, kind);
}

void pool_delete(void* p, int kind) {
    if (!p) return;
    if (mem_pool().owns(p)) {
        if (on_pool_thread()) {
            mem_free(p, kind);
            if (g_deferred.load(std::memory_order_relaxed)) drain_deferred();
        } else {
            void* head = g_deferred.load(std::memory_order_relaxed);
            do *static_cast<void**>(p) = head;
            while (!g_deferred.compare_exchange_weak(head, p, std::memory_order_release, std::memory_order_relaxed));
        }
        return;
    }
    if (in_retired_pool(p)) return;
    std::free(p);
}

[[maybe_unused]] void* aligned_alloc_from_pool(std::size_t n, std::size_t align, int kind) {
    if (align <= 32) return pool_new(n, kind);
    void* raw = pool_new(n + align, kind);
    auto a = (reinterpret_cast<std::uintptr_t>(raw) + align) & ~(std::uintptr_t(align) - 1);
    reinterpret_cast<void**>(a)[-1] = raw;
    return reinterpret_cast<void*>(a);
}

[[maybe_unused]] void aligned_free_to_pool(void* p, std::size_t align, int kind) {
    if (!p) return;
    if (align > 32) p = reinterpret_cast<void**>(p)[-1];
    pool_delete(p, kind);
}

}  // namespace

void mem_retire_range(const void* begin, std::size_t bytes) {
    auto b = reinterpret_cast<std::uintptr_t>(begin);
    g_retired[g_retired_count % 8] = Range{b, b + bytes};
    ++g_retired_count;
}

// Fuzzing builds keep the system allocator, so the address sanitizer sees every block.
#ifndef TULVARIS_FUZZ
void* operator new(std::size_t n) { return pool_new(n, MEM_OBJECT); }
void* operator new[](std::size_t n) { return pool_new(n, MEM_ARRAY); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return pool_new(n, MEM_OBJECT); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return pool_new(n, MEM_ARRAY); }
void* operator new(std::size_t n, std::align_val_t a) { return aligned_alloc_from_pool(n, std::size_t(a), MEM_OBJECT); }
void* operator new[](std::size_t n, std::align_val_t a) { return aligned_alloc_from_pool(n, std::size_t(a), MEM_ARRAY); }
void operator delete(void* p) noexcept { pool_delete(p, MEM_OBJECT); }
void operator delete[](void* p) noexcept { pool_delete(p, MEM_ARRAY); }
void operator delete(void* p, std::size_t) noexcept { pool_delete(p, MEM_OBJECT); }
void operator delete[](void* p, std::size_t) noexcept { pool_delete(p, MEM_ARRAY); }
void operator delete(void* p, const std::nothrow_t&) noexcept { pool_delete(p, MEM_OBJECT); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { pool_delete(p, MEM_ARRAY); }
void operator delete(void* p, std::align_val_t a) noexcept { aligned_free_to_pool(p, std::size_t(a), MEM_OBJECT); }
void operator delete[](void* p, std::align_val_t a) noexcept { aligned_free_to_pool(p, std::size_t(a), MEM_ARRAY); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { aligned_free_to_pool(p, std::size_t(a), MEM_OBJECT); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { aligned_free_to_pool(p, std::size_t(a), MEM_ARRAY); }
#endif

void MemoryPool::check_layout() { static_assert(sizeof(Header) == HEADER, "block headers are 32 bytes"); }
