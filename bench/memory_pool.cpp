// The pool's allocation and release with many blocks alive: a search passes over free blocks
// only, so its cost follows the holes, not the number of live blocks below them.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/memory.h"

namespace {

// Arguments: live small blocks, and every how many of them a hole is left. A request larger
// than any hole then looks past all of them, as a buffer allocated during a load does.
void BM_AllocPastLiveBlocks(benchmark::State& state) {
    MemoryPool pool;
    pool.init(64000);
    const int live = int(state.range(0)), every = int(state.range(1));
    std::vector<void*> blocks;
    for (int i = 0; i < live; ++i) blocks.push_back(pool.alloc(40, MEM_OBJECT));
    for (int i = 0; i < live; i += every) {
        pool.free(blocks[std::size_t(i)], MEM_OBJECT);
        blocks[std::size_t(i)] = nullptr;
    }
    for (auto _ : state) {
        void* p = pool.alloc(4096, MEM_ARRAY);
        benchmark::DoNotOptimize(p);
        pool.free(p, MEM_ARRAY);
    }
    for (void* p : blocks) pool.free(p, MEM_OBJECT);
    pool.release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllocPastLiveBlocks)
    ->Args({1000, 1000000})
    ->Args({100000, 1000000})
    ->Args({100000, 1000})
    ->Args({100000, 100})
    ->ArgNames({"live", "hole_every"});

// Small objects made and deleted in turn over a populated pool, as containers do.
void BM_SmallChurn(benchmark::State& state) {
    MemoryPool pool;
    pool.init(64000);
    std::vector<void*> blocks;
    for (int i = 0; i < int(state.range(0)); ++i) blocks.push_back(pool.alloc(24 + (i % 5) * 40, MEM_OBJECT));
    std::size_t k = 0;
    for (auto _ : state) {
        k = (k * 7 + 3) % blocks.size();
        pool.free(blocks[k], MEM_OBJECT);
        blocks[k] = pool.alloc(24 + (k % 5) * 40, MEM_OBJECT);
    }
    for (void* p : blocks) pool.free(p, MEM_OBJECT);
    pool.release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallChurn)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
