// The run: start-up, the frame loop driven by the music position, and shutdown.
#pragma once

#include <cstdint>

#include "runtime/demo.h"

// The run, in the order the runtime starts it: demo_main calls the rest.
void demo_main(const char* options);
bool demo_init();
class zoWINRASTER;
// The raster demo_init made over the window it chose (a display or the headless screen); it
// stays after demo_shutdown, as g_raster does. Null before the first demo_init.
zoWINRASTER* demo_output();
void demo_preload();
class Capture;
// What the frame loop needs beyond the demo's own state: the capture that takes the frames, and
// the music time at which the run is expected to end (0 unknown), for its progress, and the
// files the run started from.
struct LoopPlan {
    Capture* capture = nullptr;
    double end_seconds = 0;
    // --watch: the production's files as they were before the run read them.
    std::uint64_t files_signature = 0;
};
void demo_frame_loop(const LoopPlan& plan = {});
// Puts a run whose music is loaded but not playing into the state a run from the start has at
// g_demo.start_target: replays the frames before it on a clock of fps frames a second without
// showing them, and draws and shows the first frame there. Returns the frames replayed.
// With drawn >= 0, the frames before the last drawn ones are run without their pixels and the
// rest are drawn with what they read accounted: g_raster->spoiled() then says that the frame
// there (which is not shown) may differ from a full run's, and the run has to be replayed
// drawing more. REPLAY_DRAWN: the tries of a seek, the last drawing every frame.
constexpr std::int32_t REPLAY_DRAWN[] = {60, 600, -1};
std::int32_t demo_replay_to_start(double fps, std::int32_t drawn = -1);
// Executes every timeline record whose time the music position has reached; first_batch is the
// run's first frame, whose batch holds the records a start skipped.
void dispatch_due(bool first_batch = false);
void demo_shutdown();
// Warns on the console about every script line whose time lies past the end of the music.
void warn_lines_beyond_music();
// Saves the frame shown last as tulvNNN.bmp.
void screenshot();
// The preload budget: whether a stage needing need_kb may run with free_bytes free.
bool preload_fits(std::uint32_t free_bytes, std::int32_t need_kb, std::uint32_t reserve);
