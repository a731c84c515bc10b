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

    // fn(part, parts) for every part at once, parts = threads() + 1, the caller running the
    // last; returns when every part has returned. Without threads: fn(0, 1) on the caller.
    void run(const part_fn& fn);
    // fn(part, parts) on the threads alone (parts = threads(), which must be above 0); returns
    // at once so the caller can go on making work for them. wait() returns when all are done.
    void start(part_fn fn);
    void wait();

private:
    struct Shared;
    void launch();
    void post(const part_fn* fn, int parts);

    int count_ = 0;
    Shared* shared_ = nullptr;
    std::vector<std::thread> pool_;
};

// The cores this process may run on.
int usable_cores();

}  // namespace platform
