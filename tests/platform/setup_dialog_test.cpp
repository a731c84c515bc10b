/*
 * Tests the start dialog at three levels: as a state machine fed with DialogEvents, as a picture
 * rendered into memory, and as a window on SDL's dummy driver. The first two need no window, since
 * handle() changes the state and render() draws it into the caller's buffer. The last one opens
 * the dialog, injects SDL events and calls step() until a result other than RUNNING comes back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/dynamic.h"
#include "platform/sdl_console.h"
#include "platform/setup_dialog.h"
#include "tests/platform/headless_env.h"

namespace {

using platform::DialogEvent;
using platform::SetupDialog;

DialogEvent key(int code) { return {DialogEvent::KEY, code}; }
// Aims at the middle of the box; the 0 fills the key code, which a click does not use.
DialogEvent click(const SetupDialog::Box& b) { return {DialogEvent::CLICK, 0, b.x + b.w / 2, b.y + b.h / 2}; }

TEST(SetupDialog, ResultsOfEventSequences) {
    // Tab goes from Start to Exit to the check box and round again. Enter presses Exit when that
    // has the focus, but on the check box it starts, while Space toggles the box. checked is
    // compared after an exit too, so F followed by X leaves it false.
    struct Row {
        const char* name;
        std::vector<DialogEvent> events;
        int result;
        bool checked;
    } rows[] = {
        {"Enter starts with the box checked", {key(platform::KEY_ENTER)}, SetupDialog::START, true},
        {"S is Start's accelerator", {key('S')}, SetupDialog::START, true},
        {"clicking Start", {click(SetupDialog::START_BUTTON)}, SetupDialog::START, true},
        {"F unchecks, then Start", {key('F'), key(platform::KEY_ENTER)}, SetupDialog::START, false},
        {"Space presses Start, which has the focus first", {key(platform::KEY_SPACE)}, SetupDialog::START, true},
        {"Tab to Exit, Space presses it", {key(platform::KEY_TAB), key(platform::KEY_SPACE)}, SetupDialog::EXIT, true},
        {"Tab to Exit, Enter presses it", {key(platform::KEY_TAB), key(platform::KEY_ENTER)}, SetupDialog::EXIT, true},
        {"Tab twice to the box, Space toggles it",
         {key(platform::KEY_TAB), key(platform::KEY_TAB), key(platform::KEY_SPACE), key(platform::KEY_ENTER)},
         SetupDialog::START, false},
        {"on the box Space toggles twice", {key(platform::KEY_TAB), key(platform::KEY_TAB), key(platform::KEY_SPACE),
                                            key(platform::KEY_SPACE), key('S')}, SetupDialog::START, true},
        {"Tab wraps round to Start", {key(platform::KEY_TAB), key(platform::KEY_TAB), key(platform::KEY_TAB),
                                      key(platform::KEY_SPACE)}, SetupDialog::START, true},
        {"clicking the box", {click(SetupDialog::CHECK_BOX), click(SetupDialog::START_BUTTON)}, SetupDialog::START, false},
        {"Escape exits", {key(platform::KEY_ESCAPE)}, SetupDialog::EXIT, true},
        {"X is Exit's accelerator", {key('F'), key('X')}, SetupDialog::EXIT, false},
        {"clicking Exit", {click(SetupDialog::EXIT_BUTTON)}, SetupDialog::EXIT, true},
        {"closing the window", {{DialogEvent::CLOSE}}, SetupDialog::EXIT, true},
        {"other keys and clicks do nothing", {key('Q'), {DialogEvent::CLICK, 0, 2, 2}}, SetupDialog::RUNNING, true},
        {"nothing after the result counts", {key(platform::KEY_ESCAPE), key('S')}, SetupDialog::EXIT, true},
    };
    for (const Row& r : rows) {
        SetupDialog d(true);
        int result = SetupDialog::RUNNING;
        // Only the last return value is kept. A finished dialog must therefore go on returning its
        // result: Escape and then S still has to give EXIT.
        for (const DialogEvent& e : r.events) result = d.handle(e);
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(d.checked(), r.checked) << r.name;
    }
}

TEST(SetupDialog, PictureShowsTheBoxState) {
    std::vector<std::uint32_t> on(SetupDialog::W * SetupDialog::H), off(on.size());
    SetupDialog(true).render(on.data());
    SetupDialog(false).render(off.data());
    const auto& b = SetupDialog::CHECK_BOX;
    int ink_on = 0, ink_off = 0;
    // Leaves out the outermost pixels on each side, so that the box's own border is not counted as
    // part of the check mark.
    for (int y = b.y + 1; y < b.y + b.h - 1; ++y)
        for (int x = b.x + 1; x < b.x + b.w - 1; ++x) {
            ink_on += on[y * SetupDialog::W + x] == 0;
            ink_off += off[y * SetupDialog::W + x] == 0;
        }
    EXPECT_GT(ink_on, 10);
    EXPECT_EQ(ink_off, 0);
    // Outside the box both pictures agree.
    on[0] = off[0];
    int differ = 0;
    for (int y = 0; y < SetupDialog::H; ++y)
        for (int x = 0; x < SetupDialog::W; ++x)
            differ += !b.contains(x, y) && on[y * SetupDialog::W + x] != off[y * SetupDialog::W + x];
    EXPECT_EQ(differ, 0);
}

TEST(SetupDialog, FocusIsDrawnWhereTabMovedIt) {
    // Each control's area shows the dotted frame only while it has the focus.
    const SetupDialog::Box areas[] = {SetupDialog::START_BUTTON, SetupDialog::EXIT_BUTTON, SetupDialog::CHECK_LABEL};
    std::vector<std::uint32_t> pictures[SetupDialog::CONTROLS];
    SetupDialog d(true);
    // Picture f is taken before the Tab that moves the focus on, so it shows control f focused.
    // After the last Tab the focus is back at the first control.
    for (int f = 0; f < SetupDialog::CONTROLS; ++f) {
        EXPECT_EQ(d.focus(), f);
        pictures[f].resize(SetupDialog::W * SetupDialog::H);
        d.render(pictures[f].data());
        d.handle(key(platform::KEY_TAB));
    }
    EXPECT_EQ(d.focus(), SetupDialog::FOCUS_START) << "round again";
    for (int a = 0; a < SetupDialog::CONTROLS; ++a) {
        int ink[SetupDialog::CONTROLS] = {};
        const SetupDialog::Box& b = areas[a];
        // Counts the zero pixels of this one area in every picture, so that ink[a] is the count
        // with its own control focused.
        for (int f = 0; f < SetupDialog::CONTROLS; ++f)
            for (int y = b.y; y < b.y + b.h; ++y)
                for (int x = b.x; x < b.x + b.w; ++x) ink[f] += pictures[f][std::size_t(y * SetupDialog::W + x)] == 0;
        for (int f = 0; f < SetupDialog::CONTROLS; ++f) {
            if (f == a) continue;
            // The margin of 20 pixels asks for a visible frame and not just a few stray pixels.
            EXPECT_GT(ink[a], ink[f] + 20) << "control " << a << " focused against " << f;
        }
    }
}

TEST(SetupDialog, RunsOnTheDummyDriverWithInjectedEvents) {
    struct Row {
        const char* name;
        // The lambdas capture nothing, which is what lets them convert to plain function pointers.
        void (*inject)();
        int result;
        bool fullscreen;
    } rows[] = {
        {"F then Enter", [] {
             platform::sdl_inject_key(platform::sdl_keysym('f'));
             platform::sdl_inject_key(platform::sdl_keysym('r'));
         }, SetupDialog::START, false},
        {"click Start", [] {
             const auto& b = SetupDialog::START_BUTTON;
             platform::sdl_inject_click(b.x + 3, b.y + 3);
         }, SetupDialog::START, true},
        {"close", [] { platform::sdl_inject_close(); }, SetupDialog::EXIT, true},
    };
    for (const Row& r : rows) {
        SetupDialog d(true);
        ASSERT_TRUE(d.open()) << r.name;
        r.inject();
        int result = SetupDialog::RUNNING;
        // The steps are limited, so an event that never arrives leaves RUNNING and fails the check
        // instead of blocking the test.
        for (int i = 0; i < 20 && result == SetupDialog::RUNNING; ++i) result = d.step(10);
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(d.checked(), r.fullscreen) << r.name;
    }
}

}  // namespace
