/*
 * Checks the wording of progress lines and how often they are written. The first test passes
 * hand-made states to progress_line and compares whole strings, so a change in spacing fails it.
 * The second drives a Progress through update and finish into a memory stream and counts newlines.
 * Elapsed time comes from the wall field, so neither test has to wait.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "player/progress.h"

namespace {

TEST(Progress, LinesSayFramesPercentAndTimeLeft) {
    ProgressState capture;
    capture.frames = 1500;
    capture.total_frames = 6000;
    capture.wall = 30;  // 50 fps: 4500 frames take 90 s more
    capture.order = 12;
    capture.row = 7;
    ProgressState play;  // real time: the music left is the time left
    // With total_frames unset the share comes from the music: 10 of 100 s is 10%, with 90 s left.
    play.frames = 600;
    play.seconds = 10;
    play.total_seconds = 100;
    play.wall = 10;
    play.real_time = true;
    ProgressState unknown;  // neither frames nor music known: no percentage, no estimate
    unknown.frames = 10;
    unknown.wall = 1;
    const struct {
        const char* what;
        const ProgressState& state;
        bool terminal;
        const char* expected;
    } rows[] = {
        {"capture on a terminal", capture, true,
         "[######..................]  25% frame 1500/6000  1:30 left  50.0 fps  position 12:007"},
        {"capture into a log", capture, false, "frame 1500/6000,  25%, 1:30 left  50.0 fps  position 12:007"},
        {"headless play", play, false, "frame 600,  10%, 1:30 left  60.0 fps  position 0:000"},
        {"nothing known", unknown, false, "frame 10  10.0 fps  position 0:000"},
    };
    for (const auto& r : rows) {
        char line[256];
        progress_line(line, sizeof line, r.state, r.terminal);
        EXPECT_EQ(std::string(line), r.expected) << r.what;
    }
    ProgressState hours = capture;
    // 1500 frames in 3000 s is 0.5 fps, so the other 4500 need 9000 s, which brings in the hours
    // field.
    hours.wall = 3000;  // 9000 s left
    EXPECT_NEAR(progress_seconds_left(hours), 9000, 1e-6);
    char line[256];
    progress_line(line, sizeof line, hours, false);
    EXPECT_NE(std::string(line).find("2:30:00 left"), std::string::npos) << line;
}

TEST(Progress, PlainLinesComeOnceASecondAndTheLastAlways) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    Progress progress(out, false);
    ProgressState s;
    s.total_frames = 100;
    for (int i = 1; i <= 100; ++i) {
        s.frames = i;
        s.wall = i * 0.025;  // 2.5 s in all
        progress.update(s);
    }
    // Frame 100 comes at 2.5 s, only 0.475 s after the previous line, so finish has to write it.
    progress.finish(s);
    // Closing flushes the stream and makes text and size final; the buffer must then be freed
    // here.
    std::fclose(out);
    const std::string log(text, size);
    std::free(text);
    int lines = 0;
    for (char c : log) lines += c == '\n';
    // At 0.025, 1.025 and 2.025 s, then the last.
    EXPECT_EQ(lines, 4) << log;
    EXPECT_NE(log.find("frame 100/100, 100%"), std::string::npos) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos);
}

}  // namespace
