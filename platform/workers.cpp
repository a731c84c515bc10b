#include "platform/workers.h"

#include <sched.h>

#include <algorithm>

#include <emmintrin.h>

namespace platform {

int usable_cores() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
#endif
}

// One job at a time: its number, the function, how many parts it has, how many of them the
// threads run and how many are still running. Thread i runs part i of every job.
struct Workers::Shared {
    std::atomic<std::uint32_t> job{0};
    std::atomic<int> running{0};
    std::atomic<bool> quit{false};
    const part_fn* fn = nullptr;
    part_fn started;  // the job start() was given
    int parts = 0;
};

namespace {

// Spinning a little before sleeping: jobs come several times a frame and a wake-up through the
// kernel costs more than a short job.
constexpr int SPINS = 4000;

template <class T, class Pred>
void await(const std::atomic<T>& value, Pred done) {
    for (int i = 0; i < SPINS; ++i) {
        if (done(value.load(std::memory_order_acquire))) return;
        _mm_pause();
    }
    for (T seen = value.load(std::memory_order_acquire); !done(seen); seen = value.load(std::memory_order_acquire))
        value.wait(seen, std::memory_order_acquire);
}

}  // namespace

Workers::Workers(int most) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    (void)most;
#else
    count_ = std::clamp(std::min(most, usable_cores() - 1), 0, 64);
#endif
}

Workers Workers::exactly(int threads) {
    Workers w(0);
    w.count_ = std::clamp(threads, 0, 64);
    return w;
}

Workers::Workers(Workers&& other) noexcept
    : count_(other.count_), started_(other.started_), shared_(other.shared_), pool_(std::move(other.pool_)) {
    other.count_ = 0;
    other.shared_ = nullptr;
}

Workers::~Workers() {
    if (!shared_) return;
    wait();
    shared_->quit.store(true, std::memory_order_release);
    shared_->job.fetch_add(1, std::memory_order_acq_rel);
    shared_->job.notify_all();
    for (std::thread& t : pool_) t.join();
    delete shared_;
}

void Workers::launch() {
    shared_ = new Shared;
    for (int i = 0; i < count_; ++i)
        pool_.emplace_back([s = shared_, i] {
            std::uint32_t seen = 0;
            for (;;) {
                await(s->job, [seen](std::uint32_t j) { return j != seen; });
                seen = s->job.load(std::memory_order_acquire);
                if (s->quit.load(std::memory_order_acquire)) return;
                {
                    (*s->fn)(i, s->parts);
                    if (s->running.fetch_sub(1, std::memory_order_acq_rel) == 1) s->running.notify_all();
                }
            }
        });
}

void Workers::post(const part_fn* fn, int parts) {
    shared_->fn = fn;
    shared_->parts = parts;
    shared_->running.store(count_, std::memory_order_release);
    shared_->job.fetch_add(1, std::memory_order_acq_rel);
    shared_->job.notify_all();
}

void Workers::run(const part_fn& fn) {
    if (count_ == 0 || started_) {
        fn(0, 1);
        return;
    }
    if (!shared_) launch();
    wait();
    // The threads take parts 0 .. count_ - 1, the caller the last.
    post(&fn, count_ + 1);
    fn(count_, count_ + 1);
    wait();
}

void Workers::start(part_fn fn) {
    if (count_ == 0) return;
    if (!shared_) launch();
    wait();
    shared_->started = std::move(fn);
    started_ = true;
    post(&shared_->started, count_);
}

void Workers::wait() {
    if (!shared_) return;
    await(shared_->running, [](int n) { return n == 0; });
    started_ = false;
}

}  // namespace platform
