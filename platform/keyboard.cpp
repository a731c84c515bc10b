/*
 * Counts the handler objects alive and tells whether a key is held by searching SDL's keyboard
 * state.
 */
#include "platform/keyboard.h"

#include <SDL.h>

#include "platform/sdl_console.h"

platform::zoKEYHANDLER* g_keyhandler = nullptr;

namespace platform {

namespace {
int g_live = 0;
}

zoKEYHANDLER::zoKEYHANDLER() { ++g_live; }
zoKEYHANDLER::~zoKEYHANDLER() { --g_live; }
int zoKEYHANDLER::live() { return g_live; }

bool zoKEYHANDLER::key_down(int code) {
    if (!sdl_console_window()) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    // Every held key is translated and compared, since several keys can share one code, as Return
    // and keypad Enter do.
    for (int sc = 0; sc < count; ++sc)
        if (state[sc] && sdl_key_code(SDL_GetKeyFromScancode(SDL_Scancode(sc))) == code) return true;
    return false;
}

}  // namespace platform
