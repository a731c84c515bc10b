// A few threads that run one job at a time, split in parts: rows of a frame, bands of a fill.
// The threads start with the first job and wait for the next between jobs; a part must write
// only memory no other part touches, allocate nothing from the memory pool (which is not
// thread-safe) and end no run with a fatal error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace platform {

class Workers {
public:
    using part_fn = std::function<void(int part, int parts)>;

    // At most `most` threads, fewer when the process may use fewer cores: on one core, and in
    // the browser build, there are none and every job runs on the caller.
    explicit Workers(int most = 4);
    // Exactly `threads` threads, whatever the cores.
    static Workers exactly(int threads);
    ~Workers();
    Workers(Workers&& other) noexcept;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    Workers& operator=(Workers&&) = delete;

    int threads() const { return count_; }

    // fn(part, parts) for every part, parts = threads() + 1, each part on the caller or on the
    // first thread free to take it (the caller takes them all when the threads are slow to
    // wake); returns when every part has returned. Without threads, and while a job start() gave
    // them is not waited for (its parts may wait for the caller): fn(0, 1) on the caller.
    void run(const part_fn& fn);
    // fn(part, parts) on the threads alone (parts = threads(), which must be above 0); returns
    // at once so the caller can go on making work for them. wait() returns when all are done.
    void start(part_fn fn);
    void wait();
    // The threads started now rather than at the first job (which then costs no start-up).
    void warm();

private:
    struct Shared;
    void launch();
    static bool run_claimed(Shared* s, std::uint32_t job);
    // The job's number.
    std::uint32_t post(const part_fn* fn, int parts, bool claimed);

    int count_ = 0;
    bool started_ = false;  // a job from start() not yet waited for
    Shared* shared_ = nullptr;
    std::vector<std::thread> pool_;
};

// The items [begin, end) of `count` (rows, slabs) that part `part` of `parts` takes, in order:
// the first count % parts parts take one more than the others, and parts beyond count none.
struct Share {
    int begin = 0, end = 0;
};
inline Share share_of(int part, int parts, int count) {
    const int base = count / parts, extra = count % parts;
    const int begin = part * base + (part < extra ? part : extra);
    return {begin, begin + base + (part < extra ? 1 : 0)};
}

// fn(begin, end) for each part's non-empty share of `count` items, on the threads of `workers`
// when it is given and has any, else once on the caller for them all.
template <class Fn>
void run_shares(Workers* workers, int count, Fn&& fn) {
    if (count <= 0) return;
    if (!workers || workers->threads() == 0 || count == 1) {
        fn(0, count);
        return;
    }
    workers->run([&](int part, int parts) {
        const Share s = share_of(part, parts, count);
        if (s.begin < s.end) fn(s.begin, s.end);
    });
}

// The cores this process may run on.
int usable_cores();

}  // namespace platform
