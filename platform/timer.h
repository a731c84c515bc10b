// Time sources: the 16 ms tick that drives effect-local time, and clocks that say how far the
// music has played when no sound device keeps time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace platform {

// Seconds from some fixed origin; users measure differences.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double seconds() const = 0;
};

// Real time from the monotonic clock, counted from the clock's creation.
class WallClock : public Clock {
public:
    double seconds() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
    }

private:
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

// Time that moves only when told: capture runs render frame k at k / fps seconds.
class VirtualClock : public Clock {
public:
    double seconds() const override { return seconds_; }
    void set_seconds(double s) { seconds_ = s; }

private:
    double seconds_ = 0;
};

constexpr unsigned TICK_PERIOD_MS = 16;

// Increments a tick counter every 16 ms, or derives it from a clock.
class TickTimer {
public:
    virtual ~TickTimer() = default;
    virtual void start(std::atomic<std::uint32_t>& ticks) = 0;
    virtual void stop() = 0;
    // Once a frame: a counter that follows a clock catches up with it; a timer thread counts alone.
    virtual void update() {}
};

// An SDL timer thread that does nothing but increment the counter.
std::unique_ptr<TickTimer> make_sdl_tick_timer();

// Ticks follow a virtual clock: after set_seconds(t) and update() the counter holds floor(t * 62.5).
class VirtualTickTimer : public TickTimer {
public:
    explicit VirtualTickTimer(const Clock& clock) : clock_(clock) {}
    void start(std::atomic<std::uint32_t>& ticks) override {
        ticks_ = &ticks;
        update();
    }
    void stop() override { ticks_ = nullptr; }
    void update() override;

private:
    const Clock& clock_;
    std::atomic<std::uint32_t>* ticks_ = nullptr;
};

// floor(t * 1000 / 16): the tick count t seconds after the timer started.
std::uint32_t ticks_at(double seconds);

// Waits; in a browser the page runs meanwhile (its events, its sound, its timers).
void sleep_seconds(double seconds);

}  // namespace platform
