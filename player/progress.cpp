/*
 * Turns the state of a run into one status line and decides when to print it. progress_line builds
 * the text from the fraction done and the time left, and the time left is itself worked out from
 * the fraction. Progress limits how often that line goes out, using the wall time in the state it
 * is given, so it needs no clock of its own.
 */
#include "player/progress.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// m:ss, or h:mm:ss from an hour on.
void clock_text(char* out, unsigned size, double seconds) {
    // Rounds before splitting, so 59.6 seconds becomes 60 and prints as 1:00, not as 0:60.
    const long s = long(std::lround(std::max(0.0, seconds)));
    if (s >= 3600)
        std::snprintf(out, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
}

}  // namespace

// A known frame count goes before the music's length. A total of 0 counts as unknown here, which
// also avoids dividing by it.
double progress_fraction(const ProgressState& s) {
    double f = -1;
    if (s.total_frames > 0)
        f = double(s.frames) / s.total_frames;
    else if (s.total_seconds > 0)
        f = s.seconds / s.total_seconds;
    return f < 0 ? -1 : std::min(f, 1.0);
}

double progress_seconds_left(const ProgressState& s) {
    const double f = progress_fraction(s);
    if (f < 0) return -1;
    // A play takes as long as its music; a capture as long as its frames take to make.
    if (s.real_time && s.total_seconds > 0) return std::max(0.0, s.total_seconds - s.seconds);
    if (f <= 0 || s.wall <= 0) return -1;
    // Assumes the pace so far holds: a quarter done after 30 seconds leaves 30 * 0.75 / 0.25 = 90.
    return s.wall * (1 - f) / f;
}

void progress_line(char* out, unsigned size, const ProgressState& s, bool terminal) {
    if (!out || !size) return;
    const double f = progress_fraction(s), left = progress_seconds_left(s);
    // The first frames come before the run's pace shows.
    char rate[32] = "";
    if (s.wall >= 0.5) std::snprintf(rate, sizeof rate, "  %.1f fps", s.frames / s.wall);
    char frames[48], percent[16] = "", remaining[48] = "", bar[32] = "";
    if (s.total_frames >= 0)
        std::snprintf(frames, sizeof frames, "frame %d/%d", int(s.frames), int(s.total_frames));
    else
        std::snprintf(frames, sizeof frames, "frame %d", int(s.frames));
    // Cut, not rounded, so 99.9% shows as 99% and 100% appears only at the very end.
    if (f >= 0) std::snprintf(percent, sizeof percent, "%3d%%", int(f * 100));
    if (left >= 0) {
        char t[32];
        clock_text(t, sizeof t, left);
        std::snprintf(remaining, sizeof remaining, "%s left", t);
    }
    if (terminal && f >= 0) {
        constexpr int WIDTH = 24;
        const int filled = int(f * WIDTH);
        bar[0] = '[';
        for (int i = 0; i < WIDTH; ++i) bar[1 + i] = i < filled ? '#' : '.';
        bar[WIDTH + 1] = ']';
        bar[WIDTH + 2] = 0;
    }
    if (terminal)
        std::snprintf(out, size, "%s %s %s  %s%s  position %d:%03d", bar, percent, frames, remaining, rate,
                      int(s.order), int(s.row));
    else
        std::snprintf(out, size, "%s%s%s%s%s%s  position %d:%03d", frames, *percent ? ", " : "", percent,
                      *remaining ? ", " : "", remaining, rate, int(s.order), int(s.row));
}

void Progress::update(const ProgressState& s) {
    if (!out_) return;
    const double every = terminal_ ? 0.1 : 1.0;
    // A negative last_ means nothing was printed yet, so the first update prints at once.
    if (last_ >= 0 && s.wall - last_ < every) return;
    last_ = s.wall;
    char line[256];
    progress_line(line, sizeof line, s, terminal_);
    if (terminal_)
        // Clears what a longer earlier line left behind.
        std::fprintf(out_, "\r%s\033[K", line);
    else
        std::fprintf(out_, "%s\n", line);
    std::fflush(out_);
}

// Skips the time limit of update, so the final state is printed even right after another line.
void Progress::finish(const ProgressState& s) {
    if (!out_) return;
    char line[256];
    progress_line(line, sizeof line, s, terminal_);
    std::fprintf(out_, terminal_ ? "\r%s\033[K\n" : "%s\n", line);
    std::fflush(out_);
    // Lets the object serve another run, whose wall time starts again from 0.
    last_ = -1;
}
