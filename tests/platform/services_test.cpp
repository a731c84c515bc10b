#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/headless_console.h"
#include "platform/services.h"

namespace {

using namespace platform;

// A run nobody watches gets the headless screen, which keeps nothing it is given, and with a
// capture's clock ticks that follow the clock through the interface alone.
TEST(Services, HeadlessRunsGetTheScreenThatKeepsNothingAndTheClockTicks) {
    VirtualClock clock;
    Services s = choose_services(false, &clock);
    EXPECT_FALSE(s.display);
    ASSERT_NE(s.window, nullptr);
    ASSERT_NE(s.timer, nullptr);

    s.window->open("t", 640, 480, true, true);
    const std::vector<std::uint32_t> frame(320 * 240, 0x00FF00FFu);
    s.window->copy(frame.data(), 320, 240, 320 * 4);
    s.window->update();
    std::uint32_t back[640 * 480];
    EXPECT_FALSE(s.window->read_back(back, 640, 480)) << "a picture was kept";
    DynamicKey key;
    EXPECT_FALSE(s.window->poll_key(&key));

    std::atomic<std::uint32_t> ticks{7};
    s.timer->start(ticks);
    clock.set_seconds(1.0);
    s.timer->update();
    EXPECT_EQ(ticks.load(), 62u);
    s.timer->stop();
}

// The same screen told to keep its pictures is what the window tests look at.
TEST(Services, TheHeadlessScreenKeepsPicturesOnlyWhenAsked) {
    const std::uint32_t pixel = 0x00123456u;
    const std::vector<std::uint32_t> frame(4 * 3, pixel);
    for (bool keep : {true, false}) {
        HeadlessConsoleDevice d(8, 6, keep);
        d.open("t", 8, 6, false, true);
        d.copy(frame.data(), 4, 3, 4 * 4);
        d.update();
        EXPECT_EQ(d.updates(), 1);
        EXPECT_EQ(d.shown().empty(), !keep) << keep;
        if (keep) EXPECT_EQ(d.shown_pixel(4, 3), pixel);
    }
}

}  // namespace
