/*
 * Shows 32-bit pictures in an SDL window and turns SDL events into program key codes. A frame goes
 * through copy, which clears the output and draws the picture, then an optional overlay, then
 * update, which presents it; open has to come first. The open window is also kept in
 * g_open_window, so code without the device can reach it. The inject functions push made-up events
 * into the same SDL queue that poll_key drains.
 */
#include "platform/sdl_console.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "platform/dynamic.h"

namespace platform {

namespace {

SDL_Window* g_open_window = nullptr;  // SDL's window, for message boxes

// Takes SDL's current error text, so call it right after the failing call, before another SDL call
// can replace the message.
[[noreturn]] void raise() { throw DynamicError(SDL_GetError()); }

// The size the window system gives the window, which is what is drawn into. SDL's own idea can
// differ: a full-screen request that no window manager carried out (a plain X server) leaves
// SDL believing in the desktop's size while the window keeps its first one.
bool real_window_size(SDL_Window* window, int* w, int* h) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version and fails when it is not filled in.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        ::Window root;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth))
            return false;
        *w = int(width);
        *h = int(height);
        return true;
    }
#endif
    // Reached when the window is not an X11 one or gives no system information; SDL's size then
    // counts as the real one.
    SDL_GetWindowSize(window, w, h);
    return true;
}

// Owns the window, the renderer and both textures. A texture is kept from frame to frame and
// rebuilt only when its picture changes size.
class SdlConsoleDevice : public ConsoleDevice {
public:
    ~SdlConsoleDevice() override {
        // Textures go before the renderer, because destroying a renderer frees its textures and
        // would leave these pointers dangling.
        if (texture_) SDL_DestroyTexture(texture_);
        if (overlay_) SDL_DestroyTexture(overlay_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) {
            // Cleared only if it still names this window, as a device opened later may have put
            // its own there.
            if (g_open_window == window_) g_open_window = nullptr;
            SDL_DestroyWindow(window_);
        }
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A failure throws with whatever was already created held in the members, where the destructor
    // releases it.
    void open(const char* title, int width, int height, bool windowed, bool vsync) override {
        if (!video_) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) raise();
            video_ = true;
        }
        const Uint32 flags = windowed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
        if (!window_) raise();
        // SDL reads this hint when a texture is created, so it is set before copy and overlay make
        // theirs.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        renderer_ = SDL_CreateRenderer(window_, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) raise();
        if (!windowed) SDL_ShowCursor(SDL_DISABLE);
        fullscreen_ = !windowed;
        // Published last, so that other code finds only a window whose renderer exists.
        g_open_window = window_;
    }

    void copy(const std::uint32_t* pixels, int width, int height, int pitch) override {
        if (!renderer_) throw DynamicError("console is not open");
        if (!texture_ || width != tex_w_ || height != tex_h_) {
            if (texture_) SDL_DestroyTexture(texture_);
            // RGB888 is SDL's 32-bit 0x00RRGGBB layout; the top byte of each pixel is ignored.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width,
                                         height);
            if (!texture_) raise();
            tex_w_ = width;
            tex_h_ = height;
        }
        if (SDL_UpdateTexture(texture_, nullptr, pixels, pitch) != 0) raise();
        // Must precede the size query: it may resize the window, and the letterbox has to fit the
        // result.
        follow_real_size();
        int out_w = 0, out_h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) raise();
        const Rect r = letterbox(out_w, out_h);
        const SDL_Rect dst{r.x, r.y, r.w, r.h};
        // The clear covers the whole output, which blackens the bars around dst; without it they
        // would keep old contents.
        if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0 ||
            SDL_RenderCopy(renderer_, texture_, nullptr, &dst) != 0)
            raise();
    }

    void update() override {
        SDL_RenderPresent(renderer_);
#ifdef __EMSCRIPTEN__
        EM_ASM(if (Module.onPresent) Module.onPresent(););
        SDL_Delay(0);  // the browser shows a frame only when the loop hands control back
#endif
    }

    // Drawn unscaled at the top left and blended by its alpha. Call it between copy and update,
    // since copy's clear would wipe anything drawn earlier.
    void overlay(const std::uint32_t* argb, int w, int h) override {
        if (!renderer_ || w <= 0 || h <= 0) return;
        if (!overlay_ || w != over_w_ || h != over_h_) {
            if (overlay_) SDL_DestroyTexture(overlay_);
            overlay_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            if (!overlay_) raise();
            SDL_SetTextureBlendMode(overlay_, SDL_BLENDMODE_BLEND);
            over_w_ = w;
            over_h_ = h;
        }
        const SDL_Rect dst{0, 0, w, h};
        if (SDL_UpdateTexture(overlay_, nullptr, argb, w * 4) != 0 || SDL_RenderCopy(renderer_, overlay_, nullptr, &dst) != 0)
            raise();
    }

    // Returns the first event that translates to a key and leaves later ones queued for the next
    // call; events that translate to nothing are dropped.
    bool poll_key(DynamicKey* key) override {
        // SDL stops at the marker of its previous pump: events queued after it need a second poll.
        for (int pass = 0; pass < 2; ++pass) {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (translate(e, key)) return true;
        }
        return false;
    }

    void* window_handle() override { return window_; }

    // Nothing is scaled, so the size must equal the output's exactly. Read before update: SDL
    // leaves the back buffer undefined after a present.
    bool read_back(std::uint32_t* pixels, int w, int h) override {
        int out_w = 0, out_h = 0;
        if (!renderer_ || SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0 || out_w != w || out_h != h)
            return false;
        return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, pixels, w * 4) == 0;
    }

    void size(int* w, int* h) override {
        *w = *h = 0;
        if (renderer_) SDL_GetRendererOutputSize(renderer_, w, h);
    }

    bool real_size(int* w, int* h) override { return window_ && real_window_size(window_, w, h); }

