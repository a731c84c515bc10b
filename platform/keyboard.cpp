/*
 * Counts the live handlers and answers whether a key is held by running each pressed scancode in
 * SDL's state table through sdl_key_code, so two keys sharing a code both match.
 */
#include "platform/keyboard.h"

#include <SDL.h>

#include "platform/sdl_console.h"

platform::KeyHandler* g_keyhandler = nullptr;

namespace platform {

namespace {
int g_live = 0;
}

KeyHandler::KeyHandler() { ++g_live; }
KeyHandler::~KeyHandler() { --g_live; }
int KeyHandler::live() { return g_live; }

bool KeyHandler::key_down(int code) {
    if (!sdl_console_window()) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int sc = 0; sc < count; ++sc)
        if (state[sc] && sdl_key_code(SDL_GetKeyFromScancode(SDL_Scancode(sc))) == code) return true;
    return false;
}

}  // namespace platform
