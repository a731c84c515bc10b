// The platform's back-ends for one run, chosen once, in this one place. Each service has one
// interface and two back-ends: the window with its keys (ConsoleDevice: SDL's window, or the
// headless screen), the tick timer (TickTimer: SDL's timer thread, or ticks that follow a clock)
// and the sound (SoundOutput: SDL's audio device, or a clock, chosen by bass_init's device).
#pragma once

#include <memory>

#include "platform/dynamic.h"
#include "platform/timer.h"

namespace platform {

struct Services {
    std::unique_ptr<ConsoleDevice> window;
    std::unique_ptr<TickTimer> timer;
    bool display = false;  // the window is one someone looks at
};

// display: the frames are shown (else they go to the headless screen, which keeps nothing);
// clock: the clock of a capture, which the ticks follow (null: real time).
Services choose_services(bool display, const Clock* clock);

}  // namespace platform
