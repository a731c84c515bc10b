/*
 * Answers each display question from one trial start of SDL video, run on the first call and kept
 * in a function-local static. SDL is shut down again afterwards, so the probe leaves no video
 * subsystem running for whoever opens the window later.
 */
#include "platform/display.h"

#include <SDL.h>

#include <cstring>

namespace platform {

namespace {

// Probes once; the answer does not change during a run.
struct Probe {
    bool works = false;
    char driver[32] = "";
    char error[256] = "";
    Probe() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            SDL_strlcpy(error, SDL_GetError(), sizeof error);
            return;
        }
        works = true;
        const char* name = SDL_GetCurrentVideoDriver();
        // The name is copied while video is still up, because SDL reports no current driver after
        // the quit below.
        SDL_strlcpy(driver, name ? name : "", sizeof driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

const Probe& probe() {
    static const Probe p;
    return p;
}

}  // namespace

bool video_driver_available() { return probe().works; }

bool display_available() {
    const Probe& p = probe();
    return p.works && std::strcmp(p.driver, "dummy") != 0 && std::strcmp(p.driver, "offscreen") != 0 &&
           std::strcmp(p.driver, "evdev") != 0;
}

const char* video_driver_name() { return probe().driver; }

const char* video_error() { return probe().error; }

}  // namespace platform
