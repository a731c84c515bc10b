#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/memory.h"

namespace {

// A system that refuses blocks above a limit and records the sleeps.
std::size_t g_limit = 0;
unsigned g_slept = 0;
void* limited_alloc(std::size_t n) { return n > g_limit ? nullptr : std::calloc(1, n); }
void limited_free(void* p) { std::free(p); }
void record_sleep(unsigned ms) { g_slept += ms; }
const SystemMemory g_limited{limited_alloc, limited_free, record_sleep};

struct PoolTest : ::testing::Test {
    MemoryPool pool{&g_limited};
    void SetUp() override {
        g_limit = std::size_t(1) << 30;
        g_slept = 0;
        pool.init(8000);  // 8000 KB asked, 5500 KB kept
    }
    void TearDown() override { pool.release(); }
    std::uint32_t start_free() const { return pool.pool_size() - 64; }
};

std::string trace_of(const MemoryPool& pool) {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    pool.trace(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

TEST_F(PoolTest, FreshPoolIsOneFreeBlock) {
    EXPECT_EQ(pool.pool_size(), 5500u * 1024);
    EXPECT_EQ(pool.free_bytes(), start_free());
    EXPECT_EQ(g_slept, 0u);
    auto s = pool.stats();
    EXPECT_EQ(s.blocks, 1u);
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(s.largest_free, start_free());
}

TEST_F(PoolTest, RequestsRoundToBlocksOf32) {
    struct Row {
        std::size_t request;
        std::uint32_t block;
    } rows[] = {{0, 32}, {1, 32}, {31, 32}, {32, 64}, {33, 64}, {100, 128}, {1000, 1024}};
    for (const auto& r : rows) {
        std::uint32_t before = pool.free_bytes();
        void* p = pool.alloc(r.request, MEM_ARRAY);
        EXPECT_EQ(before - pool.free_bytes(), r.block + 32) << "request " << r.request;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
    }
}

TEST_F(PoolTest, SplitsOnlyWhenMoreThan64BytesRemain) {
    // Carve a hole of 256 data bytes between two live blocks, then fit requests into it.
    void* a = pool.alloc(100, 1);
    void* hole = pool.alloc(255, 1);  // 256-byte block
    void* c = pool.alloc(100, 1);
    pool.free(hole, 1);
    struct Row {
        std::size_t request;
        bool lands_in_hole;
        std::uint32_t taken;  // free bytes consumed
    } rows[] = {
        {191, true, 256 + 32},       // 192 asked, 64 over: whole block
        {159, true, 160 + 32},       // 160 asked, 96 over: split
        {256, false, 288 + 32},      // does not fit: after c
    };
    for (const auto& r : rows) {
        std::uint32_t before = pool.free_bytes();
        void* p = pool.alloc(r.request, 1);
        EXPECT_EQ(p == hole, r.lands_in_hole) << "request " << r.request;
        EXPECT_EQ(before - pool.free_bytes(), r.taken) << "request " << r.request;
        pool.free(p, 1);
    }
    pool.free(a, 1);
    pool.free(c, 1);
    EXPECT_EQ(pool.free_bytes(), start_free());
    EXPECT_EQ(pool.stats().blocks, 1u);
}

TEST_F(PoolTest, ReleaseCoalescesBothNeighbours) {
    void* a = pool.alloc(64, 1);
    void* b = pool.alloc(64, 1);
    void* c = pool.alloc(64, 1);
    void* d = pool.alloc(64, 1);
    pool.free(a, 1);
    pool.free(c, 1);
    EXPECT_EQ(pool.stats().blocks, 5u);  // a free, b, c free, d, tail
    std::uint32_t before = pool.free_bytes();
    pool.free(b, 1);
    EXPECT_EQ(pool.free_bytes() - before, 96u + 32);
    auto s = pool.stats();
    EXPECT_EQ(s.blocks, 3u);
    EXPECT_EQ(s.used, 1u);
    // The merged block is the lowest free one and takes the next fit.
    EXPECT_EQ(pool.alloc(3 * 96 + 2 * 32 - 1, 1), a);
    pool.free(a, 1);
    pool.free(d, 1);
    EXPECT_EQ(pool.stats().blocks, 1u);
}

TEST_F(PoolTest, FullPoolServesAgainAfterARelease) {
    // The one block handed out whole leaves no free block to start a search from.
    void* all = pool.alloc(start_free() - 32, 1);
    EXPECT_EQ(pool.stats().used, 1u);
    EXPECT_EQ(pool.stats().blocks, 1u);
    pool.free(all, 1);
    EXPECT_EQ(pool.alloc(10, 1), all);
}

TEST_F(PoolTest, TraceAfterEverythingIsReleased) {
    void* blocks[20];
    for (int i = 0; i < 20; ++i) blocks[i] = pool.alloc(std::size_t(i) * 37, i & 1);
    for (int i = 0; i < 20; i += 2) pool.free(blocks[i], 0);
    for (int i = 1; i < 20; i += 2) pool.free(blocks[i], 0);
    const std::string expected = "Tracing memory.\n"
                                 "total blocks: 1\n"
                                 "used blocks:  0\n"
                                 "largest free: " + std::to_string(start_free()) + "\n"
                                 "free memory: " + std::to_string(start_free()) + "\n"
                                 "memory peak: " + std::to_string(pool.peak()) + "\n";
    EXPECT_EQ(trace_of(pool), expected);
    EXPECT_GT(pool.peak(), 0u);
}

TEST_F(PoolTest, PeakIsTheHighestEndEverAllocated) {
    void* a = pool.alloc(100, 1);  // header at 0, 128 bytes
    EXPECT_EQ(pool.peak(), 128u);
    void* b = pool.alloc(10, 1);  // header at 160, 32 bytes
    EXPECT_EQ(pool.peak(), 192u);
    pool.free(b, 1);
    pool.free(a, 1);
    EXPECT_EQ(pool.peak(), 192u);
}

// The blocks as the allocation rules lay them out, walked one by one from the lowest address:
// what the pool's own search must agree with, block for block.
struct ModelPool {
    struct Block {
        std::uint32_t offset, size;
        bool used;
    };
    std::vector<Block> blocks;
    std::uint32_t free_bytes;
    explicit ModelPool(std::uint32_t pool_size) : blocks{{0, pool_size - 64, false}}, free_bytes(pool_size - 64) {}
    std::uint32_t alloc(std::size_t n) {
        const std::uint32_t rounded = std::uint32_t(n + 32) & ~31u;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            Block& b = blocks[i];
            if (b.used || b.size < rounded) continue;
            if (b.size - rounded > 64) {
                const Block rest{b.offset + 32 + rounded, b.size - rounded - 32, false};
                b.size = rounded;
                blocks.insert(blocks.begin() + std::ptrdiff_t(i) + 1, rest);
            }
            Block& taken = blocks[i];
            taken.used = true;
            free_bytes -= taken.size + 32;
            return taken.offset;
        }
        return ~0u;
    }
    void free(std::uint32_t offset) {
        std::size_t i = 0;
        while (blocks[i].offset != offset) ++i;
        blocks[i].used = false;
        free_bytes += blocks[i].size + 32;
        if (i + 1 < blocks.size() && !blocks[i + 1].used) {
            blocks[i].size += blocks[i + 1].size + 32;
            blocks.erase(blocks.begin() + std::ptrdiff_t(i) + 1);
        }
        if (i > 0 && !blocks[i - 1].used) {
            blocks[i - 1].size += blocks[i].size + 32;
            blocks.erase(blocks.begin() + std::ptrdiff_t(i));
        }
    }
};

TEST_F(PoolTest, SearchTakesTheFirstFitByAddressThroughAnyHistory) {
    ModelPool model(pool.pool_size());
    const auto* base = static_cast<unsigned char*>(pool.alloc(0, 1)) - 32;
    model.alloc(0);
    std::vector<std::pair<void*, std::uint32_t>> live;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t r = next();
        if (live.empty() || r % 5 < (live.size() < 300 ? 3u : 2u)) {
            // Mostly small blocks, now and then a large one, so holes of every size come and go.
            const std::size_t n = r % 7 == 0 ? 2000 + next() % 60000 : next() % 300;
            void* p = pool.alloc(n, 1);
            const std::uint32_t expected = model.alloc(n);
            ASSERT_EQ(std::uint32_t(static_cast<unsigned char*>(p) - 32 - base), expected) << "step " << step;
            live.push_back({p, expected});
        } else {
            const std::size_t k = next() % live.size();
            pool.free(live[k].first, 1);
            model.free(live[k].second);
            live[k] = live.back();
            live.pop_back();
        }
        ASSERT_EQ(pool.free_bytes(), model.free_bytes) << "step " << step;
    }
    EXPECT_EQ(pool.stats().blocks, model.blocks.size());
    for (const auto& [p, offset] : live) pool.free(p, 1);
    EXPECT_EQ(pool.stats().blocks, 2u);  // the first block of all, and the rest
}

// Prefaulting leaves every block and the bookkeeping as they were; the memory past the peak
// stays zero and the next allocation there is written without page faults.
TEST_F(PoolTest, PrefaultKeepsContentsAndSparesTheNextTouches) {
    auto* a = static_cast<unsigned char*>(pool.alloc(10000, MEM_ARRAY));
    std::memset(a, 0x5A, 10000);
    const std::uint32_t peak = pool.peak(), free_bytes = pool.free_bytes();
    const std::string trace = trace_of(pool);
    pool.prefault(1u << 20);
    EXPECT_EQ(pool.peak(), peak);
    EXPECT_EQ(pool.free_bytes(), free_bytes);
    EXPECT_EQ(trace_of(pool), trace);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(a[i], 0x5A) << i;
    auto* b = static_cast<unsigned char*>(pool.alloc(512 * 1024, MEM_ARRAY));
    for (std::size_t i = 0; i < 512 * 1024; ++i) ASSERT_EQ(b[i], 0) << i;
#ifdef __linux__
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    std::memset(b, 1, 512 * 1024);
    getrusage(RUSAGE_THREAD, &after);
    EXPECT_EQ(after.ru_minflt, before.ru_minflt);
#endif
    pool.free(b, MEM_ARRAY);
    pool.free(a, MEM_ARRAY);
}

TEST(PoolProbe, ShrinksInStepsOf100KBWithAWarning) {
    g_limit = std::size_t(40) * 1024 * 1024;  // 40 MB obtainable
    g_slept = 0;
    MemoryPool pool(&g_limited);
    testing::internal::CaptureStdout();
    pool.init(81920);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Warning: only 40920KB of memory was allocated.\nThis may cause several slowdowns...\n");
    EXPECT_EQ(g_slept, 2000u);
    EXPECT_EQ(pool.pool_size(), (40920u - 2500) * 1024);
    pool.release();
}

TEST(PoolProbe, TooLittleMemoryEndsTheRun) {
    g_limit = std::size_t(4000) * 1024;
    EXPECT_EXIT(
        {
            MemoryPool pool(&g_limited);
            pool.init(81920);
        },
        testing::ExitedWithCode(255), "");
}

// A system whose blocks can grow in place up to a limit: each block is a larger allocation of
// which the pool is told only the asked part.
constexpr std::size_t ROOM = std::size_t(64) << 20;
std::size_t g_grow_limit = 0;
void* roomy_alloc(std::size_t n) { return n > ROOM ? nullptr : std::calloc(1, ROOM); }
bool roomy_grow(void*, std::size_t n) { return n <= g_grow_limit; }
const SystemMemory g_roomy{roomy_alloc, limited_free, record_sleep, roomy_grow};

struct GrowingPool : ::testing::Test {
    MemoryPool pool{&g_roomy};
    void SetUp() override {
        g_grow_limit = ROOM;
        pool.init(8000);  // 5500 KB kept
    }
    void TearDown() override { pool.release(); }
};

TEST_F(GrowingPool, RequestsBeyondThePoolGrowItInPlace) {
    struct Row {
        const char* what;
        bool tail_in_use;      // the last block is taken before the large request
        std::size_t request;
    } rows[] = {
        {"free tail lengthened", false, 7u << 20},
        {"new block after a used tail", true, 7u << 20},
        {"request larger than the whole pool", false, 30u << 20},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        MemoryPool p(&g_roomy);
        p.init(8000);
        const std::uint32_t start = p.pool_size();
        auto* first = static_cast<unsigned char*>(p.alloc(1000, 1));
        std::memset(first, 0x5A, 1000);
        void* tail = r.tail_in_use ? p.alloc(p.free_bytes() - 32, 1) : nullptr;
        const auto before = p.stats();
        auto* big = static_cast<unsigned char*>(p.alloc(r.request, 1));
        EXPECT_GT(p.pool_size(), start);
        EXPECT_TRUE(p.owns(big + r.request - 1));
        EXPECT_GT(big, first);
        std::memset(big, 0xA5, r.request);  // the new room is usable to its end
        EXPECT_EQ(first[0], 0x5A);
        EXPECT_EQ(first[999], 0x5A);
        EXPECT_EQ(p.stats().blocks, before.blocks + (r.tail_in_use ? 2u : 1u));
        EXPECT_EQ(p.pool_size() % 1024, 0u);
        // Everything released, the grown pool reads as if it had started at its new size.
        p.free(big, 1);
        p.free(tail, 1);
        p.free(first, 1);
        const auto after = p.stats();
        EXPECT_EQ(after.blocks, 1u);
        EXPECT_EQ(after.largest_free, p.pool_size() - 64);
        EXPECT_EQ(p.free_bytes(), p.pool_size() - 64);
        p.release();
    }
}

TEST_F(GrowingPool, GrowsInLargeStepsNotPerRequest) {
    const std::uint32_t start = pool.pool_size();
    void* a = pool.alloc(start, 1);
    const std::uint32_t grown = pool.pool_size();
    EXPECT_GE(grown - start, MemoryPool::GROWTH_STEP);
    // The next requests fit in the step already taken.
    void* b = pool.alloc(1 << 20, 1);
    void* c = pool.alloc(1 << 20, 1);
    EXPECT_EQ(pool.pool_size(), grown);
    for (void* p : {a, b, c}) pool.free(p, 1);
}

TEST_F(GrowingPool, WouldFitCountsTheRoomToGrow) {
    EXPECT_TRUE(pool.would_fit(1000));
    EXPECT_TRUE(pool.would_fit(std::size_t(20) << 20));
    EXPECT_FALSE(pool.would_fit(MemoryPool::MAX_SIZE));
    MemoryPool fixed(&g_limited);
    g_limit = std::size_t(1) << 30;
    fixed.init(8000);
    EXPECT_TRUE(fixed.would_fit(1000));
    EXPECT_FALSE(fixed.would_fit(std::size_t(20) << 20));
    fixed.release();
}

TEST_F(GrowingPool, SystemRefusingMoreEndsInThePoolsError) {
    g_grow_limit = std::size_t(6000) * 1024;  // less than any step
    EXPECT_EXIT(pool.alloc(std::size_t(6) << 20, 1), testing::ExitedWithCode(255),
                "^memory pool: no room for [0-9]+ bytes");
}

struct PoolDeath : PoolTest {};

TEST_F(PoolDeath, FaultsAreFatal) {
    void* p = pool.alloc(64, 1);
    pool.free(p, 1);
    EXPECT_EXIT(pool.free(p, 1), testing::ExitedWithCode(255), "Trying to delete deallocated memory\\.");
    int outside;
    EXPECT_EXIT(pool.free(&outside, 1), testing::ExitedWithCode(255),
                "Trying to deallocate invalid memory area\\.");
    // The message has no text of its own; the console line before it says what was asked.
    EXPECT_EXIT(pool.alloc(pool.pool_size() - 40, 1), testing::ExitedWithCode(255),
                "^memory pool: no room for [0-9]+ bytes \\([0-9]+ of [0-9]+ bytes free\\)\nZO: Fatal Error in file  at line 0\n\n$");
    // A pointer into the middle of a block: the 32 bytes before it are data, not a header, so
    // nothing of them may be taken for the allocation's source file.
    auto* block = static_cast<unsigned char*>(pool.alloc(128, 1));
    std::memset(block, 0x55, 128);
    EXPECT_EXIT(pool.free(block + 64, 1), testing::ExitedWithCode(255),
                "^ZO: Fatal Error in file  at line 0\nTrying to delete deallocated memory\\.\n$");
}

TEST_F(PoolDeath, DamagedNeighbourIsCorruptedMemory) {
    auto* a = static_cast<unsigned char*>(pool.alloc(64, 1));
    auto* b = static_cast<unsigned char*>(pool.alloc(64, 1));
    void* c = pool.alloc(64, 1);
    pool.free(b, 1);
    // Overrun a into b's header: its guard is the last word.
    std::memset(a + 96 + 28, 0x55, 4);
    EXPECT_EXIT(pool.free(a, 1), testing::ExitedWithCode(255), "Corrupted memory\\.");
    (void)c;  // the damaged pool is dropped whole by TearDown
}

TEST(GlobalPool, ContainersLiveInThePool) {
#ifdef TULVARIS_SYSTEM_HEAP
    GTEST_SKIP() << "the system allocator serves this build";
#endif
    std::uint32_t before = mem_free_bytes();
    auto* v = new std::string(200, 'x');
    EXPECT_TRUE(mem_pool().owns(v));
    EXPECT_LT(mem_free_bytes(), before);
    delete v;
    EXPECT_EQ(mem_free_bytes(), before);
}

TEST(GlobalPool, GrowsWhereItLiesWhenARequestFindsNoRoom) {
#ifdef TULVARIS_SYSTEM_HEAP
    GTEST_SKIP() << "the system allocator serves this build";
#endif
    EXPECT_EXIT(
        {
            auto* before = new int(42);
            const std::uint32_t size = mem_pool().pool_size();
            const std::size_t request = std::size_t(mem_free_bytes()) + (std::size_t(3) << 20);
            auto* big = static_cast<unsigned char*>(mem_alloc(request, MEM_ARRAY));
            std::memset(big, 1, request);
            const bool grown = mem_pool().pool_size() > size && mem_pool().owns(big + request - 1);
            const bool kept = *before == 42 && mem_pool().owns(before);
            mem_free(big, MEM_ARRAY);
            delete before;
            std::_Exit(grown && kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GlobalPool, OtherThreadsUseTheSystemAllocator) {
#ifdef TULVARIS_SYSTEM_HEAP
    GTEST_SKIP() << "the system allocator serves this build";
#endif
    int* from_thread = nullptr;
    std::thread t([&] { from_thread = new int(7); });
    t.join();
    EXPECT_FALSE(mem_pool().owns(from_thread));
    delete from_thread;  // back to the system, not the pool

    // A pool block released on another thread returns to the pool on the pool's own thread.
    auto* block = new std::string(300, 'y');
    const std::uint32_t held = mem_free_bytes();
    std::thread u([&] { delete block; });
    u.join();
    EXPECT_LT(mem_free_bytes(), held + 300);
    int* volatile probe = new int(1);
    delete probe;
    EXPECT_GT(mem_free_bytes(), held + 300);
}

}  // namespace
