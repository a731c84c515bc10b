// The setup dialog shown before the production: Start, Exit and a Fullscreen check box, drawn by
// the program itself in a small window captioned "Tulvaris".
#pragma once

#include <cstdint>

namespace platform {

// What the dialog reacts to, in its own terms.
struct DialogEvent {
    enum Kind { KEY, CLICK, CLOSE } kind;
    int code = 0;  // KEY: program key code (DynamicKey numbering)
    int x = 0, y = 0;  // CLICK: window pixel
};

class SetupDialog {
public:
    static constexpr int W = 280, H = 100;
    enum : int { RUNNING = -1, EXIT = 0, START = 1 };

    struct Box {
        int x, y, w, h;
        bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    };
    static constexpr Box START_BUTTON{188, 14, 76, 28};
    static constexpr Box EXIT_BUTTON{188, 56, 76, 28};
    static constexpr Box CHECK_BOX{16, 43, 13, 13};
    static constexpr Box CHECK_LABEL{16, 36, 160, 28};  // clicking the text toggles too

    explicit SetupDialog(bool fullscreen) : checked_(fullscreen) {}
    ~SetupDialog();
    SetupDialog(const SetupDialog&) = delete;
    SetupDialog& operator=(const SetupDialog&) = delete;

    // The controls Tab moves the focus through, in this order; Start has it first.
    enum Control : int { FOCUS_START = 0, FOCUS_EXIT = 1, FOCUS_BOX = 2, CONTROLS = 3 };

    // S: Start; Escape, X or closing: Exit; F toggles the box. Tab moves the focus; Space presses
    // the focused button or toggles the focused box; Enter presses the focused button, or Start
    // (the default button) while the box has the focus.
    int handle(const DialogEvent& e);
    bool checked() const { return checked_; }
    int focus() const { return focus_; }
    // The dialog's picture, W x H pixels in the frame layout.
    void render(std::uint32_t* pixels) const;

    // The window, centred on the screen; false when none can be made.
    bool open();
    // Handles the window's events for up to timeout_ms; the result once there is one.
    int step(int timeout_ms);

private:
    void show();

    bool checked_;
    int focus_ = FOCUS_START;
    int result_ = RUNNING;
    void* window_ = nullptr;
    bool video_ = false;
};

// Runs the dialog modally. Start stores the box into fullscreen and answers 1; Exit or closing
// answers 0; -1 when no window could be opened.
int run_setup_dialog(bool* fullscreen);

}  // namespace platform
