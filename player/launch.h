// How a run starts: with the setup dialog, straight into the output the command line chose, in
// a window on whatever video driver there is, or not at all.
#pragma once

enum class Launch {
    DIALOG,    // ask with the setup dialog first
    AS_ASKED,  // the command line chose the output
    WINDOWED,  // nobody can see the screen: a window on the video driver that works
    NO_VIDEO,  // a window was wanted but no video driver works
};

struct LaunchRequest {
    bool output_chosen = false;  // --window or --fullscreen
    bool headless = false;       // --headless or a capture: no window at all
    bool display = false;        // a screen someone looks at
    bool video_driver = false;   // SDL can open windows (perhaps on a dummy driver)
};

Launch launch_choice(const LaunchRequest& request);

// What the dialog's answer means for the run: false to end at once (Exit, or the window closed);
// otherwise fullscreen is set from the box after Start, or cleared when no dialog could open.
// Answers: 1 Start, 0 Exit, -1 no dialog window.
bool launch_after_dialog(int answer, bool checked, bool* fullscreen);

// What the command line asked for, as far as options can contradict each other.
struct LaunchOptions {
    bool window = false;       // --window
    bool fullscreen = false;   // --fullscreen, -f
    bool headless = false;     // --headless
    bool capture = false;      // --capture DIR
    bool capture_length = false;  // the N after --capture DIR
    bool fps = false;          // --fps
    bool frames = false;       // --frames
    bool no_vsync = false;     // --no-vsync
    bool max_fps = false;      // --max-fps
    bool capture_option = false;  // --size, --quality or --force
};

// Why these options cannot go together, or null when they can.
const char* launch_refusal(const LaunchOptions& options);
