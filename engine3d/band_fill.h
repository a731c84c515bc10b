// Triangles filled in bands: during a flush of the render queue the triangle set-up hands each
// triangle, planned, to the worker threads, and every thread draws the triangles in order in its
// own band of rows. Each pixel meets the same triangles in the same order as when they are drawn
// one at a time, so pixels and depth are the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine3d/fillers.h"
#include "engine3d/triangle_setup.h"
#include "raster/raster.h"

// Room made before the first frame: the triangles of a busy scene's run (more grows it).
constexpr int BAND_FILL_ROOM = 4096;

class BandFill final : public DeferredDrawing {
public:
    explicit BandFill(zoRASTER* raster) : raster_(raster) {}
    ~BandFill();
    BandFill(const BandFill&) = delete;
    BandFill& operator=(const BandFill&) = delete;

    // Between begin and end (a flush; they nest) triangles go to the bands when the raster has
    // worker threads. end finishes them.
    void begin();
    void end();

    bool deferring() const { return deferring_; }
    // Whether a triangle drawing into t's target from the pictures of maps and material m may go
    // to the threads: false when one of them lies inside the target's pixels (bands would read
    // rows other bands are drawing), after finishing what went before.
    bool takes(const TriangleState& t, const TriangleMaps& maps, const zoMATERIAL* m);
    // Hands the planned triangle and its state to the threads.
    void publish(const FillPlan& plan, const TriangleState& t);

    // Every triangle published is drawn, and the threads are idle.
    void finish() override;
    // Before the first frame: the threads started and room for this many triangles a run, so
    // that the first frames that fill in bands neither start threads nor fault pages in.
    void prepare(int triangles);

private:
    void grow();
    void start();
    void band(int part);
    void split(int parts, int height);
    static constexpr int RUNS_KEPT = 4;

    zoRASTER* raster_;
    std::vector<FillPlan> plans_;
    // The rows of each plan, apart, so a band reads only the plans it draws.
    struct RowSpan {
        std::int32_t begin, end;
    };
    std::vector<RowSpan> rows_;
    int capacity_ = 0;
    int count_ = 0;  // set up by the calling thread
    int depth_ = 0;  // begin .. end nesting
    bool deferring_ = false;
    bool running_ = false;
    std::vector<int> starts_;  // band b draws rows starts_[b] .. starts_[b + 1] - 1
    // Where the rows were split for each run of threads in a flush (a flush finishes before its
    // blended surfaces, and wherever something else draws), and what each band cost there: the
    // same run of the next flush splits the rows by cost.
    struct Run {
        std::vector<int> starts;
        std::vector<std::uint64_t> cost;
        int height = 0;
    };
    std::vector<Run> runs_;
    int run_ = 0;  // runs so far in this flush
    struct alignas(64) BandCost {
        std::uint64_t ticks = 0;
    };
    std::vector<BandCost> cost_;  // each band's own line
    // Written by the calling thread, read by the bands.
    alignas(64) std::atomic<int> published_{0};
    std::atomic<bool> closing_{false};
};
