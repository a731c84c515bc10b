// The keyboard handler: an object without data whose life the interactive camera checks for.
#pragma once

namespace platform {

class KeyHandler {
public:
    KeyHandler();
    ~KeyHandler();
    KeyHandler(const KeyHandler&) = delete;
    KeyHandler& operator=(const KeyHandler&) = delete;

    // Number of handlers alive.
    static int live();
    // True while the key (program key code, see DynamicKey) is held down in the open window.
    static bool key_down(int code);
};

}  // namespace platform

// The handler created at start-up and destroyed at shutdown.
extern platform::KeyHandler* g_keyhandler;
