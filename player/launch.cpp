/*
 * Decides how a run may start from plain facts, reading no globals and opening nothing, so each
 * answer depends on the arguments alone. main asks launch_refusal first, then launch_choice, and
 * launch_after_dialog only when the choice was DIALOG.
 */
#include "player/launch.h"

Launch launch_choice(const LaunchRequest& r) {
    // Has to come first: main leaves display and video_driver false for a headless run, which
    // would otherwise end as NO_VIDEO.
    if (r.headless) return Launch::AS_ASKED;
    if (r.display) return r.output_chosen ? Launch::AS_ASKED : Launch::DIALOG;
    // Without a screen neither the dialog nor full screen mean anything.
    return r.video_driver ? Launch::WINDOWED : Launch::NO_VIDEO;
}

bool launch_after_dialog(int answer, bool checked, bool* fullscreen) {
    if (answer == 0) return false;
    *fullscreen = answer == 1 && checked;
    return true;
}

// The first rule that matches gives the message, so --capture with --headless and --window is
// answered by the capture rule.
const char* launch_refusal(const LaunchOptions& o) {
    const bool unseen = o.headless || o.capture;  // nothing is shown, so no window either
    if (o.window && o.fullscreen) return "--window and --fullscreen contradict each other";
    if (o.capture && (o.window || o.fullscreen))
        return "--capture renders without a window; leave out --window and --fullscreen";
    if (o.headless && (o.window || o.fullscreen))
        return "--headless shows no window; leave out --window and --fullscreen";
    if (o.fps && !o.capture) return "--fps is the frame rate of a capture; it needs --capture DIR";
    if (o.frames && !o.capture) return "--frames is the length of a capture; it needs --capture DIR";
    if (o.capture_option && !o.capture) return "--size, --quality and --force shape a capture; they need --capture";
    if (o.frames && o.capture_length) return "the capture's length is given twice (--capture DIR N and --frames)";
    if (o.no_vsync && unseen) return "--no-vsync needs a window; nothing is shown with --headless or --capture";
    if (o.max_fps && unseen) return "--max-fps limits real-time play in a window; a capture's rate is --fps";
    return nullptr;
}
