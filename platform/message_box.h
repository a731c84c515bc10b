// Modal message boxes on the desktop.
#pragma once

namespace platform {

// Shows a modal box with one OK button; returns false when no display can show it.
bool show_message_box(const char* caption, const char* text);

}  // namespace platform
