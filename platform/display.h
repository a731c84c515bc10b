// What the desktop offers, asked before anything is opened.
#pragma once

namespace platform {

// A video driver that can open windows works (possibly without a screen, e.g. SDL's dummy driver).
bool video_driver_available();
// A real screen is there: windows are seen by someone, so the setup dialog makes sense.
bool display_available();
// Name of the video driver in use, or "" when none works.
const char* video_driver_name();
// Why no video driver works ("" when one does).
const char* video_error();

}  // namespace platform
