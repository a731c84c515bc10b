#include "player/launch.h"

#include <gtest/gtest.h>

namespace {

TEST(Launch, DialogOnlyWhenSomeoneSeesTheScreenAndNothingWasChosen) {
    const struct {
        const char* what;
        zoLAUNCHREQUEST request;  // output chosen, headless, display, video driver
        zoLAUNCH expected;
    } rows[] = {
        {"desktop, no options", {false, false, true, true}, zoLAUNCH::DIALOG},
        {"desktop, --window or --fullscreen", {true, false, true, true}, zoLAUNCH::AS_ASKED},
        {"desktop, --headless or --capture", {false, true, true, true}, zoLAUNCH::AS_ASKED},
        {"dummy driver, no options", {false, false, false, true}, zoLAUNCH::WINDOWED},
        {"dummy driver, --fullscreen", {true, false, false, true}, zoLAUNCH::WINDOWED},
        {"no video, no options", {false, false, false, false}, zoLAUNCH::NO_VIDEO},
        {"no video, --window", {true, false, false, false}, zoLAUNCH::NO_VIDEO},
        {"no video, --headless", {false, true, false, false}, zoLAUNCH::AS_ASKED},
    };
    for (const auto& r : rows) EXPECT_EQ(launch_choice(r.request), r.expected) << r.what;
}

TEST(Launch, DialogAnswers) {
    const struct {
        const char* what;
        int answer;
        bool checked, run, fullscreen;
    } rows[] = {
        {"Start with the box checked", 1, true, true, true},
        {"Start with the box cleared", 1, false, true, false},
        {"Exit or closed: nothing starts", 0, true, false, true},
        {"no dialog window: a window", -1, true, true, false},
    };
    for (const auto& r : rows) {
        bool fullscreen = true;
        EXPECT_EQ(launch_after_dialog(r.answer, r.checked, &fullscreen), r.run) << r.what;
        EXPECT_EQ(fullscreen, r.fullscreen) << r.what;
    }
}

}  // namespace
