#include "engine3d/band_fill.h"

#include <climits>
#include <thread>

#include <emmintrin.h>

#include "platform/workers.h"

BandFill::~BandFill() { finish(); }

void BandFill::begin() {
    if (depth_++ == 0) deferring_ = raster_ && raster_->workers().threads() > 0;
}

void BandFill::end() {
    finish();
    if (depth_ > 0 && --depth_ == 0) deferring_ = false;
}

namespace {

bool inside(const void* p, const std::uint8_t* from, const std::uint8_t* to) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return b && b >= from && b < to;
}

}  // namespace

bool BandFill::takes(const TriangleState& t) {
    if (!deferring_) return false;
    const std::uint8_t* from = t.pixels;
    const std::uint8_t* to = from + std::ptrdiff_t(g_target_state.height) * t.pitch;
    if (inside(t.screen, from, to) || inside(t.second_image, from, to) || inside(t.tex[0].texels, from, to) ||
        inside(t.tex[1].texels, from, to) || inside(t.bump.texels, from, to)) {
        finish();
        return false;
    }
    return true;
}

// Room grows on the calling thread, with no thread reading: a flush that runs out finishes what
// it has, and the flushes after it have room for as many again.
void BandFill::grow() {
    finish();
    capacity_ = std::max(1024, 2 * capacity_);
    plans_.resize(std::size_t(capacity_));
    rows_.resize(std::size_t(capacity_));
}

// The plan is streamed past this thread's caches: the threads read the room last, and a
// write into lines they hold would first have to take them back from them.
void BandFill::publish(const FillPlan& plan) {
    if (count_ == capacity_) grow();
    const auto* from = reinterpret_cast<const __m128i*>(&plan);
    auto* to = reinterpret_cast<__m128i*>(&plans_[std::size_t(count_)]);
    for (std::size_t i = 0; i < sizeof(FillPlan) / 16; ++i) _mm_stream_si128(to + i, _mm_load_si128(from + i));
    rows_[std::size_t(count_)] = {plan.y_begin, plan.y_end};
    ++count_;
    // Published a few at a time: every store to the count takes its line from the threads.
    if ((count_ & 15) == 0) {
        _mm_sfence();
        published_.store(count_, std::memory_order_release);
    }
    if (!running_) start(plan);
}

void BandFill::start(const FillPlan& first) {
    platform::Workers& workers = raster_->workers();
    const int parts = workers.threads();
    if (parts == 0) {
        // The raster was lent a pool without threads during the flush.
        deferring_ = false;
        count_ = 0;
        published_.store(0, std::memory_order_relaxed);
        fill_rows(first, INT_MIN, INT_MAX);
        return;
    }
    // An even split of the target's rows; the last band takes whatever lies below.
    const int height = std::max(g_target_state.height, 1);
    starts_.resize(std::size_t(parts) + 1);
    for (int b = 0; b < parts; ++b) starts_[std::size_t(b)] = int(std::int64_t(height) * b / parts);
    starts_[std::size_t(parts)] = INT_MAX;
    closing_.store(false, std::memory_order_relaxed);
    running_ = true;
    raster_->defer(this);
    workers.start([this](int part, int) { band(part); });
}

void BandFill::finish() {
    if (running_) {
        _mm_sfence();
        published_.store(count_, std::memory_order_release);
        closing_.store(true, std::memory_order_release);
        // The threads are this fill's until they return: the pool itself, not the raster's
        // entry, which would finish again.
        raster_->defer(nullptr);
        raster_->workers().wait();
        running_ = false;
    }
    count_ = 0;
    published_.store(0, std::memory_order_relaxed);
}

// One band: every published triangle in order, as far as it has rows in the band; between
// triangles the band waits for the next, until the calling thread closes the fill.
void BandFill::band(int part) {
    const int y0 = starts_[std::size_t(part)], y1 = starts_[std::size_t(part) + 1];
    const FillPlan* plans = plans_.data();
    const RowSpan* rows = rows_.data();
    int done = 0, idle = 0;
    for (;;) {
        const int n = published_.load(std::memory_order_acquire);
        if (done < n) {
            for (; done < n; ++done) {
                if (rows[done].begin >= y1 || rows[done].end <= y0) continue;
                fill_rows(plans[done], y0, y1);
            }
            idle = 0;
            continue;
        }
        if (closing_.load(std::memory_order_acquire) && published_.load(std::memory_order_acquire) == done) return;
        // Waiting for the next triangles: the calling thread sets them up in a fraction of a
        // microsecond each, but a frame of effects may run on it before the fill is closed.
        if (++idle < 2000)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}
