#include "platform/message_box.h"

#include <SDL.h>

namespace platform {

bool show_message_box(const char* caption, const char* text) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
}

}  // namespace platform
