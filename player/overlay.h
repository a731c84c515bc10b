// What a window shows over the scaled picture when asked (Tab): where the run is, how long the
// frames take, which effects are active, and any message for the author. Drawn at the window's
// own resolution, never into the frame, so captures and screenshots never contain it.
#pragma once

#include <cstdint>

class zoEFFECT;

struct OverlayInfo {
    std::int32_t major = 0, minor = 0;  // the music position
    bool positions_are_time = false;
    double seconds = 0;  // the run's clock
    static constexpr int HISTORY = 120;
    float frame_ms[HISTORY] = {};  // recent frame times, oldest first
    bool paused = false;
    const zoEFFECT* active = nullptr;  // head of the active list
    const char* message = nullptr;  // a line for the author (an error), or null
};

constexpr int OVERLAY_W = 316, OVERLAY_H = 236;

// Draws the overlay into argb (OVERLAY_W x OVERLAY_H pixels, 0xAARRGGBB).
void overlay_draw(const OverlayInfo& info, std::uint32_t* argb);
