/*
 * Tables of cases pin down how the player settles its start: which output it takes, what an answer
 * to the start dialog leads to, and which option sets it turns down. Each test walks its rows
 * through one function from player/launch.h and compares plain return values, so no window or
 * dialog is needed here. The rows share no state, and a failing one prints its label.
 */
#include "player/launch.h"

#include <gtest/gtest.h>

namespace {

// Headless is weighed before video: with neither display nor driver it still gives AS_ASKED, while
// --window gives NO_VIDEO. With a driver but no display, even --fullscreen ends as WINDOWED.
TEST(Launch, DialogOnlyWhenSomeoneSeesTheScreenAndNothingWasChosen) {
    const struct {
        const char* what;
        LaunchRequest request;  // output chosen, headless, display, video driver
        Launch expected;
    } rows[] = {
        {"desktop, no options", {false, false, true, true}, Launch::DIALOG},
        {"desktop, --window or --fullscreen", {true, false, true, true}, Launch::AS_ASKED},
        {"desktop, --headless or --capture", {false, true, true, true}, Launch::AS_ASKED},
        {"dummy driver, no options", {false, false, false, true}, Launch::WINDOWED},
        {"dummy driver, --fullscreen", {true, false, false, true}, Launch::WINDOWED},
        {"no video, no options", {false, false, false, false}, Launch::NO_VIDEO},
        {"no video, --window", {true, false, false, false}, Launch::NO_VIDEO},
        {"no video, --headless", {false, true, false, false}, Launch::AS_ASKED},
    };
    for (const auto& r : rows) EXPECT_EQ(launch_choice(r.request), r.expected) << r.what;
}

TEST(Launch, DialogAnswers) {
    const struct {
        const char* what;
        // 1 starts, 0 does not, and -1 starts in a window even though the box is checked.
        int answer;
        bool checked, run, fullscreen;
    } rows[] = {
        {"Start with the box checked", 1, true, true, true},
        {"Start with the box cleared", 1, false, true, false},
        {"Exit or closed: nothing starts", 0, true, false, true},
        {"no dialog window: a window", -1, true, true, false},
    };
    for (const auto& r : rows) {
        // Set to true beforehand, so the rows that expect false pass only if the call writes the
        // result.
        bool fullscreen = true;
        EXPECT_EQ(launch_after_dialog(r.answer, r.checked, &fullscreen), r.run) << r.what;
        EXPECT_EQ(fullscreen, r.fullscreen) << r.what;
    }
}

}  // namespace

namespace {

TEST(Launch, ContradictoryOrMeaninglessOptionsAreRefused) {
    const struct {
        const char* what;
        // Filled by position, and members left out keep their defaults: {true, true} is --window
        // with --fullscreen.
        LaunchOptions o;  // window, fullscreen, headless, capture, length, fps, frames, no-vsync, max-fps
        bool refused;
    } rows[] = {
        {"nothing", {}, false},
        {"--window", {true}, false},
        {"--window --fullscreen", {true, true}, true},
        {"--window --headless", {true, false, true}, true},
        {"--fullscreen --headless", {false, true, true}, true},
        {"--capture --window", {true, false, false, true}, true},
        {"--capture with length, --fps", {false, false, false, true, true, true}, false},
        {"--capture, --frames", {false, false, false, true, false, false, true}, false},
        {"--capture with length and --frames", {false, false, false, true, true, false, true}, true},
        {"--headless --capture", {false, false, true, true}, false},
        {"--fps without --capture", {false, false, false, false, false, true}, true},
        {"--frames without --capture", {false, false, true, false, false, false, true}, true},
        {"--no-vsync in a window", {true, false, false, false, false, false, false, true}, false},
        {"--no-vsync --headless", {false, false, true, false, false, false, false, true}, true},
        {"--max-fps in a window", {true, false, false, false, false, false, false, false, true}, false},
        {"--max-fps --capture", {false, false, false, true, false, false, false, false, true}, true},
    };
    // A null result means the options are accepted; the wording of a refusal is not compared.
    for (const auto& r : rows) EXPECT_EQ(launch_refusal(r.o) != nullptr, r.refused) << r.what;
}

}  // namespace
