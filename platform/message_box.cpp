/*
 * Shows error boxes through SDL, attached to the console window when one is open, and registers
 * them for fatal errors.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include "platform/sdl_console.h"
#include "runtime/fatal.h"

namespace platform {

bool show_message_box(const char* caption, const char* text) {
    SDL_Window* window = static_cast<SDL_Window*>(sdl_console_window());
    if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) {
        // The console stays a window after the box closes; nothing here restores full screen or
        // hides the cursor again.
        SDL_SetWindowFullscreen(window, 0);
        SDL_ShowCursor(SDL_ENABLE);
    }
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, window) == 0;
}

void install_fatal_message_box() {
    fatal_set_display([](const char* caption, const char* text) { show_message_box(caption, text); });
}

}  // namespace platform