private:
    // At every present: where SDL's size is not the window's, full screen was asked for and no
    // window manager made it. Then it is made by hand, as a borderless window over the whole
    // desktop (what a window manager would have done), so the picture is sized for the window
    // that is really there.
    void follow_real_size() {
        int real_w = 0, real_h = 0, w = 0, h = 0;
        // by_hand_ limits the repair to one time; later frames return here without asking the
        // window system.
        if (!fullscreen_ || by_hand_ || !real_window_size(window_, &real_w, &real_h)) return;
        SDL_GetWindowSize(window_, &w, &h);
        // Equal sizes mean the full-screen request was carried out. A mismatch would be SDL
        // reporting 1920x1080 while X still has the window at 640x480.
        if (real_w == w && real_h == h) return;
        SDL_Rect desktop;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &desktop) != 0) return;
        by_hand_ = true;
        // Full-screen state is dropped first, because SDL does not change the border of a
        // full-screen window.
        SDL_SetWindowFullscreen(window_, 0);
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, desktop.x, desktop.y);
        SDL_SetWindowSize(window_, desktop.w, desktop.h);
        SDL_RaiseWindow(window_);
    }

    // Closing the window arrives as Escape, so callers need no separate quit event. Auto-repeated
    // key presses pass through like first ones.
    static bool translate(const SDL_Event& e, DynamicKey* key) {
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            *key = DynamicKey(KEY_ESCAPE);
            return true;
        }
        if (e.type != SDL_KEYDOWN) return false;
        const int code = sdl_key_code(e.key.keysym.sym);
        if (!code) return false;
        const Uint16 mod = e.key.keysym.mod;
        *key = DynamicKey(code, (mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0);
        return true;
    }

    bool video_ = false;
    bool fullscreen_ = false, by_hand_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* overlay_ = nullptr;
    int tex_w_ = 0, tex_h_ = 0, over_w_ = 0, over_h_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleDevice> make_sdl_console_device() { return std::make_unique<SdlConsoleDevice>(); }

void* sdl_console_window() { return g_open_window; }

// Letters arrive as lower-case ASCII and leave as upper case: SDLK_f is 102, giving 65 + 5 = 70,
// 'F'. Digits keep their value, and F12 becomes 0x70 + 11 = 0x7B. A result of 0 makes translate
// ignore the key.
int sdl_key_code(int k) {
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return k;
    if (k >= SDLK_F1 && k <= SDLK_F12) return 0x70 + (k - SDLK_F1);
    switch (k) {
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KEY_ENTER;
    case SDLK_SPACE: return KEY_SPACE;
    case SDLK_TAB: return 0x09;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PAGEUP: return KEY_PAGE_UP;
    case SDLK_PAGEDOWN: return KEY_PAGE_DOWN;
    case SDLK_HOME: return KEY_HOME;
    default: return 0;
    }
}

}  // namespace platform

namespace platform {

// SDL copies the event, so a local is enough. Modifiers stay zero, and SDL's keyboard state table
// is not touched, so KeyHandler::key_down does not see this press.
void sdl_inject_key(int sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    SDL_PushEvent(&e);
}

void sdl_inject_close() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// An unlisted name gives SDLK_UNKNOWN, which sdl_key_code turns into 0, so injecting it yields no
// key.
int sdl_keysym(char name) {
    switch (name) {
    case 'e': return SDLK_ESCAPE;
    case 'f': return SDLK_f;
    case 'r': return SDLK_RETURN;
    case 'x': return SDLK_F12;
    case ' ': return SDLK_SPACE;
    case 't': return SDLK_TAB;
    case '<': return SDLK_LEFT;
    case '>': return SDLK_RIGHT;
    case 'u': return SDLK_PAGEUP;
    case 'd': return SDLK_PAGEDOWN;
    case 'h': return SDLK_HOME;
    default: return SDLK_UNKNOWN;
    }
}

}  // namespace platform

namespace platform {

// Only the release is sent, which is the half of a click that SetupDialog::step acts on; the
// console's poll_key drops it.
void sdl_inject_click(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

}  // namespace platform
