// Progress of a long run (a capture, a headless play): on a terminal one bar redrawn in place,
// elsewhere a plain line a second, and a last line when the run ends.
#pragma once

#include <cstdint>
#include <cstdio>

// What the run has done so far.
struct ProgressState {
    std::int32_t frames = 0;        // frames done
    std::int32_t total_frames = -1;  // frames the run will make, -1 when unknown
    double seconds = 0;             // music played since the start, in seconds
    double total_seconds = 0;       // music the run will play, 0 when unknown
    double wall = 0;                // seconds of real time since the first frame
    bool real_time = false;         // frames follow the wall clock (a play, not a capture)
    std::int32_t order = 0, row = 0;  // the music position
};

// The fraction done, 0 to 1, or -1 when the run cannot tell.
double progress_fraction(const ProgressState& s);
// Seconds of real time left, or -1 when unknown.
double progress_seconds_left(const ProgressState& s);
// One line without its line end: a bar for a terminal, else plain words.
void progress_line(char* out, unsigned size, const ProgressState& s, bool terminal);

class Progress {
public:
    // Draws on out; terminal when out is one.
    Progress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    // A frame was done: redraws the bar (at most 10 times a second) or prints a line a second.
    void update(const ProgressState& s);
    // The run has ended: the last state, on a line of its own.
    void finish(const ProgressState& s);

private:
    std::FILE* out_;
    bool terminal_;
    double last_ = -1;
};
