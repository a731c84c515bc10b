/*
 * Runs a small start dialog whose controls are painted by hand into a pixel buffer. step waits for
 * SDL events and passes them as DialogEvents to handle, which changes the focus, the check mark
 * and the result; show then has render paint the new state and copies it to the window. handle and
 * render make no SDL calls themselves, so they work without a window. run_setup_dialog repeats
 * step until a result is set.
 */
#include "platform/setup_dialog.h"

#include <SDL.h>

#include <vector>

#include "platform/dynamic.h"
#include "platform/sdl_console.h"
#include "platform/tiny_font.h"

namespace platform {

namespace {

constexpr std::uint32_t FACE = 0xD4D0C8, LIGHT = 0xFFFFFF, SHADOW = 0x808080, DARK = 0x404040, INK = 0x000000;
constexpr int SCALE = 2;

// Borrows a buffer of W * H pixels with no padding between rows. fill clips every pixel, so shapes
// may reach over the edge.
struct Canvas {
    std::uint32_t* p;
    void fill(int x, int y, int w, int h, std::uint32_t c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (i >= 0 && j >= 0 && i < SetupDialog::W && j < SetupDialog::H) p[j * SetupDialog::W + i] = c;
    }
    // Raised (buttons) or sunken (the check box) edge.
    void bevel(const SetupDialog::Box& b, bool raised) {
        fill(b.x, b.y, b.w, 1, raised ? LIGHT : SHADOW);
        fill(b.x, b.y, 1, b.h, raised ? LIGHT : SHADOW);
        // Drawn after the top and left edges, so the bottom and right colours win in the corners
        // they share.
        fill(b.x, b.y + b.h - 1, b.w, 1, raised ? DARK : LIGHT);
        fill(b.x + b.w - 1, b.y, 1, b.h, raised ? DARK : LIGHT);
    }
    // Text with the letter at index accel underlined.
    void text(const char* s, int x, int y, int accel) {
        draw_text(s, x, y, SCALE, [&](int px, int py) { fill(px, py, 1, 1, INK); });
        // Each letter advances GLYPH_W + 1 font pixels, so accel 1 in "Exit" underlines the x,
        // matching the X key in handle. The line is 2 / 2 + 1 = 2 pixels thick.
        fill(x + accel * (GLYPH_W + 1) * SCALE, y + (GLYPH_H + 1) * SCALE, GLYPH_W * SCALE, SCALE / 2 + 1, INK);
    }
    void button(const SetupDialog::Box& b, const char* label, int accel, bool is_default) {
        fill(b.x, b.y, b.w, b.h, FACE);
        if (is_default) {
            // Three nested layers, each covering the middle of the one before: what stays visible
            // is a one-pixel ink frame, the bevel inside it, then the face.
            fill(b.x, b.y, b.w, b.h, INK);
            bevel({b.x + 1, b.y + 1, b.w - 2, b.h - 2}, true);
            fill(b.x + 2, b.y + 2, b.w - 4, b.h - 4, FACE);
        } else {
            bevel(b, true);
        }
        const int tw = text_width(label, SCALE);
        text(label, b.x + (b.w - tw) / 2, b.y + (b.h - GLYPH_H * SCALE) / 2 - 1, accel);
    }
};

}  // namespace

// video_ is set even when open failed at creating the window, so the subsystem is still released.
SetupDialog::~SetupDialog() {
    if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The first result is final: later events change nothing and get the same answer.
int SetupDialog::handle(const DialogEvent& e) {
    if (result_ != RUNNING) return result_;
    switch (e.kind) {
    case DialogEvent::CLOSE: result_ = EXIT; break;
    case DialogEvent::KEY:
        // The order of these tests matters. Space on the box toggles it while Enter there starts,
        // and the Exit button must be tested before the general Space or Enter case, which would
        // start.
        if (e.code == KEY_TAB)
            focus_ = (focus_ + 1) % CONTROLS;
        else if (e.code == KEY_SPACE && focus_ == FOCUS_BOX)
            checked_ = !checked_;
        else if ((e.code == KEY_SPACE || e.code == KEY_ENTER) && focus_ == FOCUS_EXIT)
            result_ = EXIT;
        else if (e.code == KEY_SPACE || e.code == KEY_ENTER || e.code == 'S')
            result_ = START;
        else if (e.code == KEY_ESCAPE || e.code == 'X')
            result_ = EXIT;
        else if (e.code == 'F')
            checked_ = !checked_;
        break;
    case DialogEvent::CLICK:
        if (START_BUTTON.contains(e.x, e.y))
            result_ = START;
        else if (EXIT_BUTTON.contains(e.x, e.y))
            result_ = EXIT;
        else if (CHECK_LABEL.contains(e.x, e.y))
            checked_ = !checked_, focus_ = FOCUS_BOX;
        break;
    }
    return result_;
}

void SetupDialog::render(std::uint32_t* pixels) const {
    Canvas c{pixels};
    c.fill(0, 0, W, H, FACE);
    c.button(START_BUTTON, "Start", 0, true);
    c.button(EXIT_BUTTON, "Exit", 1, false);
    const Box& b = CHECK_BOX;
    c.fill(b.x, b.y, b.w, b.h, LIGHT);
    c.bevel(b, false);
    // For i from 0 to 6 the columns begin 5, 6, 7, 8, 7, 6 and 5 pixels below the box's top.
    if (checked_)  // the tick: down for three columns, up for four
        for (int i = 0; i < 7; ++i) c.fill(b.x + 3 + i, b.y + 3 + (i <= 2 ? i + 2 : 6 - i + 2), 1, 3, INK);
    c.text("Fullscreen", b.x + b.w + 8, b.y - 1, 0);
    // The focus: a dotted frame inside the focused button, or around the box's label.
    const Box label{b.x + b.w + 5, b.y - 4, text_width("Fullscreen", SCALE) + 6, GLYPH_H * SCALE + 8};
    const Box f = focus_ == FOCUS_START ? Box{START_BUTTON.x + 4, START_BUTTON.y + 4, START_BUTTON.w - 8, START_BUTTON.h - 8}
                : focus_ == FOCUS_EXIT  ? Box{EXIT_BUTTON.x + 4, EXIT_BUTTON.y + 4, EXIT_BUTTON.w - 8, EXIT_BUTTON.h - 8}
                                        : label;
    for (int x = f.x; x < f.x + f.w; x += 2) c.fill(x, f.y, 1, 1, INK), c.fill(x, f.y + f.h - 1, 1, 1, INK);
    for (int y = f.y; y < f.y + f.h; y += 2) c.fill(f.x, y, 1, 1, INK), c.fill(f.x + f.w - 1, y, 1, 1, INK);
}

bool SetupDialog::open() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    video_ = true;
    SDL_Window* w = SDL_CreateWindow("Tulvaris", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W, H, 0);
    if (!w) return false;
    window_ = w;
    show();
    return true;
}

void SetupDialog::show() {
    SDL_Window* w = static_cast<SDL_Window*>(window_);
    // This surface belongs to the window and must not be freed here; only picture is.
    SDL_Surface* screen = SDL_GetWindowSurface(w);
    if (!screen) return;
    std::vector<std::uint32_t> pixels(std::size_t(W) * H);
    render(pixels.data());
    // The surface uses the vector's memory without copying it, so it has to be freed before pixels
    // goes out of scope. The blit converts to the window's own pixel format.
    SDL_Surface* picture =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_RGB888);
    if (picture) {
        SDL_BlitSurface(picture, nullptr, screen, nullptr);
        SDL_FreeSurface(picture);
    }
    SDL_UpdateWindowSurface(w);
}

