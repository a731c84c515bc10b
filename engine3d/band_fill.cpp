#include "engine3d/band_fill.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>

#include <emmintrin.h>

#include "engine3d/material.h"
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

bool BandFill::takes(const TriangleState& t, const TriangleMaps& maps, const zoMATERIAL* m) {
    const std::uint8_t* from = t.pixels;
    const std::uint8_t* to = from + std::ptrdiff_t(g_target_state.height) * t.pitch;
    bool reads_target = (maps.screen && inside(maps.screen->pixels, from, to)) || (m && m->stencil && inside(m->stencil->pixels, from, to));
    for (const TexView* v : {maps.colour, maps.bump, maps.reflection})
        for (int l = 0; v && l < v->levels; ++l) reads_target |= inside(v->level_texels[l], from, to);
    if (reads_target) finish();
    return !reads_target;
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
void BandFill::publish(const FillPlan& plan, const TriangleState& t) {
    if (count_ == capacity_) grow();
    FillPlan& room = plans_[std::size_t(count_)];
    auto stream = [](void* to, const void* from, std::size_t bytes) {
        auto* d = static_cast<__m128i*>(to);
        const auto* s = static_cast<const __m128i*>(from);
        for (std::size_t i = 0; i < (bytes + 15) / 16; ++i) _mm_stream_si128(d + i, _mm_loadu_si128(s + i));
    };
    // Only the bytes in use: the pairs of attributes no span reads are neither written nor read.
    const fill_detail::Planes& p = plan.planes;
    const std::size_t pairs = sizeof(__m128d) * std::size_t(p.n_pairs);
    stream(&room, &plan, offsetof(FillPlan, planes) + sizeof p.p0);
    stream(room.planes.base, p.base, pairs);
    stream(room.planes.gx, p.gx, pairs);
    stream(room.planes.gy, p.gy, pairs);
    stream(room.planes.pair_at, p.pair_at, sizeof p.pair_at + sizeof p.n_pairs);
    stream(&room.t, &t, sizeof t);
    rows_[std::size_t(count_)] = {plan.y_begin, plan.y_end};
    ++count_;
    // Published a few at a time: every store to the count takes its line from the threads.
    if ((count_ & 15) == 0) {
        _mm_sfence();
        published_.store(count_, std::memory_order_release);
    }
    if (!running_) start();
}

void BandFill::start() {
    platform::Workers& workers = raster_->workers();
    const int parts = workers.threads();
    if (parts == 0) {
        // The raster was lent a pool without threads during the flush.
        deferring_ = false;
        _mm_sfence();
        fill_rows(plans_[0], INT_MIN, INT_MAX);
        count_ = 0;
        published_.store(0, std::memory_order_relaxed);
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
