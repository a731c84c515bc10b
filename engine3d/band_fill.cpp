#include "engine3d/band_fill.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>

#include <emmintrin.h>

#include "platform/workers.h"

BandFill::~BandFill() { finish(); }

void BandFill::begin() {
    if (depth_++ > 0) return;
    // One thread would only take the filling off this one, for the cost of handing it over.
    deferring_ = raster_ && raster_->workers().threads() > 1;
    run_ = 0;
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

void BandFill::prepare(int triangles) {
    if (!raster_ || raster_->workers().threads() <= 1) return;
    raster_->workers().warm();
    while (capacity_ < triangles) grow();
}

// The plan is streamed past this thread's caches: the threads read the room last, and a
// write into lines they hold would first have to take them back from them.
void BandFill::publish(const FillPlan& plan) {
    if (count_ == capacity_) grow();
    // Only the bytes in use: the pairs of attributes no span reads are neither written nor read.
    auto stream = [&](std::size_t begin, std::size_t end) {
        const auto* from = reinterpret_cast<const __m128i*>(&plan);
        auto* to = reinterpret_cast<__m128i*>(&plans_[std::size_t(count_)]);
        for (std::size_t i = begin / 16; i < (end + 15) / 16; ++i) _mm_stream_si128(to + i, _mm_load_si128(from + i));
    };
    stream(0, offsetof(FillPlan, planes) + plan.planes.used());
    stream(offsetof(FillPlan, t), sizeof(FillPlan));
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
    split(parts, std::max(g_target_state.height, 1));
    cost_.assign(std::size_t(parts), BandCost{});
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
        if (run_ < RUNS_KEPT) {
            Run& r = runs_[std::size_t(run_)];
            r.cost.resize(cost_.size());
            for (std::size_t b = 0; b < cost_.size(); ++b) r.cost[b] = cost_[b].ticks;
        }
        ++run_;
    }
    count_ = 0;
    published_.store(0, std::memory_order_relaxed);
}

// The rows of a run split among the bands: evenly the first time, then so that each band gets
// an equal share of what the bands cost in the same run of the last flush, taken as spread
// evenly over each band's rows. The last band takes whatever lies below.
void BandFill::split(int parts, int height) {
    if (runs_.empty()) runs_.resize(RUNS_KEPT);
    starts_.assign(std::size_t(parts) + 1, 0);
    starts_[std::size_t(parts)] = INT_MAX;
    Run* r = run_ < RUNS_KEPT ? &runs_[std::size_t(run_)] : nullptr;
    std::uint64_t total = 0;
    if (r && r->height == height && r->starts.size() == starts_.size())
        for (std::uint64_t c : r->cost) total += c;
    if (total == 0) {
        for (int b = 1; b < parts; ++b) starts_[std::size_t(b)] = int(std::int64_t(height) * b / parts);
    } else {
        // Band k's cost lies on rows from[k] .. to[k] (the last ends at the height).
        int k = 0;
        double before = 0;  // cost of the bands before k
        for (int b = 1; b < parts; ++b) {
            const double want = double(total) * b / parts;
            while (k < parts - 1 && before + double(r->cost[std::size_t(k)]) < want) before += double(r->cost[std::size_t(k++)]);
            const int from = r->starts[std::size_t(k)], to = k == parts - 1 ? height : r->starts[std::size_t(k) + 1];
            const double c = double(r->cost[std::size_t(k)]);
            const double at = c > 0 ? from + (want - before) / c * (to - from) : from;
            // Halfway from the old border to the new one: the costs move with the scene.
            const double old = r->starts[std::size_t(b)];
            const int lo = starts_[std::size_t(b) - 1] + 1;
            starts_[std::size_t(b)] = std::clamp(int(0.5 * (old + at) + 0.5), lo, std::max(lo, height - (parts - b)));
        }
    }
    if (r) r->starts = starts_, r->height = height;
}

// One band: every published triangle in order, as far as it has rows in the band; between
// triangles the band waits for the next, until the calling thread closes the fill.
void BandFill::band(int part) {
    const int y0 = starts_[std::size_t(part)], y1 = starts_[std::size_t(part) + 1];
    const FillPlan* plans = plans_.data();
    const RowSpan* rows = rows_.data();
    int done = 0, idle = 0;
    std::uint64_t ticks = 0;
    for (;;) {
        const int n = published_.load(std::memory_order_acquire);
        if (done < n) {
            const auto from = std::chrono::steady_clock::now();
            for (; done < n; ++done) {
                if (rows[done].begin >= y1 || rows[done].end <= y0) continue;
                fill_rows(plans[done], y0, y1);
            }
            ticks += std::uint64_t((std::chrono::steady_clock::now() - from).count());
            idle = 0;
            continue;
        }
        if (closing_.load(std::memory_order_acquire) && published_.load(std::memory_order_acquire) == done) {
            cost_[std::size_t(part)].ticks = ticks;
            return;
        }
        // Waiting for the next triangles: the calling thread sets them up in a fraction of a
        // microsecond each, but a frame of effects may run on it before the fill is closed.
        if (++idle < 2000)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}
