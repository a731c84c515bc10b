/*
 * Advances a caller's atomic tick counter, either by one every 16 ms from an SDL timer thread or
 * by storing the count computed from a clock at each update().
 */
#include "platform/timer.h"

#include <SDL.h>

#include <cmath>

#include "runtime/fatal.h"

namespace platform {

namespace {

class SdlTickTimer : public TickTimer {
public:
    ~SdlTickTimer() override { stop(); }

    void start(std::atomic<std::uint32_t>& ticks) override {
        // A restart removes the old timer first, so two never add to a counter together.
        stop();
        if (!initialised_) {
            if (SDL_InitSubSystem(SDL_INIT_TIMER) != 0) fatal_error("timer: ", SDL_GetError());
            initialised_ = true;
        }
        // Must be set before SDL_AddTimer, because the callback reads it from another thread and
        // may run at once.
        ticks_ = &ticks;
        id_ = SDL_AddTimer(TICK_PERIOD_MS, &SdlTickTimer::tick, this);
        if (!id_) fatal_error("timer: ", SDL_GetError());
    }

    void stop() override {
        if (id_) SDL_RemoveTimer(id_);
        id_ = 0;
    }

private:
    // Runs on SDL's timer thread: touches nothing but the counter.
    static Uint32 tick(Uint32 interval, void* self) {
        static_cast<SdlTickTimer*>(self)->ticks_->fetch_add(1, std::memory_order_relaxed);
        // SDL repeats the timer after the interval returned here; 0 would end it.
        return interval;
    }

    bool initialised_ = false;
    SDL_TimerID id_ = 0;
    std::atomic<std::uint32_t>* ticks_ = nullptr;
};

}  // namespace

std::unique_ptr<TickTimer> make_sdl_tick_timer() { return std::make_unique<SdlTickTimer>(); }

std::uint32_t ticks_at(double seconds) {
    if (seconds <= 0) return 0;
    // The nudge keeps k / fps seconds from landing just below a whole tick.
    return std::uint32_t(std::floor(seconds * 62.5 + 1e-9));
}

void VirtualTickTimer::update() {
    if (ticks_) ticks_->store(ticks_at(clock_.seconds()), std::memory_order_relaxed);
}

void sleep_seconds(double seconds) {
    if (seconds > 0) SDL_Delay(Uint32(std::lround(seconds * 1000)));
}

}  // namespace platform
