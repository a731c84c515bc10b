#include "player/launch.h"

zoLAUNCH launch_choice(const zoLAUNCHREQUEST& r) {
    if (r.headless) return zoLAUNCH::AS_ASKED;
    if (r.display) return r.output_chosen ? zoLAUNCH::AS_ASKED : zoLAUNCH::DIALOG;
    // Without a screen neither the dialog nor full screen mean anything.
    return r.video_driver ? zoLAUNCH::WINDOWED : zoLAUNCH::NO_VIDEO;
}

bool launch_after_dialog(int answer, bool checked, bool* fullscreen) {
    if (answer == 0) return false;
    *fullscreen = answer == 1 && checked;
    return true;
}
