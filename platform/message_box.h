// Modal message boxes on the desktop.
#pragma once

namespace platform {

// Shows a modal box with one OK button; returns false when no display can show it.
// An open full-screen console is turned into a window first so the box can be seen.
bool show_message_box(const char* caption, const char* text);

// Makes fatal errors show their message in a box as well as on standard error.
void install_fatal_message_box();

}  // namespace platform
