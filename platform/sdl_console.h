// The SDL display behind DynamicConsole.
#pragma once

namespace platform {

// The window of the open SDL console, or null; message boxes attach to it.
void* sdl_console_window();

// Translates an SDL key symbol to the program's key code (0 for keys it has no code for).
int sdl_key_code(int sdl_keycode);

}  // namespace platform

namespace platform {

// Test hooks: put a key press (SDL key symbol) or a window close into SDL's event queue.
void sdl_inject_key(int sdl_keycode);
void sdl_inject_close();
// SDL key symbols the tests need, without SDL's headers.
// 'e' Escape, 'f' the F key, 'r' Return, 'x' F12, ' ' Space, 't' Tab, '<' '>' Left and Right,
// 'u' 'd' Page Up and Down, 'h' Home.
int sdl_keysym(char name);

}  // namespace platform

namespace platform {

// Test hook: a left click at a window pixel.
void sdl_inject_click(int x, int y);

}  // namespace platform
