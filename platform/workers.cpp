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

// One job at a time: its number, the function, how many parts are still running, and who runs
// which. A job from start() gives thread i part i. The parts of a job from run() go to whoever
// claims them first, the caller too: `claim` holds the job's number, its part count and the next
// part, so a thread that wakes after the others have done every part finds nothing left and
// never reads a later job's function before it claimed one of that job's parts.
struct Workers::Shared {
    std::atomic<std::uint32_t> job{0};
    std::atomic<int> running{0};
    std::atomic<std::uint64_t> claim{0};
    std::atomic<bool> quit{false};
    const part_fn* fn = nullptr;
    part_fn started;  // the job start() was given
    int parts = 0;
};

namespace {

// The claim word: job number, part count (0 for a job from start()), next part.
constexpr std::uint64_t claim_word(std::uint32_t job, int parts, int next) {
    return std::uint64_t(job) << 32 | std::uint64_t(parts) << 16 | std::uint64_t(next);
}
constexpr std::uint32_t claim_job(std::uint64_t c) { return std::uint32_t(c >> 32); }
constexpr int claim_parts(std::uint64_t c) { return int(c >> 16 & 0xFFFF); }
constexpr int claim_next(std::uint64_t c) { return int(c & 0xFFFF); }

}  // namespace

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

// Parts of job `job` from run() while any are left; false when none was.
bool Workers::run_claimed(Shared* s, std::uint32_t job) {
    bool ran = false;
    std::uint64_t c = s->claim.load(std::memory_order_acquire);
    while (claim_job(c) == job && claim_next(c) < claim_parts(c)) {
        if (!s->claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        (*s->fn)(claim_next(c), claim_parts(c));
        if (s->running.fetch_sub(1, std::memory_order_acq_rel) == 1) s->running.notify_all();
        ran = true;
        c = s->claim.load(std::memory_order_acquire);
    }
    return ran;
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
                // A later job than the one seen goes round again, to the newest.
                const std::uint64_t c = s->claim.load(std::memory_order_acquire);
                if (claim_job(c) != seen) continue;
                if (claim_parts(c) == 0) {
                    (*s->fn)(i, s->parts);
                    if (s->running.fetch_sub(1, std::memory_order_acq_rel) == 1) s->running.notify_all();
                } else {
                    run_claimed(s, seen);
                }
            }
        });
}

std::uint32_t Workers::post(const part_fn* fn, int parts, bool claimed) {
    const std::uint32_t job = shared_->job.load(std::memory_order_relaxed) + 1;
    shared_->fn = fn;
    shared_->parts = parts;
    shared_->running.store(claimed ? parts : count_, std::memory_order_release);
    shared_->claim.store(claim_word(job, claimed ? parts : 0, 0), std::memory_order_release);
    shared_->job.fetch_add(1, std::memory_order_acq_rel);
    shared_->job.notify_all();
    return job;
}

void Workers::run(const part_fn& fn) {
    if (count_ == 0 || started_) {
        fn(0, 1);
        return;
    }
    if (!shared_) launch();
    wait();
    // Threads still asleep when the caller has run every part cost nothing but their wake-up.
    const std::uint32_t job = post(&fn, count_ + 1, true);
    run_claimed(shared_, job);
    wait();
}

void Workers::start(part_fn fn) {
    if (count_ == 0) return;
    if (!shared_) launch();
    wait();
    shared_->started = std::move(fn);
    started_ = true;
    post(&shared_->started, count_, false);
}

void Workers::warm() {
    if (count_ > 0 && !shared_) launch();
}

void Workers::wait() {
    if (!shared_) return;
    await(shared_->running, [](int n) { return n == 0; });
    started_ = false;
}

}  // namespace platform