// Waits up to timeout_ms for one event, then drains the queue without waiting and stops at the
// first result. The picture is redrawn only when the check mark or focus changed, or the window
// was exposed.
int SetupDialog::step(int timeout_ms) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, timeout_ms)) return result_;
    do {
        const bool was = checked_;
        const int had = focus_;
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            handle({DialogEvent::CLOSE});
        } else if (e.type == SDL_KEYDOWN) {
            handle({DialogEvent::KEY, sdl_key_code(e.key.keysym.sym)});
        } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
            handle({DialogEvent::CLICK, 0, e.button.x, e.button.y});
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            show();
        }
        if (was != checked_ || had != focus_) show();
    } while (result_ == RUNNING && SDL_PollEvent(&e));
    return result_;
}

// Returns -1 when the dialog cannot be opened. *fullscreen is written only on START, so leaving
// through Exit keeps the caller's setting.
int run_setup_dialog(bool* fullscreen) {
    SetupDialog dialog(*fullscreen);
    if (!dialog.open()) return -1;
    int result;
    // The wait inside step keeps this loop from spinning while nothing happens.
    while ((result = dialog.step(100)) == SetupDialog::RUNNING) {
    }
    if (result == SetupDialog::START) *fullscreen = dialog.checked();
    return result;
}

}  // namespace platform
