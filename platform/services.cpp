/*
 * The display flag picks the window and the clock pointer picks the timer, independently, so a
 * displayed run can still follow a clock.
 */
#include "platform/services.h"

#include "platform/headless_console.h"

namespace platform {

Services choose_services(bool display, const Clock* clock) {
    Services s;
    s.display = display;
    s.window = display ? make_sdl_console_device() : std::make_unique<HeadlessConsoleDevice>(640, 480, false);
    s.timer = clock ? std::unique_ptr<TickTimer>(std::make_unique<VirtualTickTimer>(*clock)) : make_sdl_tick_timer();
    return s;
}

}  // namespace platform
